// The typed stream: the bytes of every operation, the counters, the filter, item framing with
// back-patched lengths (also across the stream's buffer), and the error kinds with their texts.
#include "Ctvfilestream.h"
#include "Cerrors.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>

using namespace tova;
using tovatest::fileBytes;
using tovatest::writeFile;
using tovatest::hex;

namespace {


class StreamTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name = "s.bin") const { return dir.filePath(QString::fromLatin1(name)); }

    // What a fresh created stream holds after body ran.
    QByteArray written(const std::function<void(TTVFileStream&)>& body)
    {
        {
            // The stream lives in an inner block so it is destroyed, and its file closed, before
            // fileBytes reads the result; flush first pushes out any bytes still buffered.
            TTVFileStream s(path(), TTVFileStream::fmCreate);
            s.init();
            body(s);
            s.flush();
        }
        return fileBytes(path());
    }

    // A reading stream over bytes.
    std::unique_ptr<TTVFileStream> over(const QByteArray& bytes)
    {
        writeFile(path("in.bin"), bytes);
        auto s = std::make_unique<TTVFileStream>(path("in.bin"), TTVFileStream::fmOpenRead);
        // Every helper calls init before use; the end of the filter test relies on init clearing
        // the filter and restarting at the first byte.
        s->init();
        return s;
    }
};

struct DeltaCase {
    qint32 value;
    const char* bytes;
};

