#include "Crasterop.h"

#include <algorithm>

namespace tova {

void bitBlt(QImage& dst, int x, int y, const QImage& src, TRasterOp op)
{
    bitBlt(dst, x, y, src, op, dst.rect());
}

void bitBlt(QImage& dst, int x, int y, const QImage& src, TRasterOp op, const QRect& clip)
{
    Q_ASSERT(dst.format() == QImage::Format_RGB32 && src.format() == QImage::Format_RGB32);
    const QRect r = QRect(x, y, src.width(), src.height()) & dst.rect() & clip;
    if (r.isEmpty())
        return;
    const int x0 = r.left();
    const int y0 = r.top();
    const int x1 = r.right() + 1;
    const int y1 = r.bottom() + 1;
    const int n = x1 - x0;
    // One detach check for the whole image, not one per row.
    uchar* const dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* const srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    for (int row = y0; row < y1; ++row) {
        auto* d = reinterpret_cast<quint32*>(dstBits + row * dstStride) + x0;
        const auto* s = reinterpret_cast<const quint32*>(srcBits + (row - y) * srcStride) + (x0 - x);
        switch (op) {
        case TRasterOp::SrcCopy:
            std::copy(s, s + n, d);
            break;
        case TRasterOp::SrcPaint:
            for (int i = 0; i < n; ++i)
                d[i] |= s[i];
            break;
        case TRasterOp::SrcAnd:
            for (int i = 0; i < n; ++i)
                d[i] &= s[i];
            break;
        case TRasterOp::MergePaint:
            // The alpha byte of RGB32 is always 0xFF; keep it so.
            for (int i = 0; i < n; ++i)
                d[i] = (~s[i] | d[i]) | 0xFF000000u;
            break;
        }
    }
}

namespace {

// The loops of drawOutlined and drawBlended for each kind of TBelow: what lies below read from
// dst itself, from a separate image (distinct memory, so the loops vectorise without alias
// checks), or one pixel value. Always inlined, so that each processor's clone of the callers
// gets its own vector code.
enum class Below { Dst, Image, Pixel };

template <Below B>
struct BelowRow {
    const quint32* __restrict u = nullptr;
    quint32 pixel = 0;
    quint32 at(const quint32* d, int i) const
    {
        if constexpr (B == Below::Dst)
            return d[i];
        else if constexpr (B == Below::Image)
            return u[i];
        else
            return pixel;
    }
};

template <Below B>
[[gnu::always_inline]] inline BelowRow<B> belowRow(const TBelow& below, int row, int left)
{
    BelowRow<B> r;
    if constexpr (B == Below::Image)
        r.u = reinterpret_cast<const quint32*>(below.image->constBits() + row * below.image->bytesPerLine()) + left;
    if constexpr (B == Below::Pixel)
        r.pixel = *below.pixel;
    return r;
}

template <Below B>
[[gnu::always_inline]] inline void outlineRows(QImage& dst, const QRect& r, int x, int y, const QImage& src, quint32 key, const TBelow& below)
{
    const quint32 k = key & 0x00FFFFFFu;
    uchar* const dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* const srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    const int n = r.width();
    for (int row = r.top(); row <= r.bottom(); ++row) {
        auto* __restrict d = reinterpret_cast<quint32*>(dstBits + row * dstStride) + r.left();
        const auto* __restrict s = reinterpret_cast<const quint32*>(srcBits + (row - y) * srcStride) + (r.left() - x);
        const BelowRow<B> u = belowRow<B>(below, row, r.left());
        // The outline colour shows what lies below unchanged, every other pixel the picture's;
        // without a branch so that the loop vectorises. (Mask OR, then picture AND gives
        // below AND K there: the right thing for white only.)
        for (int i = 0; i < n; ++i) {
            const quint32 p = s[i];
            const quint32 m = (p & 0x00FFFFFFu) == k ? 0xFFFFFFFFu : 0u;
            d[i] = (u.at(d, i) & m) | (p & ~m);
        }
    }
}

// c * a / 255 rounded to nearest for the four bytes of c at once, two at a time.
[[gnu::always_inline]] inline quint32 byteMul(quint32 c, quint32 a)
{
    quint32 t = (c & 0x00FF00FFu) * a;
    t = ((t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    c = ((c >> 8) & 0x00FF00FFu) * a;
    c = (c + ((c >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return c | t;
}

template <Below B>
[[gnu::always_inline]] inline void blendRows(QImage& dst, const QRect& r, int x, int y, const QImage& src, const TBelow& below)
{
    uchar* const dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* const srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    const int n = r.width();
    for (int row = r.top(); row <= r.bottom(); ++row) {
        auto* __restrict d = reinterpret_cast<quint32*>(dstBits + row * dstStride) + r.left();
        const auto* __restrict s = reinterpret_cast<const quint32*>(srcBits + (row - y) * srcStride) + (r.left() - x);
        const BelowRow<B> u = belowRow<B>(below, row, r.left());
        // Without a branch so that the loop vectorises. byteMul is exact at both ends: by 255
        // it keeps dst, by 0 it gives 0, and a premultiplied pixel of alpha 0 is all zero.
        // No channel of p exceeds its alpha, so no sum passes 255, and dst's alpha byte (0xFF)
        // comes out 0xFF.
        for (int i = 0; i < n; ++i) {
            const quint32 p = s[i];
            d[i] = p + byteMul(u.at(d, i), 0xFFu - (p >> 24));
        }
    }
}

Below belowKind(const QImage& dst, const TBelow& below)
{
    if (below.pixel)
        return Below::Pixel;
    if (!below.image)
        return Below::Dst;
    Q_ASSERT(below.image->size() == dst.size() && below.image->format() == QImage::Format_RGB32 &&
             below.image->constBits() != dst.constBits());
    return Below::Image;
}

} // namespace

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(_WIN32) // PE has no ifunc
// Eight pixels a step where the processor has AVX2, four (SSE2) elsewhere.
__attribute__((target_clones("avx2", "default")))
#endif
QRect drawOutlined(QImage& dst, int x, int y, const QImage& src, quint32 key, const TBelow& below, const QRect& clip)
{
    Q_ASSERT(dst.format() == QImage::Format_RGB32 && src.format() == QImage::Format_RGB32);
    const QRect r = QRect(x, y, src.width(), src.height()) & dst.rect() & clip;
    if (r.isEmpty())
        return {};
    switch (belowKind(dst, below)) {
    case Below::Dst:
        outlineRows<Below::Dst>(dst, r, x, y, src, key, below);
        break;
    case Below::Image:
        outlineRows<Below::Image>(dst, r, x, y, src, key, below);
        break;
    case Below::Pixel:
        outlineRows<Below::Pixel>(dst, r, x, y, src, key, below);
        break;
    }
    return r;
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(_WIN32) // PE has no ifunc
__attribute__((target_clones("avx2", "default")))
#endif
QRect drawBlended(QImage& dst, int x, int y, const QImage& src, const TBelow& below, const QRect& clip)
{
    Q_ASSERT(dst.format() == QImage::Format_RGB32 && src.format() == QImage::Format_ARGB32_Premultiplied);
    const QRect r = QRect(x, y, src.width(), src.height()) & dst.rect() & clip;
    if (r.isEmpty())
        return {};
    switch (belowKind(dst, below)) {
    case Below::Dst:
        blendRows<Below::Dst>(dst, r, x, y, src, below);
        break;
    case Below::Image:
        blendRows<Below::Image>(dst, r, x, y, src, below);
        break;
    case Below::Pixel:
        blendRows<Below::Pixel>(dst, r, x, y, src, below);
        break;
    }
    return r;
}

void fillRect(QImage& dst, const QRect& r, quint32 pixel)
{
    const QRect clipped = r & dst.rect();
    if (clipped.isEmpty())
        return;
    uchar* const dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    for (int row = clipped.top(); row <= clipped.bottom(); ++row) {
        auto* d = reinterpret_cast<quint32*>(dstBits + row * dstStride) + clipped.left();
        std::fill(d, d + clipped.width(), pixel);
    }
}

void copyRect(QImage& dst, const QImage& src, const QRect& r)
{
    const QRect clipped = r & dst.rect() & src.rect();
    if (clipped.isEmpty())
        return;
    uchar* const dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    const uchar* const srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    for (int row = clipped.top(); row <= clipped.bottom(); ++row) {
        const auto* s = reinterpret_cast<const quint32*>(srcBits + row * srcStride) + clipped.left();
        auto* d = reinterpret_cast<quint32*>(dstBits + row * dstStride) + clipped.left();
        std::copy(s, s + clipped.width(), d);
    }
}

void fillColor(QImage& dst, quint32 colorRef)
{
    dst.fill(colorRefToRgb(colorRef));
}

} // namespace tova
