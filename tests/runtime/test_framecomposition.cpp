// The composer's frames against the plain composition, frame by frame: the whole background
// copied, then every character's picture pixel by pixel, its outline colour leaving what lies below. A busy
// scene with overlaps, see-through and opaque outlines, picture changes of different sizes,
// pictures half off the edges, unrecorded ticks, the loop's wrap and a resize.
#include "Cplayback.h"
#include "Crasterop.h"
#include "Cworkfolder.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>

using namespace tova;

namespace {

// Noise with an outline colour k around the edge and in a few scattered pixels inside.
QImage outlinedPicture(QSize size, quint32 k, quint32 seed)
{
    QRandomGenerator rng(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const bool edge = x < 2 || y < 2 || x >= size.width() - 2 || y >= size.height() - 2;
            line[x] = (edge || rng.bounded(9) == 0) ? (0xFF000000u | k) : (0xFF000000u | rng.generate());
        }
    }
    return image;
}

// The frame at fraction f of the way from tick t to the next, composed in full.
QImage referenceBetween(const TCharactorList& scene, QSize size, int t, double f, qint64 pictureStep)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    composeBackground(frame, scene.getSetting(), nullptr);
    const int loop = TPlayback::loopTicks(scene.getLoopTime());
    for (int i = 0; i < scene.getCount(); ++i) {
        const TCharactor& c = *scene.getCharactor(i);
        const auto p = moveBetween(c, t, f, loop);
        const int n = c.getGraphicCount();
        if (!p || n == 0)
            continue;
        const int slot = int(pictureStep % n);
        const TPicture* picture = c.getGraphic(slot);
        const auto at = placement(size, *p, QSize(picture->width(), picture->height()));
        if (!at)
            continue;
        // The outline colour shows what lies below unchanged; every other pixel is the picture's.
        const auto key = c.getOutlineKey(slot);
        const QImage& bitmap = picture->bitmap();
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const QPoint to = *at + QPoint(x, y);
                if (frame.rect().contains(to) && !(key && (bitmap.pixel(x, y) & 0xFFFFFF) == *key))
                    frame.setPixel(to, bitmap.pixel(x, y));
            }
    }
    return frame;
}

// The frame of tick t as the plain composition makes it, on a fresh background.
QImage referenceFrame(const TCharactorList& scene, QSize size, int t, qint64 pictureStep)
{
    return referenceBetween(scene, size, t, 0.0, pictureStep);
}

// Twelve characters crossing the middle of the area, most of them overlapping.
void buildBusyScene(TCharactorList& scene)
{
    scene.setLoopTime(3); // 30 ticks: the run below wraps three times
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00336699);
    struct Kind {
        std::initializer_list<QSize> sizes;
        quint32 k;
        quint8 trans;
    };
    const Kind kinds[] = {
        {{QSize(33, 21), QSize(64, 48), QSize(1, 1)}, 0xFFFFFF, 1},
        {{QSize(40, 40)}, 0x000000, 1},
        {{QSize(17, 90), QSize(90, 17)}, 0x336699, 1}, // outline colour = background colour
        {{QSize(50, 30), QSize(30, 50), QSize(7, 7), QSize(120, 80)}, 0x123456, 1},
        {{QSize(25, 25)}, 0xFFFFFF, 0}, // opaque
        {{QSize(300, 20)}, 0x00FF00, 1}, // wider than the area after the resize
        {{QSize(1, 200), QSize(2, 2)}, 0xFF00FF, 1},
        {{QSize(63, 63), QSize(64, 64)}, 0xABCDEF, 0},
    };
    int seed = 1;
    for (int i = 0; i < 12; ++i) {
        const Kind& kind = kinds[i % std::size(kinds)];
        TCharactor* c = scene.addCharactor();
        c->setTrans(kind.trans);
        int slot = 0;
        for (QSize s : kind.sizes)
            c->setGraphic(slot++, std::make_unique<TPicture>(TPictureKind::Bitmap, outlinedPicture(s, kind.k, quint32(seed++))));
        if (i == 3)
            c->setTrans(kind.trans ^ 1); // masks keep the flag they were built under
        for (int t = 0; t < TCharactor::TrackLength; ++t) {
            if (i == 5 && t % 7 == 3)
                continue; // unrecorded: out of sight
            const double a = t / 3.0 + i;
            // Some run well past the edges, one jumps about.
            const double r = 0.2 + 0.05 * (i % 6);
            double x = 0.5 + r * std::cos(a), y = 0.5 + r * std::sin(a * (1 + i % 3));
            if (i == 9)
                x = (t * 37 % 23) / 10.0 - 0.5;
            c->setMove(t, x, y);
        }
    }
    scene.addCharactor()->setMove(0, 0.5, 0.5); // no pictures: never drawn
}

} // namespace

