// The scene file: the writer's bytes, whole round trips with real pictures and music, the
// reader's leniency (group carry-over, unknown items and blocks, long tracks, empty blocks), and
// what a damaged, cut or hostile file may and may not do.
#include "Cfilemanage.h"
#include "Cplayback.h"
#include "Cerrors.h"
#include "Cpicture.h"
#include "Csceneerror.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"
#include "gifwriter.h"
#include "rlebitmap.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <cerrno>
#include <string>

using namespace tova;
using tovatest::fileBytes;
using tovatest::writeFile;
using tovatest::fixture;
using tovatest::hex;
using tovatest::rleBitmap;

namespace {


const QByteArray kHeader = QByteArray("TVsd") + hex("00 00 00 83");
const QByteArray kEmptyScene = QByteArray("TVsd") + hex("00 00 00 83 80 00 01 3C 81 00 01 00 81 01 04 00 00 00 00 "
                                                         "81 02 01 00 81 03 04 03 42 47 4D");

QByteArray longInt(qint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(quint32(v) >> (24 - 8 * i));
    return b;
}

QByteArray doubleBytes(double d)
{
    QByteArray b(8, 0);
    std::memcpy(b.data(), &d, 8); // the test machine is little-endian, as the format
    return b;
}

QByteArray block(quint8 kind, const QByteArray& payload)
{
    return QByteArray(1, char(0xFF)) + char(kind) + longInt(qint32(payload.size())) + payload;
}

// Every file under root, but those inside the folders given.
std::set<std::string> filesUnder(const QString& root, const QStringList& except)
{
    std::set<std::string> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = QFileInfo(it.next()).absoluteFilePath();
        if (std::none_of(except.begin(), except.end(), [&](const QString& e) { return f.startsWith(e); }))
            out.insert(f.toStdString());
    }
    return out;
}

// The items of a file of the current layout as the writer writes them: the offsets at which an
// item ends (the only places a cut file can still be read to its end), and the doubles of each
// track block.
struct Layout {
    QSet<qint64> boundaries{8};
    QList<QPair<qint64, qint64>> trackDoubles;
};

Layout layoutOf(const QByteArray& file)
{
    Layout out;
    qint64 p = 8;
    while (p < file.size()) {
        if (quint8(file[p]) == 0xFF) {
            const qint64 len = qint64(quint32(quint8(file[p + 2])) << 24 | quint8(file[p + 3]) << 16 |
                                      quint8(file[p + 4]) << 8 | quint8(file[p + 5]));
            if (file[p + 1] == 2)
                out.trackDoubles.append({p + 6 + 4, p + 6 + len});
            p += 6 + len;
        } else {
            p += 3 + quint8(file[p + 2]);
        }
        out.boundaries.insert(p);
    }
    return out;
}

class SceneFileTest : public ::testing::Test {
protected:
    // The work folder is the process's own; each test starts with it empty.
    void SetUp() override { deleteFolderFiles(getWorkPath()); }

    // Inside HOME, so one walk over HOME sees every file a load may have written.
    QTemporaryDir dir{QDir::homePath() + QStringLiteral("/scene-XXXXXX")};
    QString path(const QString& name) const { return dir.filePath(name); }

    QString writeScene(const QString& name, const QByteArray& bytes) const
    {
        const QString p = path(name);
        writeFile(p, bytes);
        return p;
    }
};

TEST_F(SceneFileTest, EmptySceneIsThirtyFourBytes)
{
    TCharactorList scene;
    saveSceneFile(path("empty.sdt"), scene);
    EXPECT_EQ(fileBytes(path("empty.sdt")), kEmptyScene);
    EXPECT_EQ(kEmptyScene.size(), 34);
}

TEST_F(SceneFileTest, CharactorBytes)
{
    TCharactorList scene;
    TCharactor* a = scene.addCharactor();
    a->setName(QStringLiteral("A"));
    TCharactor* b = scene.addCharactor(); // the default name, in code page 932
    b->setTrans(0);
    b->setMove(0, 0.5, 0.25);
    saveSceneFile(path("a.sdt"), scene);
    const QByteArray file = fileBytes(path("a.sdt"));

    QByteArray unrecorded;
    for (int i = 0; i < 1200; ++i)
        unrecorded += doubleBytes(-200.0);
    ASSERT_EQ(unrecorded.left(8), hex("00 00 00 00 00 00 69 C0"));
    const QByteArray charA = hex("82 00 00 82 02 02 01 41 82 01 01 01 FF 02 00 00 25 84 80 80 84 58") + unrecorded +
                             hex("82 7F 00");
    const QByteArray charB = hex("82 00 00 82 02 0B 0A 83 4C 83 83 83 89 83 4E 83 5E 82 01 01 00 FF 02 00 00 25 84 "
                                 "80 80 84 58") +
                             doubleBytes(0.5) + doubleBytes(0.25) + unrecorded.mid(16) + hex("82 7F 00");
    EXPECT_EQ(file, kEmptyScene + charA + charB);
}

struct Picture {
    const char* fixture;
    const char* ext;
};

