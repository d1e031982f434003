// Frames as the composer makes them for playback, the preview and frame export: placement,
// see-through outlines, drawing order, picture cycling across the loop's wrap, loop lengths,
// backgrounds, and the degenerate scenes that must play on.
#include "Ccharactorlist.h"
#include "Cplayback.h"
#include "Cplayer.h"
#include "composecheck.h"
#include "scenebuilder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

using namespace tova;
using namespace tovatest;

namespace {

constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Black = 0xFF000000;

QRgb px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

QRgb at(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xFF000000u;
}

// The bounding box of the pixels of colour rgb.
QRect boxOf(const QImage& img, QRgb rgb)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (at(img, x, y) == rgb)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Placement: x = trunc(W * fx - (w div 2)), y = trunc(H * fy - (h div 2)).
TEST(Drawing, PlacementTable)
{
    struct Row {
        QSize area;
        TPosition p;
        QSize pic;
        QPoint expected;
    };
    const Row rows[] = {
        {{640, 480}, {0.5, 0.5}, {40, 30}, {300, 225}},
        {{640, 480}, {0.0, 0.0}, {40, 30}, {-20, -15}},
        {{1024, 768}, {0.5, 0.25}, {33, 20}, {496, 182}},
        {{1024, 768}, {0.001, 0.001}, {33, 21}, {-14, -9}},      // -14.976 and -9.232 truncate toward zero
        {{640, 480}, {-200, -200}, {40, 30}, {-128020, -96015}}, // unrecorded: far out of sight
    };
    for (const Row& r : rows) {
        const auto at = placement(r.area, r.p, r.pic);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at, r.expected) << r.p.x << "," << r.p.y;
    }
    EXPECT_FALSE(placement({640, 480}, {1e300, 0}, {4, 4}));
    EXPECT_FALSE(placement({640, 480}, {std::nan(""), 0}, {4, 4}));
}

// A white-outlined picture over a background: the outline shows the background, the rest the
// picture; a coloured outline filters the background through its colour.
TEST(Drawing, ComposedPixelsOverBackground)
{
    QImage img = solidImage(4, 4, 0xFFFFFFFF);
    img.setPixel(1, 1, 0xFF102030);
    QImage tinted = solidImage(4, 4, 0xFF00FF00);
    tinted.setPixel(1, 1, 0xFF102030);
    TCharactorList scene;
    TCharactor* white = scene.addCharactor();
    white->setGraphic(0, bitmapPicture(img));
    white->setMove(0, 0.25, 0.5);
    TCharactor* green = scene.addCharactor();
    green->setGraphic(0, bitmapPicture(tinted));
    green->setMove(0, 0.75, 0.5);
    TCharactor* opaque = scene.addCharactor();
    opaque->setTrans(0);
    opaque->setGraphic(0, bitmapPicture(img));
    opaque->setMove(0, 0.5, 0.1);
    scene.getSetting().setBackColor(0x00C08040); // 0x00BBGGRR: R=40 G=80 B=C0

    TPlayback playback(scene);
    playback.setup(QSize(20, 10));
    const QImage& frame = playback.tick();
    const QRgb back = 0x4080C0;
    // white outline at (3,3): background shows; the picture's own pixel at (4,4)
    EXPECT_EQ(px(frame, 3, 3), back);
    EXPECT_EQ(px(frame, 4, 4), 0x102030u);
    // green outline: the background unchanged too
    EXPECT_EQ(px(frame, 13, 3), back);
    EXPECT_EQ(px(frame, 14, 4), 0x102030u);
    // flag off: the white outline is drawn opaque
    EXPECT_EQ(px(frame, 8, 0), 0xFFFFFFu);
    // far from everything: background
    EXPECT_EQ(px(frame, 19, 9), back);
}

