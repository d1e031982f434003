#pragma once
// The composer's incremental frames against full ones, for a scene and a run of frames made from
// a stream of bytes (a seeded generator in the unit test, the fuzzer's input in fuzz_compose):
// pictures with and without alpha, outlines, overlap chains longer than the composer's passes,
// characters appearing and vanishing (unrecorded ticks), late frames, frames between ticks, the
// loop's wrap, resizes and pictures drawn at another scale. Each frame must equal the frame a fresh composer makes of the same
// moment, and the frame before with only the reported rectangles copied from it must equal it too
// (what a screen shows that puts only those rectangles).
#include "Ccharactorlist.h"
#include "Cplayback.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <algorithm>
#include <memory>

namespace tovatest {

// Bytes read one by one; past the end, zeros.
class ByteSource {
public:
    explicit ByteSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    quint8 next() { return m_at < m_bytes.size() ? quint8(m_bytes[m_at++]) : 0; }
    // 0 .. n-1
    int below(int n) { return n <= 1 ? 0 : int((quint32(next()) << 8 | next()) % quint32(n)); }
    double fraction() { return below(1001) / 1000.0; }
    bool atEnd() const { return m_at >= m_bytes.size(); }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

// A picture of size: noise, with the outline colour k in its corner, around its edge and in
// some pixels (bitmap), or half-transparent pixels (alpha).
inline QImage composePicture(ByteSource& in, QSize size, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QRgb k = 0xFF000000u | (quint32(in.next()) << 16 | quint32(in.next()) << 8 | in.next());
    const quint8 seed = in.next();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const quint32 h = quint32(x * 73856093) ^ quint32(y * 19349663) ^ (quint32(seed) * 83492791u);
            QRgb rgb = 0xFF000000u | (h & 0xFFFFFF);
            if (alpha)
                rgb = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), int((h >> 24) % 3 == 0 ? 0 : (h >> 16) & 0xFF));
            else if (x == 0 || y == 0 || x == size.width() - 1 || h % 5 == 0)
                rgb = k;
            image.setPixel(x, y, rgb);
        }
    return image;
}

// How large a scene and area the bytes may make.
struct ComposeLimits {
    int charactors = 24;
    int fewest = 1; // characters at least
    QSize area{120, 90};
    int pictureSide = 40;
};

// Builds the scene from in: up to limits.charactors characters, a one-colour or picture
// background. Returns the desktop picture to compose over (null: the background's colour).
inline QImage buildComposeScene(ByteSource& in, tova::TCharactorList& scene, const ComposeLimits& limits = {})
{
    using namespace tova;
    scene.setLoopTime(1 + in.below(3));
    QImage desktop;
    if (in.next() % 2) {
        scene.getSetting().setBackType(TSetting::BackColorFill);
        scene.getSetting().setBackColor(quint32(in.next()) << 16 | quint32(in.next()) << 8 | in.next());
    } else {
        // A picture behind: the composer restores from it instead of filling one colour.
        scene.getSetting().setBackType(TSetting::BackDesktop);
        desktop = composePicture(in, QSize(8 + in.below(40), 8 + in.below(40)), false);
    }
    const int count = std::max(limits.fewest, 1 + in.below(limits.charactors));
    // Most characters crowd a small part of the area, so overlaps chain.
    const double spread = 0.1 + in.fraction() * 0.6;
    for (int i = 0; i < count; ++i) {
        TCharactor* c = scene.addCharactor();
        c->setTrans(quint8(in.next() % 2));
        const int pictures = in.below(4); // none now and then: never drawn
        for (int slot = 0; slot < pictures; ++slot) {
            const QSize size(1 + in.below(limits.pictureSide), 1 + in.below(limits.pictureSide));
            const bool alpha = in.next() % 3 == 0;
            c->setGraphic(slot, std::make_unique<TPicture>(alpha ? TPictureKind::Png : TPictureKind::Bitmap,
                                                           composePicture(in, size, alpha)));
        }
        const double x0 = 0.5 - spread / 2 + in.fraction() * spread;
        const double y0 = 0.5 - spread / 2 + in.fraction() * spread;
        const double dx = (in.fraction() - 0.5) * 0.1;
        const double dy = (in.fraction() - 0.5) * 0.1;
        const int appear = in.below(12);
        const int vanish = appear + in.below(30);
        const int jumpEvery = 2 + in.below(9);
        for (int t = 0; t < TCharactor::TrackLength; ++t) {
            // Unrecorded before it appears and after it vanishes: out of sight.
            if (t < appear || t > vanish)
                continue;
            double x = x0 + dx * (t - appear);
            double y = y0 + dy * (t - appear);
            if (t % jumpEvery == 0 && in.next() % 4 == 0) {
                x = in.fraction() * 1.4 - 0.2; // a jump, now and then past the edge
                y = in.fraction() * 1.4 - 0.2;
            }
            c->setMove(t, x, y);
        }
    }
    return desktop;
}