// Pictures of every kind and the music come back byte for byte, every value comes back, and a
// scene loaded and saved again gives the very same file.
TEST_F(SceneFileTest, RoundTripWithRealPicturesAndMusic)
{
    const Picture pictures[] = {
        {"bmp/bmp_24bit.bmp", ".bmp"},      {"jpeg/jpeg_baseline_small.jpg", ".jpg"},
        {"ico/ico_4bit_16.ico", ".ico"},    {"emf/emf_libemf_gdi.emf", ".emf"},
        {"bmp/bmp_8bit_rle8.bmp", ".bmp"},  {"jpeg/jpeg_progressive_small.jpg", ".jpg"},
    };
    TCharactorList scene;
    scene.setLoopTime(45);
    TSetting& s = scene.getSetting();
    s.setBackType(TSetting::BackTile);
    s.setBackColor(0x00123456);
    s.setBackFile(fixture(QStringLiteral("jpeg/jpeg_progressive_small.jpg")));
    s.setUseBGM(true);
    s.setBGMName(QStringLiteral("春の曲～ＢＧＭ"));
    s.setBGMFile(fixture(QStringLiteral("midi/midi_format1_3tracks.mid")));
    ASSERT_NE(s.getBackGraphic(), nullptr);

    TCharactor* one = scene.addCharactor();
    one->setName(QStringLiteral("ねこ"));
    for (int i = 0; i < 4; ++i)
        one->setGraphicFile(i, fixture(QString::fromLatin1(pictures[i].fixture)));
    for (int t = 0; t < 600; t += 7)
        one->setMove(t, t / 600.0, 1.0 - t / 1200.0);
    TCharactor* two = scene.addCharactor();
    two->setTrans(0);
    two->setGraphicFile(0, fixture(QString::fromLatin1(pictures[4].fixture)));
    two->setGraphicFile(1, fixture(QString::fromLatin1(pictures[5].fixture)));
    two->setMove(599, -0.25, 3.5);
    scene.addCharactor()->setName(QString()); // no pictures, an empty name

    saveSceneFile(path("round.sdt"), scene);

    TCharactorList back;
    back.addCharactor(); // what was there before goes
    ASSERT_NO_THROW(loadSceneFile(path("round.sdt"), back));
    EXPECT_EQ(back.getLoopTime(), 45);
    const TSetting& b = back.getSetting();
    EXPECT_EQ(b.getBackType(), TSetting::BackTile);
    EXPECT_EQ(b.getBackColor(), 0x00123456u);
    EXPECT_TRUE(b.getUseBGM());
    EXPECT_EQ(b.getBGMName(), QStringLiteral("春の曲～ＢＧＭ"));
    ASSERT_NE(b.getBackGraphic(), nullptr);
    EXPECT_EQ(fileBytes(b.getBackFile()), fileBytes(fixture(QStringLiteral("jpeg/jpeg_progressive_small.jpg"))));
    EXPECT_TRUE(b.getBackFile().endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(fileBytes(b.getBGMFile()), fileBytes(fixture(QStringLiteral("midi/midi_format1_3tracks.mid"))));
    EXPECT_TRUE(b.getBGMFile().startsWith(getWorkPath()));

    ASSERT_EQ(back.getCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TCharactor& o = *scene.getCharactor(i);
        const TCharactor& r = *back.getCharactor(i);
        EXPECT_EQ(r.getName(), o.getName());
        EXPECT_EQ(r.getTrans(), o.getTrans());
        ASSERT_EQ(r.getGraphicCount(), o.getGraphicCount());
        for (int j = 0; j < r.getGraphicCount(); ++j) {
            EXPECT_EQ(fileBytes(r.getGraphicFile(j)), fileBytes(o.getGraphicFile(j)));
            EXPECT_EQ(QFileInfo(r.getGraphicFile(j)).suffix(), QFileInfo(o.getGraphicFile(j)).suffix());
            EXPECT_TRUE(r.getGraphicFile(j).startsWith(getWorkPath()));
            EXPECT_EQ(r.getGraphic(j)->image(), o.getGraphic(j)->image());
            EXPECT_EQ(*r.getMask(j), *o.getMask(j)); // the flag was set before the pictures
        }
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            ASSERT_EQ(r.getMove(t), o.getMove(t)) << "tick " << t;
    }

    saveSceneFile(path("again.sdt"), back);
    EXPECT_EQ(fileBytes(path("again.sdt")), fileBytes(path("round.sdt")));
}

// PNG, GIF and WebP pictures (with alpha and without, a GIF with several frames) keep their own
// extension and bytes, draw as they did, and a second save is the same file.
TEST_F(SceneFileTest, RoundTripWithPngGifAndWebPPictures)
{
    QImage alpha(6, 4, QImage::Format_ARGB32);
    alpha.fill(qRgba(200, 100, 50, 128));
    alpha.setPixel(0, 0, 0);
    const QString png = tovatest::writeImage(dir.path(), QStringLiteral("alpha.png"), alpha, "PNG");
    const QString webp = path(QStringLiteral("alpha.webp"));
    QImageWriter webpWriter(webp, "WEBP");
    webpWriter.setQuality(100);
    ASSERT_TRUE(webpWriter.write(alpha));
    const std::array<QRgb, 4> palette{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    tovatest::GifFrame cut{{3, 0, 1, 2, 3, 0}, quint8(3)};
    const QString gif = path(QStringLiteral("walk.gif"));
    writeFile(gif, tovatest::gifBytes(3, 2, palette, {cut, tovatest::gifFill(3, 2, 1)}));
    const QString opaquePng = tovatest::writeImage(dir.path(), QStringLiteral("opaque.png"), QImage(3, 3, QImage::Format_RGB32), "PNG");

    TCharactorList scene;
    TSetting& s = scene.getSetting();
    s.setBackType(TSetting::BackStretch);
    s.setBackFile(png);
    TCharactor* c = scene.addCharactor();
    c->setGraphicFile(0, png);
    c->setGraphicFile(1, gif);
    c->setGraphicFile(2, webp);
    c->setGraphicFile(3, opaquePng);
    saveSceneFile(path("modern.sdt"), scene);

    TCharactorList back;
    ASSERT_NO_THROW(loadSceneFile(path("modern.sdt"), back));
    EXPECT_EQ(fileBytes(back.getSetting().getBackFile()), fileBytes(png));
    EXPECT_TRUE(back.getSetting().getBackFile().endsWith(QStringLiteral(".png")));
    ASSERT_EQ(back.getCount(), 1);
    const TCharactor& r = *back.getCharactor(0);
    ASSERT_EQ(r.getGraphicCount(), 4);
    const bool blended[] = {true, true, true, false};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(fileBytes(r.getGraphicFile(j)), fileBytes(c->getGraphicFile(j)));
        EXPECT_EQ(QFileInfo(r.getGraphicFile(j)).suffix(), QFileInfo(c->getGraphicFile(j)).suffix());
        EXPECT_EQ(r.getGraphic(j)->kind(), c->getGraphic(j)->kind());
        EXPECT_EQ(r.getGraphic(j)->blended(), blended[j]);
        EXPECT_EQ(r.getGraphic(j)->image(), c->getGraphic(j)->image());
    }
    saveSceneFile(path("again.sdt"), back);
    EXPECT_EQ(fileBytes(path("again.sdt")), fileBytes(path("modern.sdt")));
}

TEST_F(SceneFileTest, ExtensionItemStaysInForceUntilTheNext)
{
    const QByteArray bmp = fileBytes(fixture(QStringLiteral("bmp/bmp_4bit.bmp")));
    const QByteArray jpg = fileBytes(fixture(QStringLiteral("jpeg/jpeg_baseline_small.jpg")));
    // No extension item before the first picture: "bmp". Then ".jpg" for two blocks.
    const QString p = writeScene("ext.sdt", kHeader + hex("82 00 00") + block(1, bmp) + hex("82 03 05 04 2E 6A 70 67") +
                                                block(1, jpg) + block(1, jpg) + hex("82 7F 00"));
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    const TCharactor& c = *scene.getCharactor(0);
    ASSERT_EQ(c.getGraphicCount(), 3);
    EXPECT_EQ(c.getGraphic(0)->kind(), TPictureKind::Bitmap);
    EXPECT_EQ(c.getGraphic(1)->kind(), TPictureKind::Jpeg);
    EXPECT_EQ(c.getGraphic(2)->kind(), TPictureKind::Jpeg);
    // The names the blocks are held under (their copies, when asked for, get fresh variants).
    EXPECT_EQ(c.getGraphicSource(0)->name(), QStringLiteral("chara.bmp"));
    EXPECT_EQ(c.getGraphicSource(1)->name(), QStringLiteral("chara..jpg"));
    EXPECT_EQ(c.getGraphicSource(2)->name(), QStringLiteral("chara..jpg"));
    EXPECT_TRUE(QFileInfo(c.getGraphicFile(1)).fileName() == QStringLiteral("chara.0.jpg"));
    EXPECT_TRUE(QFileInfo(c.getGraphicFile(2)).fileName() == QStringLiteral("chara.1.jpg"));
}

// Opening writes nothing into the work folder: the files of the scene are held, and a file is
// written only when something asks for its path (once, shared by the copies the maker keeps for
// undo). Saving an opened scene writes none either. A scene opened only to play keeps no
// picture bytes, the background's (decoded again after each composition), and the music's only
// when it is switched on.
TEST_F(SceneFileTest, OpeningWritesNoFileUntilAPathIsAskedFor)
{
    const QString bmp = fixture(QStringLiteral("bmp/bmp_24bit.bmp"));
    const QString jpg = fixture(QStringLiteral("jpeg/jpeg_baseline_small.jpg"));
    const QString mid = fixture(QStringLiteral("midi/midi_format0.mid"));
    for (const bool music : {true, false}) {
        SCOPED_TRACE(music);
        TCharactorList scene;
        scene.getSetting().setBackFile(jpg);
        scene.getSetting().setBGMFile(mid);
        scene.getSetting().setUseBGM(music);
        TCharactor* c = scene.addCharactor();
        c->setGraphicFile(0, bmp);
        c->setGraphicFile(1, jpg);
        saveSceneFile(path("held.sdt"), scene);
        deleteFolderFiles(getWorkPath());
        auto workFiles = [] { return QDir(getWorkPath()).entryList(QDir::Files); };

        TCharactorList edit;
        ASSERT_NO_THROW(loadSceneFile(path("held.sdt"), edit));
        EXPECT_EQ(workFiles(), QStringList());
        const TCharactor& e = *edit.getCharactor(0);
        ASSERT_NE(e.getGraphicSource(1)->bytes(), nullptr);
        EXPECT_EQ(*e.getGraphicSource(1)->bytes(), fileBytes(jpg));
        EXPECT_TRUE(e.getGraphicSource(1)->writtenPath().isEmpty());
        saveSceneFile(path("again.sdt"), edit);
        EXPECT_EQ(fileBytes(path("again.sdt")), fileBytes(path("held.sdt")));
        EXPECT_EQ(workFiles(), QStringList());

        const std::unique_ptr<TCharactor> undo = e.clone();
        const QString file = e.getGraphicFile(1);
        EXPECT_EQ(fileBytes(file), fileBytes(jpg));
        EXPECT_EQ(undo->getGraphicFile(1), file) << "one file for the picture and its undo copy";
        EXPECT_TRUE(undo->sameAs(e));
        EXPECT_EQ(workFiles(), QStringList{QFileInfo(file).fileName()});
        EXPECT_EQ(fileBytes(edit.getSetting().getBGMFile()), fileBytes(mid));

        TCharactorList play;
        ASSERT_NO_THROW(loadSceneFile(path("held.sdt"), play, TSceneUse::Play));
        const TCharactor& p = *play.getCharactor(0);
        ASSERT_EQ(p.getGraphicCount(), 2);
        EXPECT_EQ(p.getGraphicSource(0), nullptr);
        EXPECT_EQ(p.getGraphic(1)->image(), e.getGraphic(1)->image());
        play.getSetting().releaseBackGraphic();
        play.getSetting().reloadBackGraphic();
        ASSERT_NE(play.getSetting().getBackGraphic(), nullptr);
        EXPECT_EQ(play.getSetting().getBackGraphic()->image(), edit.getSetting().getBackGraphic()->image());
        EXPECT_EQ(play.getSetting().getBGMSource() != nullptr, music);
        EXPECT_EQ(workFiles().size(), 2) << "the two files asked for above, nothing more";
    }
}

// Every picture of the fixtures that decodes, with music and a background: a scene opened and
// saved again is the same file, byte for byte (the demo scene: see tests/maker/test_preview).
TEST_F(SceneFileTest, EveryFixturePictureResavesByteForByte)
{
    TCharactorList scene;
    scene.getSetting().setBackFile(fixture(QStringLiteral("bmp/bmp_32bit_birgb_x888.bmp")));
    scene.getSetting().setBGMFile(fixture(QStringLiteral("midi/midi_format1_3tracks.mid")));
    TCharactor* c = nullptr;
    int pictures = 0;
    for (QDirIterator it(QStringLiteral(TOVA_FIXTURES), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = it.next();
        if (!TPicture::isPictureFile(f))
            continue;
        if (!c || c->getGraphicCount() == TCharactor::SlotCount)
            c = scene.addCharactor();
        try {
            c->setGraphicFile(c->getGraphicCount(), f);
            ++pictures;
        } catch (const TError&) {
            // the hostile and broken fixtures
        }
    }
    ASSERT_GT(pictures, 30);
    saveSceneFile(path("all.sdt"), scene);
    TCharactorList back;
    ASSERT_NO_THROW(loadSceneFile(path("all.sdt"), back));
    saveSceneFile(path("again.sdt"), back);
    EXPECT_EQ(fileBytes(path("again.sdt")), fileBytes(path("all.sdt")));

    // Read only to be saved again: every picture decoded and its pixels dropped, the same file.
    TCharactorList resave;
    ASSERT_NO_THROW(loadSceneFile(path("all.sdt"), resave, TSceneUse::Resave));
    ASSERT_EQ(resave.getCount(), back.getCount());
    EXPECT_TRUE(resave.getCharactor(0)->getGraphic(0)->image().isNull());
    EXPECT_EQ(scenePixels(resave), resave.getSetting().getBackGraphic()->decodedPixels());
    saveSceneFile(path("resaved.sdt"), resave);
    EXPECT_EQ(fileBytes(path("resaved.sdt")), fileBytes(path("all.sdt")));
}

TEST_F(SceneFileTest, PicturesPastTheTenthArePassedOverWithOneRangeMessage)
{
    const QByteArray bmp = fileBytes(fixture(QStringLiteral("bmp/bmp_4bit.bmp")));
    QByteArray pictures;
    for (int i = 0; i < 12; ++i)
        pictures += block(1, bmp);
    const QString p = writeScene("twelve.sdt", kHeader + hex("82 00 00") + pictures + hex("82 7F 00"));
    tovatest::MessageCollector shown;
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), TCharactor::SlotCount);
    EXPECT_EQ(shown.messages, QStringList{QStringLiteral("setGraphic : 範囲エラーです")});
}

