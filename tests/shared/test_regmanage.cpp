// The settings store over the real settings file under the test's private XDG_CONFIG_HOME.
#include "Cerrors.h"
#include "Cregistry.h"
#include "Cregistry_file.h"
#include "Cregmanage.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace tova;
using tovatest::fileBytes;
using tovatest::writeFile;

namespace {

// The path of the file that holds the store named "tovaedit". Tests read and compare this file
// directly, so what they check is what the store wrote, not what it holds in memory.
QString settingsFile() { return registryFileFor(QStringLiteral("tovaedit")); }



// Every test starts without a settings file.
class RegManage : public ::testing::Test {
protected:
    // Removes the settings file and its ".bad" companion before init, so no value or kept-aside
    // text from an earlier test can reach this one. The checks on ".bad" rely on it being absent
    // at the start.
    void SetUp() override
    {
        QFile::remove(settingsFile());
        QFile::remove(settingsFile() + QStringLiteral(".bad"));
        reg.init(QStringLiteral("tovaedit"));
    }
    // The store under test. Its open key and its count of key opens carry over from one call to
    // the next within a test, which the key-caching test measures.
    TRegManage reg;
};

} // namespace

// The section name is appended to the program's key path, so the section "main" becomes the key
// compared below. In the file, the value is a line holding the quoted name, the type word sz and
// the quoted value, under a quoted section header.
TEST_F(RegManage, WriteCreatesSectionAndTypedValueInTheFile)
{
    reg.writeString(QStringLiteral("main"), QStringLiteral("makepath"), QStringLiteral("/opt/tova/"));
    EXPECT_EQ(reg.openKey(), QStringLiteral("Software\\Velmora\\tovaedit\\main"));
    const QByteArray text = fileBytes(settingsFile());
    // Streaming the file's text makes a failed match show exactly what was written.
    EXPECT_TRUE(text.contains("[\"main\"]\n\"makepath\" = sz \"/opt/tova/\"\n")) << text.constData();

    // A separate TRegistry over the same file checks the stored type on its own, apart from
    // TRegManage's typed reads.
    TRegistry raw;
    ASSERT_TRUE(raw.openKey(QStringLiteral("Software\\Velmora\\tovaedit\\main"), false));
    EXPECT_EQ(raw.getDataType(QStringLiteral("makepath")), TRegDataType::rdString);
}

// One store writes a value of each type, and a second store reads them all back from the file, so
// nothing can come from the first store's memory.
TEST_F(RegManage, EveryTypeSurvivesANewStore)
{
    const QString s = QStringLiteral("types");
    // Mixes CJK text, quotes, a backslash, a newline, a tab and a control character. Each one must
    // survive the file's quoting intact.
    const QString odd = QStringLiteral("背景 \"quoted\" back\\slash\nnew line\ttab \x01 end");
    // The length 6 is passed explicitly, so the leading zero byte does not cut the array short.
    // The bytes include a newline, a quote and a backslash.
    const QByteArray bytes("\x00\xff\x10\n\"\\", 6);
    // The lowest int is spelled -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    reg.writeInteger(s, QStringLiteral("int"), -2147483647 - 1);
    reg.writeInteger(s, QStringLiteral("int2"), 305419896);
    reg.writeBool(s, QStringLiteral("bool"), true);
    reg.writeDouble(s, QStringLiteral("double"), -0.1);
    reg.writeDateTime(s, QStringLiteral("when"), 36526.75); // 1 January 2000, 18:00
    reg.writeString(s, QStringLiteral("text"), odd);
    // An empty string is a stored value. It must come back empty, not as the default.
    reg.writeString(s, QStringLiteral("empty"), QString());
    reg.writeString(s, QStringLiteral("名前 \"x\""), QStringLiteral("v"));
    reg.writeBinaryData(s, QStringLiteral("bin"), bytes.constData(), int(bytes.size()));
    // A zero-length binary value with a null pointer must still be stored as a value.
    reg.writeBinaryData(s, QStringLiteral("nothing"), nullptr, 0);
    reg.writeColor(s, QStringLiteral("colour"), 0x00123456);

    TRegManage fresh;
    fresh.init(QStringLiteral("tovaedit"));
    EXPECT_EQ(fresh.readInteger(s, QStringLiteral("int"), 0), -2147483647 - 1);
    EXPECT_EQ(fresh.readInteger(s, QStringLiteral("int2"), 0), 305419896);
    EXPECT_TRUE(fresh.readBool(s, QStringLiteral("bool"), false));
    // The double is compared exactly, so -0.1 must round-trip bit for bit through the text file.
    EXPECT_EQ(fresh.readDouble(s, QStringLiteral("double"), 0), -0.1);
    EXPECT_EQ(fresh.readDateTime(s, QStringLiteral("when"), 0), 36526.75);
    EXPECT_EQ(fresh.readString(s, QStringLiteral("text"), QString()), odd);
    EXPECT_EQ(fresh.readString(s, QStringLiteral("empty"), QStringLiteral("default")), QString());
    EXPECT_EQ(fresh.readString(s, QStringLiteral("名前 \"x\""), QString()), QStringLiteral("v"));
    // The buffer of 16 is larger than the 6 bytes stored. The return value is the stored length,
    // not the buffer size.
    char buf[16] = {};
    ASSERT_EQ(fresh.readBinaryData(s, QStringLiteral("bin"), buf, sizeof buf), 6);
    EXPECT_EQ(QByteArray(buf, 6), bytes);
    // A zero-length value reads as 0, which differs from the -1 that a missing value gives.
    EXPECT_EQ(fresh.readBinaryData(s, QStringLiteral("nothing"), buf, sizeof buf), 0);
    EXPECT_EQ(fresh.readColor(s, QStringLiteral("colour"), 0), 0x00123456u);
    // Names and sections ignore case, as the registry's do.
    EXPECT_EQ(fresh.readInteger(QStringLiteral("TYPES"), QStringLiteral("INT2"), 0), 305419896);

    // A rewrite replaces the value, whatever its type was.
    fresh.writeString(s, QStringLiteral("int2"), QStringLiteral("now text"));
    // The original store reads what the fresh one wrote, so it must not answer from a stale copy
    // of the file.
    EXPECT_EQ(reg.readString(s, QStringLiteral("int2"), QString()), QStringLiteral("now text"));
    // The rewrite of one value left the others in the section untouched.
    EXPECT_EQ(reg.readString(s, QStringLiteral("text"), QString()), odd);
}