// The first difference between two frames' colours, or an empty string.
inline QString frameDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((p[x] ^ q[x]) & 0xFFFFFFu)
                return QStringLiteral("pixel (%1, %2): %3 against %4").arg(x).arg(y).arg(p[x] & 0xFFFFFF, 6, 16).arg(q[x] & 0xFFFFFF, 6, 16);
    }
    return {};
}

// Plays frames frames of a scene made from in, incrementally, checking each (see above). Returns
// the first failure, or an empty string.
inline QString checkIncrementalComposition(ByteSource& in, int frames, const ComposeLimits& limits = {})
{
    using namespace tova;
    TCharactorList scene;
    const QImage desktop = buildComposeScene(in, scene, limits);
    const int loop = TPlayback::loopTicks(scene.getLoopTime());
    auto anyArea = [&] { return QSize(8 + in.below(limits.area.width()), 8 + in.below(limits.area.height())); };
    QSize area = anyArea();
    auto desktopAt = [&](QSize size) { return desktop.isNull() ? QImage() : desktop.scaled(size); };
    QImage sized = desktopAt(area);
    TPlayback playback(scene);
    playback.setup(area, sized.isNull() ? nullptr : &sized);
    // Pictures at their own size, or resized as a scaled desktop or a larger screen draws them.
    const double scales[] = {1.0, 1.5, 2.0, 0.75};
    double scale = 1.0;
    QImage shown; // what a screen that puts only the reported rectangles shows
    qint64 frameCount = 0;
    for (int i = 0; i < frames; ++i) {
        const quint8 what = in.next();
        if (what % 29 == 0) {
            area = anyArea();
            sized = desktopAt(area);
            playback.resize(area, sized.isNull() ? nullptr : &sized);
            scale = scales[in.below(4)];
            playback.setPictureScale(scale);
        }
        // Mostly the next tick; now and then a late frame, ticks skipped; between ticks half the time.
        frameCount += what % 7 == 0 ? 1 + in.below(15) : 1;
        const double f = what % 2 ? in.fraction() : 0.0;
        const int t = int(frameCount % loop);
        const qint64 pictureStep = frameCount / 10;
        const QImage& frame = playback.composeBetween(t, f, pictureStep);

        TPlayback full(scene);
        full.setup(area, sized.isNull() ? nullptr : &sized);
        full.setPictureScale(scale);
        const QString wrong = frameDifference(frame, full.composeBetween(t, f, pictureStep));
        if (!wrong.isEmpty())
            return QStringLiteral("frame %1 (tick %2, %3 of the way on): not the full composition: %4").arg(i).arg(t).arg(f).arg(wrong);

        if (shown.size() != frame.size()) {
            shown = frame.copy();
        } else {
            for (const QRect& r : playback.dirtyRects()) {
                const QRect c = r & frame.rect();
                for (int y = c.top(); y <= c.bottom(); ++y)
                    std::copy_n(frame.constScanLine(y) + c.left() * 4, c.width() * 4, shown.scanLine(y) + c.left() * 4);
            }
        }
        const QString stale = frameDifference(shown, frame);
        if (!stale.isEmpty())
            return QStringLiteral("frame %1: a pixel changed outside the rectangles reported: %2").arg(i).arg(stale);
    }
    return {};
}

} // namespace tovatest
