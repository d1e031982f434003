// Icon files read the way Windows draws them. Qt's own reader ignores the AND mask of 24-bit
// entries and of 32-bit entries whose alpha is all zero; Windows does not, so we read the
// entries ourselves and leave only PNG entries to QImage.
#include "Cerrors.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tova {
namespace {

constexpr qint64 DirHeaderSize = 6;
constexpr qint64 DirEntrySize = 16;
constexpr qint64 BitmapInfoSize = 40;
constexpr quint32 BiRgb = 0;

struct Damaged {
    QString detail;
};

struct Entry {
    qint64 offset = 0;
    qint64 size = 0;
    bool png = false;
    int width = 0;
    int height = 0;
    int depth = 0;
};

// A window on the file's bytes whose reads are all bounds-checked.
class Bytes {
public:
    explicit Bytes(const QByteArray& data) : m_data(data) {}
    qint64 size() const { return m_data.size(); }
    void need(qint64 offset, qint64 length, const char* what) const
    {
        if (offset < 0 || length < 0 || offset > size() || length > size() - offset)
            throw Damaged{QStringLiteral("%1 outside the file (offset %2, %3 bytes, file %4 bytes)")
                              .arg(QLatin1String(what)).arg(offset).arg(length).arg(size())};
    }
    const uchar* at(qint64 offset) const { return reinterpret_cast<const uchar*>(m_data.constData()) + offset; }
    quint16 u16(qint64 offset) const { need(offset, 2, "field"); return qFromLittleEndian<quint16>(at(offset)); }
    quint32 u32(qint64 offset) const { need(offset, 4, "field"); return qFromLittleEndian<quint32>(at(offset)); }
    qint32 i32(qint64 offset) const { need(offset, 4, "field"); return qFromLittleEndian<qint32>(at(offset)); }

private:
    const QByteArray& m_data;
};

bool isPng(const Bytes& bytes, qint64 offset, qint64 size)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::equal(signature, signature + 8, bytes.at(offset));
}

void checkPixels(qint64 width, qint64 height, qint64 maxPixels, const QString& fileName)
{
    if (width * height > maxPixels)
        throw EInvalidGraphic(msg::pictureTooLarge(fileName, width, height),
                              QStringLiteral("limit %1 pixels").arg(maxPixels));
}

std::vector<Entry> readDirectory(const Bytes& bytes)
{
    bytes.need(0, DirHeaderSize, "icon directory");
    if (bytes.u16(0) != 0 || bytes.u16(2) != 1)
        throw Damaged{QStringLiteral("not an icon directory")};
    const int count = bytes.u16(4);
    if (count == 0)
        throw Damaged{QStringLiteral("no entries")};
    bytes.need(DirHeaderSize, count * DirEntrySize, "directory entries");

    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const qint64 at = DirHeaderSize + i * DirEntrySize;
        Entry e;
        e.size = bytes.u32(at + 8);
        e.offset = bytes.u32(at + 12);
        bytes.need(e.offset, e.size, "icon entry");
        // The entry's own header is what Windows trusts; the directory's size bytes are
        // often wrong (0 stands for 256, and writers disagree on the colour count).
        if (isPng(bytes, e.offset, e.size)) {
            bytes.need(e.offset, 24, "PNG header");
            e.png = true;
            e.width = int(std::min<quint32>(qFromBigEndian<quint32>(bytes.at(e.offset + 16)), 0x7FFFFFFF));
            e.height = int(std::min<quint32>(qFromBigEndian<quint32>(bytes.at(e.offset + 20)), 0x7FFFFFFF));
            e.depth = 32;
        } else {
            bytes.need(e.offset, BitmapInfoSize, "bitmap header");
            const quint32 headerSize = bytes.u32(e.offset);
            if (headerSize < BitmapInfoSize || headerSize > quint64(e.size))
                throw Damaged{QStringLiteral("entry %1: header size %2").arg(i).arg(headerSize)};
            const qint32 w = bytes.i32(e.offset + 4);
            const qint32 h2 = bytes.i32(e.offset + 8);
            // The bitmap holds the colour rows and the mask rows: twice the icon's height.
            if (w <= 0 || h2 <= 0 || h2 % 2 != 0)
                throw Damaged{QStringLiteral("entry %1: size %2 x %3").arg(i).arg(w).arg(h2)};
            e.width = w;
            e.height = h2 / 2;
            e.depth = bytes.u16(e.offset + 14);
        }
        if (e.width <= 0 || e.height <= 0)
            throw Damaged{QStringLiteral("entry %1: empty").arg(i)};
        entries.push_back(e);
    }
    return entries;
}

