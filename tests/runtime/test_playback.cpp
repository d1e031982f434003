// Frames as playback composes them: placement, drawing order, picture cycling across the
// loop's wrap, loop lengths, and the degenerate scenes that must play on.
#include "Cplayback.h"
#include "runtime/scenebuilder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tova;
using namespace tova::test;

namespace {

// Values are QRgb, 0xAARRGGBB, unlike the scene's back colours, which are 0x00BBGGRR.
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

// Forcing the alpha byte to opaque makes comparisons ignore whatever alpha the frame's format
// carries.
QRgb at(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xFF000000u;
}

// The bounding box of the pixels of colour rgb.
QRect boxOf(const QImage& img, QRgb rgb)
{
    // A default QRect is null, and uniting a null rect with a pixel yields that pixel. The box
    // therefore stays null when the colour is absent, which the unrecorded-tick test relies on.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (at(img, x, y) == rgb)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The centre is at (0.5 * 1024, 0.25 * 768) = (512, 192). Half the size is taken in whole pixels
// (33 / 2 = 16, 20 / 2 = 10), so the left edge is 512 - 16 = 496 and the top is 192 - 10 = 182.
// The black pixels just outside show the box is exact and the default background is black.
TEST(Playback, PictureIsPlacedByItsCentreOnA1024x768Screen)
{
    TCharactorList scene;
    addStandingCharactor(scene, {0.5, 0.25}, QSize(33, 20), {Red});
    TPlayback playback(scene);
    playback.setup(QSize(1024, 768));
    const QImage& frame = playback.tick();
    EXPECT_EQ(boxOf(frame, Red), QRect(496, 182, 33, 20));
    EXPECT_EQ(at(frame, 495, 182), Black);
    EXPECT_EQ(at(frame, 496, 181), Black);
}

// Characters are drawn in the order they were added, so the one added later covers the earlier one
// where they overlap. The background 0x00FFFFFF reads as white.
TEST(Playback, LaterCharactorsAreInFront)
{
    TCharactorList scene;
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00FFFFFF);
    addStandingCharactor(scene, {0.5, 0.5}, QSize(20, 20), {Red});
    addStandingCharactor(scene, {0.55, 0.5}, QSize(20, 20), {Blue});
    TPlayback playback(scene);
    playback.setup(QSize(200, 100));
    const QImage& frame = playback.tick();
    // Red spans x 90..109, blue 100..119: the overlap is blue.
    EXPECT_EQ(at(frame, 95, 50), Red);
    EXPECT_EQ(at(frame, 105, 50), Blue);
    EXPECT_EQ(at(frame, 115, 50), Blue);
    EXPECT_EQ(at(frame, 5, 5), White);
}

// The picture spans 5..14 in a 20-pixel frame, centred at 10 with 10 / 2 = 5. Frame (5, 5) is the
// picture's white top-left pixel, so the background shows there. Frame (10, 10) is picture pixel
// (5, 5), inside the red square.
TEST(Playback, OutlineColourShowsTheBackgroundThrough)
{
    // A picture whose top-left colour (the outline colour) is white, with a red centre.
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(White);
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x)
            image.setPixel(x, y, Red);
    TCharactorList scene;
    scene.getSetting().setBackColor(0x00FF0000); // 0x00BBGGRR: blue
    TCharactor* c = scene.addCharactor();
    c->setGraphic(0, std::make_unique<TPicture>(TPictureKind::Bitmap, image));
    c->setMove(0, 0.5, 0.5);
    TPlayback playback(scene);
    playback.setup(QSize(20, 20));
    const QImage& frame = playback.tick();
    EXPECT_EQ(at(frame, 5, 5), Blue);  // outline: background
    EXPECT_EQ(at(frame, 10, 10), Red); // inside: picture
}

// The picture index advances every 10 ticks and does not restart when the tick wraps from 19 to 0.
// Ticks 20..29 therefore show Blue and ticks 30..39 show Red again. After 50 frames, frameCount is
// 50 and pictureStep is 50 / 10 = 5.
TEST(Playback, PicturesCycleEveryTenTicksAndGoOnAcrossTheLoopsWrap)
{
    TCharactorList scene;
    scene.setLoopTime(2); // 20 ticks
    addStandingCharactor(scene, {0.5, 0.5}, QSize(4, 4), {Red, Green, Blue});
    TPlayback playback(scene);
    playback.setup(QSize(10, 10));
    QRgb expected[] = {Red, Green, Blue, Red, Green};
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        // currentTick is the tick the next call draws, so it reads i % 20 before tick().
        EXPECT_EQ(playback.currentTick(), i % 20);
        const QImage& frame = playback.tick();
        EXPECT_EQ(at(frame, 5, 5), expected[i / 10]);
    }
    EXPECT_EQ(playback.frameCount(), 50);
    EXPECT_EQ(playback.pictureStep(), 5);
}

// Slot 2 is empty, so the picture count stops at 2 and the Blue in slot 3 is never reached in any
// cycle.
TEST(Playback, ASlotAfterAnEmptySlotIsNeverShown)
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

// A loop of 30 seconds is 300 ticks. Giving each tick its own column lets the frame's left edge
// name the tick it shows. After 302 frames the tick has wrapped to 302 % 300 = 2.
TEST(Playback, ALoopOf30SecondsPlaysTicks0To299)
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

// Ticks 600..609 have no track entry, so they show only the black background. The 611th frame
// wraps to tick 0 and shows Red again.
TEST(Playback, TicksBeyondTheTrackDrawNothingUntilTheLoopRestarts)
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

// Only tick 1 has a position, so tick 0 draws nothing. Tick 1 places the 8x8 picture at 16 * 0.5 -
// 4 = 4.
TEST(Playback, UnrecordedTicksAreOutOfSight)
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

// Each case must keep drawing the standing red character and keep currentTick non-negative. The
// cases are a zero, negative or huge loop length, a character with no pictures in front of it, a
// tiled or stretched background with no picture, a 1x1 tile, and the unknown background kind 7.
TEST(Playback, DegenerateScenesPlayOn)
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
        // The 4x4 red picture centred at (32, 24) covers 30..33 by 22..25.
        EXPECT_EQ(at(playback.frame(), 32, 24), Red);
        EXPECT_GE(playback.currentTick(), 0);
    }
}

// The 3x2 tile has Red only at its (0, 0), so the repeat starting at the frame's top-left puts Red
// wherever x % 3 == 0 and y % 2 == 0. background() is read apart from any frame, so no character
// can hide it.
TEST(Playback, ATiledBackgroundRepeatsFromTheTopLeftCorner)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage tile(3, 2, QImage::Format_RGB32);
    tile.fill(Blue);
    tile.setPixel(0, 0, Red);
    const QString file = dir.filePath("tile.bmp");
    ASSERT_TRUE(tile.save(file, "BMP"));
    TCharactorList scene;
    scene.getSetting().setBackType(TSetting::BackTile);
    scene.getSetting().setBackFile(file);
    // Loading the file must succeed here. Without a tile the tiled case would fall back and the
    // pixel checks would not test tiling.
    ASSERT_NE(scene.getSetting().getBackGraphic(), nullptr);
    TPlayback playback(scene);
    playback.setup(QSize(10, 5));
    const QImage& back = playback.background();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(at(back, x, y), (x % 3 == 0 && y % 2 == 0) ? Red : Blue) << x << "," << y;
}
