// A build without a screen-saver host window.
#include "Chostwindow.h"

#include "Cunavailable.h"

namespace tova {

std::unique_ptr<THostWindow> THostWindow::open(const QString&, unsigned long)
{
    throwUnavailable("host window");
}

} // namespace tova
