#include "Cerrors.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <limits>

namespace tova {
namespace {

// A reader bound to one format: QImageReader would otherwise guess another handler from the
// content (a GIF named .png would load as a GIF).
struct TBoundReader {
    QBuffer buffer;
    QImageReader reader;

    TBoundReader(const QByteArray& data, const QByteArray& format)
    {
        buffer.setData(format == "png" ? pngWithoutAncillaryChunks(data) : data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
};

void checkPixels(QSize size, const QString& fileName, qint64 maxPixels)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > maxPixels)
        throw EInvalidGraphic(msg::pictureTooLarge(fileName, size.width(), size.height()),
                              QStringLiteral("limit %1 pixels").arg(maxPixels));
}

// The size the header declares, refused above the limit before anything is decoded. Qt's own
// allocation limit stands behind it for frames larger than the declared canvas.
QSize prepare(QImageReader& reader, const QByteArray& data, const QString& fileName, qint64 maxPixels)
{
    QSize size = reader.size();
    if (!size.isValid())
        throw EInvalidGraphic(msg::invalidGraphic(fileName), QStringLiteral("no size: %1").arg(reader.errorString()));
    // Qt answers a GIF's first frame size, but draws every frame on the logical screen the
    // header declares (bytes 6 to 9): that is what gets allocated.
    if (reader.format() == "gif" && data.size() >= 10) {
        const auto* d = reinterpret_cast<const uchar*>(data.constData());
        size = size.expandedTo(QSize(d[6] | (d[7] << 8), d[8] | (d[9] << 8)));
    }
    checkPixels(size, fileName, maxPixels);
    // Qt's own limit is one for the whole process, 128 MB by default: it is kept at what the
    // pixel limit allows in 32-bit pixels, so these kinds reach the size the others do.
    const qint64 mb = std::max<qint64>(1, (maxPixels * 4 + (1 << 20) - 1) >> 20);
    const int limit = int(std::min<qint64>(mb, std::numeric_limits<int>::max()));
    if (QImageReader::allocationLimit() != limit)
        QImageReader::setAllocationLimit(limit);
    return size;
}

QImage readOne(QImageReader& reader, QSize declared, const QString& fileName, qint64 maxPixels)
{
    TPixelBudget::charge(qint64(declared.width()) * declared.height());
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw EInvalidGraphic(msg::invalidGraphic(fileName), reader.errorString());
    checkPixels(image.size(), fileName, maxPixels);
    return image;
}

} // namespace

// A PNG with its critical chunks and its transparency only. libpng inflates every compressed
// text chunk (zTXt, iTXt) and colour profile (iCCP) it meets, and warns on stderr about each it
// dislikes, and Qt's reader cannot be told to skip them: a file of a few hundred kilobytes of
// such chunks cost seconds and a thousand warnings. Nothing of them is drawn (text, profiles and
// gamma play no part in how a picture is shown here), so they are dropped unread. A file whose
// chunks do not add up is passed on from there as it is, for libpng to refuse.
QByteArray pngWithoutAncillaryChunks(const QByteArray& data)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature))
        return data;
    QByteArray out = signature;
    qsizetype pos = signature.size();
    while (data.size() - pos >= 12) {
        const quint32 len = qFromBigEndian<quint32>(data.constData() + pos);
        if (len > quint32(data.size() - pos - 12))
            break;
        const QByteArrayView type(data.constData() + pos + 4, 4);
        // The case of a type's first letter tells a critical chunk from an ancillary one.
        const bool critical = (uchar(type[0]) & 0x20) == 0;
        const qsizetype chunk = 12 + qsizetype(len);
        if (critical || type == "tRNS")
            out.append(data.constData() + pos, chunk);
        pos += chunk;
        if (type == "IEND")
            return out;
    }
    out.append(data.constData() + pos, data.size() - pos);
    return out;
}

QImage readQtImage(const QByteArray& data, const QByteArray& format, const QString& fileName, qint64 maxPixels)
{
    TBoundReader r(data, format);
    const QSize size = prepare(r.reader, data, fileName, maxPixels);
    return readOne(r.reader, size, fileName, maxPixels);
}

QList<QImage> readQtFrames(const QByteArray& data, const QByteArray& format, const QString& fileName,
                           qint64 maxPixels, int maxFrames)
{
    QList<QImage> frames;
    readQtFrames(data, format, fileName, maxPixels, maxFrames, [&frames](QImage frame) {
        frames.append(std::move(frame));
        return true;
    });
    return frames;
}

int readQtFrames(const QByteArray& data, const QByteArray& format, const QString& fileName, qint64 maxPixels,
                 int maxFrames, const std::function<bool(QImage)>& take)
{
    TBoundReader r(data, format);
    const QSize size = prepare(r.reader, data, fileName, maxPixels);
    // Frames come in order (a later one may draw over the earlier ones): the first n are read.
    const int n = std::min(maxFrames, std::max(1, r.reader.imageCount()));
    int taken = 1;
    if (!take(readOne(r.reader, size, fileName, maxPixels)))
        return taken;
    while (taken < n) {
        QImage frame;
        // A damaged later frame ends the animation where it is.
        try {
            frame = readOne(r.reader, size, fileName, maxPixels);
        } catch (const EInvalidGraphic&) {
            break;
        }
        ++taken;
        if (!take(std::move(frame)))
            break;
    }
    return taken;
}

int countQtFrames(const QByteArray& data, const QByteArray& format)
{
    TBoundReader r(data, format);
    if (!r.reader.canRead())
        return 1;
    return std::max(1, r.reader.imageCount());
}

} // namespace tova