TEST_F(SceneFileTest, GroupIsCarriedOverToItemsWithoutOne)
{
    const QString p = writeScene("carry.sdt", kHeader + hex("81 00 01 02 01 04 00 00 00 FF 00 01 1E"));
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    EXPECT_EQ(scene.getSetting().getBackColor(), 255u);
    // 00 01 1E is 0x81 0x00 once more, not the loop length.
    EXPECT_EQ(scene.getLoopTime(), 60);
    EXPECT_EQ(scene.getSetting().getBackType(), 0x1E);
}

TEST_F(SceneFileTest, UnknownItemsAndBlocksAreSkipped)
{
    const QString p = writeScene("unknown.sdt", kHeader + hex("81 09 03 AA BB CC") + hex("90 00 02 11 22") +
                                                    hex("80 05 01 99") + hex("FF 07 00 00 00 03 01 02 03") +
                                                    hex("82 00 00 82 55 01 00 82 02 02 01 42 82 7F 00 80 00 01 1E"));
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    EXPECT_EQ(scene.getLoopTime(), 30);
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("B"));
}

TEST_F(SceneFileTest, ItemsWithoutACurrentCharactorAreSkipped)
{
    const QByteArray bmp = fileBytes(fixture(QStringLiteral("bmp/bmp_1bit.bmp")));
    const QString p = writeScene("orphan.sdt", kHeader + hex("82 01 01 00 82 02 02 01 43") + block(1, bmp) +
                                                   block(2, hex("01") + doubleBytes(1) + doubleBytes(2)) +
                                                   hex("82 00 00 82 7F 00 82 02 02 01 43 80 00 01 1E"));
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("キャラクタ"));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 0);
    EXPECT_EQ(scene.getLoopTime(), 30);
}

