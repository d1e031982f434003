// The character, the scene and its settings, and drawing a character at a tick.
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cplayback.h"
#include "Crasterop.h"
#include "Cworkfolder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

using namespace tova;
using tovatest::MessageCollector;
using tovatest::writeImage;

namespace {

QImage solid(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

std::unique_ptr<TPicture> picture(const QImage& img)
{
    return std::make_unique<TPicture>(TPictureKind::Bitmap, img);
}

QRgb px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

} // namespace

TEST(Charactor, NewCharactorDefaults)
{
    TCharactor c;
    EXPECT_EQ(c.getGraphicCount(), 0);
    EXPECT_EQ(c.getName(), QStringLiteral("キャラクタ"));
    EXPECT_EQ(c.getTrans(), 1);
    ASSERT_EQ(c.getMoveCount(), 600);
    for (int t = 0; t < 600; ++t)
        ASSERT_EQ(c.getMove(t), TCharactor::Unrecorded) << t;
    EXPECT_FALSE(c.getMove(600));
    EXPECT_FALSE(c.getMove(-1));
}

TEST(Charactor, TrackKeepsOnlyTicksInside)
{
    TCharactor c;
    c.setMove(600, 0.1, 0.1);
    c.setMove(-1, 0.1, 0.1);
    c.setMove(599, 0.5, 0.5);
    EXPECT_EQ(*c.getMove(599), (TPosition{0.5, 0.5}));
    EXPECT_EQ(c.getMoveCount(), 600);
    c.clearMove();
    EXPECT_EQ(*c.getMove(599), TCharactor::Unrecorded);
}

// Mask rule: white where the pixel differs from the top-left colour K, K xor 0xFFFFFF where it
// equals K; all white when the flag is off.
TEST(Charactor, MaskTable)
{
    struct Row {
        const char* what;
        QRgb k;
        QRgb other;
        quint8 trans;
        QRgb maskAtK;
    };
    const Row rows[] = {
        {"white outline", 0xFFFFFF, 0x336699, 1, 0x000000},
        {"black outline", 0x000000, 0x336699, 1, 0xFFFFFF},
        {"coloured outline", 0x00FF80, 0x102030, 1, 0xFF007F},
        {"flag off", 0xFFFFFF, 0x336699, 0, 0xFFFFFF},
        {"flag 2 counts as off", 0xFFFFFF, 0x336699, 2, 0xFFFFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QImage img = solid(5, 4, 0xFF000000 | r.k);
        img.setPixel(2, 2, 0xFF000000 | r.other);
        TCharactor c;
        c.setTrans(r.trans);
        c.setGraphic(0, picture(img));
        const QImage& mask = *c.getMask(0);
        ASSERT_EQ(mask.size(), img.size());
        EXPECT_EQ(px(mask, 0, 0), r.maskAtK);
        EXPECT_EQ(px(mask, 4, 3), r.maskAtK);
        EXPECT_EQ(px(mask, 2, 2), 0xFFFFFFu);
    }
}

TEST(Charactor, FlagRebuildsTheMasksOfLoadedPicturesAtOnce)
{
    // What the maker shows after the outline option changes is what the saved scene plays.
    TCharactor c;
    QImage img = solid(3, 3, 0xFFFFFFFF);
    img.setPixel(1, 1, 0xFF123456);
    c.setGraphic(0, picture(img));
    c.setGraphic(1, picture(img));
    EXPECT_EQ(px(*c.getMask(0), 0, 0), 0x000000u);
    c.setTrans(0);
    EXPECT_EQ(px(*c.getMask(0), 0, 0), 0xFFFFFFu);
    EXPECT_EQ(px(*c.getMask(1), 0, 0), 0xFFFFFFu);
    c.setTrans(1);
    EXPECT_EQ(px(*c.getMask(1), 0, 0), 0x000000u);
}

TEST(Scene, CloneSharesPixelsAndFilesAndSwapExchangesEverything)
{
    QTemporaryDir dir;
    TCharactorList scene;
    TCharactor* c = scene.addCharactor();
    c->setName(QStringLiteral("ねこ"));
    c->setTrans(0);
    c->setGraphicFile(0, writeImage(dir.path(), "a.bmp", solid(4, 4, 0xFF102030)));
    c->setMove(7, 0.25, 0.75);
    scene.setLoopTime(30);
    scene.getSetting().setBackColor(0x00ABCDEF);
    scene.getSetting().setBGMName(QStringLiteral("曲"));

    const std::unique_ptr<TCharactorList> copy = scene.clone();
    const TCharactor* d = copy->getCharactor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, c);
    EXPECT_EQ(d->getName(), QStringLiteral("ねこ"));
    EXPECT_EQ(d->getTrans(), 0);
    EXPECT_EQ(d->getGraphicFile(0), c->getGraphicFile(0)) << "the same work-folder file, not a new copy";
    EXPECT_EQ(d->getGraphic(0)->image().constBits(), c->getGraphic(0)->image().constBits()) << "pixels shared";
    EXPECT_EQ(d->getMove(7), (TPosition{0.25, 0.75}));
    EXPECT_EQ(copy->getLoopTime(), 30);
    EXPECT_EQ(copy->getSetting().getBackColor(), 0x00ABCDEFu);
    EXPECT_EQ(copy->getSetting().getBGMName(), QStringLiteral("曲"));

    // Changing the original leaves the clone as it was; swapping brings it back.
    c->setName(QStringLiteral("いぬ"));
    scene.addCharactor();
    scene.swap(*copy);
    EXPECT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("ねこ"));
    EXPECT_EQ(copy->getCount(), 2);
}

