// The settings file's text form on its own: parse and write as functions over bytes, the round
// trip, and the bounds a read keeps to (whatever lies beyond them is left out and marks the
// store damaged, so the file handling keeps it aside).
#include "Cerrors.h"
#include "Cregistry_text.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace tova;
using namespace tova::regtext;

namespace {

// Every written text starts with this line. A case with other text first ("another file") reads as
// damaged with no keys, while empty text is not damaged.
const QByteArray Header = "TovadraRegistry 1\n";

// Reads the first four bytes of a value as a little-endian signed 32-bit integer. The value must
// hold at least four bytes, as each rdInteger value here does.
qint32 dword(const TRegValue& v)
{
    qint32 x = 0;
    std::memcpy(&x, v.data.constData(), 4);
    return qFromLittleEndian(x);
}

QByteArray keyLine(const QString& path)
{
    // Quotes a key path and doubles each backslash, so "a\b" becomes ["a\\b"] and a newline.
    // Quotes in the path are not escaped, and the paths given here have none.
    return "[\"" + path.toUtf8().replace("\\", "\\\\") + "\"]\n";
}

} // namespace

TEST(RegistryText, WriteThenParseGivesTheSameStoreAndTheSameBytes)
{
    TRegStore store;
    // Creating "main\sub" also makes "main". The written text lists the application key [""]
    // before ["main"].
    store.create(QStringLiteral("main\\sub"));
    store.find(QStringLiteral("main"))->values = {
        {QStringLiteral("makepath"), TRegDataType::rdString, QStringLiteral("/home/me/\"x\"\n\t\\ ツール/").toUtf8()},
        {QStringLiteral("n"), TRegDataType::rdInteger, QByteArray("\x02\x00\x00\x80", 4)},
        {QStringLiteral("colour"), TRegDataType::rdBinary, QByteArray("\xff\x00\x00\x00", 4)},
        {QStringLiteral("empty"), TRegDataType::rdBinary, QByteArray()},
        {QStringLiteral("ctl\x01"), TRegDataType::rdString, QByteArray("\x7f")},
    };
    const QByteArray text = writeRegistryText(store);
    // In sz text a quote becomes \", a newline \n, a tab \t and a backslash \\.
    EXPECT_TRUE(text.startsWith(Header + "[\"\"]\n[\"main\"]\n\"makepath\" = sz \"/home/me/\\\"x\\\"\\n\\t\\\\ "));
    EXPECT_TRUE(text.contains("\"n\" = dword 0x80000002\n"));
    // Control bytes 0x01 and 0x7f, in a name as in text, are written as \xHH.
    EXPECT_TRUE(text.contains("\"ctl\\x01\" = sz \"\\x7f\"\n"));
    const TRegStore back = parseRegistryText(text);
    EXPECT_FALSE(back.damaged);
    // Writing the parsed store gives back the same bytes, so this store has one text form.
    EXPECT_EQ(writeRegistryText(back), text);
    TRegStore copy = back;
    // Key paths and value names are both found regardless of case, so "N" finds "n".
    ASSERT_NE(copy.find(QStringLiteral("MAIN\\Sub")), nullptr); // keys ignore case
    EXPECT_EQ(dword(*copy.find(QStringLiteral("main"))->find(QStringLiteral("N"))), qint32(0x80000002));
}

