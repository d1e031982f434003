#include "Cdatafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace tova {

QString makerDataFile(const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + u'/' + name;
    if (QFile::exists(beside))
        return beside;
    // A program that carries its data (the Windows build) reads it from its resources.
    const QString carried = QStringLiteral(":/tovadra/data/") + name;
    if (QFile::exists(carried))
        return carried;
    return QDir::cleanPath(folder + QStringLiteral("/" TOVA_DATA_FROM_BIN "/") + name);
}

} // namespace tova
