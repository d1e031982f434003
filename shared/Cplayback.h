#pragma once
// The frame composer that playback, the maker's preview and frame export share: the background
// composed once, then one frame per 100 ms tick. Shaped like a screen-saver display mode: set-up,
// one frame per tick that returns at once, resize, tear-down in the destructor.
#include "Ccharactorlist.h"

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <array>
#include <vector>

namespace tova {

struct TBelow;

// The top-left corner of a w x h picture whose centre goes to position p of a W x H area:
// x = trunc(W * p.x - (w div 2)), y = trunc(H * p.y - (h div 2)). Positions too far out to be
// seen (or not finite) give nothing.
std::optional<QPoint> placement(QSize area, TPosition p, QSize picture);

// Composes the background of a scene into back (Format_RGB32): kind 0 one colour, kind 1 the
// desktop snapshot (when given; otherwise back keeps what it holds), kind 2 the picture
// stretched, kind 3 the picture tiled from the top-left corner. Kinds 2 and 3 without a usable
// picture, and unknown kinds, leave back as it is.
void composeBackground(QImage& back, const TSetting& setting, const QImage* desktop);

// Draws one character at tick t on frame, picture number pictureStep mod count: in one pass the
// same pixels as its mask drawn with SRCPAINT and then its picture with SRCAND. Characters
// without pictures, or without a position at t, are not drawn. A picture with alpha
// (TPicture::blended) is drawn source-over instead. Returns the part of frame drawn.
QRect drawCharactorAt(QImage& frame, const TCharactor& charactor, int tick, qint64 pictureStep);
// The same at a given position (none: not drawn).
QRect drawCharactorAt(QImage& frame, const TCharactor& charactor, std::optional<TPosition> position,
                      qint64 pictureStep);
// Draws the picture in slot of charactor with its top-left corner at at, as playback draws it:
// source-over with its alpha, through its outline rule, or covering what lies below. Returns the
// part of frame drawn (nothing for an empty slot).
QRect drawCharactorPicture(QImage& frame, const TCharactor& charactor, int slot, QPoint at);

// The picture of slot drawn at scale (scale 1 is not asked for): smoothly resized to
// round(width x scale) by round(height x scale), at least 1 x 1. Format_ARGB32_Premultiplied
// for a picture with alpha and for one drawn through its outline rule (key given: every pixel of
// exactly the outline colour fully transparent before resizing, so none of that colour bleeds
// into the edge), drawn source-over; Format_RGB32 for an opaque one. Null when the picture's
// pixels are not there.
QImage scaledPicture(const TPicture& picture, std::optional<quint32> key, double scale);

// The position at fraction f (0 to 1) of the way from tick t to tick t + 1 of a loop of
// loopTicks ticks, on the straight line between the two samples. Never across the loop's wrap
// or an unrecorded entry: there, and at f = 0, it is the position of tick t.
std::optional<TPosition> moveBetween(const TCharactor& charactor, int t, double f, int loopTicks);

// Merges rectangles (in place) into fewer, larger ones for a screen that pays for every request:
// first every pair whose bounding rectangle has at most slack pixels more than the two apart
// (overlaps counted twice), then the cheapest pairs until at most maxCount remain. Empty
// rectangles go; more than 64 become their one bounding rectangle, so the work stays bounded.
void coalesceRects(std::vector<QRect>& rects, int maxCount, qint64 slack);

// A scene's clock: the tick within the loop, the frames shown and the picture step (a new
// picture every ten ticks). loop: the loop's length in ticks (TPlayback::loopTicks).
struct TTickClock {
    int tick = 0;
    qint64 frameCount = 0;
    qint64 pictureStep = 0;
    int loop = 1;
    void advance()
    {
        tick = int((qint64(tick) + 1) % loop);
        ++frameCount;
        pictureStep = frameCount / 10;
    }
};

class TPlayback {
public:
    static constexpr int TimerInterval = 100; // ms

    explicit TPlayback(const TCharactorList& scene);

