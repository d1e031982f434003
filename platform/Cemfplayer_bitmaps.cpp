// Bitmap records of the metafile player: blits of DIBs with their raster operations, and
// gradient fills.
#include "Cemfplayer.h"

#include <uemf.h>

#include <QLinearGradient>
#include <algorithm>
#include <cmath>

namespace tova::emf {
namespace {

constexpr quint32 SRCCOPY = 0x00CC0020;
constexpr quint32 PATCOPY = 0x00F00021;

// A ternary raster operation on 24-bit colours: bit i of the operation code gives the result
// for pattern, source and destination bits (P << 2 | S << 1 | D) equal to i.
quint32 rop3(quint8 code, quint32 p, quint32 s, quint32 d)
{
    quint32 result = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1))
            continue;
        result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return result & 0xFFFFFF;
}

// The source rectangle clipped to the bitmap, with the destination shrunk in proportion.
// Negative source sizes mirror, as StretchBlt does.
bool cropSource(const QImage& image, QRectF src, QRectF& dest, QImage& out)
{
    if (src.width() < 0) {
        src = QRectF(src.right(), src.top(), -src.width(), src.height());
        dest = QRectF(dest.right(), dest.top(), -dest.width(), dest.height());
    }
    if (src.height() < 0) {
        src = QRectF(src.left(), src.bottom(), src.width(), -src.height());
        dest = QRectF(dest.left(), dest.bottom(), dest.width(), -dest.height());
    }
    if (src.width() <= 0 || src.height() <= 0)
        return false;
    const QRectF inside = src.intersected(QRectF(image.rect()));
    if (inside.width() < 1 || inside.height() < 1)
        return false;
    const double kx = dest.width() / src.width(), ky = dest.height() / src.height();
    dest = QRectF(dest.left() + (inside.left() - src.left()) * kx, dest.top() + (inside.top() - src.top()) * ky,
                  inside.width() * kx, inside.height() * ky);
    const QRect px = inside.toAlignedRect().intersected(image.rect());
    out = px == image.rect() ? image : image.copy(px);
    return !out.isNull();
}

} // namespace

void TEmfPlayer::blit(const QImage& src, QRectF dest, quint32 rop, qreal opacity)
{
    if (!m_xformValid || src.isNull() || dest.width() == 0 || dest.height() == 0)
        return;
    // Source pixels onto the destination rectangle, snapped to device pixels when it stays
    // upright (GDI works in whole device pixels).
    QTransform t;
    if (std::fabs(m_xform.m12()) < 1e-9 && std::fabs(m_xform.m21()) < 1e-9) {
        const QPointF a = toDeviceRounded(dest.topLeft()), b = toDeviceRounded(dest.bottomRight());
        if (a.x() == b.x() || a.y() == b.y())
            return;
        t = QTransform((b.x() - a.x()) / src.width(), 0, 0, (b.y() - a.y()) / src.height(), a.x(), a.y());
    } else {
        t = QTransform(dest.width() / src.width(), 0, 0, dest.height() / src.height(), dest.left(), dest.top()) * m_xform;
    }
    if (!std::isfinite(t.m11()) || !std::isfinite(t.m22()))
        return;
    const bool smooth = m_dc.stretchMode == U_HALFTONE;
    // Scaling reads every source pixel at most once per destination pixel written.
    spendDraw(t.mapRect(QRectF(src.rect())), 4);
    if (rop == SRCCOPY) {
        applyClip();
        m_painter.save();
        m_painter.setTransform(t);
        m_painter.setOpacity(opacity);
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        m_painter.drawImage(QPointF(0, 0), src);
        m_painter.restore();
        return;
    }
    // Other raster operations combine source and destination pixel by pixel: draw the source
    // onto a layer first, under the same clip.
    // Intersected before rounding: a far-away destination must not overflow the integers.
    QRect box = t.mapRect(QRectF(src.rect())).intersected(QRectF(m_image.rect())).toAlignedRect().intersected(m_image.rect());
    if (m_dc.clip)
        box = box.intersected(m_dc.clip->boundingRect());
    if (box.isEmpty())
        return;
    QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        if (m_dc.clip)
            lp.setClipRegion(m_dc.clip->translated(-box.topLeft()));
        lp.setTransform(t * QTransform::fromTranslate(-box.left(), -box.top()));
        lp.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        lp.drawImage(QPointF(0, 0), src);
    }
    ropLayer(layer, box.topLeft(), rop);
}