TEST_F(SceneFileTest, TrackOfSevenHundredIsReadWhole)
{
    QByteArray track = hex("80 80 85 3C"); // 700
    for (int i = 0; i < 700; ++i)
        track += doubleBytes(i) + doubleBytes(2.0 * i);
    const QString p = writeScene("700.sdt", kHeader + hex("82 00 00") + block(2, track) + hex("82 02 02 01 42 82 7F 00"));
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    const TCharactor& c = *scene.getCharactor(0);
    EXPECT_EQ(c.getMoveCount(), 600);
    EXPECT_EQ(c.getMove(599), (TPosition{599, 1198}));
    EXPECT_EQ(c.getName(), QStringLiteral("B"));
}

TEST_F(SceneFileTest, MusicBlockOfLengthZero)
{
    const QString p = writeScene("bgm0.sdt", kHeader + hex("FF 03 00 00 00 00 80 00 01 1E"));
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    const QString bgm = scene.getSetting().getBGMFile();
    ASSERT_FALSE(bgm.isEmpty());
    EXPECT_TRUE(bgm.startsWith(getWorkPath()));
    EXPECT_EQ(QFileInfo(bgm).size(), 0);
    EXPECT_EQ(scene.getLoopTime(), 30);
}

TEST_F(SceneFileTest, VersionsTheReaderRefuses)
{
    TCharactorList scene;
    scene.setLoopTime(20);
    scene.addCharactor()->setName(QStringLiteral("残る"));
    // Every refusal is one typed error naming the file and why; nothing goes to the message hook.
    using R = ESceneError::TReason;
    const QString newerText = QStringLiteral("ご使用のソフトのバージョンが古いため、開くことが出来ません。\n"
                                             "新しいバージョンのソフトをダウンロードしてください。");
    struct Row {
        const char* name;
        std::optional<QByteArray> bytes; // none: no file at all
        R reason;
    };
    const Row rows[] = {
        {"132.sdt", QByteArray("TVsd") + hex("00 00 00 84 80 00 01 3C"), R::Newer},
        {"short.sdt", QByteArray("TVs"), R::NotScene},
        {"magic.sdt", QByteArray("TVsx") + hex("00 00 00 83"), R::NotScene},
        {"empty.sdt", QByteArray(), R::NotScene},
        {"cut.sdt", QByteArray("TVsd\x00\x00", 6), R::Damaged},
        {"missing.sdt", std::nullopt, R::Missing},
    };
    tovatest::MessageCollector shown;
    for (const Row& row : rows) {
        const QString p = row.bytes ? writeScene(row.name, *row.bytes) : path(row.name);
        try {
            loadSceneFile(p, scene);
            ADD_FAILURE() << row.name << " was read";
        } catch (const ESceneError& e) {
            EXPECT_EQ(e.reason(), row.reason) << row.name;
            EXPECT_EQ(e.sceneFile(), p);
            if (row.reason == R::Newer)
                EXPECT_EQ(e.message(), newerText);
            else
                EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(p))) << e.message().toStdString();
        }
        // The file is closed: it can be replaced at once.
        if (row.bytes)
            saveSceneFile(p, TCharactorList());
    }
    EXPECT_TRUE(shown.messages.isEmpty());
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("残る"));
    EXPECT_EQ(scene.getLoopTime(), 20);

    // Only the magic and version 111: read to its end, the characters gone, the settings kept.
    scene.getSetting().setBackType(3);
    EXPECT_NO_THROW(loadSceneFile(writeScene("111.sdt", QByteArray("TVsd") + hex("00 00 00 6F")), scene));
    EXPECT_EQ(scene.getCount(), 0);
    EXPECT_EQ(scene.getSetting().getBackType(), 3);
    EXPECT_EQ(scene.getLoopTime(), 20);
}

