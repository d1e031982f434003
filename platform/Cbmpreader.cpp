#include "Cerrors.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <cstdlib>

namespace tova {
namespace {

// Qt's reader stops at the end of a short uncompressed file and hands back the rest of the
// picture uninitialised (different garbage on every load). The header tells how many pixel
// bytes an uncompressed bitmap needs, so a cut file is refused here; RLE files end by their
// own codes and come out the same every time. The header's size is checked against the pixel
// limit too: Qt gives no size at all for some huge headers.
void checkHeader(const QByteArray& data, const QString& fileName)
{
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    // A bitmap file starts with "BM"; Qt would otherwise guess at other contents (it makes a
    // picture of a GIF given as a bitmap).
    if (data.size() < 2 || d[0] != 'B' || d[1] != 'M')
        throw EInvalidGraphic(msg::invalidGraphic(fileName), QStringLiteral("no BM signature"));
    if (data.size() < 26)
        return; // Qt refuses a header this short
    const qint64 offBits = qFromLittleEndian<quint32>(d + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(d + 14);
    qint64 width = 0, height = 0, bpp = 0;
    quint32 compression = 0;
    if (headerSize == 12) { // OS/2 core header
        width = qFromLittleEndian<quint16>(d + 18);
        height = qFromLittleEndian<quint16>(d + 20);
        bpp = qFromLittleEndian<quint16>(d + 24);
    } else if (headerSize >= 40 && data.size() >= 34) {
        width = qFromLittleEndian<qint32>(d + 18);
        height = std::abs(qint64(qFromLittleEndian<qint32>(d + 22))); // negative: top-down
        bpp = qFromLittleEndian<quint16>(d + 28);
        compression = qFromLittleEndian<quint32>(d + 30);
    } else if (headerSize < 12) {
        // No header is that short; Qt would still make a picture of the next bytes.
        throw EInvalidGraphic(msg::invalidGraphic(fileName), QStringLiteral("header size %1").arg(headerSize));
    } else {
        return;
    }
    if (width > 0 && height > 0 && width * height > TPicture::maxPixels())
        throw EInvalidGraphic(msg::pictureTooLarge(fileName, width, height),
                              QStringLiteral("limit %1 pixels").arg(TPicture::maxPixels()));
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6; // RGB, BITFIELDS
    if (uncompressed && width > 0 && bpp > 0 && bpp <= 32) {
        const qint64 stride = ((width * bpp + 31) / 32) * 4;
        if (offBits + stride * height > data.size())
            throw EInvalidGraphic(msg::invalidGraphic(fileName),
                                  QStringLiteral("pixel data cut short: %1 of %2 bytes")
                                      .arg(data.size()).arg(offBits + stride * height));
    }
}

// The pixels the header announces (0 when it announces nothing readable).
qint64 headerPixels(const QByteArray& data)
{
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    if (data.size() < 26)
        return 0;
    if (qFromLittleEndian<quint32>(d + 14) == 12)
        return qint64(qFromLittleEndian<quint16>(d + 18)) * qFromLittleEndian<quint16>(d + 20);
    if (data.size() < 26 + 4)
        return 0;
    const qint64 w = std::abs(qint64(qFromLittleEndian<qint32>(d + 18)));
    const qint64 h = std::abs(qint64(qFromLittleEndian<qint32>(d + 22)));
    return w * h;
}

} // namespace

QImage readBmp(const QByteArray& data, const QString& fileName)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // The size Qt is about to allocate, checked against the pixel limit first.
    const QSize size = reader.size();
    auto checkSize = [&](QSize s) {
        if (qint64(s.width()) * s.height() > TPicture::maxPixels())
            throw EInvalidGraphic(msg::pictureTooLarge(fileName, s.width(), s.height()),
                                  QStringLiteral("limit %1 pixels").arg(TPicture::maxPixels()));
    };
    if (size.isValid())
        checkSize(size);
    checkHeader(data, fileName);
    // Pixels an RLE file skips with its delta code are never written by Qt; a picture handed
    // in at the right size and format is decoded in place, so they come out as index 0 (as in
    // a new, zeroed DIB) instead of whatever the heap held.
    QImage image;
    if (size.isValid() && reader.imageFormat() != QImage::Format_Invalid) {
        TPixelBudget::charge(qint64(size.width()) * size.height());
        image = QImage(reader.size(), reader.imageFormat());
        if (image.isNull())
            throw EInvalidGraphic(msg::pictureOutOfMemory(fileName), QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
        image.fill(0);
    } else if (!size.isValid()) {
        // Qt gives no size before reading some headers: the one in the file is charged instead.
        TPixelBudget::charge(headerPixels(data));
    }
    if (!reader.read(&image))
        image = QImage();
    if (image.isNull())
        throw EInvalidGraphic(msg::invalidGraphic(fileName), reader.errorString());
    checkSize(image.size());
    // GDI draws a bitmap opaque: the fourth byte of a 32-bit BI_RGB bitmap is not alpha.
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace tova
