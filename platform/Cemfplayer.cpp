#include "Cerrors.h"
#include "Cpicturereaders.h"

namespace tova {

QImage renderEmf(const QByteArray&, const QString& fileName, qint64)
{
    throw EInvalidGraphic(msg::invalidGraphic(fileName), QStringLiteral("metafiles are not supported yet"));
}

} // namespace tova
