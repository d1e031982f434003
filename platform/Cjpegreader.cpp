#include "Cerrors.h"
#include "Cpicturereaders.h"

namespace tova {

QImage readJpeg(const QByteArray&, const QString& fileName, qint64)
{
    throw EInvalidGraphic(msg::invalidGraphic(fileName), QStringLiteral("JPEG reader not built yet"));
}

} // namespace tova
