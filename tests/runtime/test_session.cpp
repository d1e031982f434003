// A playing saver without its window: the scene registered for the copy, the idle state, the
// mouse-move rule, the music, the clean-up and the frame export.
#include "Cerrors.h"
#include "Cexportframes.h"
#include "Cfilemanage.h"
#include "Csceneerror.h"
#include "Cmidiplayer.h"
#include "Cpicture.h"
#include "Cplayback.h"
#include "Cregmanage.h"
#include "Csaversession.h"
#include "sessionview.h"
#include "Cworkfolder.h"
#include "scenebuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace tova;
using namespace tovatest;

namespace {


constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Black = 0xFF000000;

QRgb at(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xFF000000u;
}

// Hidden files count too, so any file the session leaves in the work folder makes the list
// non-empty.
QStringList workFiles()
{
    return QDir(getWorkPath()).entryList(QDir::Files | QDir::Hidden);
}

// Each test gets a fresh temporary folder. SetUp also clears the runtime's stored sections, so
// settings written by earlier tests, such as ignoreMouseMove or smoothMotion, do not carry over.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tovatest::clearRuntimeSections();
    }

    // A scene of two standing characters (red over blue's left half) on a colour, saved to a
    // file; the in-memory scene is gone afterwards, as in the maker after saving.
    QString saveScene(quint8 backType = TSetting::BackColorFill, const QString& music = {})
    {
        const QString file = dir.filePath("scene.sdt");
        TCharactorList scene;
        scene.setLoopTime(30);
        scene.getSetting().setBackType(backType);
        scene.getSetting().setBackColor(0x00008000); // dark green
        if (!music.isEmpty()) {
            scene.getSetting().setUseBGM(true);
            scene.getSetting().setBGMFile(music);
        }
        // Both characters stand at (0.25, 0.5) and red is added second, so red is drawn over blue.
        // On an 80x40 view the centre is (20, 20): blue (20x10) covers x 10..29 and red (10x10)
        // covers x 15..24. Blue therefore shows only at its left and right ends.
        TCharactor* blue = scene.addCharactor();
        blue->setTrans(0);
        blue->setGraphicFile(0, writeSolidBmp(dir.path(), "blue.bmp", QSize(20, 10), Blue));
        TCharactor* red = scene.addCharactor();
        red->setTrans(0);
        red->setGraphicFile(0, writeSolidBmp(dir.path(), "red.bmp", QSize(10, 10), Red));
        for (int t = 0; t < TCharactor::TrackLength; ++t) {
            blue->setMove(t, 0.25, 0.5);
            red->setMove(t, 0.25, 0.5);
        }
        saveSceneFile(file, scene);
        return file;
    }

    // The scene file is stored under the copy's key as "dataname". A session built with that key
    // reads it from there.
    void registerScene(const QString& key, const QString& file)
    {
        TData data;
        data.RegManage().writeString(key, "dataname", file);
    }

    void setIgnoreMouseMove(const QString& key, bool ignore)
    {
        TData data;
        data.RegManage().writeBool(key, "ignoreMouseMove", ignore);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(Session, PlaysTheSceneRegisteredForItsCopyAndEmptiesTheWorkFolderAtTheEnd)
{
    // A second key points at a file that does not exist, so the test fails if the session plays
    // any entry but its own.
    registerScene("SCENE1", saveScene());
    registerScene("Tova", "/nowhere/else.sdt");
    // The folder is emptied first, so the later checks see only what this session wrote there.
    deleteFolderFiles(getWorkPath());

    TSaverSession session("SCENE1");
    ASSERT_TRUE(setupWithView(session, QSize(80, 40), {}));
    EXPECT_TRUE(session.isPlaying());
    EXPECT_EQ(workFiles(), QStringList()); // the reader writes no file: the pictures decode from memory
    const QImage& frame = tick(session);
    ASSERT_EQ(frame.size(), QSize(80, 40));
    EXPECT_EQ(at(frame, 20, 20), Red);   // red in front, centred at (20, 20)
    EXPECT_EQ(at(frame, 12, 20), Blue);  // blue shows left of it
    // Pixel (60, 5) lies outside both characters and shows the back colour 0x00008000, which in
    // QRgb is 0xFF008000.
    EXPECT_EQ(at(frame, 60, 5), 0xFF008000u);

    // cleanUp stops playback and leaves the work folder empty.
    session.cleanUp();
    EXPECT_EQ(workFiles(), QStringList());
    EXPECT_FALSE(session.isPlaying());
    session.cleanUp(); // a second call does nothing
}

TEST_F(Session, WithoutALoadableSceneItStaysIdleAndBlack)
{
    struct Case {
        const char* name;
        bool registered;
        QString file;
    };
    QFile junk(dir.filePath("junk.sdt"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a scene at all");
    junk.close();
    const Case cases[] = {
        {"nothing registered", false, {}},
        {"empty name", true, ""},
        {"no such file", true, dir.filePath("missing.sdt")},
        {"not a scene file", true, junk.fileName()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own key made from its name, because stored settings are cleared only
        // in SetUp and not between loop rounds. "nothing registered" thus reads a key that was
        // never written.
        const QString key = QString::fromLatin1(c.name).replace(' ', '_');
        if (c.registered)
            registerScene(key, c.file);
        TSaverSession session(key);
        bool playing = true;
        try {
            playing = setupWithView(session, QSize(30, 20), {});
        } catch (const std::exception&) {
            playing = false; // the reader may raise for a damaged file; still idle
        }
        EXPECT_FALSE(playing);
        EXPECT_FALSE(session.isPlaying());
        EXPECT_FALSE(session.hasMusic());
        // Even while idle, tick still returns a frame of the view's size, all black.
        const QImage& frame = tick(session);
        ASSERT_EQ(frame.size(), QSize(30, 20));
        EXPECT_EQ(at(frame, 0, 0), Black);
        EXPECT_EQ(at(frame, 29, 19), Black);
    }
}

// A scene past the pixel limit is an error of the export, never frames with pictures missing
// (the program turns the error into exit code 1).
TEST_F(Session, ExportOfASceneOverThePixelLimitFails)
{
    const QString file = dir.filePath("big.sdt");
    TCharactorList scene;
    scene.addCharactor()->setGraphicFile(0, writeSolidBmp(dir.path(), "red.bmp", QSize(40, 40), 0xFFFF0000));
    saveSceneFile(file, scene);
    const qint64 saved = TPicture::maxScenePixels();
    // The limit is one pixel below the single 40x40 picture's 1600 pixels, so loading must refuse
    // the scene. The old limit is restored afterwards for later tests.
    TPicture::setMaxScenePixels(40 * 40 - 1);
    try {
        exportFrames(dir.filePath("frames"), QSize(20, 20), 2, file, QStringLiteral("Export_limit"));
        ADD_FAILURE() << "exported";
    } catch (const ESceneError& e) {
        EXPECT_EQ(e.reason(), ESceneError::TReason::TooLarge);
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(file))) << e.message().toStdString();
    }
    TPicture::setMaxScenePixels(saved);
    // No frame file may exist, not even a first frame written before the error.
    EXPECT_TRUE(QDir(dir.filePath("frames")).entryList(QDir::Files).isEmpty());
}

// SetUp cleared the settings, so every move counts: the first two return false and the third
// returns true.
TEST_F(Session, TheThirdCountedMouseMoveCloses)
{
    TSaverSession session("SCENE1");
    EXPECT_FALSE(session.mouseMoveCloses());
    EXPECT_FALSE(session.mouseMoveCloses());
    EXPECT_TRUE(session.mouseMoveCloses());
}

// The setting is read on each call, and ignored moves are not counted, so moveCount stays 0. After
// it is switched off, two moves count, one ignored move adds nothing, and the next counted move is
// the third, which closes.
TEST_F(Session, IgnoreMouseMoveIsReadAtEveryMove)
{
    setIgnoreMouseMove("SCENE1", true);
    TSaverSession session("SCENE1");
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(session.mouseMoveCloses());
    EXPECT_EQ(session.moveCount(), 0);
    // Changed by the dialog while the saver runs: counted from the next move on.
    setIgnoreMouseMove("SCENE1", false);
    EXPECT_FALSE(session.mouseMoveCloses());
    EXPECT_FALSE(session.mouseMoveCloses());
    setIgnoreMouseMove("SCENE1", true);
    EXPECT_FALSE(session.mouseMoveCloses());
    setIgnoreMouseMove("SCENE1", false);
    EXPECT_TRUE(session.mouseMoveCloses());
}

TEST_F(Session, TheDesktopIsCapturedOnlyForTheTransparentKind)
{
    // The capture callback must run once for BackDesktop and never for a colour fill. The yellow
    // capture then fills the background in place of the dark green.
    for (quint8 kind : {quint8(TSetting::BackColorFill), quint8(TSetting::BackDesktop)}) {
        SCOPED_TRACE(int(kind));
        registerScene("SCENE1", saveScene(kind));
        int captures = 0;
        TSaverSession session("SCENE1");
        ASSERT_TRUE(setupWithView(session, QSize(80, 40), [&captures] {
            ++captures;
            QImage desktop(80, 40, QImage::Format_RGB32);
            desktop.fill(0xFFFFFF00);
            return desktop;
        }));
        EXPECT_EQ(captures, kind == TSetting::BackDesktop ? 1 : 0);
        const QImage& frame = tick(session);
        EXPECT_EQ(at(frame, 60, 5), kind == TSetting::BackDesktop ? 0xFFFFFF00u : 0xFF008000u);
        // The snapshot stays the background after a size change.
        session.player().resizeView(0, QSize(100, 50));
        EXPECT_EQ(at(tick(session), 70, 5), kind == TSetting::BackDesktop ? 0xFFFFFF00u : 0xFF008000u);
    }
}

// Another screen's view: the same scene at its own size over its own part of the desktop, at
// the tick the first area shows, also when it comes while the scene plays.
TEST_F(Session, OtherScreensShowTheSameTickAtTheirOwnSizeOverTheirOwnDesktop)
{
    const QString file = dir.filePath("moving.sdt");
    {
        TCharactorList scene;
        scene.getSetting().setBackType(TSetting::BackDesktop);
        TCharactor* red = scene.addCharactor();
        red->setTrans(0);
        red->setGraphicFile(0, writeSolidBmp(dir.path(), "red.bmp", QSize(2, 2), Red));
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            red->setMove(t, (t % 10) / 10.0 + 0.05, 0.5);
        saveSceneFile(file, scene);
    }
    registerScene("SCENE1", file);
    auto desktop = [](QSize size, QRgb rgb) {
        return [size, rgb] {
            QImage image(size, QImage::Format_RGB32);
            image.fill(rgb);
            return image;
        };
    };
    constexpr QRgb Yellow = 0xFFFFFF00;
    constexpr QRgb Cyan = 0xFF00FFFF;
    TSaverSession session("SCENE1");
    ASSERT_TRUE(setupWithView(session, QSize(100, 20), desktop(QSize(100, 20), Yellow)));
    // addView returns the new view's index. A count of two means the first view is 0 and this one
    // is 1.
    const int wide = session.player().addView(QSize(200, 40), desktop(QSize(200, 40), Cyan));
    EXPECT_EQ((session.player().viewCount() - 1), 1);
    // The red square's column at tick t in an area w wide: x = w * (t % 10 / 10 + 0.05) - 1.
    auto redAt = [](const QImage& frame, int t) {
        const int x = int(frame.width() * ((t % 10) / 10.0 + 0.05)) - 1;
        return at(frame, x, frame.height() / 2) == Red;
    };
    // One tick of the session advances every view, so both show the same tick at their own size.
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const QImage& first = tick(session);
        const QImage& other = session.player().frame(wide);
        ASSERT_EQ(other.size(), QSize(200, 40));
        EXPECT_TRUE(redAt(first, t));
        EXPECT_TRUE(redAt(other, t));
        EXPECT_EQ(at(first, 99, 0), Yellow);
        EXPECT_EQ(at(other, 199, 0), Cyan);
    }
    // Plugged in at tick 3: it shows that tick at once, and follows from then on.
    const int late = session.player().addView(QSize(50, 10), desktop(QSize(50, 10), Blue));
    EXPECT_TRUE(redAt(session.player().frame(late), 3));
    EXPECT_EQ(at(session.player().frame(late), 49, 0), Blue);
    tick(session);
    EXPECT_TRUE(redAt(session.player().frame(late), 3));
    tick(session);
    EXPECT_TRUE(redAt(session.player().frame(late), 4));
    EXPECT_TRUE(redAt(session.player().frame(wide), 4));

    session.player().resizeView(late, QSize(60, 12));
    EXPECT_EQ(session.player().frame(late).size(), QSize(60, 12));
    // A removed view's frame is a null image, and cleanUp removes every remaining view.
    session.player().removeView(late);
    EXPECT_TRUE(session.player().frame(late).isNull());
    session.cleanUp();
    EXPECT_EQ(session.player().viewCount(), 0) << "every view goes with the clean-up";
}

TEST_F(Session, AnIdleSessionsOtherScreensAreBlack)
{
    TSaverSession session("NOTHING");
    ASSERT_FALSE(setupWithView(session, QSize(30, 20), {}));
    int captures = 0;
    // An idle session never calls the capture for a view it adds. The view's frame stays black at
    // its own size.
    const int view = session.player().addView(QSize(40, 10), [&captures] {
        ++captures;
        return QImage();
    });
    tick(session);
    ASSERT_EQ(session.player().frame(view).size(), QSize(40, 10));
    EXPECT_EQ(at(session.player().frame(view), 39, 9), Black);
    EXPECT_EQ(captures, 0);
}

// The file starts like MIDI but is not one. Playing must still succeed, with hasMusic false.
TEST_F(Session, MusicThatCannotPlayLeavesPlaybackGoingInSilence)
{
    QFile notMidi(dir.filePath("broken.mid"));
    ASSERT_TRUE(notMidi.open(QIODevice::WriteOnly));
    notMidi.write("MThd but not really");
    notMidi.close();
    registerScene("SCENE1", saveScene(TSetting::BackColorFill, notMidi.fileName()));
    TSaverSession session("SCENE1");
    ASSERT_TRUE(setupWithView(session, QSize(80, 40), {}));
    EXPECT_TRUE(session.isPlaying());
    EXPECT_FALSE(session.hasMusic());
    EXPECT_EQ(at(tick(session), 20, 20), Red);
}

TEST_F(Session, TheScenesMusicRendersToSound)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows plays through the system's MIDI output and renders no sound offline";
#endif
    registerScene("SCENE1", saveScene(TSetting::BackColorFill, QStringLiteral(TOVA_FIXTURES "/midi/midi_format0.mid")));
    TCharactorList scene;
    TData data;
    // The file path is read back from the stored entry, so the check covers the scene as saved and
    // registered, not the in-memory one.
    ASSERT_NO_THROW(loadSceneFile(data.RegManage().readString("SCENE1", "dataname", {}), scene));
    ASSERT_TRUE(scene.getSetting().getUseBGM());
    ASSERT_TRUE(QFile::exists(scene.getSetting().getBGMFile()));

    const QString wav = dir.filePath("bgm.wav");
    // Three seconds are rendered to a WAV file, which is then scanned for any sound at all.
    TMidiPlayer::renderToWav(scene.getSetting().getBGMFile(), wav, 3.0);
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const int data_at = int(bytes.indexOf("data"));
    ASSERT_GT(data_at, 0);
    int peak = 0;
    // Sample data starts 8 bytes after the "data" tag, past the tag and its 4-byte length. Each
    // sample is read as a 16-bit little-endian value, and the loudest absolute one is kept.
    for (qsizetype i = data_at + 8; i + 1 < bytes.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + i))));
    EXPECT_GT(peak, 1000) << "the music rendered as silence";

    // The saver plays the same file; without a sound device it plays on silently.
    TSaverSession session("SCENE1");
    ASSERT_TRUE(setupWithView(session, QSize(40, 20), {}));
    EXPECT_TRUE(session.isPlaying());
}

