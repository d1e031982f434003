// A build without direct presentation: the windows paint through Qt.
#include "Cdirectpresent.h"

namespace tova {

bool TDirectPresenter::possible()
{
    return false;
}

std::unique_ptr<TDirectPresenter> TDirectPresenter::forWindow(QWidget&)
{
    return nullptr;
}

} // namespace tova
