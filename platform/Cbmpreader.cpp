#include "Cerrors.h"
#include "Clargeimage.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tova {
namespace {

// Qt's reader stops at the end of a short uncompressed file and hands back the rest of the
// picture uninitialised (different garbage on every load). The header tells how many pixel
// bytes an uncompressed bitmap needs, so a cut file is refused here; RLE files end by their
// own codes and come out the same every time. The header's size is checked against the pixel
// limit too: Qt gives no size at all for some huge headers. True when the header shows an
// uncompressed bitmap with every pixel in the file (Qt then writes every pixel).
bool checkHeader(const QByteArray& data, const QString& fileName)
{
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    // A bitmap file starts with "BM"; Qt would otherwise guess at other contents (it makes a
    // picture of a GIF given as a bitmap).
    if (data.size() < 2 || d[0] != 'B' || d[1] != 'M')
        throw EInvalidGraphic(msg::invalidGraphic(fileName), QStringLiteral("no BM signature"));
    if (data.size() < 26)
        return false; // Qt refuses a header this short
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
        return false;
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
        return height > 0;
    }
    return false;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// Pixels of a 24-bit row by one shuffle per four pixels where the processor has it; returns how
// many it wrote. Sixteen bytes are read for twelve, so it stops while a whole pixel and more of
// the row lie beyond what it reads.
__attribute__((target("ssse3"))) qint64 rgb24Ssse3(const uchar* s, quint32* out, qint64 width)
{
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    qint64 x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(v, shuffle), alpha));
    }
    return x;
}

qint64 rgb24Fast(const uchar* s, quint32* out, qint64 width)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? rgb24Ssse3(s, out, width) : 0;
}
#else
qint64 rgb24Fast(const uchar*, quint32*, qint64) { return 0; }
#endif

} // namespace

// The bitmaps nearly every program writes: a 40-byte header, BI_RGB, 24 or 32 bits a pixel,
// bottom-up or top-down, every row present. The header is checked before anything is
// allocated, with the errors Qt's path gives; nothing for every other bitmap, which Qt reads.
std::optional<TPlainBmp> plainBmpHeader(const QByteArray& data, const QString& fileName)
{
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    if (data.size() < 54 || qFromLittleEndian<quint32>(d + 14) != 40)
        return std::nullopt;
    const qint64 offBits = qFromLittleEndian<quint32>(d + 10);
    const qint64 width = qFromLittleEndian<qint32>(d + 18);
    const qint64 rawHeight = qFromLittleEndian<qint32>(d + 22);
    const int planes = qFromLittleEndian<quint16>(d + 26);
    const int bpp = qFromLittleEndian<quint16>(d + 28);
    const quint32 compression = qFromLittleEndian<quint32>(d + 30);
    // Qt moves only forward to the pixels: an offset into the header is read differently there.
    if (planes != 1 || compression != 0 || (bpp != 24 && bpp != 32) || offBits < 54 || width <= 0
        || rawHeight == 0)
        return std::nullopt;
    checkHeader(data, fileName); // the signature, the limit, every row present
    const qint64 height = std::abs(rawHeight);
    const qint64 stride = ((width * bpp + 31) / 32) * 4;
    if (width * height > TPicture::maxPixels() || offBits + stride * height > data.size())
        return std::nullopt;
    return TPlainBmp{offBits, width, height, stride, bpp, rawHeight < 0};
}

quint32 plainBmpPixel(const QByteArray& data, const TPlainBmp& h, qint64 x, qint64 y)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData()) + h.offBits
                    + (h.topDown ? y : h.height - 1 - y) * h.stride + x * (h.bpp / 8);
    return 0xFF000000u | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
}

// Decoded straight from the file's bytes into the format drawn, every pixel written, with the
// pixels Qt's reader gives (the fourth byte of 32 bits dropped).
QImage decodePlainBmp(const QByteArray& data, const TPlainBmp& h)
{
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    const qint64 width = h.width, height = h.height, stride = h.stride;
    QImage image = newLargeImage(QSize(int(width), int(height)), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (qint64 y = 0; y < height; ++y) {
        const uchar* s = d + h.offBits + (h.topDown ? y : height - 1 - y) * stride;
        auto* out = reinterpret_cast<quint32*>(image.scanLine(int(y)));
        if (h.bpp == 32) {
            // The row as it is, with the fourth byte set: one pass the compiler vectorises.
            std::memcpy(out, s, size_t(width) * 4);
            for (qint64 x = 0; x < width; ++x)
                out[x] = qFromLittleEndian(out[x]) | 0xFF000000u;
        } else {
            // Four pixels from three whole words at a time, never a byte past the row's pixels
            // (the row may end the file); the rest one by one.
            qint64 x = rgb24Fast(s, out, width);
            for (; x + 4 <= width; x += 4) {
                quint32 w[3];
                std::memcpy(w, s + 3 * x, 12);
                const quint32 a = qFromLittleEndian(w[0]), b = qFromLittleEndian(w[1]), c = qFromLittleEndian(w[2]);
                out[x] = a | 0xFF000000u;
                out[x + 1] = (a >> 24) | (b << 8) | 0xFF000000u;
                out[x + 2] = (b >> 16) | (c << 16) | 0xFF000000u;
                out[x + 3] = (c >> 8) | 0xFF000000u;
            }
            for (; x < width; ++x) {
                const uchar* p = s + 3 * x;
                out[x] = 0xFF000000u | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
            }
        }
    }
    return image;
}

namespace {

QImage readPlainBmp(const QByteArray& data, const QString& fileName)
{
    const std::optional<TPlainBmp> header = plainBmpHeader(data, fileName);
    if (!header)
        return {};
    TPixelBudget::charge(header->width * header->height);
    QImage image = decodePlainBmp(data, *header);
    if (image.isNull())
        throw EInvalidGraphic(msg::pictureOutOfMemory(fileName), QStringLiteral("%1 x %2").arg(header->width).arg(header->height));
    return image;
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
    if (QImage plain = readPlainBmp(data, fileName); !plain.isNull())
        return plain;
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
    const bool everyPixel = checkHeader(data, fileName);
    // Pixels an RLE file skips with its delta code are never written by Qt; a picture handed
    // in at the right size and format is decoded in place, so they come out as index 0 (as in
    // a new, zeroed DIB) instead of whatever the heap held. Uncompressed files with every row
    // present are written whole and need no fill.
    QImage image;
    if (size.isValid() && reader.imageFormat() != QImage::Format_Invalid) {
        TPixelBudget::charge(qint64(size.width()) * size.height());
        image = QImage(reader.size(), reader.imageFormat());
        if (image.isNull())
            throw EInvalidGraphic(msg::pictureOutOfMemory(fileName), QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
        if (!everyPixel)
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