TEST(FrameComposition, EveryTickMatchesThePlainCompositionAcrossWrapsAndAResize)
{
    TCharactorList scene;
    buildBusyScene(scene);
    TPlayback playback(scene);
    QSize size(640, 400);
    playback.setup(size);
    const int loop = TPlayback::loopTicks(scene.getLoopTime());
    int drawn = 0;
    int partial = 0;
    // What a screen shows when only the dirty rectangles are put on it.
    QImage screen(size, QImage::Format_RGB32);
    screen.fill(Qt::black);
    for (int i = 0; i < 100; ++i) {
        if (i == 47) {
            size = QSize(517, 333);
            playback.resize(size);
            screen = QImage(size, QImage::Format_RGB32);
            screen.fill(Qt::black);
        }
        const int t = playback.currentTick();
        const qint64 step = playback.pictureStep();
        ASSERT_EQ(t, i % loop);
        const QImage& frame = playback.tick();
        const QImage reference = referenceFrame(scene, size, t, step);
        ASSERT_EQ(frame, reference) << "tick " << i;
        for (const QRect& r : playback.dirtyRects())
            copyRect(screen, frame, r);
        ASSERT_EQ(screen, reference) << "tick " << i << ": a change outside the dirty rectangles";
        partial += playback.dirtyRects().size() != 1 || playback.dirtyRects()[0] != frame.rect();
        QImage plain(size, QImage::Format_RGB32);
        plain.fill(Qt::black);
        composeBackground(plain, scene.getSetting(), nullptr);
        drawn += reference != plain;
    }
    EXPECT_EQ(drawn, 100) << "the scene draws something at every tick";
    EXPECT_GT(partial, 80) << "most ticks put only pieces";
}

TEST(FrameComposition, AStretchedPictureBackgroundShowsThroughOutlines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString back = dir.filePath("back.bmp");
    ASSERT_TRUE(outlinedPicture(QSize(97, 61), 0xFFFFFF, 99).save(back, "BMP"));
    TCharactorList scene;
    buildBusyScene(scene);
    scene.getSetting().setBackType(TSetting::BackStretch);
    scene.getSetting().setBackFile(back);
    ASSERT_NE(scene.getSetting().getBackGraphic(), nullptr);
    TPlayback playback(scene);
    const QSize size(160, 120);
    playback.setup(size);
    for (int i = 0; i < 30; ++i) {
        const int t = playback.currentTick();
        const qint64 step = playback.pictureStep();
        ASSERT_EQ(playback.tick(), referenceFrame(scene, size, t, step)) << "tick " << i;
    }
    deleteFolderFiles(getWorkPath());
}