// A small real file cut at every offset: false wherever an item is cut, true only between
// items, and never a file outside the work folder. Inside a track's doubles every cut meets the
// same block length check, so there every seventh offset is enough (7 is prime to the 8 bytes
// of a double and the 16 of a point); everywhere else every offset is tried.
TEST_F(SceneFileTest, CutAtEveryOffset)
{
    TCharactorList scene;
    scene.getSetting().setBackFile(fixture(QStringLiteral("bmp/bmp_1bit.bmp")));
    scene.getSetting().setBGMFile(fixture(QStringLiteral("midi/midi_format0.mid")));
    TCharactor* c = scene.addCharactor();
    c->setName(QStringLiteral("一"));
    c->setGraphicFile(0, fixture(QStringLiteral("bmp/bmp_4bit_rle4.bmp")));
    saveSceneFile(path("whole.sdt"), scene);
    const QByteArray whole = fileBytes(path("whole.sdt"));
    const Layout layout = layoutOf(whole);
    ASSERT_TRUE(layout.boundaries.contains(whole.size()));
    ASSERT_EQ(layout.trackDoubles.size(), 1);
    const auto [trackFrom, trackTo] = layout.trackDoubles[0];

    const QString work = getWorkPath();
    const QString cut = path("cut.sdt");
    writeFile(cut, {});
    const auto before = filesUnder(QDir::homePath(), {work});
    int tried = 0;
    int complete = 0;
    for (qint64 n = 0; n <= whole.size(); ++n) {
        if (n > trackFrom + 16 && n < trackTo - 16 && n % 7 != 0)
            continue;
        writeFile(cut, whole.left(n));
        TCharactorList into;
        bool ok = true;
        try {
            loadSceneFile(cut, into);
        } catch (const ESceneError& e) {
            ok = false;
            ASSERT_EQ(e.reason(), n < 4 ? ESceneError::TReason::NotScene : ESceneError::TReason::Damaged) << "cut at " << n;
        }
        ASSERT_EQ(ok, layout.boundaries.contains(n)) << "cut at " << n;
        ++tried;
        complete += ok;
        if (n > trackFrom) {
            // Cut in the track or after it: the character and its picture were read.
            ASSERT_EQ(into.getCount(), 1);
            EXPECT_EQ(into.getCharactor(0)->getGraphicCount(), 1);
            EXPECT_EQ(into.getCharactor(0)->getName(), QStringLiteral("一"));
        }
        deleteFolderFiles(work);
    }
    EXPECT_GT(tried, 3000);
    EXPECT_EQ(complete, layout.boundaries.size());
    EXPECT_EQ(filesUnder(QDir::homePath(), {work}), before);
}