TEST_F(Session, ExportedFramesAreThePlaybackFrames)
{
    const QString file = saveScene(TSetting::BackDesktop);
    const QString out = dir.filePath("frames");
    // Three frames are written as frame-NNNN.png with four zero-padded digits, starting at 0000.
    exportFrames(out, QSize(64, 32), 3, file, "SCENE1");
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"frame-0000.png", "frame-0001.png", "frame-0002.png"}));

    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(file, scene));
    TPlayback playback(scene);
    // A playback built straight from the same file and size must give the same pixels frame for
    // frame.
    playback.setup(QSize(64, 32)); // no desktop: black stands in for it
    for (int i = 0; i < 3; ++i) {
        const QImage expected = playback.tick();
        const QImage got = QImage(QDir(out).filePath(QStringLiteral("frame-%1.png").arg(i, 4, 10, QChar('0')))).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(got, expected) << i;
    }
    // The desktop kind with no capture leaves the background black, which is why (60, 2) is black.
    EXPECT_EQ(at(playback.frame(), 60, 2), Black);
}

TEST_F(Session, ExportRefusesASceneThatDoesNotLoad)
{
    // A scene file that cannot be read makes the export throw TError instead of writing frames.
    EXPECT_THROW(exportFrames(dir.filePath("frames"), QSize(8, 8), 1, dir.filePath("missing.sdt"), "SCENE1"), TError);
}

