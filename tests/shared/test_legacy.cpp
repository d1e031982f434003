// Scene files of the legacy layout (version 110 and lower), built byte by byte with the typed
// stream and read through the one entry the programs use, loadSceneFile.
#include "Cfilemanage.h"
#include "Csceneerror.h"
#include "Cerrors.h"
#include "Coldfile.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

using namespace tova;
using tovatest::fileBytes;
using tovatest::fixture;

namespace {


QImage decoded(const QString& path)
{
    return TPicture::loadFromFile(path)->image();
}

struct OldCharactor {
    bool trans = false;
    QList<QByteArray> bitmaps;
    int padding = 0; // bytes after each bitmap inside its block
    QList<TPosition> moves;
};

struct OldScene {
    qint32 version = 110;
    qint32 loopTime = 60;
    QList<OldCharactor> charactors;
    quint8 backType = 2;
    qint32 backColor = 0;
    QByteArray background; // empty: no background block
};

void writeBitmapBlock(TTVFileStream& s, const QByteArray& bmp, int padding)
{
    s.writeLongInt(qint32(bmp.size() + padding));
    s.writeExact(bmp.constData(), bmp.size());
    s.writeExact(QByteArray(padding, char(0xEE)).constData(), padding);
}

void writeOld(const QString& path, const OldScene& scene)
{
    TTVFileStream s(path, TTVFileStream::fmCreate);
    s.init();
    s.writeString("TVsd");
    s.writeLongInt(scene.version);
    s.writeDelta(scene.loopTime);
    s.writeDelta(qint32(scene.charactors.size()));
    for (const OldCharactor& c : scene.charactors) {
        if (scene.version >= 110)
            s.writeBoolean(c.trans);
        s.writeDelta(qint32(c.bitmaps.size()));
        for (const QByteArray& bmp : c.bitmaps)
            writeBitmapBlock(s, bmp, c.padding);
        s.writeDelta(qint32(c.moves.size()));
        for (const TPosition& p : c.moves) {
            s.writeDouble(p.x);
            s.writeDouble(p.y);
        }
    }
    s.writeByte(scene.backType);
    s.writeLongInt(scene.backColor);
    s.writeBoolean(!scene.background.isEmpty());
    if (!scene.background.isEmpty())
        writeBitmapBlock(s, scene.background, 0);
    s.flush();
}

class LegacyTest : public ::testing::Test {
protected:
    void SetUp() override { deleteFolderFiles(getWorkPath()); }
    QTemporaryDir dir;
    QString path(const char* name = "old.sdt") const { return dir.filePath(QString::fromLatin1(name)); }
    const QByteArray bmp24 = fileBytes(fixture(QStringLiteral("bmp/bmp_24bit.bmp")));
    const QByteArray bmp8 = fileBytes(fixture(QStringLiteral("bmp/bmp_8bit.bmp")));
};

TEST_F(LegacyTest, VersionHundredTenWithFlagPictureTrackAndBackground)
{
    OldScene old;
    old.charactors.append(OldCharactor{false, {bmp24}, 0, {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}}});
    old.background = bmp8;
    writeOld(path(), old);

    TCharactorList scene;
    scene.setLoopTime(10);
    scene.addCharactor();
    scene.addCharactor();
    scene.getSetting().setUseBGM(true);
    ASSERT_NO_THROW(loadSceneFile(path(), scene));

    EXPECT_EQ(scene.getLoopTime(), 60);
    ASSERT_EQ(scene.getCount(), 1);
    const TCharactor& c = *scene.getCharactor(0);
    EXPECT_EQ(c.getName(), QStringLiteral("キャラクタ"));
    EXPECT_EQ(c.getTrans(), 0);
    ASSERT_EQ(c.getGraphicCount(), 1);
    EXPECT_EQ(c.getGraphic(0)->image(), decoded(fixture(QStringLiteral("bmp/bmp_24bit.bmp"))));
    // Flag 0 before the picture: the mask is all white.
    EXPECT_EQ(*c.getMask(0), TCharactor::buildMask(c.getGraphic(0)->bitmap(), 0));
    EXPECT_EQ(c.getMove(0), (TPosition{0.1, 0.2}));
    EXPECT_EQ(c.getMove(2), (TPosition{0.5, 0.6}));
    EXPECT_EQ(c.getMove(3), TCharactor::Unrecorded);
    EXPECT_EQ(c.getMove(599), TCharactor::Unrecorded);

    const TSetting& s = scene.getSetting();
    EXPECT_EQ(s.getBackType(), 2);
    EXPECT_EQ(s.getBackColor(), 0u);
    ASSERT_NE(s.getBackGraphic(), nullptr);
    EXPECT_EQ(s.getBackGraphic()->image(), decoded(fixture(QStringLiteral("bmp/bmp_8bit.bmp"))));
    EXPECT_TRUE(s.getUseBGM()); // the legacy layout has no music: untouched

