#include "Cplayback.h"

#include "Clargeimage.h"
#include "Crasterop.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tova {

std::optional<QPoint> placement(QSize area, TPosition p, QSize picture)
{
    const double x = double(area.width()) * p.x - double(picture.width() / 2);
    const double y = double(area.height()) * p.y - double(picture.height() / 2);
    // Converting a double outside int's range is undefined; such a place is never on screen.
    constexpr double limit = 1e9;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > limit || std::fabs(y) > limit)
        return std::nullopt;
    return QPoint(int(std::trunc(x)), int(std::trunc(y)));
}

void composeBackground(QImage& back, const TSetting& setting, const QImage* desktop)
{
    const TPicture* picture = setting.getBackGraphic();
    switch (setting.getBackType()) {
    case TSetting::BackColorFill:
        fillColor(back, setting.getBackColor());
        break;
    case TSetting::BackDesktop:
        if (desktop && !desktop->isNull()) {
            QPainter p(&back);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, *desktop);
        }
        break;
    case TSetting::BackStretch:
        if (picture && picture->width() > 0 && picture->height() > 0) {
            QPainter p(&back);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(back.rect(), picture->bitmap());
        }
        break;
    case TSetting::BackTile:
        if (picture && picture->width() > 0 && picture->height() > 0) {
            const int w = picture->width();
            const int h = picture->height();
            for (int x = 0; x < back.width(); x += w)
                for (int y = 0; y < back.height(); y += h)
                    bitBlt(back, x, y, picture->bitmap(), TRasterOp::SrcCopy);
        }
        break;
    default:
        break;
    }
}

QRect drawCharactorAt(QImage& frame, const TCharactor& charactor, int tick, qint64 pictureStep)
{
    return drawCharactorAt(frame, charactor, charactor.getMove(tick), pictureStep);
}

std::optional<TPosition> moveBetween(const TCharactor& charactor, int t, double f, int loopTicks)
{
    const auto from = charactor.getMove(t);
    if (!from || !(f > 0) || t + 1 >= loopTicks || *from == TCharactor::Unrecorded)
        return from;
    const auto to = charactor.getMove(t + 1);
    if (!to || *to == TCharactor::Unrecorded)
        return from;
    f = std::min(f, 1.0);
    return TPosition{from->x + (to->x - from->x) * f, from->y + (to->y - from->y) * f};
}

namespace {

// Where a character's picture goes at position, and which picture: nothing when it has no
// pictures or no position, or lies too far out.
struct Placed {
    QRect rect;
    QPoint at;
    const TPicture* picture = nullptr;
    int slot = -1;
};

Placed placeCharactor(QSize area, const TCharactor& charactor, std::optional<TPosition> position, qint64 pictureStep)
{
    Placed p;
    const int count = charactor.getGraphicCount();
    if (!position || count == 0)
        return p;
    const int slot = int(pictureStep % count);
    const TPicture* picture = charactor.getGraphic(slot);
    const QSize size(picture->width(), picture->height());
    const auto at = placement(area, *position, size);
    if (!at)
        return p;
    p.rect = QRect(*at, size) & QRect(QPoint(0, 0), area);
    p.at = *at;
    p.picture = picture;
    p.slot = slot;
    return p;
}

// below: what lies below the picture, when not the frame itself (drawOutlined).
QRect drawPicture(QImage& frame, const TCharactor& charactor, const TPicture& picture, int slot, QPoint at,
                  const TBelow& below = {})
{
    // A picture with alpha covers what lies below by its own alpha; the outline rule is for the others.
    if (picture.blended())
        return drawBlended(frame, at.x(), at.y(), picture.image(), below);
    const QImage& bitmap = picture.bitmap();
    if (const auto key = charactor.getOutlineKey(slot))
        return drawOutlined(frame, at.x(), at.y(), bitmap, *key, below);
    // An all-white mask: the picture covers what lies below.
    bitBlt(frame, at.x(), at.y(), bitmap, TRasterOp::SrcCopy);
    return QRect(at, bitmap.size()) & frame.rect();
}

QRect drawPlaced(QImage& frame, const TCharactor& charactor, const Placed& p, const TBelow& below = {})
{
    if (!p.picture)
        return {};
    return drawPicture(frame, charactor, *p.picture, p.slot, p.at, below);
}

} // namespace