TEST_F(StreamTest, DeltaIntegersHaveTheirBytesAndReadBack)
{
    // Each byte holds seven bits, most significant first, with the top bit set on every byte but
    // the last. The writer may lead with empty 0x80 groups, so 300 = 2*128 + 44 comes out as 80 82
    // 2C rather than the minimal 82 2C. In this table 128 to 255 take two bytes, 256 to 383 three,
    // and 384 and up four.
    const DeltaCase cases[] = {
        {0, "00"},           {60, "3C"},          {127, "7F"},         {128, "81 00"},
        {255, "81 7F"},      {256, "80 82 00"},   {300, "80 82 2C"},   {383, "80 82 7F"},
        {384, "80 80 83 00"}, {600, "80 80 84 58"}, {16384, "80 81 80 00"}, {(1 << 28) - 1, "FF FF FF 7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        qint32 counted = 0;
        const QByteArray out = written([&](TTVFileStream& s) {
            s.writeDelta(c.value);
            // The write counter is read inside body, before flush, and must equal the encoded
            // length; after reading back, the read counter must match it too.
            counted = s.getWritedByte();
        });
        EXPECT_EQ(out, hex(c.bytes));
        EXPECT_EQ(counted, out.size());
        auto in = over(out);
        EXPECT_EQ(in->readDelta(), c.value);
        EXPECT_EQ(in->getReadedByte(), out.size());
    }
}

TEST_F(StreamTest, DeltaReaderAcceptsAnyNumberOfGroups)
{
    // Leading 0x80 groups add nothing, so 80 80 80 05 decodes to 5, the same as the single byte
    // 05.
    EXPECT_EQ(over(hex("05"))->readDelta(), 5);
    EXPECT_EQ(over(hex("80 80 80 05"))->readDelta(), 5);
    EXPECT_EQ(over(hex("81 00"))->readDelta(), 128);
    // A minimal encoding of another writer.
    EXPECT_EQ(over(hex("82 2C"))->readDelta(), 300);
}

TEST_F(StreamTest, DeltaOutsideTwentyEightBitsIsRefusedAndWritesNothing)
{
    // -1 and 2^28 lie just outside 0 to 2^28 - 1; the top value of that range encodes as FF FF FF
    // 7F.
    for (qint32 v : {-1, 1 << 28}) {
        const QByteArray out = written([&](TTVFileStream& s) {
            EXPECT_THROW(s.writeDelta(v), ERangeError);
            // The refusal comes before any byte is written: the counter stays 0 and the file stays
            // empty.
            EXPECT_EQ(s.getWritedByte(), 0);
        });
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST_F(StreamTest, IntegersAreBigEndian)
{
    EXPECT_EQ(written([](TTVFileStream& s) { s.writeLongInt(131); }), hex("00 00 00 83"));
    EXPECT_EQ(written([](TTVFileStream& s) { s.writeLongInt(-1); }), hex("FF FF FF FF"));
    EXPECT_EQ(over(hex("FF FF FF FF"))->readLongInt(), -1);
    EXPECT_EQ(written([](TTVFileStream& s) { s.writeSmallInt(0x1234); }), hex("12 34"));
    // Only the low count bytes are kept, most significant first, so 0x11223344 with a count of 3
    // gives 22 33 44.
    EXPECT_EQ(written([](TTVFileStream& s) { s.writeInteger(0x11223344, 3); }), hex("22 33 44"));
    EXPECT_EQ(over(hex("22 33 44"))->readInteger(3), 0x223344);
    EXPECT_EQ(over(hex("7F FF"))->readSmallInt(), 0x7FFF);
    EXPECT_EQ(over(hex("7F"))->readShortint(), 127);
}

TEST_F(StreamTest, RangeErrorsOfTheSmallIntegers)
{
    // 0x80 and 0x8000, one past the largest values read back above, raise a range error.
    EXPECT_THROW(over(hex("80"))->readShortint(), ERangeError);
    EXPECT_THROW(over(hex("80 00"))->readSmallInt(), ERangeError);
    try {
        written([](TTVFileStream& s) { s.writeShortInt(-1); });
        FAIL() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("範囲チェックエラー"));
    }
}

TEST_F(StreamTest, DeltaStringsAndTheirLimit)
{
    EXPECT_EQ(written([](TTVFileStream& s) { s.writeDeltaString({}); }), hex("00"));
    // The length is a single raw byte (FE here), not a delta integer, which for 254 would be 81
    // 7E. 254 is the longest string accepted; 255 is refused with nothing written.
    const QByteArray s254(254, 'x');
    const QByteArray out = written([&](TTVFileStream& s) { s.writeDeltaString(s254); });
    EXPECT_EQ(out, hex("FE") + s254);
    EXPECT_EQ(over(out)->readDeltaString(), s254);

    const QByteArray refused = written([](TTVFileStream& s) {
        try {
            s.writeDeltaString(QByteArray(255, 'x'));
            ADD_FAILURE() << "255 bytes accepted";
        } catch (const EGeneralError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("writeDeltaString : too long string"));
        }
        EXPECT_EQ(s.getWritedByte(), 0);
    });
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(StreamTest, PlainStringsEndAtZeroButConsumeAllBytes)
{
    auto in = over(hex("61 62 00 64 65"));
    // readString(4) consumes all four bytes but returns only what comes before the zero, leaving
    // position and counter at 4, on the 0x65.
    EXPECT_EQ(in->readString(4), QByteArray("ab"));
    EXPECT_EQ(in->Position(), 4);
    EXPECT_EQ(in->getReadedByte(), 4);
    EXPECT_EQ(in->readByte(), 0x65);

    const QByteArray refused = written([](TTVFileStream& s) {
        try {
            // writeString writes the bytes with no length or terminator, as the file holding just
            // 255 'y' bytes shows; 256 bytes are refused before anything is written.
            s.writeString(QByteArray(256, 'x'));
            ADD_FAILURE() << "256 bytes accepted";
        } catch (const EGeneralError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("theString is too long."));
        }
        s.writeString(QByteArray(255, 'y'));
        EXPECT_EQ(s.getWritedByte(), 255);
    });
    EXPECT_EQ(refused, QByteArray(255, 'y'));
}

TEST_F(StreamTest, ReadStringAbove255RaisesTheRangeErrorAndReadsNothing)
{
    auto in = over(QByteArray(300, 'a'));
    try {
        // The range check comes before any read, so position and read counter stay at 0.
        in->readString(256);
        ADD_FAILURE() << "256 bytes read";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TAbsLoadStream: 255 文字以上の ReadString には対応していません"));
    }
    EXPECT_EQ(in->Position(), 0);
    EXPECT_EQ(in->getReadedByte(), 0);
}

TEST_F(StreamTest, BooleansAndDoubles)
{
    // A boolean is one byte. Doubles, the date-time included, are eight little-endian bytes (1.0
    // is 00 00 00 00 00 00 F0 3F), unlike the big-endian integers.
    EXPECT_EQ(written([](TTVFileStream& s) {
                  s.writeBoolean(true);
                  s.writeBoolean(false);
                  s.writeDouble(1.0);
                  s.writeDateTime(-0.5);
              }),
              hex("01 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 E0 BF"));
    // Byte 02 reads as true; the counter shows 1 + 8 = 9 bytes consumed.
    auto in = over(hex("02 00 00 00 00 00 00 F0 3F"));
    EXPECT_TRUE(in->readBoolean());
    EXPECT_EQ(in->readDouble(), 1.0);
    EXPECT_EQ(in->getReadedByte(), 9);
}

TEST_F(StreamTest, ItemFraming)
{
    EXPECT_EQ(written([](TTVFileStream& s) {
                  // beginItem writes the tag, the id and a one-byte length that endItem fills in.
                  // The four-byte body gives 81 01 04, the empty item gives 82 7F 00, and the
                  // whole comes to ten bytes with the body.
                  s.beginItem(0x81, 1);
                  s.writeLongInt(0x01020304);
                  s.endItem(0x81, 1);
                  s.beginItem(0x82, 0x7F);
                  s.endItem(0x82, 0x7F);
                  EXPECT_EQ(s.getWritedByte(), 10);
              }),
              hex("81 01 04 01 02 03 04 82 7F 00"));

    const QByteArray full = written([](TTVFileStream& s) {
        s.beginItem(0x90, 0);
        // A 255-byte body still fits the length byte (FF); one byte more makes endItem raise a
        // range error.
        s.writeString(QByteArray(255, 'z'));
        s.endItem(0x90, 0);
    });
    EXPECT_EQ(full.left(3), hex("90 00 FF"));

    written([](TTVFileStream& s) {
        s.beginItem(0x90, 0);
        s.writeString(QByteArray(255, 'z'));
        s.writeByte(0);
        EXPECT_THROW(s.endItem(0x90, 0), ERangeError);
    });
}

// The back-patched lengths seek back over what was written; with the buffer in between, the
// patched bytes must land where they belong wherever the buffer's edges fall.
TEST_F(StreamTest, BackPatchedLengthsAcrossTheBuffer)
{
    // Every pair of sizes is run, so the placeholder and the item land at many offsets, with up to
    // 200000 payload bytes between a placeholder and its patch.
    for (int before : {0, 65530, 65536, 70000}) {
        for (int payload : {0, 3, 65536, 200000}) {
            SCOPED_TRACE(testing::Message() << before << " + " << payload);
            const QByteArray out = written([&](TTVFileStream& s) {
                // Raw Write bytes are not counted, which is why the expected count is 6 + payload
                // + 6 with before left out.
                s.Write(QByteArray(before, 'p').constData(), before);
                s.writeByte(0xFF);
                s.writeByte(0x02);
                s.writeLongInt(0);
                // m is the count just after the four-byte placeholder; writeBackLenLong puts count
                // - m, the payload size, into that placeholder, big-endian as checked below.
                const qint32 m = s.getWritedByte();
                for (int i = 0; i < payload; ++i)
                    s.writeByte(quint8(i));
                s.writeBackLenLong(s.getWritedByte() - m);
                s.beginItem(0x82, 0x03);
                s.writeDeltaString("ab");
                s.endItem(0x82, 0x03);
                // The first 6 is FF 02 plus the four length bytes; the item's 6 are 82 03, its
                // length 03, then the delta string 02 61 62.
                EXPECT_EQ(s.getWritedByte(), 6 + payload + 6);
            });
            ASSERT_EQ(out.size(), before + 6 + payload + 6);
            QByteArray len(4, 0);
            len[0] = char(payload >> 24);
            len[1] = char(payload >> 16);
            len[2] = char(payload >> 8);
            len[3] = char(payload);
            EXPECT_EQ(out.mid(before, 6), hex("FF 02") + len);
            EXPECT_EQ(out.mid(before + 6 + payload), hex("82 03 03 02 61 62"));
            // The payload's last byte must survive the patch; with no payload that position is the
            // low length byte, which is 0.
            EXPECT_EQ(quint8(out[before + 6 + payload - 1]), payload ? quint8(payload - 1) : 0);
        }
    }
}

TEST_F(StreamTest, FilterTouchesOnlySingleByteTransfers)
{
    const QByteArray out = written([](TTVFileStream& s) {
        s.setFilter(0x5A);
        s.writeByte(0x0F);
        s.writeLongInt(0x00000001);
        s.writeBoolean(true);
        s.writeDouble(1.0);
        s.writeDeltaString("ab");
    });
    // The filter is XORed into single-byte transfers. 0x0F becomes 55, the long integer 00 00 00
    // 01 becomes 5A 5A 5A 5B, and the string's length 02 becomes 58. The boolean, the double and
    // the string's own bytes pass unchanged.
    EXPECT_EQ(out, hex("55 5A 5A 5A 5B 01 00 00 00 00 00 00 F0 3F 58 61 62"));
    auto in = over(out);
    in->setFilter(0x5A);
    EXPECT_EQ(in->readByte(), 0x0F);
    EXPECT_EQ(in->readLongInt(), 1);
    EXPECT_TRUE(in->readBoolean());
    EXPECT_EQ(in->readDouble(), 1.0);
    EXPECT_EQ(in->readDeltaString(), QByteArray("ab"));

    // The value is taken modulo 256, so 263 acts as 7, while -1 is refused.
    in->setFilter(-256); // a multiple of 256 gives 0
    in->Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(in->readByte(), 0x55);
    in->setFilter(256 + 7);
    in->Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(in->readByte(), 0x55 ^ 7);
    EXPECT_THROW(in->setFilter(-1), ERangeError);
    in->init();
    EXPECT_EQ(in->readByte(), 0x55);
}

TEST_F(StreamTest, PeekAndSkipKeepTheCounterHonest)
{
    auto in = over(hex("10 20 30 40"));
    EXPECT_EQ(in->readByte(), 0x10);
    // nextByte only peeks: position and read counter stay where readByte left them.
    EXPECT_EQ(in->nextByte(), 0x20);
    EXPECT_EQ(in->Position(), 1);
    EXPECT_EQ(in->getReadedByte(), 1);
    in->readPass(2);
    EXPECT_EQ(in->getReadedByte(), 3);
    EXPECT_EQ(in->readByte(), 0x40);

    // The read counter cannot pass 2^31 - 1.
    in->readPass(0x7FFFFFFF - 4);
    try {
        in->readPass(1);
        FAIL() << "no overflow";
    } catch (const EIntOverflow& e) {
        EXPECT_EQ(e.message(), QStringLiteral("整数のオーバーフロー"));
    }
}

TEST_F(StreamTest, ErrorKindsAndTheirTexts)
{
    auto in = over(hex("01 02 03"));
    try {
        in->readLongInt();
        FAIL() << "read past the end";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ストリームからの読み込みエラー"));
    }
    EXPECT_THROW(over({})->readBoolean(), EReadError);
    EXPECT_THROW(over({})->readDouble(), EReadError);
    // 80 80 has no final byte with the top bit clear, so the delta read runs out of input.
    EXPECT_THROW(over(hex("80 80"))->readDelta(), EReadError);

    const QString missing = dir.filePath(QStringLiteral("missing.sdt"));
    try {
        // Opening a missing file for reading raises EFOpenError naming the path and, as checked
        // below, does not create the file.
        TTVFileStream s(missing, TTVFileStream::fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ファイル %1 は開けません").arg(missing));
    }
    EXPECT_FALSE(QFile::exists(missing));

    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder.sdt"));
    try {
        // Creating in a folder that does not exist raises EFCreateError, whose text names the path
        // and gives the missing folder as the cause.
        TTVFileStream s(nowhere, TTVFileStream::fmCreate);
        FAIL() << "created in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ファイル %1 を作成できません（保存先のフォルダがありません）").arg(nowhere));
    }

    // Writing through a stream opened for reading fails at once, not when the buffer goes.
    auto ro = over(hex("01"));
    try {
        // The write fails on the call itself, not later when buffered bytes would go to the file.
        ro->writeByte(1);
        FAIL() << "wrote into a read-only stream";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ストリームへの書き込みエラー"));
    }
}