// An extension item leads into a path only when it is a plain extension; the rest fall back
// to the default, so the picture still lands in the work folder.
TEST_F(SceneFileTest, ExtensionsThatAreNotPlainFallBackToASafeName)
{
    const QByteArray bmp = fileBytes(fixture(QStringLiteral("bmp/bmp_8bit.bmp")));
    const QByteArray bad[] = {
        "/../../../escaped.bmp", "/x.bmp", "\\..\\x.bmp", "..", ".b:mp", QByteArray(".bm\x01p"), QByteArray(".\0bmp", 5),
        ".abcdefghijk", QByteArray(".") + QByteArray(200, 'a'), "./bmp", ".b.mp", "bmp", ".\x82\xa0",
    };
    const QString work = getWorkPath();
    writeScene("ext.sdt", {});
    const auto before = filesUnder(QDir::homePath(), {work});
    for (const QByteArray& ext : bad) {
        SCOPED_TRACE(ext.toStdString());
        const QByteArray item = hex("82 03") + char(ext.size() + 1) + char(ext.size()) + ext;
        const QString p = writeScene("ext.sdt", kHeader + hex("82 00 00") + item + block(1, bmp) + hex("82 7F 00"));
        TCharactorList scene;
        ASSERT_NO_THROW(loadSceneFile(p, scene));
        ASSERT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
        const QString file = scene.getCharactor(0)->getGraphicFile(0);
        EXPECT_EQ(QFileInfo(file).absolutePath() + u'/', work);
        EXPECT_TRUE(file.endsWith(QStringLiteral(".bmp")));
    }
    EXPECT_EQ(filesUnder(QDir::homePath(), {work}), before);

    // A plain one in another case is kept as it is.
    const QString p = writeScene("ext.sdt", kHeader + hex("82 00 00 82 03 05 04 2E 42 4D 50") + block(1, bmp) + hex("82 7F 00"));
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(p, scene));
    EXPECT_TRUE(scene.getCharactor(0)->getGraphicFile(0).endsWith(QStringLiteral(".BMP")));
}

TEST_F(SceneFileTest, BlockLengthsOutsideTheFileAreReadErrors)
{
    const QByteArray lengths[] = {hex("FF FF FF FF"), hex("80 00 00 00"), hex("7F FF FF FF"), hex("00 00 00 05")};
    for (quint8 kind : {0, 1, 2, 3, 7}) {
        for (const QByteArray& len : lengths) {
            SCOPED_TRACE(testing::Message() << int(kind) << " " << len.toHex().constData());
            TCharactorList scene;
            const QString p = writeScene("len.sdt", kHeader + hex("82 00 00 FF") + char(kind) + len + hex("01 02 03 04"));
            EXPECT_THROW(loadSceneFile(p, scene), ESceneError);
            EXPECT_EQ(scene.getCount(), 1);
        }
    }
    // A short item whose skipped length passes the end is cut too.
    TCharactorList scene;
    EXPECT_THROW(loadSceneFile(writeScene("len.sdt", kHeader + hex("90 01 10 00 00")), scene), ESceneError);
}

TEST_F(SceneFileTest, TrackCountIsReadPointByPoint)
{
    // A count of 2^28 - 1 over two points: the points are stored, then the file ends.
    const QByteArray track = hex("FF FF FF 7F") + doubleBytes(0.1) + doubleBytes(0.2) + doubleBytes(0.3) + doubleBytes(0.4);
    TCharactorList scene;
    EXPECT_THROW(loadSceneFile(writeScene("count.sdt", kHeader + hex("82 00 00") + block(2, track)), scene), ESceneError);
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getMove(1), (TPosition{0.3, 0.4}));
}

// A save that fails leaves the previous file as it was and says why.
TEST_F(SceneFileTest, FailedSaveKeepsThePreviousFile)
{
    const QString target = path("keep.sdt");
    writeFile(target, "previous scene");

    TCharactorList scene;
    TCharactor* c = scene.addCharactor();
    c->setGraphicFile(0, fixture(QStringLiteral("bmp/bmp_1bit.bmp")));
    ASSERT_TRUE(QFile::remove(c->getGraphicFile(0))); // its copy in the work folder is gone
    EXPECT_THROW(saveSceneFile(target, scene), EFOpenError);
    EXPECT_EQ(fileBytes(target), QByteArray("previous scene"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.sdt")});

    // A folder that does not exist: the error names the file.
    const QString nowhere = path("no/such.sdt");
    try {
        saveSceneFile(nowhere, TCharactorList());
        FAIL() << "saved into a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ファイル %1 を作成できません（保存先のフォルダがありません）").arg(nowhere));
    }
}

// A save goes to a regular file or a new name only: the final rename would otherwise put a file
// in the place of a pipe, a device or a folder. A link is still followed to its regular target.
TEST_F(SceneFileTest, SaveRefusesAnythingButARegularFile)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path("folder.sdt");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString toFifo = path("to-pipe.sdt");
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    struct Row {
        QString target;
        QString reason;
    };
    const QString notRegular = QStringLiteral("通常のファイルではありません（デバイスやパイプには保存できません）");
    for (const Row& row : {Row{fifo, notRegular}, Row{toFifo, notRegular}, Row{folder, QStringLiteral("フォルダです")}}) {
        try {
            saveSceneFile(row.target, TCharactorList());
            ADD_FAILURE() << "saved over " << row.target.toStdString();
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("ファイル %1 を作成できません（%2）").arg(row.target, row.reason));
        }
    }
    const QFileInfo afterFifo(fifo), afterLink(toFifo);
    EXPECT_FALSE(afterFifo.isFile()) << "the pipe is still a pipe";
    EXPECT_TRUE(afterLink.isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // A link to a regular file: the file behind it is saved, the link stays a link.
    const QString real = path("real.sdt");
    writeFile(real, "old");
    const QString link = path("link.sdt");
    ASSERT_TRUE(QFile::link(real, link));
    saveSceneFile(link, TCharactorList());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileBytes(real).left(4), QByteArray("TVsd"));
}

// Every system error number has words of our own or the system's, never an empty or unknown text.
TEST(FileErrorTexts, SayWhatHappened)
{
    EXPECT_EQ(msg::fileReason(QStringLiteral("/tmp/x"), ENOSPC), QStringLiteral("ディスクの空き容量が足りません"));
    EXPECT_EQ(msg::fileReason(QStringLiteral("/tmp/x"), EISDIR), QStringLiteral("フォルダです"));
    EXPECT_EQ(msg::fileReason(QDir::tempPath(), 0), QStringLiteral("フォルダです"));
    EXPECT_EQ(msg::fileReason(QStringLiteral("/nonexistent-folder/x.sdt"), 0), QStringLiteral("保存先のフォルダがありません"));
    for (int err = 0; err < 134; ++err) {
        const QString reason = msg::fileReason(QStringLiteral("/tmp/x"), err);
        EXPECT_FALSE(reason.isEmpty()) << err;
        EXPECT_FALSE(reason.contains(QStringLiteral("Unknown"), Qt::CaseInsensitive)) << err << " " << reason.toStdString();
    }
}