QRect drawCharactorAt(QImage& frame, const TCharactor& charactor, std::optional<TPosition> position,
                      qint64 pictureStep)
{
    return drawPlaced(frame, charactor, placeCharactor(frame.size(), charactor, position, pictureStep));
}

QRect drawCharactorPicture(QImage& frame, const TCharactor& charactor, int slot, QPoint at)
{
    const TPicture* picture = charactor.getGraphic(slot);
    return picture ? drawPicture(frame, charactor, *picture, slot, at) : QRect();
}

namespace {

qint64 area(const QRect& r)
{
    return qint64(r.width()) * r.height();
}

// What the bounding rectangle of a and b costs beyond their own pixels (negative where they
// overlap by more than the corners add).
qint64 mergeCost(const QRect& a, const QRect& b)
{
    return area(a | b) - area(a) - area(b);
}

// Puts back the rectangle r of the background (an image, or one pixel value everywhere).
void restore(QImage& frame, const TBelow& back, const QRect& r)
{
    if (back.pixel)
        fillRect(frame, r, *back.pixel);
    else
        copyRect(frame, *back.image, r);
}

// Restores from back the part of old that keep does not cover (at most four strips).
void restoreAround(QImage& frame, const TBelow& back, const QRect& old, const QRect& keep)
{
    const QRect c = old & keep;
    if (c.isEmpty()) {
        restore(frame, back, old);
        return;
    }
    restore(frame, back, QRect(QPoint(old.left(), old.top()), QPoint(old.right(), c.top() - 1)));
    restore(frame, back, QRect(QPoint(old.left(), c.bottom() + 1), QPoint(old.right(), old.bottom())));
    restore(frame, back, QRect(QPoint(old.left(), c.top()), QPoint(c.left() - 1, c.bottom())));
    restore(frame, back, QRect(QPoint(c.right() + 1, c.top()), QPoint(old.right(), c.bottom())));
}

} // namespace

void coalesceRects(std::vector<QRect>& rects, int maxCount, qint64 slack)
{
    std::erase_if(rects, [](const QRect& r) { return r.isEmpty(); });
    if (rects.size() > 64) {
        QRect bound;
        for (const QRect& r : rects)
            bound |= r;
        rects.assign(1, bound);
        return;
    }
    maxCount = std::max(maxCount, 1);
    for (;;) {
        // Cheap merges first, pass after pass: a merged rectangle may now suit one seen before.
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < rects.size(); ++i) {
                for (size_t j = i + 1; j < rects.size();) {
                    if (mergeCost(rects[i], rects[j]) <= slack) {
                        rects[i] |= rects[j];
                        rects[j] = rects.back();
                        rects.pop_back();
                        merged = true;
                    } else {
                        ++j;
                    }
                }
            }
        }
        if (rects.size() <= size_t(maxCount))
            return;
        // Then the pair whose bounding rectangle adds the fewest pixels.
        size_t bi = 0;
        size_t bj = 1;
        qint64 best = std::numeric_limits<qint64>::max();
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (const qint64 c = mergeCost(rects[i], rects[j]); c < best) {
                    best = c;
                    bi = i;
                    bj = j;
                }
        rects[bi] |= rects[bj];
        rects[bj] = rects.back();
        rects.pop_back();
    }
}

TPlayback::TPlayback(const TCharactorList& scene) : m_scene(scene) {}

int TPlayback::loopTicks(int loopTime)
{
    const qint64 ticks = qint64(loopTime) * 1000 / TimerInterval;
    if (ticks <= 0)
        return TCharactor::TrackLength;
    return int(std::min<qint64>(ticks, std::numeric_limits<int>::max()));
}