    // Extracted under fresh numbered names, never over a file already there.
    const QStringList work = QDir(getWorkPath()).entryList(QDir::Files);
    EXPECT_TRUE(work.contains(QStringLiteral("chara0_00.bmp")));
    EXPECT_TRUE(work.contains(QStringLiteral("oldback0.bmp")));
}

// Version 100 has no flag byte; a bitmap block longer than its bitmap still ends where its
// length says; without a background block the scene's picture stays.
TEST_F(LegacyTest, VersionHundredWithLongBlocksAndNoBackground)
{
    OldScene old;
    old.version = 100;
    old.loopTime = 30;
    old.backType = 3;
    old.backColor = 0x00FF00;
    old.charactors.append(OldCharactor{false, {bmp24, bmp8}, 333, {{0.25, 0.75}}});
    old.charactors.append(OldCharactor{false, {bmp8}, 1, {{1.5, -2.0}, {3.0, 4.0}}});
    writeOld(path(), old);

    TCharactorList scene;
    scene.getSetting().setBackFile(fixture(QStringLiteral("jpeg/jpeg_baseline_small.jpg")));
    ASSERT_NO_THROW(loadSceneFile(path(), scene));
    EXPECT_EQ(scene.getLoopTime(), 30);
    ASSERT_EQ(scene.getCount(), 2);
    EXPECT_EQ(scene.getCharactor(0)->getTrans(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 2);
    EXPECT_EQ(scene.getCharactor(0)->getMove(0), (TPosition{0.25, 0.75}));
    EXPECT_EQ(scene.getCharactor(1)->getGraphic(0)->image(), decoded(fixture(QStringLiteral("bmp/bmp_8bit.bmp"))));
    EXPECT_EQ(scene.getCharactor(1)->getMove(1), (TPosition{3.0, 4.0}));
    EXPECT_EQ(scene.getSetting().getBackType(), 3);
    EXPECT_EQ(scene.getSetting().getBackColor(), 0x00FF00u);
    ASSERT_NE(scene.getSetting().getBackGraphic(), nullptr);
    EXPECT_EQ(scene.getSetting().getBackGraphic()->kind(), TPictureKind::Jpeg);
    const QStringList work = QDir(getWorkPath()).entryList(QDir::Files);
    EXPECT_TRUE(work.contains(QStringLiteral("chara0_10.bmp")));
    EXPECT_TRUE(work.contains(QStringLiteral("chara1_00.bmp")));
}

// Every kind of bitmap the legacy writer's platform could store decodes to the same picture.
TEST_F(LegacyTest, BitmapKindsComeThroughTheBlock)
{
    const char* kinds[] = {"bmp/bmp_1bit.bmp", "bmp/bmp_4bit_rle4.bmp", "bmp/bmp_8bit_rle8_delta.bmp",
                           "bmp/bmp_16bit_565_bitfields.bmp", "bmp/bmp_24bit_topdown.bmp", "bmp/bmp_os2_8bit.bmp",
                           "bmp/bmp_32bit_v5_bitfields_alpha.bmp"};
    OldScene old;
    old.charactors.append(OldCharactor{});
    for (const char* k : kinds)
        old.charactors[0].bitmaps.append(fileBytes(fixture(QString::fromLatin1(k))));
    writeOld(path(), old);
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(path(), scene));
    const TCharactor& c = *scene.getCharactor(0);
    ASSERT_EQ(c.getGraphicCount(), int(std::size(kinds)));
    for (int j = 0; j < c.getGraphicCount(); ++j)
        EXPECT_EQ(c.getGraphic(j)->image(), decoded(fixture(QString::fromLatin1(kinds[j])))) << kinds[j];
}

TEST_F(LegacyTest, BlocksPastTheTenthAreSkipped)
{
    OldScene old;
    OldCharactor many;
    for (int i = 0; i < 12; ++i)
        many.bitmaps.append(i % 2 ? bmp8 : bmp24);
    many.moves = {{0.5, 0.5}};
    old.charactors = {many, OldCharactor{true, {bmp8}, 0, {}}};
    writeOld(path(), old);
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(path(), scene));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 10);
    EXPECT_EQ(scene.getCharactor(0)->getMove(0), (TPosition{0.5, 0.5}));
    EXPECT_EQ(scene.getCharactor(1)->getGraphicCount(), 1);
}

TEST_F(LegacyTest, ReadBitmapBlockEndsAtTheBlockEnd)
{
    {
        TTVFileStream s(path("block.bin"), TTVFileStream::fmCreate);
        writeBitmapBlock(s, bmp8, 77);
        s.writeByte(0x5A);
        s.flush();
    }
    TTVFileStream in(path("block.bin"), TTVFileStream::fmOpenRead);
    QImage bitmap;
    readBitmapBlock(&bitmap, &in);
    EXPECT_EQ(in.Position(), 4 + bmp8.size() + 77);
    EXPECT_EQ(in.readByte(), 0x5A);
    EXPECT_FALSE(bitmap.isNull());
    readBitmapBlock(nullptr, &in); // nothing to read into: nothing happens
    EXPECT_EQ(in.Position(), 4 + bmp8.size() + 78);
}

