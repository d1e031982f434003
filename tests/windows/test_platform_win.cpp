// The Windows seams against the real system (run through Wine here): the registry, the per-user
// temporary folder and its locks, short names, the program's name, the MIDI output.
#include "Cerrors.h"
#include "Cmidiplayer.h"
#include "Cprogramname.h"
#include "Cregmanage.h"
#include "Cshortname.h"
#include "Cusertemp.h"
#include "Cworkfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <windows.h>

#include <cstring>
#include <vector>

using namespace tova;

namespace {

// The registry section every Registry test works in; SetUp and TearDown delete its whole tree, so
// each test starts without it and leaves none behind.
const wchar_t kSectionKey[] = L"Software\\Velmora\\tovaedit\\wintest";

QString fixture(const char* name) { return QStringLiteral(TOVA_FIXTURES "/") + QString::fromLatin1(name); }

// A value as the registry itself holds it.
bool rawValue(const wchar_t* name, DWORD& type, std::vector<BYTE>& data)
{
    // The first call passes no buffer and only learns the value's size in bytes; the second reads
    // into a buffer of that size with RRF_NOEXPAND, so the type and bytes come back exactly as
    // stored.
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kSectionKey, name, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    return RegGetValueW(HKEY_CURRENT_USER, kSectionKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) ==
           ERROR_SUCCESS;
}

// Opens the section read-only and closes it at once; the tests use it to prove that a read or a
// delKey left no key behind.
bool sectionExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSectionKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deleting before init means values left by an earlier run cannot change what the store
        // reads.
        RegDeleteTreeW(HKEY_CURRENT_USER, kSectionKey);
        reg.init(QStringLiteral("tovaedit"));
    }
    void TearDown() override
    {
        // The store is released first, then its key is deleted.
        reg.freeReg();
        RegDeleteTreeW(HKEY_CURRENT_USER, kSectionKey);
    }
    TRegManage reg;
};

} // namespace

TEST_F(Registry, ValuesRoundTripWithTheirRegistryTypes)
{
    const QString s = QStringLiteral("wintest");
    const QString japanese = QStringLiteral("C:\\シーン\\ねこ.sdt");
    reg.writeString(s, QStringLiteral("dataname"), japanese);
    reg.writeInteger(s, QStringLiteral("count"), -7);
    reg.writeBool(s, QStringLiteral("ignoreMouseMove"), true);
    reg.writeDouble(s, QStringLiteral("ratio"), 0.125);
    reg.writeColor(s, QStringLiteral("colour"), 0x000000FFu);
    // The first store is released before a second one reads, so each value is read back from the
    // registry.
    reg.freeReg();

    TRegManage other; // a second store, as another process would read it
    other.init(QStringLiteral("tovaedit"));
    EXPECT_EQ(other.readString(s, QStringLiteral("dataname"), QString()), japanese);
    EXPECT_EQ(other.readInteger(s, QStringLiteral("count"), 0), -7);
    EXPECT_TRUE(other.readBool(s, QStringLiteral("ignoreMouseMove"), false));
    EXPECT_EQ(other.readDouble(s, QStringLiteral("ratio"), 0), 0.125);
    EXPECT_EQ(other.readColor(s, QStringLiteral("colour"), 0), 0x000000FFu);

    struct Expected {
        const wchar_t* name;
        DWORD type;
        int size;
    };
    // The raw type and byte count each writer must produce. A string is UTF-16 with its
    // terminating null: the 13-character path gives (13 + 1) * 2 = 28 bytes. A bool is stored as a
    // DWORD, a double as 8 binary bytes and a colour as 4.
    const Expected table[] = {
        {L"dataname", REG_SZ, int((japanese.size() + 1) * 2)},
        {L"count", REG_DWORD, 4},
        {L"ignoreMouseMove", REG_DWORD, 4},
        {L"ratio", REG_BINARY, 8},
        {L"colour", REG_BINARY, 4},
    };
    for (const Expected& e : table) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_TRUE(rawValue(e.name, type, data)) << QString::fromWCharArray(e.name).toStdString();
        EXPECT_EQ(type, e.type) << QString::fromWCharArray(e.name).toStdString();
        EXPECT_EQ(int(data.size()), e.size) << QString::fromWCharArray(e.name).toStdString();
    }
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(rawValue(L"colour", type, data));
    // The colour 0x000000FF is stored low byte first, so its bytes are FF 00 00 00.
    EXPECT_EQ(std::vector<BYTE>({0xFF, 0, 0, 0}), data);
}