TEST(FrameComposition, PositionsBetweenTicksLieOnTheLineButNeverAcrossGapsOrTheWrap)
{
    TCharactorList scene;
    scene.setLoopTime(1); // 10 ticks
    TCharactor* c = scene.addCharactor();
    c->setMove(0, 0.1, 0.5);
    c->setMove(1, 0.3, 0.7);
    c->setMove(2, 0.5, 0.5); // tick 3 unrecorded
    c->setMove(9, 0.9, 0.9);
    const int loop = TPlayback::loopTicks(scene.getLoopTime());
    struct Case {
        int t;
        double f;
        TPosition expected;
    };
    const Case cases[] = {
        {0, 0.0, {0.1, 0.5}},
        {0, 0.5, {0.2, 0.6}},
        {0, 1.0, {0.3, 0.7}},
        {1, 0.25, {0.35, 0.65}},
        {2, 0.5, {0.5, 0.5}},     // the next entry is unrecorded
        {3, 0.5, TCharactor::Unrecorded}, // this one is
        {9, 0.5, {0.9, 0.9}},     // the loop wraps after tick 9
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << k.t << " + " << k.f);
        const auto p = moveBetween(*c, k.t, k.f, loop);
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(p->x, k.expected.x, 1e-12);
        EXPECT_NEAR(p->y, k.expected.y, 1e-12);
    }
    EXPECT_FALSE(moveBetween(*c, 600, 0.5, 700).has_value());
}

TEST(FrameComposition, AFrameBetweenTicksDrawsAtTheInterpolatedPlaceAndKeepsTheDirtyRule)
{
    TCharactorList scene;
    scene.setLoopTime(1);
    TCharactor* c = scene.addCharactor();
    c->setTrans(0);
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(0xFFFF0000);
    c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, red));
    c->setMove(0, 0.1, 0.5);
    c->setMove(1, 0.3, 0.5);
    TPlayback playback(scene);
    playback.setup(QSize(100, 10));
    QImage screen = playback.frame().copy();
    for (double f : {0.0, 0.25, 0.5, 0.75}) {
        const QImage& frame = playback.composeBetween(0, f, 0);
        for (const QRect& r : playback.dirtyRects())
            copyRect(screen, frame, r);
        const int x = int(100 * (0.1 + 0.2 * f) - 1); // trunc(W * x - w div 2)
        EXPECT_EQ(frame.pixel(x, 4) | 0xFF000000u, 0xFFFF0000u) << f;
        EXPECT_EQ(frame.pixel(x + 2, 4) | 0xFF000000u, 0xFF000000u) << f;
        EXPECT_EQ(screen, frame) << f;
    }
}

TEST(FrameComposition, CoalescedRectanglesCoverEveryPixelInFewRequests)
{
    struct Case {
        const char* name;
        std::vector<QRect> rects;
        int maxCount;
        size_t fewest, most; // rectangles left
        qint64 addedAtMost;
    };
    std::vector<QRect> scattered;
    for (int i = 0; i < 30; ++i)
        scattered.push_back(QRect(i % 6 * 300, i / 6 * 200, 40, 40));
    std::vector<QRect> many;
    for (int i = 0; i < 70; ++i)
        many.push_back(QRect(i * 20, 0, 10, 10));
    const Case cases[] = {
        {"nothing", {}, 8, 0, 0, 0},
        {"empty ones go", {QRect(), QRect(5, 5, 0, 3)}, 8, 0, 0, 0},
        {"a move by a pixel: one", {QRect(10, 10, 128, 128), QRect(11, 10, 128, 128)}, 8, 1, 1, 0},
        {"corners that meet stay apart", {QRect(0, 0, 100, 100), QRect(90, 90, 100, 100)}, 8, 2, 2, 0},
        {"far apart stay apart", {QRect(0, 0, 100, 100), QRect(1000, 800, 100, 100)}, 8, 2, 2, 0},
        {"near neighbours merge", {QRect(0, 0, 100, 100), QRect(103, 0, 100, 100)}, 8, 1, 1, 64 * 64},
        {"at most the cap", scattered, 8, 2, 8, 1920 * 1080},
        {"a cap of one", scattered, 1, 1, 1, 1920 * 1080},
        {"over 64: the bounding one", many, 8, 1, 1, 1920 * 1080},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<QRect> merged = k.rects;
        coalesceRects(merged, k.maxCount, 64 * 64);
        EXPECT_GE(merged.size(), k.fewest);
        EXPECT_LE(merged.size(), k.most);
        QRegion before;
        for (const QRect& r : k.rects)
            before += r;
        QRegion after;
        for (const QRect& r : merged)
            after += r;
        EXPECT_TRUE((before - after).isEmpty()) << "a pixel left out";
        qint64 added = 0;
        for (const QRect& r : merged)
            added += qint64(r.width()) * r.height();
        for (const QRect& r : k.rects)
            added -= qint64(r.width()) * r.height();
        EXPECT_LE(added, k.addedAtMost) << "pixels put beyond the rectangles given";
    }
}