// Names that code page 932 cannot hold, or that are longer than 254 bytes in it, are refused
// before anything is written, naming the character that does not fit.
TEST_F(SceneFileTest, NamesThatDoNotFitAreRefusedBeforeWriting)
{
    struct Case {
        QString name;
        bool charactor;
        QString shown; // a part of the message
    };
    const Case cases[] = {
        {QStringLiteral("猫😀"), true, QStringLiteral("😀")},
        {QStringLiteral("한글"), false, QStringLiteral("한")},
        {QString(128, QChar(0x6F22)), true, QStringLiteral("256")},
        {QString(255, u'a'), false, QStringLiteral("255")},
    };
    const QString target = path("names.sdt");
    writeFile(target, "previous scene");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name.toStdString());
        TCharactorList scene;
        if (k.charactor)
            scene.addCharactor()->setName(k.name);
        else
            scene.getSetting().setBGMName(k.name);
        try {
            saveSceneFile(target, scene);
            ADD_FAILURE() << "saved";
        } catch (const EEncodingError& e) {
            EXPECT_TRUE(e.message().contains(k.shown)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(k.charactor ? QStringLiteral("キャラクタの名前") : QStringLiteral("BGM の名前")));
        }
        EXPECT_EQ(fileBytes(target), QByteArray("previous scene"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("names.sdt")});

    // 127 kanji are 254 bytes: the longest name there is.
    TCharactorList scene;
    scene.addCharactor()->setName(QString(127, QChar(0x6F22)));
    saveSceneFile(target, scene);
    TCharactorList back;
    ASSERT_NO_THROW(loadSceneFile(target, back));
    EXPECT_EQ(back.getCharactor(0)->getName(), QString(127, QChar(0x6F22)));
}

} // namespace

namespace {

// Restores the scene's pixel limit when a test that lowered it ends.
struct ScenePixelLimit {
    qint64 saved = TPicture::maxScenePixels();
    explicit ScenePixelLimit(qint64 pixels) { TPicture::setMaxScenePixels(pixels); }
    ~ScenePixelLimit() { TPicture::setMaxScenePixels(saved); }
};

} // namespace

// The decoded pixels of a whole scene are bounded, whatever kind of picture brings them and
// wherever it sits: the limit counts each picture, each mask and the background exactly as
// scenePixels does, so a scene at the limit loads and one pixel less refuses it, naming the file.
// The writer refuses such a scene too, so every saved scene opens again.
TEST_F(SceneFileTest, ScenePixelsAreBoundedForEveryKindOfPicture)
{
    struct Row {
        const char* fixture;
        bool background;
    };
    const Row rows[] = {
        {"bmp/bmp_24bit.bmp", false},      {"bmp/bmp_8bit_rle8.bmp", true}, {"jpeg/jpeg_baseline_small.jpg", false},
        {"jpeg/jpeg_progressive_small.jpg", true}, {"ico/ico_multi.ico", false},  {"ico/ico_4bit_16.ico", true},
        {"emf/emf_libemf_gdi.emf", false}, {"emf/emf_inkscape_scene.emf", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        TCharactorList scene;
        TCharactor* c = scene.addCharactor();
        c->setGraphicFile(0, fixture(QStringLiteral("bmp/bmp_1bit.bmp")));
        if (row.background)
            scene.getSetting().setBackFile(fixture(QString::fromLatin1(row.fixture)));
        else
            c->setGraphicFile(1, fixture(QString::fromLatin1(row.fixture)));
        const qint64 pixels = scenePixels(scene);
        const QString file = path("bounded.sdt");
        saveSceneFile(file, scene);
        {
            ScenePixelLimit exact(pixels);
            TCharactorList back;
            EXPECT_NO_THROW(loadSceneFile(file, back));
            EXPECT_EQ(scenePixels(back), pixels);
        }
        ScenePixelLimit under(pixels - 1);
        try {
            TCharactorList back;
            loadSceneFile(file, back);
            ADD_FAILURE() << "read over the limit";
        } catch (const ESceneError& e) {
            EXPECT_EQ(e.reason(), ESceneError::TReason::TooLarge);
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(file))) << e.message().toStdString();
        }
        EXPECT_THROW(saveSceneFile(path("over.sdt"), scene), EPixelBudget);
        EXPECT_FALSE(QFile::exists(path("over.sdt")));
    }
}

// Run-length bitmaps of a kilobyte each that decode to megapixels: refused at the limit, before
// the pixels past it are allocated, with the characters read so far kept.
TEST_F(SceneFileTest, TinyFileOfHugePicturesIsRefusedAtTheLimit)
{
    const QString big = path("big.bmp");
    writeFile(big, rleBitmap(1000, 1000)); // a megapixel from 1,080 bytes
    TCharactorList scene;
    for (int i = 0; i < 10; ++i)
        scene.addCharactor()->setName(QStringLiteral("c%1").arg(i));
    {
        ScenePixelLimit roomy(std::numeric_limits<qint64>::max());
        for (int i = 0; i < 10; ++i)
            scene.getCharactor(i)->setGraphicFile(0, big);
        saveSceneFile(path("huge.sdt"), scene);
    }
    // Room for two pictures and half of the third.
    ScenePixelLimit limit(2'500'000);
    TCharactorList back;
    EXPECT_THROW(loadSceneFile(path("huge.sdt"), back), ESceneError);
    EXPECT_EQ(back.getCount(), 3);
    EXPECT_EQ(back.getCharactor(1)->getGraphicCount(), 1);
    EXPECT_EQ(back.getCharactor(2)->getGraphicCount(), 0);
    EXPECT_EQ(scenePixels(back), 2'000'000);
}