TEST(RegistryText, TableOfReads)
{
    struct Case {
        const char* what;
        QByteArray text;
        bool damaged;
        int keys;     // keys in the store, the application key included
        // -1 stands for a store with no key "k".
        int values;   // values of the key "k"
    };
    const QByteArray longName(kMaxLineLength, 'a');
    // For the line cases, the text after the name, `" = dword 0x00000001`, is 20 bytes. With the
    // opening quote and kMaxLineLength - 21 letters the line is exactly kMaxLineLength bytes, not
    // counting the newline, and is accepted; one more letter makes it damaged. Raw 0x01 bytes each
    // grow to four bytes as \x01, so kMaxLineLength / 2 of them would be written at twice the
    // bound.
    const Case cases[] = {
        {"empty file", "", false, 0, -1},
        {"header only", Header, false, 1, -1},
        {"header without newline", "TovadraRegistry 1", false, 1, -1},
        {"another file", "<xml/>\n", true, 0, -1},
        {"comment and blank", Header + "# note\n\n[\"k\"]\n\"a\" = dword 1\n", false, 2, 1},
        {"repeated name replaces", Header + "[\"k\"]\n\"a\" = dword 1\n\"A\" = dword 2\n", false, 2, 1},
        {"value before any key", Header + "\"a\" = dword 1\n[\"k\"]\n", true, 2, 0},
        {"bad key line drops its values", Header + "[\"k\"]\n\"a\" = dword 1\n[\"x]\n\"b\" = dword 2\n", true, 2, 1},
        {"bad dword", Header + "[\"k\"]\n\"a\" = dword zz\n", true, 2, 0},
        {"odd hex", Header + "[\"k\"]\n\"a\" = binary abc\n", true, 2, 0},
        {"unterminated text", Header + "[\"k\"]\n\"a\" = sz \"x\n", true, 2, 0},
        {"bad escape", Header + "[\"k\"]\n\"a\" = sz \"\\q\"\n", true, 2, 0},
        {"line at the length bound", Header + "[\"k\"]\n\"" + QByteArray(kMaxLineLength - 21, 'a') + "\" = dword 0x00000001\n", false, 2, 1},
        {"line one byte over", Header + "[\"k\"]\n\"" + QByteArray(kMaxLineLength - 20, 'a') + "\" = dword 0x00000001\n", true, 2, 0},
        {"over-long line without newline", Header + "[\"k\"]\n\"" + longName, true, 2, 0},
        // Raw control bytes are read, but written as \xHH they would no longer fit a line.
        {"raw bytes that grow past the bound", Header + "[\"k\"]\n\"a\" = sz \"" + QByteArray(kMaxLineLength / 2, '\x01') + "\"\n",
         true, 2, 0},
        {"raw bytes that still fit", Header + "[\"k\"]\n\"a\" = sz \"" + QByteArray(100, '\x01') + "\"\n", false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is parsed from scratch. A damaged read still keeps what it read before and
        // after the bad line.
        TRegStore store = parseRegistryText(c.text);
        EXPECT_EQ(store.damaged, c.damaged);
        EXPECT_EQ(store.keys.size(), c.keys);
        TRegKey* k = store.find(QStringLiteral("k"));
        EXPECT_EQ(k ? int(k->values.size()) : -1, c.values);
    }
}

TEST(RegistryText, KeyDepthCountAndValuesAreBoundedAndTheRestIsKept)
{
    QStringList deep;
    for (int i = 0; i < kMaxKeyDepth; ++i)
        deep << QStringLiteral("d");
    // A path of exactly kMaxKeyDepth components is kept; adding "\e" makes it one too deep.
    const QString atBound = deep.join(u'\\');
    const QString overBound = atBound + QStringLiteral("\\e");
    // The key that is too deep is left out along with its value "b", and reading goes on at ["k"].
    TRegStore store = parseRegistryText(Header + keyLine(atBound) + "\"a\" = dword 1\n" + keyLine(overBound)
                                        + "\"b\" = dword 2\n[\"k\"]\n\"c\" = dword 3\n");
    EXPECT_TRUE(store.damaged);
    ASSERT_NE(store.find(atBound), nullptr);
    EXPECT_EQ(store.find(atBound)->values.size(), 1);
    EXPECT_EQ(store.find(overBound), nullptr);
    ASSERT_NE(store.find(QStringLiteral("k")), nullptr); // what follows is read again
    // create enforces the same depth bound by throwing, where a parse drops the key and marks the
    // store damaged.
    EXPECT_THROW(store.create(overBound), ERegistryError);

    // Thousands of deeply nested keys: at most kMaxKeys are kept.
    QByteArray many = Header;
    // Each line names a four-level path, so the key count passes kMaxKeys partway through the 3000
    // lines. The lower bound allows up to three keys short of kMaxKeys, one path's worth.
    for (int i = 0; i < 3000; ++i)
        many += keyLine(QStringLiteral("n%1\\a\\b\\c").arg(i)) + "\"v\" = dword 1\n";
    store = parseRegistryText(many);
    EXPECT_TRUE(store.damaged);
    EXPECT_LE(store.keys.size(), kMaxKeys);
    EXPECT_GT(store.keys.size(), kMaxKeys - 4);

    QByteArray values = Header + "[\"k\"]\n";
    // The loop runs kMaxValuesPerKey + 1 times with distinct names, one value over the bound. Only
    // kMaxValuesPerKey are kept, and the store is marked damaged.
    for (int i = 0; i <= kMaxValuesPerKey; ++i)
        values += "\"v" + QByteArray::number(i) + "\" = dword 1\n";
    store = parseRegistryText(values);
    EXPECT_TRUE(store.damaged);
    EXPECT_EQ(store.find(QStringLiteral("k"))->values.size(), kMaxValuesPerKey);
}