TEST_F(StreamTest, CreateTruncatesAndReadsBackWhatItWrote)
{
    // The 1000 bytes already there are dropped when fmCreate opens the file, so Size starts at 0.
    writeFile(path(), QByteArray(1000, 'o'));
    TTVFileStream s(path(), TTVFileStream::fmCreate);
    s.init();
    EXPECT_EQ(s.Size(), 0);
    s.writeLongInt(7);
    s.writeDeltaString("xyz");
    // The same stream reads back what it wrote after a seek to the start; the size of 8 is the
    // four-byte integer plus a length byte and three characters.
    s.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(s.readLongInt(), 7);
    EXPECT_EQ(s.readDeltaString(), QByteArray("xyz"));
    EXPECT_EQ(s.Size(), 8);
}

// Random writes, seeks and reads through the buffered stream against a plain byte array.
TEST_F(StreamTest, BufferedStreamMatchesAPlainModel)
{
    // A fixed seed makes every run take the same steps, so a failing step number can be
    // reproduced.
    QRandomGenerator rng(20240611);
    QByteArray model;
    qint64 pos = 0;
    {
        TTVFileStream s(path(), TTVFileStream::fmCreate);
        for (int step = 0; step < 1500; ++step) {
            // Op 0 writes one byte, op 1 writes up to 149999 bytes, op 2 seeks anywhere from 0 to
            // the end inclusive, and op 3 reads up to 99999 bytes.
            const int op = rng.bounded(4);
            if (op == 0 || op == 1) {
                const int n = op == 0 ? 1 : int(rng.bounded(150000));
                // fillRange fills whole 32-bit words, so the buffer is rounded up to a multiple of
                // four and cut back to n afterwards; for example, n = 5 fills 8 bytes and keeps 5.
                QByteArray data((n + 3) / 4 * 4, Qt::Uninitialized);
                rng.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
                data.truncate(n);
                s.Write(data.constData(), n);
                // A write may overwrite existing bytes and also run past the end; the model grows
                // only by the part that lies beyond its size.
                if (model.size() < pos + n)
                    model.resize(pos + n, '\0');
                model.replace(pos, n, data);
                pos += n;
            } else if (op == 2) {
                pos = model.isEmpty() ? 0 : rng.bounded(qint64(model.size()) + 1);
                s.Seek(pos, TSeekOrigin::soBeginning);
            } else {
                const int n = int(rng.bounded(100000));
                QByteArray got(n, Qt::Uninitialized);
                const qint64 r = s.Read(got.data(), n);
                // A read near the end returns only the bytes left, and a read at the end returns
                // 0.
                const qint64 expect = std::min<qint64>(n, model.size() - pos);
                ASSERT_EQ(r, expect) << "step " << step;
                ASSERT_EQ(got.left(r), model.mid(pos, r)) << "step " << step;
                pos += r;
            }
            // Position and Size are compared after every step, so a buffer that loses track of
            // either fails at the step that caused it.
            ASSERT_EQ(s.Position(), pos);
            ASSERT_EQ(s.Size(), model.size()) << "step " << step << " op " << op;
        }
        s.flush();
    }
    // After flush and close, the file on disk must equal the model byte for byte.
    EXPECT_EQ(fileBytes(path()), model);
}

TEST_F(StreamTest, ReplaceStreamTouchesTheTargetOnlyOnCommit)
{
    writeFile(path("t.sdt"), "old contents");
    {
        TTVReplaceStream s(path("t.sdt"));
        // Without commit, the target keeps its old contents when the stream is destroyed.
        s.writeString("new");
    }
    EXPECT_EQ(fileBytes(path("t.sdt")), QByteArray("old contents"));
    {
        TTVReplaceStream s(path("t.sdt"));
        s.writeString("new");
        // writeBackLen(0) overwrote the third of the bytes written, so the committed file is n, e,
        // 0.
        s.writeBackLen(0); // a back-patch inside the temporary file
        s.commit();
    }
    EXPECT_EQ(fileBytes(path("t.sdt")), QByteArray("ne\0", 3));
    // After commit only the target is left in the folder, with no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"t.sdt"}));
}

} // namespace