// Regression: an outline colour other than white showed the background filtered through it
// (background AND K). Every pixel of exactly K shows the background unchanged, whatever K, over a
// background of every colour; a pixel one step from K is the picture's own (no fringe).
TEST(Drawing, EveryOutlineColourIsSeeThrough)
{
    QTemporaryDir dir;
    QImage gradient(64, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            gradient.setPixel(x, y, qRgb(x * 4, 255 - x * 4, y * 16));
    const QRgb keys[] = {0xFFFFFFFF, 0xFFFF00FF, 0xFF000080, 0xFF000000, 0xFF336699};
    for (const QRgb k : keys) {
        TCharactorList scene;
        scene.getSetting().setBackFile(writeImage(dir.path(), QStringLiteral("g.bmp"), gradient));
        scene.getSetting().setBackType(TSetting::BackStretch);
        QImage img = solidImage(64, 16, k);
        const QRgb near = (k & 0xFF) == 0xFF ? k - 1 : k + 1;
        for (int x = 10; x < 20; ++x)
            img.setPixel(x, 5, near);
        TCharactor* c = scene.addCharactor();
        c->setGraphic(0, bitmapPicture(img));
        c->setMove(0, 0.5, 0.5);
        TPlayback playback(scene);
        playback.setup(QSize(64, 16));
        const QImage& frame = playback.tick();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb want = (y == 5 && x >= 10 && x < 20) ? near : gradient.pixel(x, y);
                ASSERT_EQ(px(frame, x, y), want & 0xFFFFFF) << std::hex << k << " at " << std::dec << x << "," << y;
            }
    }
}

// Pictures drawn larger (a scaled desktop, or grown with the screen) stay centred, smooth, and
// their outline colour stays see-through: no pixel of it bleeds into the edge (a magenta outline
// over green around red leaves no blue anywhere).
TEST(Drawing, ScaledPicturesKeepTheOutlineRuleWithoutFringe)
{
    QImage img = solidImage(8, 8, 0xFFFF00FF);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            img.setPixel(x, y, Red);
    TCharactorList scene;
    scene.getSetting().setBackColor(0x0000FF00);
    TCharactor* c = scene.addCharactor();
    c->setGraphic(0, bitmapPicture(img));
    c->setMove(0, 0.5, 0.5);
    for (const double scale : {2.0, 1.5, 3.0}) {
        TPlayback playback(scene);
        playback.setup(QSize(40, 40));
        playback.setPictureScale(scale);
        const QImage& frame = playback.tick();
        EXPECT_EQ(at(frame, 20, 20), Red) << scale;
        const QRect red = boxOf(frame, Red);
        EXPECT_LE(std::abs(red.left() + red.right() - 39), 1) << scale << ": centred on the position";
        EXPECT_LE(std::abs(red.width() - 4 * scale), 3) << scale;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(qBlue(frame.pixel(x, y)), 0) << scale << " at " << x << "," << y;
        EXPECT_EQ(at(frame, 20 - int(3.5 * scale), 20 - int(3.5 * scale)), Green) << "the outline corner shows the background";
    }
}