    // Creates the frame and background at size (new bitmaps are black) and composes the
    // background; desktop is the snapshot for the transparent kind. A target of the frame's size
    // and Format_RGB32 (memory a display server reads, as composeInto) is the frame from the
    // start, so the first frame is composed where it is shown instead of copied there.
    void setup(QSize size, const QImage* desktop = nullptr, QImage target = QImage());
    // Follows a new area size: composes the background again; the tick goes on.
    void resize(QSize size, const QImage* desktop = nullptr);

    // Pictures drawn at scale times their own size (1: as they are, pixel for pixel; see
    // scaledPicture), still centred on their positions. The next composition is whole; each
    // picture is resized when first drawn at a new scale, and kept. Not finite or not above
    // zero: 1.
    void setPictureScale(double scale);
    double pictureScale() const { return m_scale; }

    // Composes the frame of the current tick and advances the tick, frameCount and pictureStep.
    // Allocates nothing.
    const QImage& tick();

    // Moves on one tick (tick number, frameCount and pictureStep) without composing.
    void advance();

    // Composes the frame of tick t with the given picture step, without advancing anything.
    // Only the changed area is composed: the old and new rectangles of the characters not shown
    // as before (picture, place or outline). There each pixel becomes the background and the
    // characters over it in index order; the lowest character over a pixel is drawn over the
    // background itself, and only pixels under no character are restored. Everything else
    // stays in the frame as it is. The scene must not change between two compositions
    // (setup() again after an edit).
    const QImage& composeAt(int t, qint64 pictureStep);
    // The frame at fraction f of the way from tick t to the next (moveBetween), for frame
    // rates above ten a second; pictures still change with pictureStep only.
    const QImage& composeBetween(int t, double f, qint64 pictureStep);

    // The rectangles of the frame that the last composition changed; every other pixel is as
    // it was in the frame before. One rectangle of the whole frame after set-up, a resize, or
    // when the changes cover most of the frame anyway.
    const std::vector<QRect>& dirtyRects() const { return m_dirty; }
    // The same as a region (allocates; for a widget's update).
    QRegion dirtyRegion() const;

    // Composes from now on into target (the frame's size, Format_RGB32: memory a display server
    // reads the window's pixels from), which gets the current frame first; false when it does
    // not fit. A null target takes the frame back into memory of its own, before target's
    // memory goes away. The caller keeps no other copy of target: a shared image would be
    // copied on the first write.
    bool composeInto(QImage target);

    const QImage& frame() const { return m_frame; }
    // The background (null for one colour, which backPixel holds).
    const QImage& background() const { return m_back; }
    int currentTick() const { return m_clock.tick; }
    qint64 frameCount() const { return m_clock.frameCount; }
    qint64 pictureStep() const { return m_clock.pictureStep; }

    // Ticks in one loop: loop length x 1000 div the timer interval. A loop length of zero or
    // less (a damaged file) plays the whole track instead of dividing by zero.
    static int loopTicks(int loopTime);

    // The composer's limits. The frame is divided into cells of CellSize pixels, which find who
    // meets a change without comparing pairs of characters. A group of changes where more than
    // ExactBound rectangles (changes and characters) meet is restored whole and drawn over, by
    // runs of changed cells, as every pixel there lies under many characters anyway. Changes over 1 /
    // WholePutShare of the frame are reported as the whole frame; more than MaxReported changed
    // rectangles as one rectangle per run of changed cells in each row of cells.
    static constexpr int CellSize = 64;
    static constexpr int ExactBound = 32;
    static constexpr int MaxReported = 32;
    static constexpr qint64 WholePutShare = 2;

private:
    // One step of composing a piece: restore the background (who < 0), or draw character who
    // over the background or over what the frame holds, in the rectangle x0..x1, y0..y1.
    enum class TStep : unsigned char { Restore, OverBackground, OverFrame };
    struct Step {
        int who;
        TStep step;
        int x0, x1, y0, y1;
    };
    struct Span {
        int x0, x1;
    };