void TEmfPlayer::ropLayer(const QImage& layer, QPoint at, quint32 rop)
{
    // Pixel by pixel in plain code: measured at about eight times the cost of a fill.
    spend(8 * qint64(layer.width()) * layer.height());
    const quint8 code = quint8(rop >> 16);
    const quint32 pattern = m_dc.brush.kind == TBrush::Null ? 0 : (m_dc.brush.color.rgb() & 0xFFFFFF);
    m_painter.end(); // direct pixel access below
    for (int y = 0; y < layer.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(m_image.scanLine(at.y() + y)) + at.x();
        for (int x = 0; x < layer.width(); ++x) {
            if (qAlpha(s[x]) == 0)
                continue;
            // Nothing drawn yet reads as the white it will be shown on; a result that is that
            // white again leaves the pixel transparent.
            const bool untouched = qAlpha(d[x]) == 0;
            const quint32 dst = untouched ? 0xFFFFFF : (qUnpremultiply(d[x]) & 0xFFFFFF);
            const quint32 src = qUnpremultiply(s[x]) & 0xFFFFFF;
            const quint32 result = rop3(code, pattern, src, dst);
            if (untouched && result == 0xFFFFFF)
                continue;
            d[x] = 0xFF000000u | result;
        }
    }
    m_painter.begin(&m_image);
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, false);
    m_clipDirty = true;
}

void TEmfPlayer::patBlt(QRectF dest, quint32 rop)
{
    if (!m_xformValid)
        return;
    QPainterPath logical;
    logical.addRect(dest);
    const QPainterPath device = roundedMap(logical);
    if (rop == PATCOPY) {
        fillRegion(device, m_dc.brush);
        return;
    }
    QRect box = device.boundingRect().toAlignedRect().intersected(m_image.rect());
    if (m_dc.clip)
        box = box.intersected(m_dc.clip->boundingRect());
    if (box.isEmpty())
        return;
    spendPath(device, 0);
    QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        if (m_dc.clip)
            lp.setClipRegion(m_dc.clip->translated(-box.topLeft()));
        lp.translate(-box.left(), -box.top());
        lp.fillPath(device, Qt::black);
    }
    ropLayer(layer, box.topLeft(), rop);
}

void TEmfPlayer::bitBltRecord(const TRecord& r)
{
    const quint32 type = r.type();
    const bool stretch = type != U_EMR_BITBLT;
    if (!r.has(0, stretch ? 108 : 100))
        return;
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const quint32 rop = r.u32(40);
    const quint32 cbBmi = r.u32(88);
    if (cbBmi == 0) {
        if (type == U_EMR_BITBLT || type == U_EMR_STRETCHBLT)
            patBlt(dest, rop);
        return;
    }
    const bool alphaBlend = type == U_EMR_ALPHABLEND;
    const bool sourceAlpha = alphaBlend && (rop >> 24) & 1; // AC_SRC_ALPHA in the blend function
    // Decoding costs a few units a pixel; a bitmap larger than the work left is not decoded.
    qint64 budget = std::min({m_maxPixels, m_bitmapBudget, (kWorkBudget - m_work) / 4});
    QImage image = decodeDib(r, r.u32(84), cbBmi, r.u32(92), r.u32(96), r.u32(80), budget, sourceAlpha);
    if (image.isNull())
        return;
    m_bitmapBudget -= qint64(image.width()) * image.height();
    spend(4 * qint64(image.width()) * image.height());
    const QRectF src(r.i32(44), r.i32(48), stretch ? r.i32(100) : r.i32(32), stretch ? r.i32(104) : r.i32(36));
    QRectF d = dest;
    QImage part;
    if (!cropSource(image, src, d, part))
        return;
    if (alphaBlend) {
        const double constant = ((rop >> 16) & 0xFF) / 255.0;
        blit(part.convertToFormat(QImage::Format_ARGB32_Premultiplied), d, SRCCOPY, constant);
    } else if (type == U_EMR_TRANSPARENTBLT) {
        // The colour named in the record is left out.
        const QRgb key = qRgb(rop & 0xFF, (rop >> 8) & 0xFF, (rop >> 16) & 0xFF);
        QImage keyed = part.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < keyed.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x)
                if ((line[x] | 0xFF000000u) == key)
                    line[x] = 0;
        }
        blit(keyed, d, SRCCOPY);
    } else {
        blit(part, d, rop);
    }
}

// Both DIB records: the bitmap info at 48, its bits at 56, the source rectangle at 32..44.
// Decodes the DIB (charged to the bitmap budget) and gives the source rectangle in the decoded
// picture's rows: for a bottom-up bitmap the record measures it from the bottom row.
bool TEmfPlayer::dibSource(const TRecord& r, QImage& image, QRectF& source)
{
    qint64 budget = std::min({m_maxPixels, m_bitmapBudget, (kWorkBudget - m_work) / 4});
    image = decodeDib(r, r.u32(48), r.u32(52), r.u32(56), r.u32(60), r.u32(64), budget);
    if (image.isNull())
        return false;
    spend(4 * qint64(image.width()) * image.height());
    m_bitmapBudget -= qint64(image.width()) * image.height();
    const qint32 xSrc = r.i32(32), ySrc = r.i32(36), cx = r.i32(40), cy = r.i32(44);
    const bool bottomUp = r.u32(r.u32(48)) == 12 || r.i32(r.u32(48) + 8) > 0;
    const double top = bottomUp ? double(image.height()) - ySrc - cy : ySrc;
    source = QRectF(xSrc, top, cx, cy);
    return true;
}