// The 16x8 picture is red on its left half. After setup the scene's own copy is freed, yet a
// resize to 64x32 must still stretch the same picture: the left half (0..31) stays red and the
// right stays blue.
TEST_F(Session, AStretchedBackgroundIsComposedAgainAfterItsPictureWasFreed)
{
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Blue);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            picture.setPixel(x, y, Red);
    const QString back = dir.filePath("back.bmp");
    ASSERT_TRUE(picture.save(back, "BMP"));
    const QString file = dir.filePath("stretched.sdt");
    {
        TCharactorList scene;
        scene.getSetting().setBackType(TSetting::BackStretch);
        scene.getSetting().setBackFile(back);
        saveSceneFile(file, scene);
    }
    TSaverSession session("SCENE1");
    // The scene file is passed in directly; nothing is registered for SCENE1 in this test.
    ASSERT_TRUE(setupWithView(session, QSize(16, 8), {}, false, file));
    EXPECT_EQ(session.scene()->getSetting().getBackGraphic(), nullptr) << "freed once composed";
    EXPECT_EQ(at(tick(session), 2, 2), Red);
    session.player().resizeView(0, QSize(64, 32));
    const QImage& frame = tick(session);
    EXPECT_EQ(frame.size(), QSize(64, 32));
    EXPECT_EQ(at(frame, 5, 5), Red);
    EXPECT_EQ(at(frame, 60, 30), Blue);
    EXPECT_EQ(session.scene()->getSetting().getBackGraphic(), nullptr);
}