TEST(FrameComposition, FramesComposedInMemoryOfAnotherOwnerMatchAndComeBack)
{
    TCharactorList scene;
    buildBusyScene(scene);
    TPlayback playback(scene);
    const QSize size(320, 200);
    playback.setup(size);
    playback.tick();
    // Memory a display server would read from, with rows longer than the frame's.
    const qsizetype stride = (size.width() + 16) * 4;
    std::vector<uchar> memory(size_t(stride) * size.height());
    ASSERT_FALSE(playback.composeInto(QImage(memory.data(), 10, 10, stride, QImage::Format_RGB32))) << "wrong size";
    ASSERT_TRUE(playback.composeInto(QImage(memory.data(), size.width(), size.height(), stride, QImage::Format_RGB32)));
    for (int i = 0; i < 25; ++i) {
        const int t = playback.currentTick();
        const qint64 step = playback.pictureStep();
        const QImage& frame = playback.tick();
        ASSERT_EQ(frame.constBits(), memory.data()) << "composed in place, not in a copy";
        ASSERT_EQ(frame, referenceFrame(scene, size, t, step)) << "tick " << i;
    }
    ASSERT_TRUE(playback.composeInto(QImage()));
    std::fill(memory.begin(), memory.end(), uchar(0x55)); // that memory is gone
    const int t = playback.currentTick();
    const qint64 step = playback.pictureStep();
    EXPECT_NE(playback.tick().constBits(), memory.data());
    EXPECT_EQ(playback.frame(), referenceFrame(scene, size, t, step));
}


// The saver's first frame is composed in the memory the X server reads (TPlayerView::frameMemory).
TEST(FrameComposition, TheFirstFrameIsComposedInTheMemoryGivenAtSetUp)
{
    struct Case {
        const char* name;
        quint8 backType;
    };
    const Case cases[] = {
        {"one colour: only its pixel is kept", TSetting::BackColorFill},
        {"a background of the frame's size", TSetting::BackDesktop},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TCharactorList scene;
        buildBusyScene(scene);
        scene.getSetting().setBackType(k.backType);
        const QSize size(320, 200);
        const qsizetype stride = (size.width() + 16) * 4;
        std::vector<uchar> memory(size_t(stride) * size.height(), uchar(0x55));
        TPlayback playback(scene);
        playback.setup(size, nullptr, QImage(memory.data(), size.width(), size.height(), stride, QImage::Format_RGB32));
        ASSERT_EQ(playback.frame().constBits(), memory.data()) << "set up in the memory given";
        for (int i = 0; i < 12; ++i) {
            const int t = playback.currentTick();
            const qint64 step = playback.pictureStep();
            const QImage& frame = playback.tick();
            ASSERT_EQ(frame.constBits(), memory.data()) << "composed in place, not in a copy";
            ASSERT_EQ(frame, referenceFrame(scene, size, t, step)) << "tick " << i;
        }
        // A scene that changed under the composer is composed whole again, from its background.
        TCharactor* added = scene.addCharactor();
        added->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, outlinedPicture(QSize(30, 30), 0xFFFFFF, 99)));
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            added->setMove(t, 0.5, 0.5);
        const int t = playback.currentTick();
        const qint64 step = playback.pictureStep();
        EXPECT_EQ(playback.tick(), referenceFrame(scene, size, t, step)) << "after the scene changed";
        // Memory of another size is not taken.
        TPlayback other(scene);
        other.setup(size, nullptr, QImage(memory.data(), 10, 10, stride, QImage::Format_RGB32));
        EXPECT_NE(other.frame().constBits(), memory.data());
        EXPECT_EQ(other.tick(), referenceFrame(scene, size, 0, 0));
    }
}