// Characters cost their tracks and work-folder files whatever their pictures' size: a file of
// 26-byte characters made 2 GB of a 5 MB scene. A scene holds at most MaxCharactors.
TEST_F(SceneFileTest, CharactorsPerSceneAreBounded)
{
    const QByteArray oneCharactor = hex("82 00 00 82 7F 00");
    for (const int count : {TCharactorList::MaxCharactors, TCharactorList::MaxCharactors + 1}) {
        const QString file = path(QStringLiteral("many%1.sdt").arg(count));
        writeFile(file, kEmptyScene + oneCharactor.repeated(count));
        TCharactorList scene;
        if (count <= TCharactorList::MaxCharactors) {
            loadSceneFile(file, scene);
            EXPECT_EQ(scene.getCount(), count);
            // What opens saves again and opens again.
            saveSceneFile(path("again.sdt"), scene);
            TCharactorList back;
            loadSceneFile(path("again.sdt"), back);
            EXPECT_EQ(back.getCount(), count);
            EXPECT_THROW(scene.addCharactor(), ETooManyCharactors);
            EXPECT_EQ(scene.getCount(), count);
            continue;
        }
        try {
            loadSceneFile(file, scene);
            ADD_FAILURE() << "read " << count << " characters";
        } catch (const ESceneError& e) {
            EXPECT_EQ(e.reason(), ESceneError::TReason::TooLarge);
            EXPECT_EQ(e.message(), msg::sceneTooManyCharactors(QDir::toNativeSeparators(file), TCharactorList::MaxCharactors));
        }
    }
}

// A loop length the delta integer of the file cannot hold opened and played, and then could not
// be saved ("範囲チェックエラー"): it is kept as it plays.
TEST_F(SceneFileTest, EveryLoopTimeThatOpensCanBeSaved)
{
    const struct {
        const char* delta;
        int loaded;
    } rows[] = {
        {"00", 0},
        {"3C", 60},
        {"FF FF FF 7F", TCharactorList::MaxLoopTime}, // 2^28 - 1, the largest the writer writes
        {"81 80 80 80 00", TCharactorList::MaxLoopTime}, // 2^28
        {"87 FF FF FF 7F", TCharactorList::MaxLoopTime}, // 2^31 - 1
        {"88 80 80 80 00", 60}, // 2^31, negative as a 32-bit integer
        {"8F FF FF FF 7F", 60}, // 0xFFFFFFFF, -1
    };
    for (const auto& row : rows) {
        const QByteArray delta = hex(row.delta);
        const QString file = path("loop.sdt");
        writeFile(file, kHeader + hex("80 00") + char(delta.size()) + delta + kEmptyScene.mid(12));
        TCharactorList scene;
        loadSceneFile(file, scene);
        EXPECT_EQ(scene.getLoopTime(), row.loaded) << row.delta;
        saveSceneFile(path("saved.sdt"), scene);
        TCharactorList back;
        loadSceneFile(path("saved.sdt"), back);
        EXPECT_EQ(back.getLoopTime(), row.loaded) << row.delta;
    }
}

// Plain bitmaps of an opened scene are held as the file's bytes and decoded when first drawn: the
// maker's scene draws exactly what the saver's (decoded at once) draws, and a bitmap that could not
// decode is refused at opening all the same, naming its place in the scene.
TEST_F(SceneFileTest, HeldBitmapsDrawAsDecodedAndBrokenOnesAreRefusedAtOpening)
{
    TCharactorList scene;
    scene.getSetting().setBackType(TSetting::BackStretch);
    scene.getSetting().setBackFile(fixture(QStringLiteral("bmp/bmp_32bit_bmp3.bmp")));
    TCharactor* c = scene.addCharactor();
    c->setName(QStringLiteral("ねこ"));
    c->setGraphicFile(0, fixture(QStringLiteral("bmp/bmp_24bit.bmp")));
    c->setGraphicFile(1, fixture(QStringLiteral("bmp/bmp_8bit_rle8.bmp"))); // decoded at once
    for (int t = 0; t < 600; ++t)
        c->setMove(t, (t % 50) / 50.0, 0.5);
    saveSceneFile(path("held.sdt"), scene);

    TCharactorList edit;
    TCharactorList play;
    loadSceneFile(path("held.sdt"), edit, TSceneUse::Edit);
    loadSceneFile(path("held.sdt"), play, TSceneUse::Play);
    TPlayback a(edit);
    TPlayback b(play);
    a.setup(QSize(160, 90));
    b.setup(QSize(160, 90));
    for (int t = 0; t < 8; ++t)
        ASSERT_EQ(a.composeAt(t, t), b.composeAt(t, t)) << "tick " << t;

    // The first picture's header claims one row more than its bytes hold.
    QByteArray bytes = fileBytes(path("held.sdt"));
    const qsizetype at = bytes.indexOf(fileBytes(fixture(QStringLiteral("bmp/bmp_24bit.bmp"))));
    ASSERT_GT(at, 0);
    const qint32 height = qFromLittleEndian<qint32>(bytes.constData() + at + 22);
    qToLittleEndian<qint32>(height + 1, bytes.data() + at + 22);
    const QString broken = writeScene(QStringLiteral("broken.sdt"), bytes);
    for (const TSceneUse use : {TSceneUse::Edit, TSceneUse::Resave, TSceneUse::Play}) {
        TCharactorList back;
        try {
            loadSceneFile(broken, back, use);
            ADD_FAILURE() << "opened with a cut picture";
        } catch (const ESceneError& e) {
            EXPECT_EQ(e.reason(), ESceneError::TReason::Picture);
            EXPECT_TRUE(e.message().contains(QStringLiteral("「ねこ」の 1 枚目"))) << e.message().toStdString();
        }
    }
}
