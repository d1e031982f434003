// The character, the scene and its settings, and drawing a character at a tick.
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cpicture.h"
#include "Cplayback.h"
#include "Crasterop.h"
#include "Cworkfolder.h"
#include "scenebuilder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <functional>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tova;
using tovatest::MessageCollector;
using tovatest::writeImage;
using tovatest::bitmapPicture;
using tovatest::solidImage;

namespace {

// Pixel colour with the alpha byte masked off, so comparisons use only RGB.
QRgb px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

} // namespace

// A new character has no pictures, outline flag 1, and a 600-tick track where every tick is
// Unrecorded.
TEST(Charactor, NewCharactorDefaults)
{
    TCharactor c;
    EXPECT_EQ(c.getGraphicCount(), 0);
    EXPECT_EQ(c.getName(), QStringLiteral("キャラクタ"));
    EXPECT_EQ(c.getTrans(), 1);
    ASSERT_EQ(c.getMoveCount(), 600);
    for (int t = 0; t < 600; ++t)
        ASSERT_EQ(c.getMove(t), TCharactor::Unrecorded) << t;
    // Outside ticks 0..599, getMove returns an empty result, not Unrecorded.
    EXPECT_FALSE(c.getMove(600));
    EXPECT_FALSE(c.getMove(-1));
}

// setMove ignores ticks 600 and -1, so the track stays 600 long; clearMove sets every tick back to
// Unrecorded.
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
    // k fills the whole picture, so the top-left pixel is the outline colour; other is one
    // different pixel; maskAtK is the mask value expected wherever the picture is k.
    struct Row {
        const char* what;
        QRgb k;
        QRgb other;
        quint8 trans;
        QRgb maskAtK;
    };
    // Worked value for the coloured outline: 0x00FF80 xor 0xFFFFFF = 0xFF007F. For a white outline
    // the same rule gives 0x000000, and for a black one 0xFFFFFF.
    const Row rows[] = {
        {"white outline", 0xFFFFFF, 0x336699, 1, 0x000000},
        {"black outline", 0x000000, 0x336699, 1, 0xFFFFFF},
        {"coloured outline", 0x00FF80, 0x102030, 1, 0xFF007F},
        {"flag off", 0xFFFFFF, 0x336699, 0, 0xFFFFFF},
        {"flag 2 counts as off", 0xFFFFFF, 0x336699, 2, 0xFFFFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Every pixel is K except (2, 2), which gets the other colour on the next line.
        QImage img = solidImage(5, 4, 0xFF000000 | r.k);
        img.setPixel(2, 2, 0xFF000000 | r.other);
        TCharactor c;
        c.setTrans(r.trans);
        c.setGraphic(0, bitmapPicture(img));
        const QImage& mask = *c.getMask(0);
        ASSERT_EQ(mask.size(), img.size());
        // (0, 0) and the opposite corner (4, 3) are both K, so the rule is checked at more than
        // the reference pixel.
        EXPECT_EQ(px(mask, 0, 0), r.maskAtK);
        EXPECT_EQ(px(mask, 4, 3), r.maskAtK);
        EXPECT_EQ(px(mask, 2, 2), 0xFFFFFFu);
    }
}