void TPlayback::setup(QSize size, const QImage* desktop, QImage target)
{
    // The old frames go first: never four full frames at once.
    m_frame = QImage();
    m_back = QImage();
    m_backPixel.reset();
    const TSetting& setting = m_scene.getSetting();
    const TPicture* picture = setting.getBackGraphic();
    if (setting.getBackType() == TSetting::BackColorFill && !size.isEmpty()) {
        // One colour: written wherever the background shows, so no picture of the frame's size
        // is kept for it (one fresh frame less at every start).
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(Qt::black);
        composeBackground(one, setting, desktop);
        m_backPixel = reinterpret_cast<const quint32*>(one.constBits())[0];
    } else if (setting.getBackType() == TSetting::BackStretch && picture && picture->bitmap().size() == size
               && picture->bitmap().format() == QImage::Format_RGB32) {
        // Stretching to its own size copies every pixel as it is: the picture is the
        // background, held once.
        m_back = picture->bitmap();
    } else {
        m_back = newLargeImage(size, QImage::Format_RGB32);
        m_back.fill(Qt::black);
        composeBackground(m_back, setting, desktop);
    }
    if (target.size() == size && target.format() == QImage::Format_RGB32)
        m_frame = std::move(target);
    else
        m_frame = newLargeImage(size, QImage::Format_RGB32);
    fillWithBackground();
    // The frame holds the background and no character yet: the first composition draws on it
    // without copying the background a second time, and is still put whole.
    m_drawn.assign(size_t(m_scene.getCount()), Shown());
    m_restoreWhole = false;
    m_reportWhole = true;
    m_dirty.reserve(m_drawn.size() * 2 + 1);
    m_dirty.assign(1, m_frame.rect());
}

void TPlayback::fillWithBackground()
{
    // One colour is written, not read from a background as well.
    if (m_backPixel)
        m_frame.fill(*m_backPixel);
    else
        bitBlt(m_frame, 0, 0, m_back, TRasterOp::SrcCopy);
}

void TPlayback::resize(QSize size, const QImage* desktop)
{
    if (size != m_frame.size())
        setup(size, desktop);
}

bool TPlayback::composeInto(QImage target)
{
    if (target.isNull()) {
        if (!m_frame.isNull()) {
            QImage own = newLargeImage(m_frame.size(), QImage::Format_RGB32);
            bitBlt(own, 0, 0, m_frame, TRasterOp::SrcCopy);
            m_frame = std::move(own);
        }
        return true;
    }
    if (target.size() != m_frame.size() || target.format() != QImage::Format_RGB32)
        return false;
    bitBlt(target, 0, 0, m_frame, TRasterOp::SrcCopy);
    m_frame = std::move(target);
    return true;
}

const QImage& TPlayback::composeAt(int t, qint64 pictureStep)
{
    return composeBetween(t, 0.0, pictureStep);
}

const QImage& TPlayback::composeBetween(int t, double f, qint64 pictureStep)
{
    const bool whole = beginComposition();
    placeAll(t, f, pictureStep);
    // Over a one-colour background nothing of it needs reading.
    const TBelow background = m_backPixel ? TBelow{nullptr, m_backPixel} : TBelow{&m_back, std::nullopt};
    if (!whole) {
        markRedraws();
        markAlone();
        restoreRedrawn(background);
    }
    const qint64 changed = drawRedrawn(whole, background);
    // Past half the frame, one whole put is cheaper than many pieces.
    if (whole || m_reportWhole || changed * WholePutShare > qint64(m_frame.width()) * m_frame.height()) {
        m_reportWhole = false;
        m_dirty.assign(1, m_frame.rect());
    }
    return m_frame;
}

bool TPlayback::beginComposition()
{
    const size_t n = size_t(m_scene.getCount());
    const bool whole = m_restoreWhole || m_drawn.size() != n;
    if (whole) {
        fillWithBackground();
        // These allocate only when the scene changed.
        m_drawn.assign(n, Shown());
        m_dirty.reserve(n * 2 + 1);
        m_restoreWhole = false;
    }
    m_next.resize(n);
    // Drawn afresh unless markRedraws finds it shown as before.
    m_redraw.assign(n, TRedraw::Changed);
    m_alone.assign(n, 0);
    return whole;
}

void TPlayback::placeAll(int t, double f, qint64 pictureStep)
{
    const int loop = f > 0 ? loopTicks(m_scene.getLoopTime()) : 0;
    for (int i = 0; i < m_scene.getCount(); ++i) {
        const TCharactor& c = *m_scene.getCharactor(i);
        const Placed p = placeCharactor(m_frame.size(), c, f > 0 ? moveBetween(c, t, f, loop) : c.getMove(t), pictureStep);
        m_next[size_t(i)] = Shown{p.rect, p.at, p.picture, p.slot, p.picture ? c.getOutlineKey(p.slot) : std::nullopt};
    }
}