// The scale of a view's pictures: the desktop's scale factor, or the screen against the
// drawing area scenes are made in; and a view's device pixels cover its whole window.
TEST(Drawing, PictureScaleAndDevicePixelsTable)
{
    struct Case {
        QSize device;
        double ratio;
        bool grow;
        double scale;
    };
    const Case cases[] = {
        {{1920, 1080}, 1.0, false, 1.0}, {{3840, 2160}, 1.0, false, 1.0}, {{2560, 1440}, 2.0, false, 2.0},
        {{2560, 1440}, 1.5, false, 1.5}, {{3840, 2160}, 1.0, true, 3.0}, {{1280, 720}, 1.0, true, 1.0},
        {{2560, 1440}, 2.0, true, 2.0}, {{1920, 1200}, 1.0, true, 1.5}, {{640, 480}, 1.0, true, 0.5},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(pictureScaleFor(k.device, k.ratio, k.grow), k.scale) << k.device.width() << " " << k.ratio << " " << k.grow;
    EXPECT_EQ(devicePixels(QSize(1280, 720), 2.0), QSize(2560, 1440));
    EXPECT_EQ(devicePixels(QSize(1707, 960), 1.5), QSize(2561, 1440));
    EXPECT_EQ(devicePixels(QSize(1280, 720), 1.0), QSize(1280, 720));
    EXPECT_EQ(logicalCover(QRect(3, 3, 2, 2), 1.5), QRect(2, 2, 2, 2));
    EXPECT_EQ(deviceCover(QRect(2, 2, 2, 2), 1.5, QSize(100, 100)), QRect(3, 3, 3, 3));
}

// A picture with alpha is drawn source-over with its own alpha, whatever the outline flag:
// exact pixels for 0 %, 50 % and 100 %, and the frames after a move restore what it covered.
TEST(Drawing, AlphaPicturesBlendOverWhatLiesBelow)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 0, 0)); // the top-left colour, as the outline rule would key on
    image.setPixel(1, 0, qRgba(255, 0, 0, 128));
    image.setPixel(2, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 1, qRgba(0, 0, 255, 64));
    TCharactorList scene;
    TCharactor* c = scene.addCharactor();
    ASSERT_EQ(c->getTrans(), 1);
    c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Png, image));
    ASSERT_TRUE(c->getGraphic(0)->blended());
    c->setMove(0, 0.5, 0.5);  // top-left corner at (9, 4)
    c->setMove(1, 0.75, 0.5); // at (14, 4)
    scene.getSetting().setBackColor(0x00C08040); // R=40 G=80 B=C0

    TPlayback playback(scene);
    playback.setup(QSize(20, 10));
    const QImage& frame = playback.composeAt(0, 0);
    const QRgb back = 0x4080C0;
    EXPECT_EQ(px(frame, 9, 4), back);      // alpha 0
    EXPECT_EQ(px(frame, 10, 4), 0xA04060u); // red at 128: 128 + 64*127/255, 128*127/255, 192*127/255
    EXPECT_EQ(px(frame, 11, 4), 0xFF0000u); // alpha 255
    EXPECT_EQ(px(frame, 10, 5), 0x3060D0u); // blue at 64: 64*191/255, 128*191/255, 64 + 192*191/255
    EXPECT_EQ(qAlpha(frame.pixel(10, 4)), 255);

    // Moved: the old place is background again, and the changed area is both rectangles.
    const QImage& next = playback.composeAt(1, 0);
    EXPECT_EQ(px(next, 10, 4), back);
    EXPECT_EQ(px(next, 15, 4), 0xA04060u);
    EXPECT_EQ(playback.dirtyRegion(), QRegion(9, 4, 3, 2) + QRegion(14, 4, 3, 2));

    // The same picture drawn through drawCharactorAt onto another colour.
    QImage white = solidImage(20, 10, 0xFFFFFFFF);
    EXPECT_EQ(drawCharactorAt(white, *c, 0, 0), QRect(9, 4, 3, 2));
    EXPECT_EQ(px(white, 9, 4), 0xFFFFFFu);
    EXPECT_EQ(px(white, 10, 4), 0xFF7F7Fu);
}

TEST(Drawing, LaterCharactersInFrontAndPictureCycling)
{
    TCharactorList scene;
    scene.setLoopTime(2); // 20 ticks: the motion wraps while the picture cycle goes on
    TCharactor* back = scene.addCharactor();
    back->setTrans(0);
    back->setGraphic(0, bitmapPicture(solidImage(4, 4, 0xFF0000FF)));
    TCharactor* front = scene.addCharactor();
    front->setTrans(0);
    const QRgb colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FE};
    for (int i = 0; i < 3; ++i)
        front->setGraphic(i, bitmapPicture(solidImage(2, 2, colours[i])));
    for (int t = 0; t < 20; ++t) {
        back->setMove(t, 0.5, 0.5);
        front->setMove(t, 0.5, 0.5);
    }
    TPlayback playback(scene);
    playback.setup(QSize(10, 10));
    for (int i = 0; i < 45; ++i) {
        const QImage& frame = playback.tick();
        ASSERT_EQ(px(frame, 5, 5), colours[(i / 10) % 3] & 0xFFFFFF) << "tick " << i;
        ASSERT_EQ(px(frame, 3, 3), 0x0000FFu) << "the earlier character stays behind";
    }
    EXPECT_EQ(playback.currentTick(), 45 % 20);
    EXPECT_EQ(playback.frameCount(), 45);
    EXPECT_EQ(playback.pictureStep(), 4);
}

