#include "Cprogramname.h"

#include <QByteArray>
#include <QFile>

namespace tova {

QString startedProgramName()
{
    // Linux keeps the command line as NUL-separated words.
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray all = cmdline.readAll();
    return QFile::decodeName(all.left(all.indexOf('\0')));
}

void attachParentConsole()
{
}

} // namespace tova
