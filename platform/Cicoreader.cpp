#include "Cerrors.h"
#include "Cpicturereaders.h"

namespace tova {

QList<QImage> readIcoEntries(const QByteArray&, const QString& fileName)
{
    throw EInvalidGraphic(msg::invalidGraphic(fileName), QStringLiteral("icon reader not built yet"));
}

QImage readIco(const QByteArray& data, const QString& fileName, qint64)
{
    return readIcoEntries(data, fileName).value(0);
}

} // namespace tova