TEST(FrameComposition, StandingCharactorsStayAndAreRedrawnWhereMovingOnesMeetThem)
{
    TCharactorList scene;
    scene.setLoopTime(2); // 20 ticks
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00204060);
    const QSize size(400, 300);
    int seed = 50;
    auto add = [&](QSize picture, quint32 k, quint8 trans, int pictures) {
        TCharactor* c = scene.addCharactor();
        c->setTrans(trans);
        for (int slot = 0; slot < pictures; ++slot)
            c->setGraphic(slot, std::make_unique<TPicture>(TPictureKind::Bitmap, outlinedPicture(picture, k, quint32(seed++))));
        return c;
    };
    // A chain of standing characters, each overlapping the next, drawn below and above the
    // moving ones; a lone one far from everything; one standing with two pictures.
    for (int i = 0; i < 5; ++i) {
        TCharactor* c = add(QSize(40, 30), 0xFFFFFF, i % 2, 1);
        for (int t = 0; t < 20; ++t)
            c->setMove(t, 0.2 + 0.08 * i, 0.5);
    }
    TCharactor* lone = add(QSize(20, 20), 0x000000, 1, 1);
    TCharactor* changing = add(QSize(24, 24), 0x123456, 1, 2);
    for (int t = 0; t < 20; ++t) {
        lone->setMove(t, 0.9, 0.1);
        changing->setMove(t, 0.7, 0.85);
    }
    // Moving ones: a slow one that moves less than a pixel between in-between frames and
    // crosses the chain, a fast one, one that stands still for a while, then jumps.
    TCharactor* slow = add(QSize(30, 30), 0xABCDEF, 1, 1);
    TCharactor* fast = add(QSize(50, 20), 0x00FF00, 0, 1);
    TCharactor* jumper = add(QSize(16, 16), 0xFF00FF, 1, 1);
    for (int t = 0; t < 20; ++t) {
        slow->setMove(t, 0.15 + 0.005 * t, 0.48 + 0.002 * t);
        fast->setMove(t, 0.05 * t, 0.45 + 0.01 * (t % 3));
        jumper->setMove(t, t < 8 ? 0.36 : 0.1 + 0.04 * t, 0.5);
    }
    TCharactor* top = add(QSize(60, 10), 0xFFFFFF, 1, 1); // standing, drawn over the moving ones
    for (int t = 0; t < 20; ++t)
        top->setMove(t, 0.4, 0.52);

    TPlayback playback(scene);
    playback.setup(size);
    QImage screen(size, QImage::Format_RGB32);
    screen.fill(Qt::black);
    int unchanged = 0;
    int frames = 0;
    // Ten in-between frames per tick, three loops (the wrap and picture changes included).
    for (int k = 0; k < 600; ++k) {
        const int t = (k / 10) % 20;
        const double f = (k % 10) / 10.0;
        const qint64 step = k / 100;
        const QImage& frame = playback.composeBetween(t, f, step);
        const QImage reference = referenceBetween(scene, size, t, f, step);
        ASSERT_EQ(frame, reference) << "tick " << t << " + " << f;
        for (const QRect& r : playback.dirtyRects())
            copyRect(screen, frame, r);
        ASSERT_EQ(screen, reference) << "tick " << t << " + " << f << ": a change outside the dirty rectangles";
        // The lone one stands where nothing else comes: after the first frame it is never put again.
        const QRect loneRect(350, 20, 20, 20);
        if (k > 0) {
            for (const QRect& r : playback.dirtyRects())
                EXPECT_FALSE(r.intersects(loneRect)) << "tick " << t << " + " << f;
        }
        unchanged += playback.dirtyRects().empty();
        ++frames;
    }
    EXPECT_GT(unchanged, 0) << "frames where every position rounds to the same pixel change nothing";
    EXPECT_EQ(frames, 600);
}