TEST_F(Registry, ValuesWrittenBySomeoneElseReadAsDescribed)
{
    HKEY key = nullptr;
    // Values are written straight through the Win32 API, in forms the store itself does not write:
    // a DWORD of 2 for a bool and a 3-byte binary where a colour is read.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSectionKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    const DWORD two = 2;
    RegSetValueExW(key, L"flag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
    const BYTE three[3] = {1, 2, 3};
    RegSetValueExW(key, L"short", 0, REG_BINARY, three, 3);
    const wchar_t text[] = L"D:\\x\\SCENE1.sdt";
    RegSetValueExW(key, L"dataname", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);

    const QString s = QStringLiteral("wintest");
    // A DWORD of 2, not only 1, reads as true.
    EXPECT_TRUE(reg.readBool(s, QStringLiteral("flag"), false));
    // Three bytes are not a colour's four, so the default comes back unchanged.
    EXPECT_EQ(reg.readColor(s, QStringLiteral("short"), 0x123456u), 0x123456u);
    EXPECT_EQ(reg.readString(s, QStringLiteral("dataname"), QString()), QStringLiteral("D:\\x\\SCENE1.sdt"));
    // A string read as an integer throws instead of falling back to the default.
    EXPECT_THROW(reg.readInteger(s, QStringLiteral("dataname"), 0), ERegistryError);
    QStringList names;
    reg.getValueNames(s, names);
    // Sorted so the comparison does not depend on the order in which getValueNames lists the
    // names.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("dataname"), QStringLiteral("flag"), QStringLiteral("short")}));
    reg.delValue(s, QStringLiteral("flag"));
    EXPECT_EQ(reg.readInteger(s, QStringLiteral("flag"), 5), 5);
    reg.delKey(s);
    // delKey removes the section itself, not just its values.
    EXPECT_FALSE(sectionExists());
}

TEST_F(Registry, ReadingAMissingSectionCreatesNothing)
{
    EXPECT_EQ(reg.readInteger(QStringLiteral("wintest"), QStringLiteral("x"), 42), 42);
    EXPECT_EQ(reg.readString(QStringLiteral("wintest"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
    // Reads of a missing section only return their defaults and never create the key.
    EXPECT_FALSE(sectionExists());
}

TEST(RuntimeKeyName, IsTheProgramsOwnNameWithoutExtension)
{
    // The folder and the extension are dropped; with no argument the running test program's own
    // name is used.
    EXPECT_EQ(runtimeKeyName(QStringLiteral("C:\\WINDOWS\\Tova.scr")), QStringLiteral("Tova"));
    EXPECT_EQ(runtimeKeyName(QStringLiteral("D:\\x\\SCENE1.scr")), QStringLiteral("SCENE1"));
    EXPECT_EQ(runtimeKeyName(), QStringLiteral("test_platform_win"));
    EXPECT_TRUE(startedProgramName().endsWith(QStringLiteral("test_platform_win.exe"), Qt::CaseInsensitive))
        << startedProgramName().toStdString();
}

// Each test is a process of its own (ctest), so this one makes the process's first folder.
TEST(UserTemp, ProcessFolderIsLockedAndStaleOnesGo)
{
    // Paths below are made by plain concatenation, so root ends with a separator.
    const QString root = userTempFolder(QStringLiteral("tovas"));
    EXPECT_TRUE(QDir::toNativeSeparators(root).startsWith(QDir::toNativeSeparators(QDir::tempPath()), Qt::CaseInsensitive))
        << root.toStdString();
    // An ended process's folder without its lock, one whose lock nobody holds, and a live one.
    QDir(root).mkdir(QStringLiteral("p1-0000000a"));
    QFile(root + QStringLiteral("p1-0000000a/pic0.bmp")).open(QIODevice::WriteOnly);
    QDir(root).mkdir(QStringLiteral("p2-0000000b"));
    QFile(root + QStringLiteral("p2-0000000b.lock")).open(QIODevice::WriteOnly);
    QDir(root).mkdir(QStringLiteral("p3-0000000c"));
    // Share mode 0 keeps this lock open exclusively, as a live process would hold it; p1 has no
    // lock at all and p2's lock is held by nobody.
    const HANDLE held = CreateFileW(QDir::toNativeSeparators(root + QStringLiteral("p3-0000000c.lock")).toStdWString().c_str(),
                                    GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    QDir(root).mkdir(QStringLiteral("mine")); // not of our naming: never touched

    // The first call makes this process's folder and sweeps the stale ones; the second must return
    // the same path, not make a new folder.
    const QString work = getWorkPath();
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_EQ(work, getWorkPath());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("p1-0000000a")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("p2-0000000b")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("p3-0000000c")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("mine")));
    // Our own lock cannot be taken by anyone else while we live.
    QString lock = work;
    // The work path ends with a separator, so dropping it and adding ".lock" gives the sibling
    // lock file, as "p3-0000000c/" gives "p3-0000000c.lock".
    lock.chop(1);
    lock += QStringLiteral(".lock");
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_FALSE(DeleteFileW(QDir::toNativeSeparators(lock).toStdWString().c_str()));
    // p3's lock is held only until the sweep has been checked.
    CloseHandle(held);

    QByteArray bytes("abc");
    // A counter starting at 0 is put before the extension: sky.bmp is saved as sky0.bmp, then as
    // sky1.bmp.
    EXPECT_TRUE(saveBytesUnique(bytes, work + QStringLiteral("sky.bmp")).endsWith(QStringLiteral("sky0.bmp")));
    EXPECT_TRUE(saveBytesUnique(bytes, work + QStringLiteral("sky.bmp")).endsWith(QStringLiteral("sky1.bmp")));
    // A link to a new name succeeds; a link onto a name that already exists reports Exists.
    EXPECT_EQ(linkFile(work + QStringLiteral("sky0.bmp"), work + QStringLiteral("again.bmp")), TLinkResult::Linked);
    EXPECT_EQ(linkFile(work + QStringLiteral("sky0.bmp"), work + QStringLiteral("sky1.bmp")), TLinkResult::Exists);

    // Once the folder and its lock are gone, getWorkPath throws instead of making the folder
    // again.
    EXPECT_TRUE(releaseProcessTempFolder());
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_THROW(getWorkPath(), EFCreateError);
}

TEST(ShortName, IsTheFileSystemsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shortOne = dir.filePath(QStringLiteral("cats.sdt"));
    const QString longOne = dir.filePath(QStringLiteral("happy cats of the garden.sdt"));
    for (const QString& f : {shortOne, longOne})
        ASSERT_TRUE(QFile(f).open(QIODevice::WriteOnly));
    // A name that already fits in eight characters comes back as its base name.
    EXPECT_EQ(shortSceneName(shortOne), QStringLiteral("cats"));

    const QString name = shortSceneName(longOne);
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetShortPathNameW(QDir::toNativeSeparators(longOne).toStdWString().c_str(), buffer, MAX_PATH);
    ASSERT_GT(n, 0u);
    // The expected value is the file system's own short name, with its folder and extension
    // removed.
    const QString system = QFileInfo(QString::fromWCharArray(buffer, int(n))).completeBaseName();
    EXPECT_EQ(name, system);
    EXPECT_LE(name.size(), 8);
    // The short name with .sdt added still finds the same file.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(name + QStringLiteral(".sdt")))) << name.toStdString();
    // A name given to something else already is never reused.
    const QString other = shortSceneName(longOne, [&](const QString& n) { return n == name; });
    EXPECT_NE(other, name);
    EXPECT_LE(other.size(), 8);
}

TEST(Midi, WithoutADeviceTheSongPlaysSilently)
{
    TMidiPlayer player;
    player.play(fixture("midi/midi_format0.mid"), true);
    EXPECT_TRUE(player.isPlaying());
    // Silence is checked only when Wine reports no MIDI output; with a device, hasAudio may be
    // either value.
    if (midiOutGetNumDevs() == 0) {
        EXPECT_FALSE(player.hasAudio());
    }
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    // A BMP is no song: play throws TError and the player stays stopped.
    EXPECT_THROW(player.play(fixture("bmp/bmp_24bit.bmp"), false), TError);
    EXPECT_FALSE(player.isPlaying());
}