// setTrans rebuilds the mask of every loaded slot at once. With a white outline, flag 1 gives
// black at K and flag 0 gives all white; switching back to 1 makes slot 1 black again.
TEST(Charactor, FlagRebuildsTheMasksOfLoadedPicturesAtOnce)
{
    // What the maker shows after the outline option changes is what the saved scene plays.
    TCharactor c;
    QImage img = solidImage(3, 3, 0xFFFFFFFF);
    img.setPixel(1, 1, 0xFF123456);
    c.setGraphic(0, bitmapPicture(img));
    c.setGraphic(1, bitmapPicture(img));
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
    c->setGraphicFile(0, writeImage(dir.path(), "a.bmp", solidImage(4, 4, 0xFF102030)));
    c->setMove(7, 0.25, 0.75);
    scene.setLoopTime(30);
    scene.getSetting().setBackColor(0x00ABCDEF);
    scene.getSetting().setBGMName(QStringLiteral("曲"));

    // The clone is a different character object. It refers to the same work-folder file and the
    // same pixel buffer (equal constBits), and it copies the track, loop length and settings.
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
        c.setGraphicFile(i, writeImage(dir.path(), QStringLiteral("p%1.bmp").arg(i), solidImage(4 + i, 4, colours[i])));
    ASSERT_EQ(c.getGraphicCount(), 3);
    const QString fileOfC = c.getGraphicFile(2);

    // Deleting slot 1 moves the later pictures down one slot, and the freed last slot reads as
    // empty: no file name, null picture, null mask.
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
    c.setGraphicFile(0, writeImage(dir.path(), QStringLiteral("big.bmp"), solidImage(9, 7, 0xFF445566)));
    EXPECT_EQ(c.getGraphicCount(), 1);
    EXPECT_EQ(c.getGraphic(0)->width(), 9);
    EXPECT_EQ(c.getMask(0)->size(), QSize(9, 7));

    // Slots 1..9 are filled, making ten pictures; setGraphic then refuses both 10 and -1 with
    // ERangeError and leaves the count at ten.
    for (int i = 1; i < 10; ++i)
        c.setGraphic(i, bitmapPicture(solidImage(2, 2, 0xFF000000)));
    EXPECT_EQ(c.getGraphicCount(), 10);
    for (int slot : {10, -1}) {
        try {
            c.setGraphic(slot, bitmapPicture(solidImage(2, 2, 0xFF000000)));
            ADD_FAILURE() << "slot " << slot << " taken";
        } catch (const ERangeError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("setGraphic : 範囲エラーです"));
        }
    }
    EXPECT_EQ(c.getGraphicCount(), 10);
}

TEST(Charactor, PicturesAreCopiedIntoTheWorkFolder)
{
    QTemporaryDir dir;
    const QString source = writeImage(dir.path(), QStringLiteral("sky.bmp"), solidImage(4, 4, 0xFF0000FF));
    TCharactor c;
    // setGraphicFile stores a copy in the work folder. The copy's folder plus '/' equals
    // getWorkPath(), so that path ends with a separator.
    c.setGraphicFile(0, source);
    EXPECT_EQ(QFileInfo(c.getGraphicFile(0)).path() + u'/', getWorkPath());
    // Deleting the source leaves the copy, which is the only file the character refers to.
    QFile::remove(source);
    EXPECT_TRUE(QFileInfo::exists(c.getGraphicFile(0))) << "the model keeps only its copy";
}

