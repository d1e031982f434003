// Device-independent bitmaps inside metafile records.
#include "Cemfplayer.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <array>

namespace tova::emf {
namespace {

// Turns the bitmap-info header and pixel bits of a metafile record into a QImage, premultiplied
// when alpha is kept. decodeDib reads the header and then takes one of two paths: PNG or JPEG
// payloads go to decodeEmbedded, and other bitmaps get a colour table for palette depths or Mask
// objects for 16- and 32-bit channels before their RLE or uncompressed rows are expanded into the
// image. Every failed check returns a null QImage, and maxPixels bounds the pixel count before any
// image is allocated.
constexpr quint32 BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5, BI_ALPHABITFIELDS = 6;

// With DIB_PAL_COLORS the colour table holds indices into the selected palette; metafiles of
// this kind use the default palette, whose first sixteen entries are the VGA colours.
QRgb defaultPaletteEntry(quint32 index)
{
    static const std::array<QRgb, 16> vga = {
        0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
        0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
    // Indices past the sixteen entries fall back to opaque black.
    return index < vga.size() ? vga[index] : 0xff000000;
}

// Describes one colour channel inside a packed 16- or 32-bit pixel: the bit mask, the position of
// its lowest set bit and the largest value the channel can hold.
struct Mask {
    quint32 mask = 0;
    int shift = 0;
    quint32 max = 0;
    explicit Mask(quint32 m = 0) : mask(m)
    {
        // A zero mask leaves max at zero, so get yields 0 for that channel, and callers treat a
        // zero-max alpha as absent.
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    // Scales the channel to 0..255; with Mask(0x03E0), shift is 5 and max 31, so a pixel whose
    // green bits are all set gives 31*255/31 = 255.
    int get(quint32 v) const { return max ? int(quint64((v & mask) >> shift) * 255 / max) : 0; }
};

// Decodes a PNG or JPEG payload through QImageReader over the record bytes without copying them,
// reading the size first so an image above maxPixels is refused before it is decoded.
QImage decodeEmbedded(const uchar* data, quint32 length, qint64 maxPixels)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(length));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > maxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Offsets and sizes are within the record; keepAlpha selects premultiplied output and, for 32-bit
// pixels, takes the top byte as alpha.
QImage decodeDib(const TRecord& rec, quint32 offBmi, quint32 cbBmi, quint32 offBits, quint32 cbBits, quint32 usage,
                 qint64 maxPixels, bool keepAlpha)
{
    // Twelve bytes is the smallest header, the core one.
    if (cbBmi < 12 || !rec.span(offBmi, cbBmi) || !rec.span(offBits, cbBits))
        return {};
    const quint32 headerSize = rec.u32(offBmi);
    qint64 width, height;
    int bits;
    quint32 compression = BI_RGB, clrUsed = 0;
    quint32 entrySize = 4;
    if (headerSize == 12) { // BITMAPCOREHEADER
        width = rec.u16(offBmi + 4);
        height = rec.u16(offBmi + 6);
        bits = rec.u16(offBmi + 10);
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize <= cbBmi) {
        // An info header of 40 bytes or more must fit within cbBmi; only its first 40 bytes and
        // the masks after them are read.
        width = rec.i32(offBmi + 4);
        height = rec.i32(offBmi + 8);
        bits = rec.u16(offBmi + 14);
        compression = rec.u32(offBmi + 16);
        clrUsed = rec.u32(offBmi + 32);
    } else {
        return {};
    }
    // A negative height marks rows stored top to bottom; otherwise the last stored row is the top
    // of the picture.
    const bool topDown = height < 0;
    height = std::abs(height);
    // Both dimensions must be positive and bounded, and their product within maxPixels, before
    // anything is allocated; the bound also keeps them within int.
    if (width <= 0 || height <= 0 || width * height > maxPixels || width > 0x7FFFFF || height > 0x7FFFFF)
        return {};
    const uchar* src = rec.data() + offBits;

    if (compression == BI_PNG || compression == BI_JPEG) {
        QImage image = decodeEmbedded(src, cbBits, maxPixels);
        if (!image.isNull() && keepAlpha)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return image;
    }

    // Colour table.
    std::vector<QRgb> table;
    // Palette depths get at most 2^bits entries, cut to clrUsed when that is smaller and to what
    // fits after the header; headerSize never exceeds cbBmi here, so room cannot wrap.
    if (bits <= 8 && bits > 0) {
        quint32 entries = 1u << bits;
        if (clrUsed && clrUsed < entries)
            entries = clrUsed;
        const quint32 tableAt = offBmi + headerSize;
        const quint32 room = (cbBmi - headerSize);
        // Entries are 16-bit indices into the default palette.
        if (usage == 1) { // DIB_PAL_COLORS
            entries = std::min(entries, room / 2);
            for (quint32 i = 0; i < entries; ++i)
                table.push_back(defaultPaletteEntry(rec.u16(tableAt + 2 * i)));
        } else {
            entries = std::min(entries, room / entrySize);
            for (quint32 i = 0; i < entries; ++i) {
                const quint64 o = tableAt + quint64(i) * entrySize;
                // Stored entries are blue, green, red, plus a reserved byte when entrySize is 4.
                table.push_back(qRgb(rec.data()[o + 2], rec.data()[o + 1], rec.data()[o]));
            }
        }
        // Padding the table to 2^bits keeps every pixel index in range; with bits 4 and clrUsed 2,
        // indices 2 to 15 read black.
        table.resize(std::size_t(1) << bits, qRgb(0, 0, 0));
    }

    // Channel masks for 16 and 32 bits.
    Mask red, green, blue, alpha;
    if (bits == 16 || bits == 32) {
        if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
            // The masks follow the 40-byte header: three need 52 bytes, four need 56.
            const quint32 need = compression == BI_ALPHABITFIELDS ? 56 : 52;
            if (cbBmi < need)
                return {};
            red = Mask(rec.u32(offBmi + 40));
            green = Mask(rec.u32(offBmi + 44));
            blue = Mask(rec.u32(offBmi + 48));
            if (compression == BI_ALPHABITFIELDS)
                alpha = Mask(rec.u32(offBmi + 52));
        } else if (compression == BI_RGB) {
            if (bits == 16) {
                // Without bitfields, 16-bit pixels use five bits per channel and 32-bit pixels one
                // byte each.
                red = Mask(0x7C00); green = Mask(0x03E0); blue = Mask(0x001F);
            } else {
                red = Mask(0x00FF0000); green = Mask(0x0000FF00); blue = Mask(0x000000FF);
            }
        } else {
            // Any other compression at these depths is refused.
            return {};
        }
    }

    const int w = int(width), h = int(height);
    QImage out(w, h, keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    if (out.isNull())
        return {};

    if (compression == BI_RLE8 || compression == BI_RLE4) {
        // RLE bitmaps must be bottom-up and match their depth: 8 bits for RLE8, 4 for RLE4.
        if (topDown || bits != (compression == BI_RLE8 ? 8 : 4))
            return {};
        // Pixels no code reaches, such as those skipped by a delta or an early end of line, stay
        // transparent.
        out.fill(Qt::transparent);
        qint64 x = 0, y = 0;
        quint32 pos = 0;
        auto put = [&](quint32 index) {
            if (x < w && y < h)
                reinterpret_cast<QRgb*>(out.scanLine(int(h - 1 - y)))[x] = table[index];
            ++x;
        };
        while (pos + 2 <= cbBits && y < h) {
            const quint8 b0 = src[pos], b1 = src[pos + 1];
            pos += 2;
            if (b0 > 0) {
                // Past the right edge an encoded run only moves x, since nothing of it would be
                // drawn.
                if (x >= w) { x += b0; continue; }
                for (int k = 0; k < b0; ++k)
                    put(compression == BI_RLE8 ? b1 : (k % 2 == 0 ? b1 >> 4 : b1 & 0x0F));
                continue;
            }
            if (b1 == 0) { x = 0; ++y; continue; }   // end of line
            if (b1 == 1) break;                      // end of bitmap
            if (b1 == 2) {                           // delta
                if (pos + 2 > cbBits) break;
                x += src[pos];
                y += src[pos + 1];
                pos += 2;
                continue;
            }
            // Absolute run of b1 pixels, padded to a 16-bit boundary.
            const quint32 bytes = compression == BI_RLE8 ? b1 : (b1 + 1u) / 2;
            // An absolute run of b1 pixels takes b1 bytes in RLE8 and half that rounded up in
            // RLE4; five RLE4 pixels take 3 bytes, then one pad byte.
            if (pos + bytes > cbBits) break;
            for (int k = 0; k < b1; ++k) {
                const quint8 v = src[pos + (compression == BI_RLE8 ? k : k / 2)];
                put(compression == BI_RLE8 ? v : (k % 2 == 0 ? v >> 4 : v & 0x0F));
            }
            // Odd byte counts skip one pad byte to keep the stream on a 16-bit boundary.
            pos += bytes + (bytes & 1);
        }
        return out;
    }

    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return {};
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits give (72+31)/32 = 3 words, a
    // stride of 12 bytes.
    const quint64 stride = ((quint64(w) * bits + 31) / 32) * 4;
    // The whole pixel array must lie within cbBits, so the row loops below never read past it.
    if (stride * quint64(h) > cbBits)
        return {};
    for (int row = 0; row < h; ++row) {
        // Output row 0 is the first stored row only for top-down bitmaps.
        const uchar* line = src + stride * quint64(topDown ? row : h - 1 - row);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(row));
        switch (bits) {
        case 1:
            for (int x = 0; x < w; ++x)
                dst[x] = table[(line[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int x = 0; x < w; ++x)
                dst[x] = table[(x & 1) ? line[x >> 1] & 0x0F : line[x >> 1] >> 4];
            break;
        case 8:
            for (int x = 0; x < w; ++x)
                dst[x] = table[line[x]];
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                // Pixels are stored little-endian.
                const quint32 v = line[2 * x] | (line[2 * x + 1] << 8);
                // Alpha stays opaque unless a fourth mask was given.
                dst[x] = qRgba(red.get(v), green.get(v), blue.get(v), alpha.max ? alpha.get(v) : 255);
            }
            break;
        case 24:
            for (int x = 0; x < w; ++x)
                dst[x] = qRgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
            break;
        case 32:
            for (int x = 0; x < w; ++x) {
                quint32 v;
                std::memcpy(&v, line + 4 * x, 4);
                if (keepAlpha) {
                    // Premultiplied already; a colour above its alpha is clamped so the
                    // pixel stays valid.
                    const int a = int(v >> 24);
                    dst[x] = qRgba(std::min(a, red.get(v)), std::min(a, green.get(v)), std::min(a, blue.get(v)), a);
                } else {
                    dst[x] = qRgba(red.get(v), green.get(v), blue.get(v), alpha.max ? alpha.get(v) : 255);
                }
            }
            break;
        }
    }
    return out;
}

} // namespace tova::emf
