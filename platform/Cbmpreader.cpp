#include "Cerrors.h"
#include "Cpicturereaders.h"

#include <QBuffer>
#include <QImageReader>

namespace tova {

QImage readBmp(const QByteArray& data, const QString& fileName)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic(msg::invalidGraphic(fileName), reader.errorString());
    // GDI draws a bitmap opaque: the fourth byte of a 32-bit BI_RGB bitmap is not alpha.
    return image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace tova