// Reads of absent data return the caller's default and must not create the file, a section or an
// open key.
TEST_F(RegManage, ReadsOfMissingSectionsAndValuesGiveTheDefaultAndCreateNothing)
{
    const QString none = QStringLiteral("nosuch");
    EXPECT_EQ(reg.readInteger(none, QStringLiteral("v"), 42), 42);
    EXPECT_EQ(reg.readString(none, QStringLiteral("v"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_TRUE(reg.readBool(none, QStringLiteral("v"), true));
    EXPECT_EQ(reg.readDouble(none, QStringLiteral("v"), 1.5), 1.5);
    EXPECT_EQ(reg.readColor(none, QStringLiteral("v"), 0x0000FF00u), 0x0000FF00u);
    char buf[4];
    // A missing binary value is reported as -1, not as a zero length.
    EXPECT_EQ(reg.readBinaryData(none, QStringLiteral("v"), buf, 4), -1);
    // Deleting from a section that does not exist is silent, and like the reads it creates no
    // file.
    reg.delValue(none, QStringLiteral("v"));
    reg.delKey(none);
    EXPECT_FALSE(QFile::exists(settingsFile()));
    EXPECT_TRUE(reg.openKey().isEmpty());

    // Creates the file, then captures its bytes, so later reads of absent values can be shown not
    // to rewrite it.
    reg.writeInteger(QStringLiteral("main"), QStringLiteral("present"), 1);
    const QByteArray before = fileBytes(settingsFile());
    EXPECT_EQ(reg.readInteger(QStringLiteral("main"), QStringLiteral("absent"), 7), 7);
    EXPECT_EQ(reg.readString(none, QStringLiteral("v"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(fileBytes(settingsFile()), before);
    TRegistry raw;
    // The raw registry finds no "nosuch" key either, so the failed reads left no empty section
    // behind.
    EXPECT_FALSE(raw.openKey(QStringLiteral("Software\\Velmora\\tovaedit\\nosuch"), false));
}

// A bool is read from any stored integer: 2, -1 and 1 all read as true. writeBool stores 0 or 1,
// and the default of 9 proves a value was found.
TEST_F(RegManage, BoolIsAnyNonZeroDword)
{
    const QString s = QStringLiteral("flags");
    for (const int stored : {2, -1, 1}) {
        reg.writeInteger(s, QStringLiteral("f"), stored);
        EXPECT_TRUE(reg.readBool(s, QStringLiteral("f"), false)) << stored;
    }
    reg.writeBool(s, QStringLiteral("f"), false);
    EXPECT_EQ(reg.readInteger(s, QStringLiteral("f"), 9), 0);
    reg.writeBool(s, QStringLiteral("f"), true);
    EXPECT_EQ(reg.readInteger(s, QStringLiteral("f"), 9), 1);
}

// A colour is read from a binary value of exactly four bytes. Three or zero bytes give the
// default, and five bytes raise an error.
TEST_F(RegManage, ColourNeedsExactlyFourBytes)
{
    const QString s = QStringLiteral("colours");
    const unsigned char red[4] = {0xFF, 0, 0, 0};
    reg.writeBinaryData(s, QStringLiteral("c4"), red, 4);
    reg.writeBinaryData(s, QStringLiteral("c3"), red, 3);
    reg.writeBinaryData(s, QStringLiteral("c0"), red, 0);
    // The bytes FF 00 00 00 read as 0x000000FF, so the first byte stored is the lowest byte of the
    // colour.
    EXPECT_EQ(reg.readColor(s, QStringLiteral("c4"), 0x00ABCDEFu), 0x000000FFu);
    EXPECT_EQ(reg.readColor(s, QStringLiteral("c3"), 0x00ABCDEFu), 0x00ABCDEFu);
    EXPECT_EQ(reg.readColor(s, QStringLiteral("c0"), 0x00ABCDEFu), 0x00ABCDEFu);
    // A value larger than the buffer is the registry's error, not a short read.
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    reg.writeBinaryData(s, QStringLiteral("c5"), five, 5);
    EXPECT_THROW(reg.readColor(s, QStringLiteral("c5"), 0), ERegistryError);
}

// Each typed read of a value stored as another type must raise ERegistryError with a message.
TEST_F(RegManage, ReadingAnotherTypeRaisesTheRegistryError)
{
    const QString s = QStringLiteral("mismatch");
    reg.writeString(s, QStringLiteral("str"), QStringLiteral("12"));
    reg.writeInteger(s, QStringLiteral("int"), 12);
    const char eight[8] = {};
    reg.writeBinaryData(s, QStringLiteral("bin4"), eight, 4);
    reg.writeBinaryData(s, QStringLiteral("bin8"), eight, 8);

    // Each case is a name paired with a read. A case that raises nothing is reported by name, and
    // the loop goes on to the next one.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"int of string", [&] { reg.readInteger(s, QStringLiteral("str"), 0); }},
        {"bool of string", [&] { reg.readBool(s, QStringLiteral("str"), false); }},
        {"string of int", [&] { reg.readString(s, QStringLiteral("int"), {}); }},
        {"double of int", [&] { reg.readDouble(s, QStringLiteral("int"), 0); }},
        {"double of 4 bytes", [&] { reg.readDouble(s, QStringLiteral("bin4"), 0); }},
        {"date of string", [&] { reg.readDateTime(s, QStringLiteral("str"), 0); }},
        {"int of binary", [&] { reg.readInteger(s, QStringLiteral("bin8"), 0); }},
        {"binary of string", [&] { char b[8]; reg.readBinaryData(s, QStringLiteral("str"), b, 8); }},
        {"colour of int", [&] { reg.readColor(s, QStringLiteral("int"), 0); }},
    };
    for (const auto& [what, read] : cases) {
        try {
            read();
            ADD_FAILURE() << what << ": no error";
        } catch (const ERegistryError& e) {
            EXPECT_FALSE(e.message().isEmpty()) << what;
        }
    }
    // Unlike the 4-byte value, the 8-byte binary value is accepted as a double. Its zero bytes
    // give 0.0, not the default of 1.0.
    EXPECT_EQ(reg.readDouble(s, QStringLiteral("bin8"), 1.0), 0.0);
}

// The store keeps one key open and reopens only when the section changes. keyOpenCount measures
// this.
TEST_F(RegManage, OneKeyStaysOpenUntilAnotherSectionIsUsed)
{
    reg.writeInteger(QStringLiteral("a"), QStringLiteral("x"), 1);
    reg.writeInteger(QStringLiteral("a"), QStringLiteral("y"), 2);
    reg.writeInteger(QStringLiteral("b"), QStringLiteral("z"), 3);
    // freeReg closes the open key, so the count below starts from a state with nothing open.
    reg.freeReg();
    EXPECT_TRUE(reg.openKey().isEmpty());

    const int start = reg.keyOpenCount();
    reg.readInteger(QStringLiteral("a"), QStringLiteral("x"), 0);
    reg.readInteger(QStringLiteral("a"), QStringLiteral("y"), 0);
    reg.readInteger(QStringLiteral("a"), QStringLiteral("missing"), 0);
    // Three reads in "a", including one of a missing value, open the key only once.
    EXPECT_EQ(reg.keyOpenCount(), start + 1);
    EXPECT_EQ(reg.openKey(), QStringLiteral("Software\\Velmora\\tovaedit\\a"));

    reg.readInteger(QStringLiteral("b"), QStringLiteral("z"), 0);
    EXPECT_EQ(reg.openKey(), QStringLiteral("Software\\Velmora\\tovaedit\\b"));
    reg.readInteger(QStringLiteral("a"), QStringLiteral("x"), 0);
    // The count traced: "a" is +1, "b" is +2, and "a" again is +3, because switching sections
    // closed "a".
    EXPECT_EQ(reg.keyOpenCount(), start + 3);

    // A section that does not open leaves no key open.
    reg.readInteger(QStringLiteral("gone"), QStringLiteral("x"), 0);
    EXPECT_TRUE(reg.openKey().isEmpty());
}

TEST_F(RegManage, DeleteValueKeyAndListNames)
{
    reg.writeInteger(QStringLiteral("keep"), QStringLiteral("k"), 1);
    reg.writeInteger(QStringLiteral("scene"), QStringLiteral("one"), 1);
    reg.writeString(QStringLiteral("scene"), QStringLiteral("two"), QStringLiteral("2"));
    // "scene\\deeper" is a subkey of "scene". The delKey below removes it with its parent.
    reg.writeInteger(QStringLiteral("scene\\deeper"), QStringLiteral("three"), 3);

    // Both lists start with "stale". An existing section replaces the list's contents, while a
    // missing one leaves them as they were.
    QStringList names {QStringLiteral("stale")};
    reg.getValueNames(QStringLiteral("scene"), names);
    EXPECT_EQ(names, QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    QStringList untouched {QStringLiteral("stale")};
    reg.getValueNames(QStringLiteral("nosuch"), untouched);
    EXPECT_EQ(untouched, QStringList {QStringLiteral("stale")});

    reg.delValue(QStringLiteral("scene"), QStringLiteral("one"));
    EXPECT_EQ(reg.readInteger(QStringLiteral("scene"), QStringLiteral("one"), -5), -5);
    EXPECT_EQ(reg.readString(QStringLiteral("scene"), QStringLiteral("two"), {}), QStringLiteral("2"));

    reg.delKey(QStringLiteral("scene"));
    // A fresh store reads the file, so the deletions are checked on disk.
    TRegManage fresh;
    fresh.init(QStringLiteral("tovaedit"));
    EXPECT_EQ(fresh.readString(QStringLiteral("scene"), QStringLiteral("two"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(fresh.readInteger(QStringLiteral("scene\\deeper"), QStringLiteral("three"), 0), 0);
    EXPECT_EQ(fresh.readInteger(QStringLiteral("keep"), QStringLiteral("k"), 0), 1);
    // No trace of the deleted section or its subkey remains in the file's text.
    EXPECT_FALSE(fileBytes(settingsFile()).contains("scene"));
}

// Four child processes each write 60 values at once. Every write must reach the file, and the
// parent's store must see them all.
TEST_F(RegManage, TwoProcessesWritingAtOnceLoseNothing)
{
    const QString s = QStringLiteral("race");
    reg.writeInteger(s, QStringLiteral("seen"), 0);
    // The parent's store has now read the file, so the final reads prove it notices writes by
    // other processes.
    ASSERT_EQ(reg.readInteger(s, QStringLiteral("seen"), -1), 0); // this store now has the file cached

    constexpr int kProcesses = 4;
    constexpr int kValues = 60;
    // A pipe serves as a start gate. Each child blocks on read until the parent closes the write
    // end, and read then returns end of file.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1); // all start together when the pipe closes
            // Any exception in the child becomes exit status 1, which the parent checks.
            int status = 0;
            try {
                // Each child makes its own store after the fork, so no store state is shared with
                // the parent.
                TRegManage child;
                child.init(QStringLiteral("tovaedit"));
                for (int i = 0; i < kValues; ++i) {
                    const QString name = QStringLiteral("p%1_%2").arg(p).arg(i);
                    // Alternate sections so every write also closes and reopens a key.
                    child.writeInteger(i % 2 ? s : QStringLiteral("race2"), name, p * 1000 + i);
                }
                // "seen" is written last by every child. The parent reads it as a sign that the
                // children's writes landed.
                child.writeInteger(s, QStringLiteral("seen"), 1);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(reg.readInteger(s, QStringLiteral("seen"), -1), 1);
    int found = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kValues; ++i) {
            // Uses the same section choice as the writer: odd i in "race", even i in "race2".
            const int v = reg.readInteger(i % 2 ? s : QStringLiteral("race2"), QStringLiteral("p%1_%2").arg(p).arg(i), -1);
            EXPECT_EQ(v, p * 1000 + i);
            found += v == p * 1000 + i;
        }
    // 4 processes times 60 values makes 240 matches.
    EXPECT_EQ(found, kProcesses * kValues);
}

TEST_F(RegManage, UnreadableLinesAreKeptAsideBeforeTheNextWrite)
{
    // A valid header and one good line, followed by a dword with bad digits, a stray line and an
    // unterminated string.
    const QByteArray text = "TovadraRegistry 1\n[\"main\"]\n\"good\" = dword 0x00000007\n"
                            "\"broken\" = dword zz\nnot a line at all\n\"s\" = sz \"unterminated\n";
    writeFile(settingsFile(), text);
    EXPECT_EQ(reg.readInteger(QStringLiteral("main"), QStringLiteral("good"), 0), 7);
    // The unreadable line gives the default, while the good line beside it still reads.
    EXPECT_EQ(reg.readInteger(QStringLiteral("main"), QStringLiteral("broken"), -1), -1);

    // The first write sets the original text aside in ".bad", byte for byte, before the file is
    // rewritten.
    reg.writeInteger(QStringLiteral("main"), QStringLiteral("new"), 8);
    EXPECT_EQ(fileBytes(settingsFile() + QStringLiteral(".bad")), text);
    TRegManage fresh;
    fresh.init(QStringLiteral("tovaedit"));
    // A fresh store finds the good value carried over and the new one added.
    EXPECT_EQ(fresh.readInteger(QStringLiteral("main"), QStringLiteral("good"), 0), 7);
    EXPECT_EQ(fresh.readInteger(QStringLiteral("main"), QStringLiteral("new"), 0), 8);

    // A file of another kind altogether gives defaults and is kept, not overwritten silently.
    writeFile(settingsFile(), "<xml>not ours</xml>\n");
    // A file without the store's header yields only defaults.
    EXPECT_EQ(fresh.readInteger(QStringLiteral("main"), QStringLiteral("good"), 0), 0);
    fresh.writeInteger(QStringLiteral("main"), QStringLiteral("good"), 9);
    // The foreign file replaced the earlier ".bad" contents rather than being added to them.
    EXPECT_EQ(fileBytes(settingsFile() + QStringLiteral(".bad")), QByteArray("<xml>not ours</xml>\n"));
    // The first store sees the value the other store wrote over the foreign file.
    EXPECT_EQ(reg.readInteger(QStringLiteral("main"), QStringLiteral("good"), 0), 9);
}

TEST_F(RegManage, ALinkedSettingsFileStaysALinkAndOnlyLeftoversOfKilledWritersGo)
{
    QTemporaryDir dotfiles;
    ASSERT_TRUE(dotfiles.isValid());
    // The real file lives elsewhere, and the settings file is a symbolic link to it.
    const QString real = dotfiles.filePath(QStringLiteral("tovaedit.reg"));
    writeFile(real, "TovadraRegistry 1\n[\"main\"]\n\"old\" = dword 0x00000001\n");
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    ASSERT_TRUE(QFile::link(real, settingsFile()));
    // A temporary file of a killed writer goes; files of the user's beside it stay, whatever
    // their names.
    const QString leftover = real + QStringLiteral(".tovadra-write-a1B2c3");
    writeFile(leftover, "half a file");
    // The names are near misses: a plain suffix, the right six characters without the prefix, and
    // the prefix with a one-character suffix. All of them must survive.
    const QStringList users{real + QStringLiteral(".backup"), real + QStringLiteral(".a1B2c3"),
                            real + QStringLiteral(".tovadra-write-x")};
    for (const QString& f : users)
        writeFile(f, "mine");
    // A link with a leftover's name must be left as it is.
    const QString linkedLeftover = real + QStringLiteral(".tovadra-write-zzzzzz");
    ASSERT_TRUE(QFile::link(users[0], linkedLeftover));

    reg.writeInteger(QStringLiteral("main"), QStringLiteral("new"), 2);
    // The write went through the link to the real file. The link itself was not replaced.
    EXPECT_TRUE(QFileInfo(settingsFile()).isSymLink());
    EXPECT_TRUE(fileBytes(real).contains("\"new\" = dword 0x00000002"));
    EXPECT_EQ(reg.readInteger(QStringLiteral("main"), QStringLiteral("old"), 0), 1);
    EXPECT_FALSE(QFile::exists(leftover));
    for (const QString& f : users)
        EXPECT_EQ(fileBytes(f), QByteArray("mine")) << f.toStdString();
    EXPECT_TRUE(QFileInfo(linkedLeftover).isSymLink()); // a link is never ours
    // The link is removed before the temporary folder goes, so no dangling link remains.
    QFile::remove(settingsFile());
}

TEST_F(RegManage, AStoreThatCannotBeWrittenRaisesOnWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Points the config home at a folder where a plain file named Velmora blocks the folder the
    // store needs.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    writeFile(dir.path() + QStringLiteral("/Velmora"), "a file where the folder should be");
    EXPECT_THROW(reg.writeString(QStringLiteral("main"), QStringLiteral("makepath"), QStringLiteral("/x/")), ERegistryError);
    // The failed write left nothing readable behind.
    EXPECT_EQ(reg.readString(QStringLiteral("main"), QStringLiteral("makepath"), QStringLiteral("d")), QStringLiteral("d"));
    // Restores the environment for the tests that follow.
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(RuntimeKeyName, IsTheProgramFileNameWithoutFolderAndExtension)
{
    // The name drops every folder, whether separated by a backslash or a slash, and only the last
    // extension. "My.Saver.scr" keeps "My.Saver", and the dot in "tova.d" is ignored.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("C:\\WINDOWS\\Tova.scr"), QStringLiteral("Tova")},
        {QStringLiteral("D:\\x\\SCENE1.scr"), QStringLiteral("SCENE1")},
        {QStringLiteral("/home/a/.local/bin/My.Saver.scr"), QStringLiteral("My.Saver")},
        {QStringLiteral("SAVER"), QStringLiteral("SAVER")},
        {QStringLiteral("/opt/tova.d/SAVER"), QStringLiteral("SAVER")},
        {QStringLiteral("./Tova.scr"), QStringLiteral("Tova")},
        {QStringLiteral("/usr/lib/xscreensaver/春の庭.scr"), QStringLiteral("春の庭")},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(runtimeKeyName(path), name) << path.toStdString();
    // The running program: this test's own file name as started.
    EXPECT_EQ(runtimeKeyName(), QStringLiteral("test_regmanage"));
}

TEST_F(RegManage, ThousandsOfDeeplyNestedKeysAreKeptAsideNotWorkedThrough)
{
    // Written by hand or by an attacker: 5,000 keys 200 levels deep (a write took 39 s and 2 GB
    // before reads were bounded).
    QByteArray text = "TovadraRegistry 1\n[\"main\"]\n\"keep\" = dword 0x00000005\n";
    // Each level is an x followed by two backslash characters in the file. The 200 levels make
    // very deep section names.
    QByteArray deep;
    for (int level = 0; level < 200; ++level)
        deep += "x\\\\";
    for (int i = 0; i < 5000; ++i)
        text += "[\"" + deep + QByteArray::number(i) + "\"]\n\"v\" = dword 0x00000001\n";
    writeFile(settingsFile(), text);
    // The good value in "main" is still read despite the mass of nested sections.
    EXPECT_EQ(reg.readInteger(QStringLiteral("main"), QStringLiteral("keep"), 0), 5);
    reg.writeInteger(QStringLiteral("main"), QStringLiteral("new"), 6);
    // The write sets the whole original text aside in ".bad".
    EXPECT_EQ(fileBytes(settingsFile() + QStringLiteral(".bad")), text);
    // The rewritten file is under 200 bytes: the nested sections were dropped, not carried into
    // it.
    EXPECT_LT(fileBytes(settingsFile()).size(), 200);

    // A value that could not be read back is refused when written.
    EXPECT_THROW(reg.writeString(QStringLiteral("main"), QStringLiteral("huge"), QString(70000, u'a')), ERegistryError);
    // The refused write left the earlier value of "new" in place.
    EXPECT_EQ(reg.readInteger(QStringLiteral("main"), QStringLiteral("new"), 0), 6);
}