// Three hundred characters in a grid, every tenth moving: the frames are exactly the plain
// composition's.
TEST(FrameComposition, AGridOfThreeHundredCharactorsComposesExactly)
{
    TCharactorList scene;
    scene.setLoopTime(1); // 10 ticks
    scene.getSetting().setBackColor(0x00102030);
    const QSize size(320, 200);
    for (int i = 0; i < 300; ++i) {
        TCharactor* c = scene.addCharactor();
        c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, outlinedPicture(QSize(6, 6), 0xFFFFFF, quint32(i))));
        // Every tenth one moves; the others stand in a grid.
        for (int t = 0; t < 10; ++t)
            c->setMove(t, 0.05 + 0.05 * (i % 20) + (i % 10 == 0 ? 0.01 * t : 0.0), 0.05 + 0.06 * (i / 20));
    }
    TPlayback playback(scene);
    playback.setup(size);
    QImage screen(size, QImage::Format_RGB32);
    for (int k = 0; k < 20; ++k) {
        const int t = k % 10;
        const QImage& frame = playback.composeAt(t, 0);
        const QImage reference = referenceFrame(scene, size, t, 0);
        ASSERT_EQ(frame, reference) << "tick " << t;
        if (k == 0)
            screen = frame.copy();
        for (const QRect& r : playback.dirtyRects())
            copyRect(screen, frame, r);
        ASSERT_EQ(screen, reference) << "tick " << t << ": a change outside the dirty rectangles";
    }
}

// Characters that meet no other are drawn straight over the background, only the strips their
// old rectangle leaves restored: an outlined, an opaque and an alpha picture, each moving a few
// pixels a frame (old and new overlapping), in and out over the edges and once in one jump, on a
// background of noise so that reading the wrong pixel below shows. Against each character
// drawn plainly onto a fresh background.
TEST(FrameComposition, CharactorsThatMeetNoOtherAreDrawnStraightOverTheBackground)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString back = dir.filePath("back.bmp");
    ASSERT_TRUE(outlinedPicture(QSize(53, 37), 0x000000, 7).save(back, "BMP"));
    TCharactorList scene;
    scene.setLoopTime(4); // 40 ticks
    scene.getSetting().setBackType(TSetting::BackTile);
    scene.getSetting().setBackFile(back);
    ASSERT_NE(scene.getSetting().getBackGraphic(), nullptr);

    QImage alpha(31, 23, QImage::Format_ARGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x)
            alpha.setPixel(x, y, rng.generate() | (x % 5 == 0 ? 0xFF000000u : 0u)); // some opaque, some clear
    std::unique_ptr<TPicture> pictures[] = {
        std::make_unique<TPicture>(TPictureKind::Bitmap, outlinedPicture(QSize(40, 30), 0xFFFFFF, 1)),
        std::make_unique<TPicture>(TPictureKind::Bitmap, outlinedPicture(QSize(25, 35), 0x00FF00, 2)),
        std::make_unique<TPicture>(TPictureKind::Png, alpha),
    };
    ASSERT_TRUE(pictures[2]->blended());
    for (int i = 0; i < 3; ++i) {
        TCharactor* c = scene.addCharactor();
        c->setTrans(i == 1 ? 0 : 1); // the second is opaque
        c->setGraphic(0, std::move(pictures[i]));
        // Each in its own band, so they never meet; 3 to 4 pixels a tick, out over the left and
        // right edges, and one jump at tick 20.
        for (int t = 0; t < 40; ++t)
            c->setMove(t, (t < 20 ? -0.05 + 0.012 * t : 1.05 - 0.012 * (t - 20)), 0.17 + 0.33 * i);
    }
    const QSize size(300, 200);
    auto reference = [&](int t, double f) {
        QImage frame(size, QImage::Format_RGB32);
        composeBackground(frame, scene.getSetting(), nullptr);
        for (int i = 0; i < scene.getCount(); ++i)
            drawCharactorAt(frame, *scene.getCharactor(i), moveBetween(*scene.getCharactor(i), t, f, 40), 0);
        return frame;
    };
    TPlayback playback(scene);
    playback.setup(size);
    QImage screen(size, QImage::Format_RGB32);
    screen.fill(Qt::black);
    for (int k = 0; k < 3 * 40; ++k) {
        const int t = (k / 3) % 40;
        const double f = (k % 3) / 3.0;
        const QImage& frame = playback.composeBetween(t, f, 0);
        const QImage expected = reference(t, f);
        ASSERT_EQ(frame, expected) << "tick " << t << " + " << f;
        for (const QRect& r : playback.dirtyRects())
            copyRect(screen, frame, r);
        ASSERT_EQ(screen, expected) << "tick " << t << " + " << f << ": a change outside the dirty rectangles";
    }
    deleteFolderFiles(getWorkPath());
}