TEST(Charactor, UnloadablePictureKeepsThePreviousPicture)
{
    QTemporaryDir dir;
    TCharactor c;
    c.setGraphicFile(0, writeImage(dir.path(), QStringLiteral("a.bmp"), solidImage(4, 4, 0xFF0000FF)));
    QFile bad(dir.path() + QStringLiteral("/bad.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a bitmap");
    bad.close();
    // A file that is not a valid bitmap throws EInvalidGraphic, and slot 0 keeps its 4-wide
    // picture.
    EXPECT_THROW(c.setGraphicFile(0, bad.fileName()), EInvalidGraphic);
    EXPECT_EQ(c.getGraphic(0)->width(), 4);
    // A missing file in the new slot 1 throws EFOpenError, and no slot is added.
    EXPECT_THROW(c.setGraphicFile(1, dir.path() + QStringLiteral("/missing.bmp")), EFOpenError);
    EXPECT_EQ(c.getGraphicCount(), 1);
}

// A replacement that fails, for whatever reason, leaves the slot and the background exactly as
// they were: the scene saved after it is the scene saved before, byte for byte. The error names
// the file the user chose, never the work folder's copy.
TEST(Charactor, FailedReplacementLeavesTheSceneAsItWas)
{
    QTemporaryDir dir;
    TCharactorList scene;
    TCharactor* c = scene.addCharactor();
    c->setGraphicFile(0, writeImage(dir.path(), QStringLiteral("a.bmp"), solidImage(4, 4, 0xFF0000FF)));
    c->setGraphicFile(1, writeImage(dir.path(), QStringLiteral("b.bmp"), solidImage(5, 3, 0xFF00FF00)));
    scene.getSetting().setBackFile(writeImage(dir.path(), QStringLiteral("sky.bmp"), solidImage(8, 6, 0xFFFF0000)));
    const QString before = dir.filePath(QStringLiteral("before.sdt"));
    saveSceneFile(before, scene);

    const QString garbage = dir.filePath(QStringLiteral("garbage.bmp"));
    tovatest::writeFile(garbage, "not a bitmap");
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    tovatest::writeFile(text, "a picture? no");
    const QString large = writeImage(dir.path(), QStringLiteral("large.bmp"), solidImage(40, 40, 0xFF123456));
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    // Each row is a file that must be refused: random bytes, a text file, and a valid 40 x 40
    // picture (1600 pixels) tried under a limit of 1000 pixels.
    struct Row {
        QString file;
        qint64 maxPixels;
    };
    const qint64 saved = TPicture::maxPixels();
    for (const Row& row : {Row{garbage, saved}, Row{text, saved}, Row{large, 1000}}) {
        SCOPED_TRACE(row.file.toStdString());
        TPicture::setMaxPixels(row.maxPixels);
        // Targets 0 and 1 are picture slots that already hold pictures; target 2 is the
        // background.
        for (int target = 0; target < 3; ++target) {
            try {
                if (target == 2)
                    scene.getSetting().setBackFile(row.file);
                else
                    c->setGraphicFile(target, row.file);
                ADD_FAILURE() << "accepted";
            } catch (const EInvalidGraphic& e) {
                // The message names the chosen file with native separators, so the user sees the
                // path the way they picked it.
                EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(row.file))) << e.message().toStdString();
                EXPECT_FALSE(e.message().contains(getWorkPath()));
            }
        }
        // The normal pixel limit is restored before saving, so the save and the following rows run
        // under it.
        TPicture::setMaxPixels(saved);
        const QString after = dir.filePath(QStringLiteral("after.sdt"));
        saveSceneFile(after, scene);
        EXPECT_EQ(tovatest::fileBytes(after), tovatest::fileBytes(before));
    }
    // A file that cannot be opened changes nothing either, and says which file.
    try {
        c->setGraphicFile(0, missing);
        ADD_FAILURE() << "accepted a missing file";
    } catch (const EFOpenError& e) {
        // A missing file throws EFOpenError instead, and its message also contains the chosen
        // path.
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    const QString after = dir.filePath(QStringLiteral("after.sdt"));
    saveSceneFile(after, scene);
    EXPECT_EQ(tovatest::fileBytes(after), tovatest::fileBytes(before));
}

TEST(Scene, CharactersAndSettings)
{
    TCharactorList scene;
    EXPECT_EQ(scene.getCount(), 0);
    // A new scene has a loop length of 60, background kind 0 with colour 0 and no picture, and
    // music off with no file.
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
    // Deleting index 0 moves the later characters down; an index equal to the count returns null.
    scene.deleteCharactor(0);
    EXPECT_EQ(scene.getCharactor(0), b);
    EXPECT_EQ(scene.getCharactor(1), c);
    EXPECT_EQ(scene.getCharactor(scene.getCount()), nullptr);
}

TEST(Scene, BackgroundAndMusicFiles)
{
    QTemporaryDir dir;
    // The work folder is emptied first, so the copies' numbering starts from zero: the same source
    // is copied first as sky0.bmp, then as sky1.bmp.
    deleteFolderFiles(getWorkPath());
    TCharactorList scene;
    TSetting& s = scene.getSetting();
    const QString sky = writeImage(dir.path(), QStringLiteral("sky.bmp"), solidImage(8, 6, 0xFF00FF00));
    s.setBackFile(sky);
    ASSERT_NE(s.getBackGraphic(), nullptr);
    EXPECT_EQ(QFileInfo(s.getBackFile()).fileName(), QStringLiteral("sky0.bmp"));
    s.setBackFile(sky);
    EXPECT_EQ(QFileInfo(s.getBackFile()).fileName(), QStringLiteral("sky1.bmp"));

    scene.setLoopTime(30);
    scene.addCharactor();
    // clearCharactors removes only the characters; the loop length and the background stay.
    scene.clearCharactors();
    EXPECT_EQ(scene.getCount(), 0);
    EXPECT_EQ(scene.getLoopTime(), 30);
    EXPECT_NE(s.getBackGraphic(), nullptr);

    s.setBackFile(dir.path() + QStringLiteral("/missing.bmp"));
    EXPECT_EQ(s.getBackGraphic(), nullptr) << "the old picture is dropped first";
    EXPECT_EQ(s.getBackFile(), QString()) << "the name goes with the picture";
    // A folder is no picture file either; and the scene saved now has no background picture,
    // as the settings show.
    s.setBackFile(sky);
    s.setBackFile(dir.path());
    EXPECT_EQ(s.getBackGraphic(), nullptr);
    EXPECT_EQ(s.getBackFile(), QString());

    const QString before = s.getBGMFile();
    // Unlike the background, a music file that cannot be used leaves the previous music file in
    // place. The fixture MIDI is copied with a counter added to its name, as the pictures are.
    s.setBGMFile(dir.path() + QStringLiteral("/missing.mid"));
    EXPECT_EQ(s.getBGMFile(), before);
    s.setBGMFile(tovatest::fixture(QStringLiteral("midi/midi_format0.mid")));
    EXPECT_EQ(QFileInfo(s.getBGMFile()).fileName(), QStringLiteral("midi_format00.mid"));
}