TEST_F(Session, SmoothMotionIsOffUnlessSetAndMovesOnOneTickAtMostPerFrame)
{
    const QString file = dir.filePath("moving.sdt");
    {
        TCharactorList scene;
        TCharactor* red = scene.addCharactor();
        red->setTrans(0);
        red->setGraphicFile(0, writeSolidBmp(dir.path(), "red.bmp", QSize(2, 2), Red));
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            red->setMove(t, 0.1 + 0.01 * t, 0.5); // one pixel a tick on a 100-pixel area
        saveSceneFile(file, scene);
    }
    {
        // The first session lives in its own block, so it is gone before smoothMotion is stored.
        TSaverSession plain("SCENE1");
        ASSERT_TRUE(setupWithView(plain, QSize(100, 10), {}, false, file));
        EXPECT_FALSE(plain.player().isSmooth());
    }
    {
        TData data;
        data.RegManage().writeInteger("SCENE1", "smoothMotion", 1);
    }
    TSaverSession session("SCENE1");
    ASSERT_TRUE(setupWithView(session, QSize(100, 10), {}, false, file));
    ASSERT_TRUE(session.player().isSmooth());
    auto redLeft = [](const QImage& f) {
        for (int x = 0; x < f.width(); ++x)
            if (at(f, x, 5) == Red)
                return x;
        return -1;
    };
    // The argument is the time in ticks. Halfway, at 0.5, the position is interpolated to 9.5,
    // which is still drawn at 9.
    EXPECT_EQ(redLeft(smoothFrame(session, 0.0)), 9);    // trunc(100 * 0.10 - 1)
    EXPECT_EQ(redLeft(smoothFrame(session, 0.5)), 9);    // 100 * 0.105 - 1 = 9.5
    EXPECT_EQ(redLeft(smoothFrame(session, 1.0)), 10);   // tick 1
    // frameCount counts whole ticks stepped, not calls: three smooth frames have moved one tick.
    EXPECT_EQ(session.player().frameCount(), 1);
    // Five ticks late: one tick on, not five.
    EXPECT_EQ(redLeft(smoothFrame(session, 6.0)), 11);
    EXPECT_EQ(session.player().frameCount(), 2);
}