// A thousand characters in long chains of overlaps (each meets the next) with three moving
// through them, drawn between the chains' characters in index order: every frame is the plain
// composition, and what is composed and reported is the moving ones' old and new rectangles,
// not the chains they cross.
TEST(FrameComposition, AThousandCharactorsInLongChainsReportOnlyWhatMoved)
{
    TCharactorList scene;
    scene.setLoopTime(2); // 20 ticks
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00405060);
    const QSize size(640, 400);
    const int movers[] = {300, 650, 999};
    const int step = 5; // pixels a tick
    for (int i = 0; i < 1000; ++i) {
        TCharactor* c = scene.addCharactor();
        c->setTrans(quint8(i % 3 != 0));
        c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, outlinedPicture(QSize(8, 8), i % 2 ? 0xFFFFFF : 0x000000, quint32(i))));
        const int m = int(std::find(std::begin(movers), std::end(movers), i) - std::begin(movers));
        for (int t = 0; t < 20; ++t) {
            if (m < 3) // down through every chain, each in its own column
                c->setMove(t, (100.0 + 200 * m) / size.width(), (20.0 + step * t) / size.height());
            else // five rows of 200, 3 pixels apart: chains of 200 overlaps
                c->setMove(t, (20.0 + 3 * (i % 200)) / size.width(), (30.0 + 15 * (i / 200)) / size.height());
        }
    }
    TPlayback playback(scene);
    playback.setup(size);
    QImage screen(size, QImage::Format_RGB32);
    for (int k = 0; k < 40; ++k) {
        const int t = k % 20;
        const QImage& frame = playback.composeAt(t, 0);
        const QImage reference = referenceFrame(scene, size, t, 0);
        ASSERT_EQ(frame, reference) << "tick " << k;
        if (k == 0) {
            screen = frame.copy();
            continue;
        }
        qint64 reported = 0;
        for (const QRect& r : playback.dirtyRects()) {
            copyRect(screen, frame, r);
            reported += qint64(r.width()) * r.height();
        }
        ASSERT_EQ(screen, reference) << "tick " << k << ": a change outside the dirty rectangles";
        // Each mover: one rectangle of 8 x (8 + step), or two of 8 x 8 where the loop wraps.
        EXPECT_LE(reported, 3 * std::max(8 * (8 + step), 2 * 8 * 8)) << "tick " << k;
    }
}