// What counts as a change of the scene (an editing window that changed nothing leaves no undo
// step): each thing a saved file holds, and nothing else.
TEST(SceneSameAs, EveryValueASavedFileHoldsCountsAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage red(6, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString bmp = tovatest::writeImage(dir.path(), "red.bmp", red);
    TCharactorList scene;
    TCharactor* c = scene.addCharactor();
    c->setGraphicFile(0, bmp);
    // If sameAs compared NaN in the usual way, the "nothing" case would report a change.
    c->setMove(3, std::nan(""), 0.25); // a damaged file's position equals itself
    scene.getSetting().setBGMName(QStringLiteral("BGM"));

    struct Case {
        const char* what;
        std::function<void(TCharactorList&)> change;
        bool same;
    };
    // The first four cases touch only built or released data, or set a value to itself, so they
    // must count as no change. Each later case changes something a saved file holds. Replacing a
    // picture with the same source still counts, because each setGraphicFile makes a new copy in
    // the work folder.
    const Case cases[] = {
        {"nothing", [](TCharactorList&) {}, true},
        {"a picture's mask built", [](TCharactorList& s) { s.getCharactor(0)->getMask(0); }, true},
        {"the background released by a player", [](TCharactorList& s) { s.getSetting().releaseBackGraphic(); }, true},
        {"a name set to itself", [](TCharactorList& s) { s.getCharactor(0)->setName(s.getCharactor(0)->getName()); }, true},
        {"loop length", [](TCharactorList& s) { s.setLoopTime(30); }, false},
        {"a character added", [](TCharactorList& s) { s.addCharactor(); }, false},
        {"name", [](TCharactorList& s) { s.getCharactor(0)->setName(QStringLiteral("x")); }, false},
        {"outline flag", [](TCharactorList& s) { s.getCharactor(0)->setTrans(0); }, false},
        {"a position", [](TCharactorList& s) { s.getCharactor(0)->setMove(599, 0.5, 0.5); }, false},
        {"the NaN position", [](TCharactorList& s) { s.getCharactor(0)->setMove(3, 0.0, 0.25); }, false},
        {"track cleared", [](TCharactorList& s) { s.getCharactor(0)->clearMove(); }, false},
        {"picture replaced", [&](TCharactorList& s) { s.getCharactor(0)->setGraphicFile(0, bmp); }, false},
        {"picture deleted", [](TCharactorList& s) { s.getCharactor(0)->deleteGraphic(0); }, false},
        {"background kind", [](TCharactorList& s) { s.getSetting().setBackType(2); }, false},
        {"background colour", [](TCharactorList& s) { s.getSetting().setBackColor(0x00010203); }, false},
        {"background picture", [&](TCharactorList& s) { s.getSetting().setBackFile(bmp); }, false},
        {"music flag", [](TCharactorList& s) { s.getSetting().setUseBGM(true); }, false},
        {"music name", [](TCharactorList& s) { s.getSetting().setBGMName(QStringLiteral("tune")); }, false},
        {"music file", [&](TCharactorList& s) { s.getSetting().setBGMFile(bmp); }, false},
    };
    // Each case changes a fresh clone and compares it in both directions, so sameAs must give the
    // same answer either way. The first assert shows that cloning alone never counts as a change.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto before = scene.clone();
        ASSERT_TRUE(before->sameAs(scene));
        auto after = scene.clone();
        k.change(*after);
        EXPECT_EQ(before->sameAs(*after), k.same);
        EXPECT_EQ(after->sameAs(*before), k.same);
    }
}