void TPlayback::markRedraws()
{
    // A character shown exactly as before stays as it is, unless a rectangle restored or drawn
    // this time meets it: then it is restored and drawn again too, which may reach others in
    // turn. Everything else in the frame then holds the background and the characters that
    // stay, as the full composition would. Finding who meets a change costs pairs of
    // characters: a scene of more than MaxLeftAlone draws every one again.
    const size_t n = m_next.size();
    if (n > MaxLeftAlone)
        return;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (m_next[i] == m_drawn[i])
            m_redraw[i] = TRedraw::Stays;
        else
            any = true;
    }
    for (int pass = 0; any; ++pass) {
        if (pass == MaxSpreadPasses) {
            // A long chain of overlaps: every character is drawn again, the work bounded.
            std::fill(m_redraw.begin(), m_redraw.end(), TRedraw::Changed);
            return;
        }
        any = false;
        for (size_t j = 0; j < n; ++j) {
            if (m_redraw[j] != TRedraw::Stays || m_drawn[j].rect.isEmpty())
                continue;
            const QRect& r = m_drawn[j].rect;
            for (size_t i = 0; i < n; ++i) {
                if (m_redraw[i] != TRedraw::Stays && (r.intersects(m_drawn[i].rect) || r.intersects(m_next[i].rect))) {
                    m_redraw[j] = TRedraw::MeetsChange;
                    any = true;
                    break;
                }
            }
        }
    }
}

void TPlayback::markAlone()
{
    // A changed character that meets no other, before or now, is drawn straight over the
    // background: only the part of its old rectangle that its new one leaves is restored. Most
    // of a moving character's pixels are then written once instead of three times.
    const size_t n = m_next.size();
    if (n > MaxLeftAlone)
        return;
    for (size_t i = 0; i < n; ++i) {
        if (m_redraw[i] != TRedraw::Changed)
            continue;
        const QRect& was = m_drawn[i].rect;
        const QRect& now = m_next[i].rect;
        bool alone = true;
        for (size_t j = 0; j < n && alone; ++j) {
            if (j == i)
                continue;
            const QRect& a = m_drawn[j].rect;
            const QRect& b = m_next[j].rect;
            alone = !was.intersects(a) && !was.intersects(b) && !now.intersects(a) && !now.intersects(b);
        }
        m_alone[i] = alone ? 1 : 0;
    }
}

void TPlayback::restoreRedrawn(const TBelow& background)
{
    for (size_t i = 0; i < m_next.size(); ++i) {
        if (m_redraw[i] == TRedraw::Stays || m_drawn[i].rect.isEmpty())
            continue;
        if (m_alone[i])
            restoreAround(m_frame, background, m_drawn[i].rect, m_next[i].rect);
        else
            restore(m_frame, background, m_drawn[i].rect);
    }
}

qint64 TPlayback::drawRedrawn(bool whole, const TBelow& background)
{
    m_dirty.clear();
    qint64 changed = 0;
    auto addDirty = [&](const QRect& r) {
        if (r.isEmpty())
            return;
        m_dirty.push_back(r);
        changed += qint64(r.width()) * r.height();
    };
    for (int i = 0; i < m_scene.getCount(); ++i) {
        const size_t k = size_t(i);
        if (m_redraw[k] == TRedraw::Stays)
            continue;
        const Shown& next = m_next[k];
        const QRect now = drawPlaced(m_frame, *m_scene.getCharactor(i), Placed{next.rect, next.at, next.picture, next.slot},
                                     m_alone[k] ? background : TBelow{});
        Shown& before = m_drawn[k];
        // One drawn again only because a change met it shows the same pixels as before, except
        // where that change's own rectangles lie.
        if (!whole && m_redraw[k] == TRedraw::Changed) {
            // A character that moved a little is one rectangle; one that jumped, two.
            if (before.rect.intersects(now)) {
                addDirty(before.rect | now);
            } else {
                addDirty(before.rect);
                addDirty(now);
            }
        }
        before = next;
        before.rect = now;
    }
    return changed;
}

QRegion TPlayback::dirtyRegion() const
{
    // setRects wants rectangles that do not overlap; ours may.
    QRegion region;
    for (const QRect& r : m_dirty)
        region += r;
    return region;
}

const QImage& TPlayback::tick()
{
    composeAt(m_tick, m_pictureStep);
    advance();
    return m_frame;
}

void TPlayback::advance()
{
    m_tick = int((qint64(m_tick) + 1) % loopTicks(m_scene.getLoopTime()));
    ++m_frameCount;
    m_pictureStep = m_frameCount / 10;
}

} // namespace tova
