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

QImage scaledPicture(const TPicture& picture, std::optional<quint32> key, double scale)
{
    const QSize size(std::max(1, int(std::lround(picture.width() * scale))), std::max(1, int(std::lround(picture.height() * scale))));
    if (picture.blended()) {
        if (picture.image().isNull())
            return {};
        return picture.image().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const QImage& bitmap = picture.bitmap();
    if (bitmap.isNull())
        return {};
    if (!key)
        return bitmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    QImage cut = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const quint32 k = *key & 0x00FFFFFFu;
    for (int y = 0; y < cut.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(cut.scanLine(y));
        for (int x = 0; x < cut.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == k)
                line[x] = 0;
    }
    return cut.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
    m_cols = std::max(1, (size.width() + CellSize - 1) / CellSize);
    m_rows = std::max(1, (size.height() + CellSize - 1) / CellSize);
    reserveScratch();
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

void TPlayback::setPictureScale(double scale)
{
    if (!std::isfinite(scale) || !(scale > 0))
        scale = 1.0;
    if (scale == m_scale)
        return;
    m_scale = scale;
    m_scaled.clear();
    m_restoreWhole = true;
    m_reportWhole = true;
    reserveScratch();
}

const QImage& TPlayback::scaledFor(int who, int slot, const TPicture& picture, std::optional<quint32> key)
{
    if (m_scaled.size() <= size_t(who))
        m_scaled.resize(size_t(m_scene.getCount()));
    Scaled& s = m_scaled[size_t(who)][size_t(slot)];
    if (s.source != &picture || s.key != key) {
        s.image = scaledPicture(picture, key, m_scale);
        s.source = &picture;
        s.key = key;
    }
    return s.image;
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
    qint64 changed = 0;
    if (whole) {
        for (size_t k = 0; k < m_next.size(); ++k)
            if (m_next[k].picture)
                drawPiece(int(k), m_frame.rect(), TBelow{});
    } else {
        markDamage();
        joinDamage();
        composeDamage(background);
        changed = reportDamage();
    }
    std::copy(m_next.begin(), m_next.end(), m_drawn.begin());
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
        if (m_drawn.size() != n) {
            m_drawn.assign(n, Shown());
            reserveScratch();
        }
        m_restoreWhole = false;
    }
    if (m_seen.size() != n) {
        m_seen.assign(n, 0);
        m_seenMark = 0;
    }
    m_next.resize(n);
    return whole;
}

void TPlayback::reserveScratch()
{
    // As much as the scene's pictures can need, so that composing allocates nothing later.
    const size_t n = size_t(m_scene.getCount());
    const size_t cells = size_t(cellCount());
    auto cellsFor = [&](qint64 w, qint64 h) { return std::min(size_t((w / CellSize + 2) * (h / CellSize + 2)), cells); };
    size_t ofCharactors = 0;
    size_t ofDamage = 0;
    for (int i = 0; i < m_scene.getCount(); ++i) {
        const TCharactor& c = *m_scene.getCharactor(i);
        qint64 w = 0;
        qint64 h = 0;
        for (int slot = 0; slot < c.getGraphicCount(); ++slot)
            if (const TPicture* p = c.getGraphic(slot)) {
                w = std::max<qint64>(w, qint64(std::ceil(p->width() * m_scale)) + 1);
                h = std::max<qint64>(h, qint64(std::ceil(p->height() * m_scale)) + 1);
            }
        ofCharactors += cellsFor(w, h);
        ofDamage += 2 * cellsFor(2 * w, 2 * h); // old and new, apart or as one
    }
    m_damage.reserve(2 * n);
    for (auto* v : {&m_group, &m_groupStart, &m_groupMembers, &m_fill})
        v->reserve(std::max(2 * n, cells) + 1);
    m_crowded.reserve(2 * n);
    m_damageSeen.reserve(2 * n);
    m_cellDamageStart.reserve(cells + 1);
    m_cellCrowded.reserve(cells);
    m_cellCharStart.reserve(cells + 1);
    m_cellDamage.reserve(ofDamage);
    m_cellChars.reserve(ofCharactors);
    m_pieceDamage.reserve(2 * n);
    m_pieceChars.reserve(n);
    m_edges.reserve(6 * n + 2);
    m_spans.reserve(2 * n);
    m_covered.reserve(n + 1);
    for (auto* v : {&m_band, &m_open, &m_kept})
        v->reserve(2 * ExactBound * ExactBound);
    m_steps.reserve(8 * ExactBound * ExactBound);
    m_rowRects.reserve(size_t(m_cols));
    m_dirty.reserve(std::max(2 * n, size_t(m_rows) * 3) + 1);
}

void TPlayback::placeAll(int t, double f, qint64 pictureStep)
{
    const int loop = f > 0 ? loopTicks(m_scene.getLoopTime()) : 0;
    for (int i = 0; i < m_scene.getCount(); ++i) {
        const TCharactor& c = *m_scene.getCharactor(i);
        const auto position = f > 0 ? moveBetween(c, t, f, loop) : c.getMove(t);
        if (m_scale == 1.0) {
            const Placed p = placeCharactor(m_frame.size(), c, position, pictureStep);
            m_next[size_t(i)] = Shown{p.rect, p.at, p.picture, p.slot, p.picture ? c.getOutlineKey(p.slot) : std::nullopt};
            continue;
        }
        // Scaled: placed by the size it is drawn at.
        Shown shown;
        const int count = c.getGraphicCount();
        if (position && count > 0) {
            const int slot = int(pictureStep % count);
            const TPicture* picture = c.getGraphic(slot);
            const auto key = c.getOutlineKey(slot);
            const QImage& image = scaledFor(i, slot, *picture, key);
            const auto at = image.isNull() ? std::nullopt : placement(m_frame.size(), *position, image.size());
            if (at)
                shown = Shown{QRect(*at, image.size()) & m_frame.rect(), *at, picture, slot, key, &image};
        }
        m_next[size_t(i)] = shown;
    }
}

QRect TPlayback::cellRect(int cell) const
{
    return QRect((cell % m_cols) * CellSize, (cell / m_cols) * CellSize, CellSize, CellSize) & m_frame.rect();
}

namespace {

// Calls f(cell) for every cell of a cols-wide grid that r (inside the frame) meets.
template <typename F>
void forCells(const QRect& r, int cellSize, int cols, F&& f)
{
    const int c0 = r.left() / cellSize;
    const int c1 = r.right() / cellSize;
    for (int row = r.top() / cellSize; row <= r.bottom() / cellSize; ++row)
        for (int c = c0; c <= c1; ++c)
            f(row * cols + c);
}

// Turns counts at start[1..] into offsets (start[c] .. start[c + 1] for cell c); fill gets the
// write positions.
void countsToOffsets(std::vector<int>& start, std::vector<int>& fill)
{
    for (size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    fill.assign(start.begin(), start.end() - 1);
}

int findGroup(std::vector<int>& group, int d)
{
    while (group[size_t(d)] != d) {
        group[size_t(d)] = group[size_t(group[size_t(d)])];
        d = group[size_t(d)];
    }
    return d;
}

} // namespace

void TPlayback::markDamage()
{
    // Everything the frame shows differently lies in the old or new rectangle of a character
    // shown differently: every other pixel lies under the same characters, shown as before.
    m_damage.clear();
    for (size_t i = 0; i < m_next.size(); ++i) {
        if (m_next[i] == m_drawn[i])
            continue;
        const QRect& was = m_drawn[i].rect;
        const QRect& now = m_next[i].rect;
        // A character that moved a little is one rectangle; one that jumped, two.
        if (was.intersects(now)) {
            m_damage.push_back(was | now);
        } else {
            if (!was.isEmpty())
                m_damage.push_back(was);
            if (!now.isEmpty())
                m_damage.push_back(now);
        }
    }
    const int cells = cellCount();
    const int size = CellSize;
    m_cellDamageStart.assign(size_t(cells) + 1, 0);
    for (const QRect& d : m_damage)
        forCells(d, size, m_cols, [&](int c) { ++m_cellDamageStart[size_t(c) + 1]; });
    countsToOffsets(m_cellDamageStart, m_fill);
    m_cellDamage.resize(size_t(m_cellDamageStart.back()));
    for (size_t d = 0; d < m_damage.size(); ++d)
        forCells(m_damage[d], size, m_cols, [&](int c) { m_cellDamage[size_t(m_fill[size_t(c)]++)] = int(d); });
    // The characters of changed cells only, each cell's in index order.
    m_cellCharStart.assign(size_t(cells) + 1, 0);
    if (m_damage.empty())
        return;
    auto changedCell = [&](int c) { return m_cellDamageStart[size_t(c) + 1] > m_cellDamageStart[size_t(c)]; };
    for (const Shown& s : m_next)
        if (s.picture && !s.rect.isEmpty())
            forCells(s.rect, size, m_cols, [&](int c) {
                if (changedCell(c))
                    ++m_cellCharStart[size_t(c) + 1];
            });
    countsToOffsets(m_cellCharStart, m_fill);
    m_cellChars.resize(size_t(m_cellCharStart.back()));
    for (size_t k = 0; k < m_next.size(); ++k)
        if (m_next[k].picture && !m_next[k].rect.isEmpty())
            forCells(m_next[k].rect, size, m_cols, [&](int c) {
                if (changedCell(c))
                    m_cellChars[size_t(m_fill[size_t(c)]++)] = int(k);
            });
}

void TPlayback::joinDamage()
{
    // Changed rectangles that overlap belong to one group, found cell by cell. A crowded cell
    // joins all of its rectangles at once: its group is composed cell by cell anyway.
    constexpr int FewInCell = 8;
    const size_t n = m_damage.size();
    m_group.resize(n);
    for (size_t d = 0; d < n; ++d)
        m_group[d] = int(d);
    auto join = [&](int a, int b) {
        a = findGroup(m_group, a);
        b = findGroup(m_group, b);
        if (a != b)
            m_group[size_t(std::max(a, b))] = std::min(a, b);
    };
    for (int c = 0; c < cellCount(); ++c) {
        const int* first = m_cellDamage.data() + m_cellDamageStart[size_t(c)];
        const int count = m_cellDamageStart[size_t(c) + 1] - m_cellDamageStart[size_t(c)];
        if (count > FewInCell) {
            for (int j = 1; j < count; ++j)
                join(first[0], first[j]);
            continue;
        }
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
                if (m_damage[size_t(first[i])].intersects(m_damage[size_t(first[j])]))
                    join(first[i], first[j]);
    }
    m_groupStart.assign(n + 1, 0);
    for (size_t d = 0; d < n; ++d)
        ++m_groupStart[size_t(findGroup(m_group, int(d))) + 1];
    countsToOffsets(m_groupStart, m_fill);
    m_groupMembers.resize(n);
    for (size_t d = 0; d < n; ++d)
        m_groupMembers[size_t(m_fill[size_t(m_group[d])]++)] = int(d);
}

void TPlayback::composeDamage(const TBelow& background)
{
    // A group that few characters meet is composed as one piece: the characters' pictures in
    // as few pieces as the overlaps allow.
    m_crowded.assign(m_damage.size(), 0);
    if (m_damageSeen.size() < m_damage.size())
        m_damageSeen.resize(m_damage.size(), 0u);
    for (size_t g = 0; g < m_damage.size(); ++g) {
        const int begin = m_groupStart[g];
        const int end = m_groupStart[g + 1];
        if (begin == end)
            continue;
        bool crowded = end - begin > ExactBound;
        if (!crowded) {
            m_pieceDamage.clear();
            m_pieceChars.clear();
            nextMark();
            const unsigned mark = m_seenMark;
            QRect region;
            for (int m = begin; m < end && !crowded; ++m) {
                const QRect& d = m_damage[size_t(m_groupMembers[size_t(m)])];
                m_pieceDamage.push_back(d);
                region |= d;
                forCells(d, CellSize, m_cols, [&](int c) {
                    for (int j = m_cellCharStart[size_t(c)]; j < m_cellCharStart[size_t(c) + 1]; ++j) {
                        const int k = m_cellChars[size_t(j)];
                        if (m_seen[size_t(k)] != mark && m_next[size_t(k)].rect.intersects(d)) {
                            m_seen[size_t(k)] = mark;
                            m_pieceChars.push_back(k);
                        }
                    }
                });
                crowded = m_pieceDamage.size() + m_pieceChars.size() > size_t(ExactBound);
            }
            if (!crowded) {
                std::sort(m_pieceChars.begin(), m_pieceChars.end());
                composePiece(region, background);
                continue;
            }
        }
        for (int m = begin; m < end; ++m)
            m_crowded[size_t(m_groupMembers[size_t(m)])] = 1;
    }
    // Crowded groups by runs of changed cells in each row of cells, a run going on down the rows
    // where the same run is all the row has there: long rows and few pieces for the kernels.
    // Groups never overlap, and composing a pixel twice gives it the same value, so a run's
    // piece may take in others' pixels.
    const int cells = cellCount();
    m_cellCrowded.assign(size_t(cells), 0);
    for (int c = 0; c < cells; ++c)
        for (int j = m_cellDamageStart[size_t(c)]; j < m_cellDamageStart[size_t(c) + 1]; ++j)
            if (m_crowded[size_t(m_cellDamage[size_t(j)])])
                m_cellCrowded[size_t(c)] = 1; // 2 once taken into a piece
    auto crowdedAt = [&](int row, int col) { return col >= 0 && col < m_cols && m_cellCrowded[size_t(row * m_cols + col)] != 0; };
    for (int row = 0; row < m_rows; ++row) {
        for (int col = 0; col < m_cols;) {
            if (m_cellCrowded[size_t(row * m_cols + col)] != 1) {
                ++col;
                continue;
            }
            int end = col + 1;
            while (end < m_cols && m_cellCrowded[size_t(row * m_cols + end)] == 1)
                ++end;
            // Restored and drawn over whole, as tall as the same run goes on: in a crowd, exact
            // pieces save little restoring and cut the kernels' rows short (measured: 20
            // characters of 512 x 512 cost 5 to 8 % more that way, 1,000 small ones the same).
            int bottom = row;
            while (bottom + 1 < m_rows && !crowdedAt(bottom + 1, col - 1) && !crowdedAt(bottom + 1, end)) {
                bool same = true;
                for (int x = col; x < end && same; ++x)
                    same = m_cellCrowded[size_t((bottom + 1) * m_cols + x)] == 1;
                if (!same)
                    break;
                ++bottom;
            }
            // The run's changes and the characters meeting them.
            const QRect band = cellRect(row * m_cols + col) | cellRect(bottom * m_cols + end - 1);
            nextMark();
            const unsigned mark = m_seenMark;
            m_pieceChars.clear();
            QRect region;
            for (int y = row; y <= bottom; ++y)
                for (int c = y * m_cols + col; c < y * m_cols + end; ++c)
                    for (int j = m_cellDamageStart[size_t(c)]; j < m_cellDamageStart[size_t(c) + 1]; ++j) {
                        const int d = m_cellDamage[size_t(j)];
                        if (!m_crowded[size_t(d)] || m_damageSeen[size_t(d)] == mark)
                            continue;
                        m_damageSeen[size_t(d)] = mark;
                        region |= m_damage[size_t(d)] & band;
                    }
            for (int y = row; y <= bottom; ++y)
                for (int c = y * m_cols + col; c < y * m_cols + end; ++c)
                    for (int j = m_cellCharStart[size_t(c)]; j < m_cellCharStart[size_t(c) + 1]; ++j) {
                        const int k = m_cellChars[size_t(j)];
                        if (m_seen[size_t(k)] != mark && m_next[size_t(k)].rect.intersects(region)) {
                            m_seen[size_t(k)] = mark;
                            m_pieceChars.push_back(k);
                        }
                    }
            std::sort(m_pieceChars.begin(), m_pieceChars.end());
            for (int y = row; y <= bottom; ++y)
                for (int x = col; x < end; ++x)
                    m_cellCrowded[size_t(y * m_cols + x)] = 2;
            recomposeRegion(region, background);
            col = end;
        }
    }
}

void TPlayback::nextMark()
{
    if (++m_seenMark == 0) { // wrapped: old marks could match again
        std::fill(m_seen.begin(), m_seen.end(), 0u);
        std::fill(m_damageSeen.begin(), m_damageSeen.end(), 0u);
        m_seenMark = 1;
    }
}

void TPlayback::composePiece(const QRect& region, const TBelow& background)
{
    // Bands of rows between the edges of the changed rectangles and the characters: within a
    // band every rectangle spans all rows or none, so the band is composed by columns. A step
    // that goes on unchanged from one band to the next grows instead of starting again.
    m_edges.clear();
    m_edges.push_back(region.top());
    m_edges.push_back(region.bottom() + 1);
    for (const QRect& d : m_pieceDamage) {
        m_edges.push_back(d.top());
        m_edges.push_back(d.bottom() + 1);
    }
    for (int k : m_pieceChars) {
        const QRect r = m_next[size_t(k)].rect & region;
        m_edges.push_back(r.top());
        m_edges.push_back(r.bottom() + 1);
    }
    std::sort(m_edges.begin(), m_edges.end());
    m_edges.erase(std::unique(m_edges.begin(), m_edges.end()), m_edges.end());
    m_open.clear();
    m_steps.clear();
    auto before = [](const Step& a, const Step& b) { return a.who != b.who ? a.who < b.who : a.x0 < b.x0; };
    for (size_t e = 0; e + 1 < m_edges.size(); ++e) {
        const int y0 = m_edges[e];
        const int y1 = m_edges[e + 1] - 1;
        if (y0 < region.top() || y1 > region.bottom())
            continue;
        m_spans.clear();
        for (const QRect& d : m_pieceDamage)
            if (d.top() <= y0 && d.bottom() >= y1)
                m_spans.push_back({d.left(), d.right()});
        std::sort(m_spans.begin(), m_spans.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
        size_t merged = 0;
        for (const Span& s : m_spans) {
            if (merged > 0 && s.x0 <= m_spans[merged - 1].x1 + 1)
                m_spans[merged - 1].x1 = std::max(m_spans[merged - 1].x1, s.x1);
            else
                m_spans[merged++] = s;
        }
        m_spans.resize(merged);
        // Columns: the lowest character over a pixel is drawn over the background, the ones
        // above it over the frame; pixels under none are restored.
        m_band.clear();
        m_covered.clear();
        for (int k : m_pieceChars) {
            const QRect& r = m_next[size_t(k)].rect;
            if (r.top() > y0 || r.bottom() < y1)
                continue;
            for (const Span& s : m_spans) {
                const int a = std::max(r.left(), s.x0);
                const int b = std::min(r.right(), s.x1);
                if (a > b)
                    continue;
                const size_t added = m_band.size();
                int x = a;
                size_t at = 0;
                for (; at < m_covered.size() && x <= b; ++at) {
                    const Span& c = m_covered[at];
                    if (c.x1 < x)
                        continue;
                    if (c.x0 > b)
                        break;
                    if (c.x0 > x)
                        m_band.push_back({k, TStep::OverBackground, x, c.x0 - 1, y0, y1});
                    m_band.push_back({k, TStep::OverFrame, std::max(x, c.x0), std::min(b, c.x1), y0, y1});
                    x = c.x1 + 1;
                }
                if (x <= b)
                    m_band.push_back({k, TStep::OverBackground, x, b, y0, y1});
                if (m_band.size() - added > 1) {
                    // Split between the background and the frame: the background restored
                    // there first and the row drawn over the frame in one piece, so that the
                    // picture's rows are read in one pass.
                    size_t kept = added;
                    for (size_t q = added; q < m_band.size(); ++q)
                        if (m_band[q].step == TStep::OverBackground)
                            m_band[kept++] = {-1, TStep::Restore, m_band[q].x0, m_band[q].x1, y0, y1};
                    m_band.resize(kept);
                    m_band.push_back({k, TStep::OverFrame, a, b, y0, y1});
                }
                // Covered now: a .. b joined with the spans it meets or touches.
                Span joined{a, b};
                size_t first = 0;
                while (first < m_covered.size() && m_covered[first].x1 + 1 < a)
                    ++first;
                size_t last = first;
                while (last < m_covered.size() && m_covered[last].x0 <= b + 1) {
                    joined.x0 = std::min(joined.x0, m_covered[last].x0);
                    joined.x1 = std::max(joined.x1, m_covered[last].x1);
                    ++last;
                }
                if (first == last) {
                    m_covered.insert(m_covered.begin() + qsizetype(first), joined);
                } else {
                    m_covered[first] = joined;
                    m_covered.erase(m_covered.begin() + qsizetype(first) + 1, m_covered.begin() + qsizetype(last));
                }
            }
        }
        for (const Span& s : m_spans) {
            int x = s.x0;
            for (const Span& c : m_covered) {
                if (c.x1 < x)
                    continue;
                if (c.x0 > s.x1)
                    break;
                if (c.x0 > x)
                    m_band.push_back({-1, TStep::Restore, x, c.x0 - 1, y0, y1});
                x = c.x1 + 1;
            }
            if (x <= s.x1)
                m_band.push_back({-1, TStep::Restore, x, s.x1, y0, y1});
        }
        std::sort(m_band.begin(), m_band.end(), before);
        // Steps of the band above that go on unchanged grow; the others end.
        m_kept.clear();
        size_t i = 0;
        size_t j = 0;
        while (i < m_open.size() || j < m_band.size()) {
            if (j == m_band.size() || (i < m_open.size() && before(m_open[i], m_band[j]))) {
                m_steps.push_back(m_open[i++]);
            } else if (i == m_open.size() || before(m_band[j], m_open[i])) {
                m_kept.push_back(m_band[j++]);
            } else {
                Step& o = m_open[i++];
                const Step& b = m_band[j++];
                if (o.x1 == b.x1 && o.step == b.step && o.y1 + 1 == b.y0) {
                    o.y1 = b.y1;
                    m_kept.push_back(o);
                } else {
                    m_steps.push_back(o);
                    m_kept.push_back(b);
                }
            }
        }
        m_open.swap(m_kept);
    }
    m_steps.insert(m_steps.end(), m_open.begin(), m_open.end());
    // Restoring first, then the characters from the lowest up.
    std::sort(m_steps.begin(), m_steps.end(), [](const Step& a, const Step& b) { return a.who < b.who; });
    for (const Step& s : m_steps) {
        const QRect r(QPoint(s.x0, s.y0), QPoint(s.x1, s.y1));
        switch (s.step) {
        case TStep::Restore:
            restore(m_frame, background, r);
            break;
        case TStep::OverBackground:
            drawPiece(s.who, r, background);
            break;
        case TStep::OverFrame:
            drawPiece(s.who, r, TBelow{});
            break;
        }
    }
}

void TPlayback::recomposeRegion(const QRect& region, const TBelow& background)
{
    // The lowest character here is the lowest over each of its pixels: drawn over the
    // background, and only the rest of the region restored (at most four strips).
    if (m_pieceChars.empty()) {
        restore(m_frame, background, region);
        return;
    }
    const QRect first = m_next[size_t(m_pieceChars[0])].rect & region;
    restore(m_frame, background, QRect(QPoint(region.left(), region.top()), QPoint(region.right(), first.top() - 1)));
    restore(m_frame, background, QRect(QPoint(region.left(), first.bottom() + 1), QPoint(region.right(), region.bottom())));
    restore(m_frame, background, QRect(QPoint(region.left(), first.top()), QPoint(first.left() - 1, first.bottom())));
    restore(m_frame, background, QRect(QPoint(first.right() + 1, first.top()), QPoint(region.right(), first.bottom())));
    drawPiece(m_pieceChars[0], first, background);
    for (size_t j = 1; j < m_pieceChars.size(); ++j)
        drawPiece(m_pieceChars[j], region, TBelow{});
}

void TPlayback::drawPiece(int who, const QRect& clip, const TBelow& below)
{
    const Shown& s = m_next[size_t(who)];
    if (s.scaled) {
        if (s.scaled->format() == QImage::Format_ARGB32_Premultiplied)
            drawBlended(m_frame, s.at.x(), s.at.y(), *s.scaled, below, clip);
        else
            bitBlt(m_frame, s.at.x(), s.at.y(), *s.scaled, TRasterOp::SrcCopy, clip);
        return;
    }
    const TPicture& picture = *s.picture;
    // A picture with alpha covers what lies below by its own alpha; the outline rule is for the others.
    if (picture.blended())
        drawBlended(m_frame, s.at.x(), s.at.y(), picture.image(), below, clip);
    else if (s.key)
        drawOutlined(m_frame, s.at.x(), s.at.y(), picture.bitmap(), *s.key, below, clip);
    else // an all-white mask: the picture covers what lies below
        bitBlt(m_frame, s.at.x(), s.at.y(), picture.bitmap(), TRasterOp::SrcCopy, clip);
}

qint64 TPlayback::reportDamage()
{
    m_dirty.clear();
    if (m_damage.size() <= size_t(MaxReported)) {
        m_dirty.assign(m_damage.begin(), m_damage.end());
    } else {
        // Many changes: per row of cells, one rectangle per run of changed cells, a few at most.
        for (int row = 0; row < m_rows; ++row) {
            m_rowRects.clear();
            bool inRun = false;
            for (int col = 0; col < m_cols; ++col) {
                const int c = row * m_cols + col;
                const QRect cell = cellRect(c);
                QRect changed;
                for (int j = m_cellDamageStart[size_t(c)]; j < m_cellDamageStart[size_t(c) + 1]; ++j)
                    changed |= m_damage[size_t(m_cellDamage[size_t(j)])] & cell;
                if (changed.isEmpty()) {
                    inRun = false;
                    continue;
                }
                if (inRun)
                    m_rowRects.back() |= changed;
                else
                    m_rowRects.push_back(changed);
                inRun = changed.right() == cell.right();
            }
            coalesceRects(m_rowRects, 3, 0);
            m_dirty.insert(m_dirty.end(), m_rowRects.begin(), m_rowRects.end());
        }
    }
    qint64 changed = 0;
    for (const QRect& r : m_dirty)
        changed += area(r);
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
    composeAt(m_clock.tick, m_clock.pictureStep);
    advance();
    return m_frame;
}

void TPlayback::advance()
{
    m_clock.loop = loopTicks(m_scene.getLoopTime());
    m_clock.advance();
}

} // namespace tova