QImage decodePng(const QByteArray& data, const Entry& e)
{
    QByteArray png = pngWithoutAncillaryChunks(QByteArray::fromRawData(data.constData() + e.offset, qsizetype(e.size)));
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false); // a broken PNG entry is broken, not another format
    // The directory's size came from the PNG header we checked; a file lying about it in a
    // later chunk is still refused here.
    const QSize declared = reader.size();
    if (declared != QSize(e.width, e.height))
        throw Damaged{QStringLiteral("PNG entry size disagrees with its header")};
    QImage image = reader.read();
    if (image.isNull())
        throw Damaged{QStringLiteral("PNG entry: %1").arg(reader.errorString())};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decodeDib(const Bytes& bytes, const Entry& e)
{
    const qint64 base = e.offset;
    const quint32 headerSize = bytes.u32(base);
    const int bpp = bytes.u16(base + 14);
    const quint32 compression = bytes.u32(base + 16);
    const quint32 colorsUsed = bytes.u32(base + 32);
    const qint64 w = e.width;
    const qint64 h = e.height;
    const qint64 end = e.offset + e.size;

    if (compression != BiRgb)
        throw Damaged{QStringLiteral("compression %1 in an icon bitmap").arg(compression)};
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        throw Damaged{QStringLiteral("%1 bits per pixel").arg(bpp)};

    int paletteSize = 0;
    if (bpp <= 8) {
        paletteSize = 1 << bpp;
        if (colorsUsed != 0 && colorsUsed < quint32(paletteSize))
            paletteSize = int(colorsUsed);
    }
    const qint64 paletteAt = base + headerSize;
    const qint64 colorAt = paletteAt + qint64(paletteSize) * 4;
    // Rows are bottom-up and padded to four bytes, the colour rows first, then the mask.
    const qint64 colorStride = ((w * bpp + 31) / 32) * 4;
    const qint64 maskStride = ((w + 31) / 32) * 4;
    const qint64 maskAt = colorAt + colorStride * h;
    if (colorAt > end || colorStride * h > end - colorAt)
        throw Damaged{QStringLiteral("colour rows beyond the entry")};
    const bool haveMask = maskStride * h <= end - maskAt;
    bytes.need(paletteAt, colorStride * h + qint64(paletteSize) * 4, "icon bitmap");

    QRgb palette[256];
    for (int i = 0; i < paletteSize; ++i)
        palette[i] = qRgb(bytes.at(paletteAt + 4 * i)[2], bytes.at(paletteAt + 4 * i)[1], bytes.at(paletteAt + 4 * i)[0]);

    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull())
        throw Damaged{QStringLiteral("out of memory for %1 x %2").arg(w).arg(h)};

    bool anyAlpha = false;
    for (qint64 y = 0; y < h; ++y) {
        const uchar* row = bytes.at(colorAt + (h - 1 - y) * colorStride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (qint64 x = 0; x < w; ++x) {
            switch (bpp) {
            case 32: {
                const uchar* p = row + 4 * x;
                out[x] = qRgba(p[2], p[1], p[0], p[3]);
                anyAlpha = anyAlpha || p[3] != 0;
                break;
            }
            case 24: {
                const uchar* p = row + 3 * x;
                out[x] = qRgb(p[2], p[1], p[0]);
                break;
            }
            default: {
                const int perByte = 8 / bpp;
                const int shift = 8 - bpp * (1 + int(x % perByte));
                const int index = (row[x / perByte] >> shift) & ((1 << bpp) - 1);
                // An index past a short palette draws as black in GDI.
                out[x] = index < paletteSize ? palette[index] : qRgb(0, 0, 0);
                break;
            }
            }
        }
    }

    // A 32-bit entry with alpha is drawn by its alpha; every other entry by the AND mask:
    // a set bit lets the background through.
    if (bpp == 32 && anyAlpha)
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!haveMask)
        throw Damaged{QStringLiteral("mask rows beyond the entry")};
    for (qint64 y = 0; y < h; ++y) {
        const uchar* row = bytes.at(maskAt + (h - 1 - y) * maskStride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (qint64 x = 0; x < w; ++x) {
            const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
            out[x] = transparent ? 0u : (out[x] | 0xFF000000u);
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decodeEntry(const Bytes& bytes, const QByteArray& data, const Entry& e, qint64 maxPixels,
                   const QString& fileName)
{
    checkPixels(e.width, e.height, maxPixels, fileName);
    return e.png ? decodePng(data, e) : decodeDib(bytes, e);
}

// Windows' choice for a 32 x 32 icon, as we apply it: the entry whose size is closest to
// 32 x 32 (sum of the width and height differences); on a tie the larger one, since shrinking
// looks better than enlarging; then the deepest colour; then the first in the directory.
size_t pickFor32(const std::vector<Entry>& entries)
{
    size_t best = 0;
    auto distance = [](const Entry& e) { return qint64(std::abs(e.width - 32)) + std::abs(e.height - 32); };
    for (size_t i = 1; i < entries.size(); ++i) {
        const Entry& a = entries[i];
        const Entry& b = entries[best];
        if (distance(a) != distance(b)) {
            if (distance(a) < distance(b))
                best = i;
        } else if (qint64(a.width) * a.height != qint64(b.width) * b.height) {
            if (qint64(a.width) * a.height > qint64(b.width) * b.height)
                best = i;
        } else if (a.depth > b.depth) {
            best = i;
        }
    }
    return best;
}

} // namespace

QList<QImage> readIcoEntries(const QByteArray& data, const QString& fileName)
{
    try {
        const Bytes bytes(data);
        const std::vector<Entry> entries = readDirectory(bytes);
        QList<QImage> images;
        for (const Entry& e : entries)
            images.append(decodeEntry(bytes, data, e, TPicture::maxPixels(), fileName));
        return images;
    } catch (const Damaged& d) {
        throw EInvalidGraphic(msg::invalidGraphic(fileName), d.detail);
    }
}

QImage readIco(const QByteArray& data, const QString& fileName, qint64 maxPixels)
{
    try {
        const Bytes bytes(data);
        const std::vector<Entry> entries = readDirectory(bytes);
        const Entry& e = entries[pickFor32(entries)];
        checkPixels(e.width, e.height, maxPixels, fileName);
        TPixelBudget::charge(qint64(e.width) * e.height);
        return decodeEntry(bytes, data, e, maxPixels, fileName);
    } catch (const Damaged& d) {
        throw EInvalidGraphic(msg::invalidGraphic(fileName), d.detail);
    }
}

} // namespace tova