    // The whole frame set to the background.
    void fillWithBackground();
    // The steps of composeBetween. Starts a composition; true when the frame is composed whole
    // (after set-up or a scene change).
    bool beginComposition();
    // Where every character goes this time (m_next).
    void placeAll(int t, double f, qint64 pictureStep);
    // The changed area: the old and new rectangles of every character shown differently
    // (m_damage), and which cells they and the characters meet.
    void markDamage();
    // Groups the changed rectangles that overlap (m_group).
    void joinDamage();
    // Composes every changed pixel: each group alone when few meet it, else cell by cell.
    void composeDamage(const TBelow& background);
    // Composes the changed rectangles m_pieceDamage inside region, with the characters
    // m_pieceChars (by index) that meet them: each pixel becomes the background and the
    // characters over it in index order, the lowest drawn over the background itself and only
    // pixels under no character restored.
    void composePiece(const QRect& region, const TBelow& background);
    // The same for a piece where many meet: region restored, then every character drawn over it.
    void recomposeRegion(const QRect& region, const TBelow& background);
    // Reserves the scratch vectors for the scene and frame size.
    void reserveScratch();
    // A new mark for m_seen and m_damageSeen.
    void nextMark();
    // Draws character who's part inside clip.
    void drawPiece(int who, const QRect& clip, const TBelow& below);
    // The rectangles to report for the changed area; returns their area.
    qint64 reportDamage();

    int cellCount() const { return m_cols * m_rows; }
    QRect cellRect(int cell) const;

    const TCharactorList& m_scene;
    QImage m_back;
    std::optional<quint32> m_backPixel; // the background's pixel when it is all one colour (m_back null then)
    QImage m_frame;
    // Per character, what the frame shows of it: the part covered, where its picture's corner
    // lies, which picture it is and its outline colour. One that shows the same again is not
    // drawn again.
    struct Shown {
        QRect rect;
        QPoint at;
        const TPicture* picture = nullptr;
        int slot = -1;
        std::optional<quint32> key;
        const QImage* scaled = nullptr; // the picture as drawn, when the scale is not 1
        bool operator==(const Shown&) const = default;
    };
    // The picture of character who's slot at the current scale, resized on first use.
    const QImage& scaledFor(int who, int slot, const TPicture& picture, std::optional<quint32> key);
    struct Scaled {
        const TPicture* source = nullptr;
        std::optional<quint32> key;
        QImage image;
    };
    double m_scale = 1.0;
    std::vector<std::array<Scaled, TCharactor::SlotCount>> m_scaled; // per character and slot
    std::vector<Shown> m_drawn;
    std::vector<Shown> m_next;        // this composition's, before drawing
    // Reused from frame to frame: nothing here is allocated once a scene has played a while.
    std::vector<QRect> m_damage;      // changed rectangles (old and new of each changed one)
    std::vector<int> m_group;         // per changed rectangle: the one its group is known by
    std::vector<int> m_groupStart;    // the members of each group, indexed like m_damage
    std::vector<int> m_groupMembers;
    std::vector<unsigned char> m_crowded; // per changed rectangle: its group is composed cell by cell
    std::vector<unsigned char> m_cellCrowded; // per cell: a crowded group's change meets it
    std::vector<int> m_cellDamageStart; // per cell: the changed rectangles meeting it
    std::vector<int> m_cellDamage;
    std::vector<int> m_cellCharStart;   // per changed cell: the characters meeting it, by index
    std::vector<int> m_cellChars;
    std::vector<int> m_fill;
    std::vector<unsigned> m_seen;     // per character: the last piece that took it
    std::vector<unsigned> m_damageSeen; // per changed rectangle: the same
    unsigned m_seenMark = 0;
    std::vector<QRect> m_pieceDamage;
    std::vector<int> m_pieceChars;
    std::vector<int> m_edges;
    std::vector<Span> m_spans;
    std::vector<Span> m_covered;
    std::vector<Step> m_band;
    std::vector<Step> m_open;
    std::vector<Step> m_kept;
    std::vector<Step> m_steps;
    std::vector<QRect> m_rowRects;
    int m_cols = 1;
    int m_rows = 1;
    std::vector<QRect> m_dirty;
    bool m_restoreWhole = true; // the frame does not hold the last composition
    bool m_reportWhole = true;  // the next composition is put whole (the first after set-up)
    TTickClock m_clock;
};

} // namespace tova