TEST(Drawing, ASlotAfterAnEmptySlotIsNeverShown)
{
    TCharactorList scene;
    TCharactor* c = addStandingCharactor(scene, {0.5, 0.5}, QSize(4, 4), {Red, Green});
    c->setGraphic(3, solidPicture(QSize(4, 4), Blue));
    ASSERT_EQ(c->getGraphicCount(), 2);
    TPlayback playback(scene);
    playback.setup(QSize(10, 10));
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(at(playback.tick(), 5, 5), Blue) << i;
}

TEST(Drawing, ALoopOf30SecondsPlaysTicks0To299)
{
    TCharactorList scene;
    scene.setLoopTime(30);
    TCharactor* c = scene.addCharactor();
    c->setTrans(0);
    c->setGraphic(0, solidPicture(QSize(2, 2), Red));
    // Each tick's own column, so the frame tells which tick it shows.
    for (int t = 0; t < TCharactor::TrackLength; ++t)
        c->setMove(t, (t + 0.5) / 600.0, 0.5);
    TPlayback playback(scene);
    playback.setup(QSize(600, 4));
    for (int i = 0; i < 302; ++i) {
        const QImage& frame = playback.tick();
        const int t = i % 300;
        // x = trunc(t + 0.5 - 1): rounding toward zero puts ticks 0 and 1 both at 0.
        ASSERT_EQ(boxOf(frame, Red).left(), t == 0 ? 0 : t - 1) << "tick " << i;
    }
    EXPECT_EQ(playback.currentTick(), 2);
}

TEST(Drawing, TicksBeyondTheTrackDrawNothingUntilTheLoopRestarts)
{
    TCharactorList scene;
    scene.setLoopTime(61); // 610 ticks, the track has 600
    addStandingCharactor(scene, {0.5, 0.5}, QSize(4, 4), {Red});
    TPlayback playback(scene);
    playback.setup(QSize(10, 10));
    for (int i = 0; i < 610; ++i) {
        const QImage& frame = playback.tick();
        ASSERT_EQ(at(frame, 5, 5), i < 600 ? Red : Black) << i;
    }
    EXPECT_EQ(at(playback.tick(), 5, 5), Red);
}

TEST(Drawing, UnrecordedTicksAreOutOfSight)
{
    TCharactorList scene;
    TCharactor* c = scene.addCharactor();
    c->setTrans(0);
    c->setGraphic(0, solidPicture(QSize(8, 8), Red));
    c->setMove(1, 0.5, 0.5);
    TPlayback playback(scene);
    playback.setup(QSize(16, 16));
    EXPECT_TRUE(boxOf(playback.tick(), Red).isNull());
    EXPECT_EQ(boxOf(playback.tick(), Red), QRect(4, 4, 8, 8));
}