// A cut file, a damaged length or count: false, never an allocation from the number, and the
// characters read before the damage stay.
TEST_F(LegacyTest, DamagedFilesGiveFalse)
{
    OldScene old;
    old.charactors.append(OldCharactor{true, {bmp24}, 0, {{0.1, 0.1}}});
    old.charactors.append(OldCharactor{true, {}, 0, {{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}}});
    writeOld(path(), old);
    const QByteArray whole = fileBytes(path());

    // Cut inside the second character's track.
    const qsizetype trackEnd = whole.size() - (1 + 4 + 1);
    QFile::resize(path(), trackEnd - 20);
    TCharactorList scene;
    EXPECT_THROW(loadSceneFile(path(), scene), ESceneError);
    ASSERT_EQ(scene.getCount(), 2);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    EXPECT_EQ(scene.getCharactor(1)->getMove(0), (TPosition{0.2, 0.2}));

    // The first bitmap block's length, negative and past the end.
    const qsizetype lengthAt = 4 + 4 + 1 + 1 + 1 + 1;
    for (const char* len : {"FFFFFFFF", "7FFFFFFF", "00100000"}) {
        QByteArray bad = whole;
        bad.replace(lengthAt, 4, QByteArray::fromHex(len));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        TCharactorList into;
        EXPECT_THROW(loadSceneFile(path(), into), ESceneError) << len;
    }

    // Counts of 2^28 - 1 characters and of 2^28 - 1 positions end at the end of the file.
    for (const QByteArray& tail : {QByteArray::fromHex("FFFFFF7F"), QByteArray::fromHex("010000FFFFFF7F")}) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("TVsd") + QByteArray::fromHex("0000006E3C") + tail + QByteArray(64, '\0'));
        f.close();
        TCharactorList into;
        EXPECT_THROW(loadSceneFile(path(), into), ESceneError);
    }
}

// A legacy file that fails to read while another scene of the same layout is open (in the same
// work folder): every file of the open scene keeps its bytes, whichever part of the second file is
// damaged, so saving the open scene writes its own pictures.
TEST_F(LegacyTest, FailedOpenNeverTouchesTheOpenScenesFiles)
{
    OldScene first;
    first.charactors.append(OldCharactor{true, {bmp24, bmp8}, 0, {{0.1, 0.1}}});
    first.charactors.append(OldCharactor{true, {bmp8}, 0, {{0.2, 0.2}}});
    first.background = bmp24;
    writeOld(path("first.sdt"), first);
    TCharactorList open;
    ASSERT_NO_THROW(loadSceneFile(path("first.sdt"), open));

    QMap<QString, QByteArray> before;
    for (const QString& f : QDir(getWorkPath()).entryList(QDir::Files))
        before[f] = fileBytes(getWorkPath() + f);
    ASSERT_FALSE(before.isEmpty());

    OldScene second;
    second.charactors.append(OldCharactor{false, {bmp8, bmp24}, 0, {{0.5, 0.5}}});
    second.charactors.append(OldCharactor{false, {bmp24}, 0, {{0.6, 0.6}, {0.7, 0.7}}});
    second.background = bmp8;
    writeOld(path("second.sdt"), second);
    const QByteArray whole = fileBytes(path("second.sdt"));
    // Cut in the first character's second picture, in the second character's track, before the
    // background's block ends.
    for (const qsizetype cut : {qsizetype(20 + bmp8.size() + 10), whole.size() - bmp8.size() - 30, whole.size() - 10}) {
        SCOPED_TRACE(cut);
        QFile f(path("second.sdt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(whole.left(cut));
        f.close();
        TCharactorList into;
        EXPECT_THROW(loadSceneFile(path("second.sdt"), into), ESceneError);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(fileBytes(getWorkPath() + it.key()), it.value()) << it.key().toStdString();
    }
    const QString saved = path("saved.sdt");
    ASSERT_NO_THROW(saveSceneFile(saved, open));
    TCharactorList back;
    ASSERT_NO_THROW(loadSceneFile(saved, back));
    EXPECT_EQ(back.getCharactor(0)->getGraphic(0)->image(), decoded(fixture(QStringLiteral("bmp/bmp_24bit.bmp"))));
    EXPECT_EQ(back.getCharactor(0)->getGraphic(1)->image(), decoded(fixture(QStringLiteral("bmp/bmp_8bit.bmp"))));
    EXPECT_EQ(back.getCharactor(1)->getGraphic(0)->image(), decoded(fixture(QStringLiteral("bmp/bmp_8bit.bmp"))));
}

} // namespace
