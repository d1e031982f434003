#pragma once
// GDI's raster operations on 32-bit bitmaps (QImage::Format_RGB32), written as plain loops:
// bit-exact, clipped to both bitmaps, and free of allocation so a playback tick allocates nothing.
#include <QImage>
#include <QRect>
#include <optional>

namespace tova {

enum class TRasterOp {
    SrcCopy,    // 0x00CC0020: dst = src
    SrcPaint,   // 0x00EE0086: dst = dst OR src
    SrcAnd,     // 0x008800C6: dst = dst AND src
    MergePaint, // 0x00BB0226: dst = (NOT src) OR dst
};

// Draws the whole of src onto dst with its top-left corner at (x, y). Both images must be
// Format_RGB32; the parts outside dst are clipped away.
void bitBlt(QImage& dst, int x, int y, const QImage& src, TRasterOp op);
// The same, only the part of it inside clip (a rectangle of dst).
void bitBlt(QImage& dst, int x, int y, const QImage& src, TRasterOp op, const QRect& clip);

// What lies below a picture as it is drawn: by default dst itself; or another image of dst's
// size and format (not dst); or one pixel value (0xFFRRGGBB) everywhere. With either of the
// last two, dst's pixels under the picture are neither read nor kept, all are written: a
// character over the background this way needs no restoring of the background first.
struct TBelow {
    const QImage* image = nullptr;
    std::optional<quint32> pixel;
};

// drawOutlined and drawBlended draw only the part of src inside clip (a rectangle of dst): the
// composer draws a character piece by piece, each piece over what lies below it there.
//
// Draws src at (x, y) through the outline rule in one pass: where a pixel of src has the colour
// key (0x00RRGGBB), dst becomes what lies below, unchanged; elsewhere src. (An outline mask
// drawn with SrcPaint and then src with SrcAnd would give below AND key there instead, which is
// see-through for a white key only.) Returns the part of dst that was drawn (empty when src
// lies outside).
QRect drawOutlined(QImage& dst, int x, int y, const QImage& src, quint32 key, const TBelow& below, const QRect& clip);
inline QRect drawOutlined(QImage& dst, int x, int y, const QImage& src, quint32 key, const TBelow& below = {})
{
    return drawOutlined(dst, x, y, src, key, below, dst.rect());
}

// Draws src (Format_ARGB32_Premultiplied) at (x, y) over what lies below, source-over with
// src's own alpha: dst = src + below * (255 - alpha) / 255 per channel, rounded to nearest, so
// alpha 0 leaves what lies below and alpha 255 puts src's colour. Returns the part of dst
// covered by src's rectangle (empty when src lies outside).
QRect drawBlended(QImage& dst, int x, int y, const QImage& src, const TBelow& below, const QRect& clip);
inline QRect drawBlended(QImage& dst, int x, int y, const QImage& src, const TBelow& below = {})
{
    return drawBlended(dst, x, y, src, below, dst.rect());
}

// Copies the rectangle r of src onto the same rectangle of dst (the recorder's erase).
void copyRect(QImage& dst, const QImage& src, const QRect& r);

// Sets every pixel of the rectangle r of dst (clipped) to pixel.
void fillRect(QImage& dst, const QRect& r, quint32 pixel);

// Fills the whole of dst with an opaque colour given as 0x00BBGGRR (the scene's colour form).
void fillColor(QImage& dst, quint32 colorRef);

// 0x00BBGGRR <-> QRgb.
inline QRgb colorRefToRgb(quint32 c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline quint32 rgbToColorRef(QRgb c)
{
    return quint32(qRed(c)) | (quint32(qGreen(c)) << 8) | (quint32(qBlue(c)) << 16);
}

} // namespace tova