void TEmfPlayer::stretchDibitsRecord(const TRecord& r)
{
    QImage image;
    QRectF source;
    if (!r.has(0, 80) || !dibSource(r, image, source))
        return;
    QRectF d(r.i32(24), r.i32(28), r.i32(72), r.i32(76));
    QImage part;
    if (!cropSource(image, source, d, part))
        return;
    blit(part, d, r.u32(68));
}

void TEmfPlayer::setDibitsRecord(const TRecord& r)
{
    QImage image;
    QRectF source;
    if (!r.has(0, 76) || !dibSource(r, image, source))
        return;
    QRectF d(r.i32(24), r.i32(28), source.width(), source.height());
    QImage part;
    if (!cropSource(image, source, d, part))
        return;
    blit(part, d, SRCCOPY);
}

void TEmfPlayer::gradientFillRecord(const TRecord& r)
{
    if (!r.has(0, 36) || !m_xformValid)
        return;
    const quint32 nVer = r.u32(24), nObj = r.u32(28), mode = r.u32(32);
    constexpr quint64 vertsAt = 36;
    const quint64 objsAt = vertsAt + quint64(nVer) * 16;
    const quint32 objSize = mode == U_GRADIENT_FILL_TRIANGLE ? 12 : 8;
    if (mode > U_GRADIENT_FILL_TRIANGLE || !r.has(vertsAt, quint64(nVer) * 16) || !r.has(objsAt, quint64(nObj) * objSize))
        return;
    struct Vertex { QPointF p; QColor c; };
    auto vertex = [&](quint32 i) {
        const quint64 o = vertsAt + quint64(i) * 16;
        const QPointF p = toDevice(QPointF(r.i32(o), r.i32(o + 4)));
        return Vertex{QPointF(clampCoord(p.x()), clampCoord(p.y())),
                      QColor(r.u16(o + 8) >> 8, r.u16(o + 10) >> 8, r.u16(o + 12) >> 8)};
    };
    applyClip();
    for (quint32 k = 0; k < nObj; ++k) {
        const quint64 o = objsAt + quint64(k) * objSize;
        if (mode != U_GRADIENT_FILL_TRIANGLE) {
            const quint32 a = r.u32(o), b = r.u32(o + 4);
            if (a >= nVer || b >= nVer)
                continue;
            const Vertex va = vertex(a), vb = vertex(b);
            QPointF pa(std::round(va.p.x()), std::round(va.p.y())), pb(std::round(vb.p.x()), std::round(vb.p.y()));
            const QRectF rect = QRectF(pa, pb).normalized().intersected(QRectF(m_image.rect()));
            if (rect.isEmpty())
                continue;
            QLinearGradient g = mode == U_GRADIENT_FILL_RECT_H ? QLinearGradient(pa.x(), 0, pb.x(), 0)
                                                               : QLinearGradient(0, pa.y(), 0, pb.y());
            g.setColorAt(0, va.c);
            g.setColorAt(1, vb.c);
            spendDraw(rect, 4);
            m_painter.fillRect(rect, g);
            continue;
        }
        const quint32 i0 = r.u32(o), i1 = r.u32(o + 4), i2 = r.u32(o + 8);
        if (i0 >= nVer || i1 >= nVer || i2 >= nVer)
            continue;
        const Vertex v[3] = {vertex(i0), vertex(i1), vertex(i2)};
        // Colours interpolated across the triangle at pixel centres.
        QRectF bounds = QPolygonF({v[0].p, v[1].p, v[2].p}).boundingRect();
        const QRect box = bounds.intersected(QRectF(m_image.rect())).toAlignedRect().intersected(m_image.rect());
        if (box.isEmpty())
            continue;
        // Interpolated in plain code, pixel by pixel over the box, then drawn.
        spend(16 * qint64(box.width()) * box.height());
        const double det = (v[1].p.x() - v[0].p.x()) * (v[2].p.y() - v[0].p.y()) -
                           (v[2].p.x() - v[0].p.x()) * (v[1].p.y() - v[0].p.y());
        if (std::fabs(det) < 1e-9)
            continue;
        QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull())
            continue;
        layer.fill(Qt::transparent);
        for (int y = 0; y < box.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
            const double py = box.top() + y + 0.5;
            for (int x = 0; x < box.width(); ++x) {
                const double px = box.left() + x + 0.5;
                const double w1 = ((px - v[0].p.x()) * (v[2].p.y() - v[0].p.y()) - (v[2].p.x() - v[0].p.x()) * (py - v[0].p.y())) / det;
                const double w2 = ((v[1].p.x() - v[0].p.x()) * (py - v[0].p.y()) - (px - v[0].p.x()) * (v[1].p.y() - v[0].p.y())) / det;
                const double w0 = 1 - w1 - w2;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                auto mix = [&](int (QColor::*ch)() const) {
                    return std::clamp(int(std::lround(w0 * (v[0].c.*ch)() + w1 * (v[1].c.*ch)() + w2 * (v[2].c.*ch)())), 0, 255);
                };
                line[x] = qRgb(mix(&QColor::red), mix(&QColor::green), mix(&QColor::blue));
            }
        }
        m_painter.drawImage(box.topLeft(), layer);
    }
}

} // namespace tova::emf
