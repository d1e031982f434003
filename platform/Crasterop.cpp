#include "Crasterop.h"

#include <algorithm>

namespace tova {

void bitBlt(QImage& dst, int x, int y, const QImage& src, TRasterOp op)
{
    Q_ASSERT(dst.format() == QImage::Format_RGB32 && src.format() == QImage::Format_RGB32);
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + src.width(), dst.width());
    const int y1 = std::min(y + src.height(), dst.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const int n = x1 - x0;
    for (int row = y0; row < y1; ++row) {
        auto* d = reinterpret_cast<quint32*>(dst.scanLine(row)) + x0;
        const auto* s = reinterpret_cast<const quint32*>(src.constScanLine(row - y)) + (x0 - x);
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

void copyRect(QImage& dst, const QImage& src, const QRect& r)
{
    const QRect clipped = r & dst.rect() & src.rect();
    if (clipped.isEmpty())
        return;
    for (int row = clipped.top(); row <= clipped.bottom(); ++row) {
        const auto* s = reinterpret_cast<const quint32*>(src.constScanLine(row)) + clipped.left();
        auto* d = reinterpret_cast<quint32*>(dst.scanLine(row)) + clipped.left();
        std::copy(s, s + clipped.width(), d);
    }
}

void fillColor(QImage& dst, quint32 colorRef)
{
    dst.fill(colorRefToRgb(colorRef));
}

} // namespace tova