TEST(Charactor, SlotsReplaceDeleteAndRange)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCharactor c;
    const QRgb colours[] = {0xFF110000, 0xFF002200, 0xFF000033};
    for (int i = 0; i < 3; ++i)
        c.setGraphicFile(i, writeImage(dir.path(), QStringLiteral("p%1.bmp").arg(i), solid(4 + i, 4, colours[i])));
    ASSERT_EQ(c.getGraphicCount(), 3);
    const QString fileOfC = c.getGraphicFile(2);

    c.deleteGraphic(1);
    ASSERT_EQ(c.getGraphicCount(), 2);
    EXPECT_EQ(c.getGraphic(0)->width(), 4);
    EXPECT_EQ(c.getGraphic(1)->width(), 6) << "C moved down to slot 1";
    EXPECT_EQ(c.getGraphicFile(1), fileOfC) << "each picture keeps its file";
    EXPECT_TRUE(c.getGraphicFile(2).isEmpty());
    EXPECT_EQ(c.getGraphic(2), nullptr);
    EXPECT_EQ(c.getMask(2), nullptr);

    c.deleteGraphic(0);
    ASSERT_EQ(c.getGraphicCount(), 1);
    EXPECT_EQ(c.getGraphicFile(0), fileOfC);

    // Replacing slot 0 keeps the count and takes the new picture and mask.
    c.setGraphicFile(0, writeImage(dir.path(), QStringLiteral("big.bmp"), solid(9, 7, 0xFF445566)));
    EXPECT_EQ(c.getGraphicCount(), 1);
    EXPECT_EQ(c.getGraphic(0)->width(), 9);
    EXPECT_EQ(c.getMask(0)->size(), QSize(9, 7));

    for (int i = 1; i < 10; ++i)
        c.setGraphic(i, picture(solid(2, 2, 0xFF000000)));
    EXPECT_EQ(c.getGraphicCount(), 10);
    MessageCollector messages;
    c.setGraphic(10, picture(solid(2, 2, 0xFF000000)));
    c.setGraphic(-1, picture(solid(2, 2, 0xFF000000)));
    EXPECT_EQ(messages.messages, QStringList({QStringLiteral("setGraphic : 範囲エラーです"), QStringLiteral("setGraphic : 範囲エラーです")}));
    EXPECT_EQ(c.getGraphicCount(), 10);
}

TEST(Charactor, PicturesAreCopiedIntoTheWorkFolder)
{
    QTemporaryDir dir;
    const QString source = writeImage(dir.path(), QStringLiteral("sky.bmp"), solid(4, 4, 0xFF0000FF));
    TCharactor c;
    c.setGraphicFile(0, source);
    EXPECT_EQ(QFileInfo(c.getGraphicFile(0)).path() + u'/', getWorkPath());
    QFile::remove(source);
    EXPECT_TRUE(QFileInfo::exists(c.getGraphicFile(0))) << "the model keeps only its copy";
}