TEST(Drawing, DegenerateScenesPlayOn)
{
    struct Case {
        const char* name;
        int loopTime;
        quint8 backType;
        QSize backPicture; // empty: none
        bool charactorWithoutPictures;
    };
    const Case cases[] = {
        {"zero loop length", 0, TSetting::BackColorFill, {}, false},
        {"negative loop length", -5, TSetting::BackColorFill, {}, false},
        {"huge loop length", 0x7FFFFFFF, TSetting::BackColorFill, {}, false},
        {"character without pictures", 60, TSetting::BackColorFill, {}, true},
        {"tiled without a picture", 60, TSetting::BackTile, {}, false},
        {"stretched without a picture", 60, TSetting::BackStretch, {}, false},
        {"tiled 1 x 1 picture", 60, TSetting::BackTile, QSize(1, 1), false},
        {"unknown background kind", 60, 7, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCharactorList scene;
        scene.setLoopTime(c.loopTime);
        scene.getSetting().setBackType(c.backType);
        scene.getSetting().setBackColor(0x0000FF00);
        if (c.charactorWithoutPictures) {
            TCharactor* empty = scene.addCharactor();
            empty->setMove(0, 0.5, 0.5);
        }
        addStandingCharactor(scene, {0.5, 0.5}, QSize(4, 4), {Red});
        TPlayback playback(scene);
        playback.setup(QSize(64, 48));
        for (int i = 0; i < 25; ++i)
            playback.tick();
        EXPECT_EQ(at(playback.frame(), 32, 24), Red);
        EXPECT_GE(playback.currentTick(), 0);
    }
    EXPECT_EQ(TPlayback::loopTicks(0), 600);
    EXPECT_EQ(TPlayback::loopTicks(30), 300);
    EXPECT_EQ(TPlayback::loopTicks(1 << 28), std::numeric_limits<int>::max());
}

TEST(Drawing, BackgroundKinds)
{
    QTemporaryDir dir;
    QImage tile = solidImage(3, 2, 0xFF0000FF);
    tile.setPixel(0, 0, 0xFFFF0000);
    TCharactorList scene;
    TSetting& s = scene.getSetting();
    s.setBackFile(writeImage(dir.path(), QStringLiteral("tile.bmp"), tile));

    QImage back(7, 5, QImage::Format_RGB32);
    s.setBackType(TSetting::BackTile);
    back.fill(Qt::black);
    composeBackground(back, s, nullptr);
    // Repeated from the top-left corner.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(px(back, x, y), (x % 3 == 0 && y % 2 == 0) ? 0xFF0000u : 0x0000FFu) << x << "," << y;

    s.setBackType(TSetting::BackStretch);
    back.fill(Qt::black);
    composeBackground(back, s, nullptr);
    EXPECT_EQ(px(back, 0, 0), 0xFF0000u);
    EXPECT_EQ(px(back, 6, 4), 0x0000FFu);

    QImage desktop = solidImage(7, 5, 0xFF00FF00);
    s.setBackType(TSetting::BackDesktop);
    composeBackground(back, s, &desktop);
    EXPECT_EQ(px(back, 6, 4), 0x00FF00u);

    s.setBackType(9);
    composeBackground(back, s, nullptr);
    EXPECT_EQ(px(back, 6, 4), 0x00FF00u) << "an unknown kind leaves the bitmap as it was";

    // A background picture with alpha lies on white, as icons and metafiles do: the background
    // is the bottom of the frame, with nothing under it to show through.
    QImage clear(3, 2, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 255, 0));
    clear.setPixel(1, 0, qRgba(0, 0, 255, 128));
    clear.setPixel(2, 0, qRgba(0, 0, 255, 255));
    s.setBackFile(writeImage(dir.path(), QStringLiteral("clear.png"), clear, "PNG"));
    s.setBackType(TSetting::BackTile);
    back.fill(Qt::black);
    composeBackground(back, s, nullptr);
    EXPECT_EQ(px(back, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(px(back, 1, 0), 0x7F7FFFu);
    EXPECT_EQ(px(back, 5, 2), 0x0000FFu);
}

// Random scenes (seeded, so a failure names its seed): every incremental frame is the full
// composition of its moment, and the rectangles it reports hold every pixel that changed.
TEST(Composition, SeededRandomScenesComposeIncrementallyAsInFull)
{
    for (quint32 seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator rng(seed);
        QByteArray bytes(16384, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        ByteSource in(bytes);
        const QString failure = checkIncrementalComposition(in, 60);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}

// Crowds past the few hundred characters where the composer once drew every one again, and
// long chains of overlaps: hundreds of characters in one part of the area, across many cells.
TEST(Composition, SeededCrowdsOfHundredsOfCharactorsComposeIncrementallyAsInFull)
{
    struct Case {
        int charactors;
        QSize area;
        int pictureSide;
        quint32 seeds;
    };
    const Case cases[] = {
        {300, QSize(300, 200), 40, 8},
        {1000, QSize(400, 300), 48, 4},
        {1000, QSize(160, 120), 12, 4}, // small pictures: long chains of overlaps
    };
    for (const Case& k : cases) {
        for (quint32 seed = 1; seed <= k.seeds; ++seed) {
            SCOPED_TRACE(testing::Message() << k.charactors << " characters, seed " << seed);
            QRandomGenerator rng(seed * 7919 + quint32(k.charactors));
            QByteArray bytes(k.charactors * 512, Qt::Uninitialized);
            rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            ByteSource in(bytes);
            const QString failure = checkIncrementalComposition(in, 20, {k.charactors, k.charactors, k.area, k.pictureSide});
            ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        }
    }
}
