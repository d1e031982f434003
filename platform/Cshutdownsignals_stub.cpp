// A build without the system's shutdown signals.
#include "Cshutdownsignals.h"

#include "Cunavailable.h"

#include <QSocketNotifier>

namespace tova {

TSignalPipe::TSignalPipe(QObject* parent, int) : QObject(parent)
{
    throwUnavailable("shutdown signals");
}

TSignalPipe::~TSignalPipe() = default;

bool askProcessToEnd(qint64)
{
    return false;
}

} // namespace tova