TEST(Charactor, UnloadablePictureKeepsThePreviousPicture)
{
    QTemporaryDir dir;
    TCharactor c;
    c.setGraphicFile(0, writeImage(dir.path(), QStringLiteral("a.bmp"), solid(4, 4, 0xFF0000FF)));
    QFile bad(dir.path() + QStringLiteral("/bad.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a bitmap");
    bad.close();
    EXPECT_THROW(c.setGraphicFile(0, bad.fileName()), EInvalidGraphic);
    EXPECT_EQ(c.getGraphic(0)->width(), 4);
    EXPECT_THROW(c.setGraphicFile(1, dir.path() + QStringLiteral("/missing.bmp")), EFOpenError);
    EXPECT_EQ(c.getGraphicCount(), 1);
}

TEST(Scene, CharactersAndSettings)
{
    TCharactorList scene;
    EXPECT_EQ(scene.getCount(), 0);
    EXPECT_EQ(scene.getLoopTime(), 60);
    const TSetting& s = scene.getSetting();
    EXPECT_EQ(s.getBackType(), 0);
    EXPECT_EQ(s.getBackColor(), 0u);
    EXPECT_EQ(s.getBackGraphic(), nullptr);
    EXPECT_FALSE(s.getUseBGM());
    EXPECT_EQ(s.getBGMName(), QStringLiteral("BGM"));
    EXPECT_TRUE(s.getBGMFile().isEmpty());

    TCharactor* a = scene.addCharactor();
    TCharactor* b = scene.addCharactor();
    TCharactor* c = scene.addCharactor();
    (void)a;
    scene.deleteCharactor(0);
    EXPECT_EQ(scene.getCharactor(0), b);
    EXPECT_EQ(scene.getCharactor(1), c);
    EXPECT_EQ(scene.getCharactor(scene.getCount()), nullptr);
}

TEST(Scene, BackgroundAndMusicFiles)
{
    QTemporaryDir dir;
    deleteFolderFiles(getWorkPath());
    TCharactorList scene;
    TSetting& s = scene.getSetting();
    const QString sky = writeImage(dir.path(), QStringLiteral("sky.bmp"), solid(8, 6, 0xFF00FF00));
    s.setBackFile(sky);
    ASSERT_NE(s.getBackGraphic(), nullptr);
    EXPECT_EQ(QFileInfo(s.getBackFile()).fileName(), QStringLiteral("sky0.bmp"));
    s.setBackFile(sky);
    EXPECT_EQ(QFileInfo(s.getBackFile()).fileName(), QStringLiteral("sky1.bmp"));

    scene.setLoopTime(30);
    scene.addCharactor();
    scene.clearCharactors();
    EXPECT_EQ(scene.getCount(), 0);
    EXPECT_EQ(scene.getLoopTime(), 30);
    EXPECT_NE(s.getBackGraphic(), nullptr);

    s.setBackFile(dir.path() + QStringLiteral("/missing.bmp"));
    EXPECT_EQ(s.getBackGraphic(), nullptr) << "the old picture is dropped first";

    const QString before = s.getBGMFile();
    s.setBGMFile(dir.path() + QStringLiteral("/missing.mid"));
    EXPECT_EQ(s.getBGMFile(), before);
    s.setBGMFile(tovatest::fixture(QStringLiteral("midi/midi_format0.mid")));
    EXPECT_EQ(QFileInfo(s.getBGMFile()).fileName(), QStringLiteral("midi_format00.mid"));
}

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
    QImage img = solid(4, 4, 0xFFFFFFFF);
    img.setPixel(1, 1, 0xFF102030);
    QImage tinted = solid(4, 4, 0xFF00FF00);
    tinted.setPixel(1, 1, 0xFF102030);
    TCharactorList scene;
    TCharactor* white = scene.addCharactor();
    white->setGraphic(0, picture(img));
    white->setMove(0, 0.25, 0.5);
    TCharactor* green = scene.addCharactor();
    green->setGraphic(0, picture(tinted));
    green->setMove(0, 0.75, 0.5);
    TCharactor* opaque = scene.addCharactor();
    opaque->setTrans(0);
    opaque->setGraphic(0, picture(img));
    opaque->setMove(0, 0.5, 0.1);
    scene.getSetting().setBackColor(0x00C08040); // 0x00BBGGRR: R=40 G=80 B=C0

    TPlayback playback(scene);
    playback.setup(QSize(20, 10));
    const QImage& frame = playback.tick();
    const QRgb back = 0x4080C0;
    // white outline at (3,3): background shows; the picture's own pixel at (4,4)
    EXPECT_EQ(px(frame, 3, 3), back);
    EXPECT_EQ(px(frame, 4, 4), 0x102030u);
    // green outline: background AND green
    EXPECT_EQ(px(frame, 13, 3), back & 0x00FF00u);
    EXPECT_EQ(px(frame, 14, 4), 0x102030u);
    // flag off: the white outline is drawn opaque
    EXPECT_EQ(px(frame, 8, 0), 0xFFFFFFu);
    // far from everything: background
    EXPECT_EQ(px(frame, 19, 9), back);
}

TEST(Drawing, LaterCharactersInFrontAndPictureCycling)
{
    TCharactorList scene;
    scene.setLoopTime(2); // 20 ticks: the motion wraps while the picture cycle goes on
    TCharactor* back = scene.addCharactor();
    back->setTrans(0);
    back->setGraphic(0, picture(solid(4, 4, 0xFF0000FF)));
    TCharactor* front = scene.addCharactor();
    front->setTrans(0);
    const QRgb colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FE};
    for (int i = 0; i < 3; ++i)
        front->setGraphic(i, picture(solid(2, 2, colours[i])));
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
}

TEST(Drawing, DegenerateScenesPlayOn)
{
    TCharactorList scene;
    scene.setLoopTime(0);
    scene.addCharactor()->setMove(0, 0.5, 0.5); // no pictures
    scene.getSetting().setBackType(TSetting::BackTile); // tiled without a picture
    TPlayback playback(scene);
    playback.setup(QSize(8, 8));
    for (int i = 0; i < 3; ++i)
        playback.tick();
    EXPECT_EQ(playback.currentTick(), 3);
    EXPECT_EQ(TPlayback::loopTicks(0), 600);
    EXPECT_EQ(TPlayback::loopTicks(30), 300);
    EXPECT_EQ(TPlayback::loopTicks(1 << 28), std::numeric_limits<int>::max());
}

TEST(Drawing, BackgroundKinds)
{
    QTemporaryDir dir;
    QImage tile = solid(3, 2, 0xFF0000FF);
    tile.setPixel(0, 0, 0xFFFF0000);
    TCharactorList scene;
    TSetting& s = scene.getSetting();
    s.setBackFile(writeImage(dir.path(), QStringLiteral("tile.bmp"), tile));

    QImage back(7, 5, QImage::Format_RGB32);
    s.setBackType(TSetting::BackTile);
    back.fill(Qt::black);
    composeBackground(back, s, nullptr);
    EXPECT_EQ(px(back, 0, 0), 0xFF0000u);
    EXPECT_EQ(px(back, 3, 2), 0xFF0000u);
    EXPECT_EQ(px(back, 6, 4), 0xFF0000u);
    EXPECT_EQ(px(back, 1, 0), 0x0000FFu);

    s.setBackType(TSetting::BackStretch);
    back.fill(Qt::black);
    composeBackground(back, s, nullptr);
    EXPECT_EQ(px(back, 0, 0), 0xFF0000u);
    EXPECT_EQ(px(back, 6, 4), 0x0000FFu);

    QImage desktop = solid(7, 5, 0xFF00FF00);
    s.setBackType(TSetting::BackDesktop);
    composeBackground(back, s, &desktop);
    EXPECT_EQ(px(back, 6, 4), 0x00FF00u);

    s.setBackType(9);
    composeBackground(back, s, nullptr);
    EXPECT_EQ(px(back, 6, 4), 0x00FF00u) << "an unknown kind leaves the bitmap as it was";
}
