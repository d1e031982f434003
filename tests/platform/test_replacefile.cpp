// Every file the programs write goes through TReplaceFile: what may stand at the target, what
// becomes of it, and what a writer that fails or is killed leaves behind.
#include "Cerrors.h"
#include "Creplacefile.h"
#include "Cmessagehook.h"
#include "Csamefile.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tova;
using tovatest::fileBytes;
using tovatest::writeFile;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void replace(const QString& target, const QByteArray& bytes)
{
    TReplaceFile out(target);
    ASSERT_EQ(out.file().write(bytes), bytes.size());
    out.commit();
}

struct Case {
    const char* what;
    std::function<void(const QString& dir, const QString& target)> prepare;
    // Empty: refused. Otherwise the file (relative to dir) that holds the new bytes.
    const char* written;
};

} // namespace

// One rule for whatever stands at the target: nothing or a regular file is replaced, a link to a
// regular file leads to its file (and stays a link), anything else is refused at once with a
// reason, and nothing of ours is left.
TEST(ReplaceFile, WhatStandsAtTheTarget)
{
    const Case cases[] = {
        {"nothing", [](const QString&, const QString&) {}, "out.sdt"},
        {"a regular file", [](const QString&, const QString& t) { writeFile(t, "old"); }, "out.sdt"},
#ifndef Q_OS_WIN
        // Links, pipes and devices as POSIX has them (Windows' shortcuts are files of their own).
        {"a link to a regular file",
         [](const QString& d, const QString& t) { writeFile(d + "/real.sdt", "old"); QFile::link(d + "/real.sdt", t); }, "real.sdt"},
        {"a link to a link to a regular file",
         [](const QString& d, const QString& t) {
             writeFile(d + "/real.sdt", "old");
             QFile::link(d + "/real.sdt", d + "/mid.sdt");
             QFile::link(d + "/mid.sdt", t);
         }, "real.sdt"},
        {"a pipe", [](const QString&, const QString& t) { ASSERT_EQ(::mkfifo(QFile::encodeName(t).constData(), 0600), 0); }, nullptr},
        {"a link to /dev/null", [](const QString&, const QString& t) { QFile::link("/dev/null", t); }, nullptr},
        {"a link to /dev/zero", [](const QString&, const QString& t) { QFile::link("/dev/zero", t); }, nullptr},
        {"a link to a pipe",
         [](const QString& d, const QString& t) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/fifo").constData(), 0600), 0);
             QFile::link(d + "/fifo", t);
         }, nullptr},
#endif
        {"a folder", [](const QString&, const QString& t) { QDir().mkpath(t); }, nullptr},
#ifndef Q_OS_WIN
        {"a link to a folder", [](const QString& d, const QString& t) { QDir().mkpath(d + "/sub"); QFile::link(d + "/sub", t); }, nullptr},
        {"a link to nothing", [](const QString& d, const QString& t) { QFile::link(d + "/missing.sdt", t); }, nullptr},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath("out.sdt");
        c.prepare(dir.path(), target);
        const QStringList before = entries(dir.path());
        QElapsedTimer clock;
        clock.start();
        if (c.written) {
            replace(target, "new bytes");
            EXPECT_EQ(fileBytes(dir.filePath(c.written)), "new bytes");
            EXPECT_EQ(entries(dir.path()), QStringList(before) << (before.contains("out.sdt") ? QStringList() : QStringList{"out.sdt"}))
                << "only the target, and no temporary file";
            if (QString(c.written) != "out.sdt")
                EXPECT_TRUE(QFileInfo(target).isSymLink()) << "the link stays a link";
        } else {
            try {
                TReplaceFile out(target);
                ADD_FAILURE() << "not refused";
            } catch (const EFCreateError& e) {
                EXPECT_TRUE(e.message().contains(target)) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QStringLiteral("（"))) << "a reason: " << e.message().toStdString();
            }
            EXPECT_EQ(entries(dir.path()), before) << "nothing made, nothing replaced";
        }
        // A pipe is never opened: the refusal does not wait for a writer at its other end.
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

#ifdef Q_OS_WIN
// A target another program holds open without sharing its deletion cannot be replaced on Windows:
// the commit fails with the reason, the file keeps its bytes and no temporary file is left.
TEST(ReplaceFile, ATargetHeldOpenIsLeftWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = writeFile(dir.filePath("scene.sdt"), "old");
    const HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(replace(target, "new"), EFCreateError);
    CloseHandle(held);
    EXPECT_EQ(fileBytes(target), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"scene.sdt"});
    replace(target, "new");
    EXPECT_EQ(fileBytes(target), "new") << "once let go, it is replaced";
}

// Names the system's ANSI code page cannot spell (Japanese on an English Windows) are written.
TEST(ReplaceFile, NamesOutsideTheCodePage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("春のねこ.sdt"));
    replace(target, "first");
    replace(target, "second");
    EXPECT_EQ(fileBytes(target), "second");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("春のねこ.sdt")});
}
#else
// A link someone else planted in a shared folder (frame-0000.png pointing at the user's file)
// chooses nothing: refused, and the file it points to is untouched.
TEST(ReplaceFile, ALinkAnotherUserMadeIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link owned by another user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString victim = writeFile(dir.filePath("victim.txt"), "the user's own");
    const QString planted = dir.filePath("frame-0000.png");
    ASSERT_TRUE(QFile::link(victim, planted));
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    EXPECT_THROW(TReplaceFile out(planted), EFCreateError);
    EXPECT_EQ(fileBytes(victim), "the user's own");
}
#endif

// The temporary name is short: a target whose name is as long as the system allows still works.
// (POSIX: Windows bounds the whole path, which a temporary folder's long path already takes most of.)
#ifndef Q_OS_WIN
TEST(ReplaceFile, NamesAtTheLengthLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longest = dir.filePath(QString(251, u'n') + ".sdt");
    ASSERT_EQ(QFile::encodeName(QFileInfo(longest).fileName()).size(), 255);
    replace(longest, "first");
    replace(longest, "second");
    EXPECT_EQ(fileBytes(longest), "second");
    EXPECT_EQ(entries(dir.path()).size(), 1);
}
#endif

// Without a commit the target stays as it was and the temporary file goes; a replaced file keeps
// its permissions.
TEST(ReplaceFile, UncommittedLeavesTheTargetAndCommittedKeepsPermissions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = writeFile(dir.filePath("scene.sdt"), "old");
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    {
        TReplaceFile out(target);
        out.file().write("half");
        EXPECT_TRUE(QFileInfo::exists(out.temporaryPath()));
        EXPECT_TRUE(TReplaceFile::isTemporaryName(QFileInfo(out.temporaryPath()).fileName()));
    }
    EXPECT_EQ(fileBytes(target), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"scene.sdt"});
    replace(target, "new");
#ifndef Q_OS_WIN // Windows keeps no such permissions, only a read-only flag
    EXPECT_EQ(int(QFileInfo(target).permissions() & 0x7077), int(QFile::ReadOwner | QFile::WriteOwner));
#endif
}

#ifndef Q_OS_WIN
// A sweep removes what a killed writer left (its temporary file, no longer held) and nothing
// else: not a running writer's file, not a user's files of other names, not a link of our form.
// (POSIX only: Windows has no sweep, a killed writer's file there is a file like any other.)
TEST(ReplaceFile, SweepTakesOnlyStaleTemporaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stale = writeFile(dir.filePath(".tova-abcd1234.tmp"), "killed writer's");
    const QString users = writeFile(dir.filePath("clip.mp4.0badf00d.part"), "the user's");
    const QString similar = writeFile(dir.filePath(".tova-abcd1234.tmp.keep"), "the user's");
    ASSERT_TRUE(QFile::link(users, dir.filePath(".tova-link0000.tmp")));
    TReplaceFile running(dir.filePath("clip.mp4"));
    running.file().write("being written");
    sweepStaleTemporaries(dir.path());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(running.temporaryPath()));
    EXPECT_TRUE(QFileInfo::exists(users));
    EXPECT_TRUE(QFileInfo::exists(similar));
    EXPECT_TRUE(QFileInfo(dir.filePath(".tova-link0000.tmp")).isSymLink());
    running.commit();
    EXPECT_EQ(fileBytes(dir.filePath("clip.mp4")), "being written");
}

// An output is compared with the inputs as files, not names: a link or a hard link to an input is
// that input; a copy, a missing output or a missing input is not.
TEST(OutputThatIsInput, FilesNotNames)
{
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath(QStringLiteral("scene.sdt")), "scene");
    const QString other = writeFile(dir.filePath(QStringLiteral("other.png")), "other");
    const struct {
        const char* what;
        std::function<QString()> make; // the output's name
        bool refused;
    } cases[] = {
        {"the input itself", [&] { return input; }, true},
        {"the input by another spelling", [&] { return dir.filePath(QStringLiteral("./x/../scene.sdt")); }, true},
        {"a link to it", [&] { QFile::link(input, dir.filePath(QStringLiteral("l.png"))); return dir.filePath(QStringLiteral("l.png")); }, true},
        {"a link to a link to it", [&] { QFile::link(dir.filePath(QStringLiteral("l.png")), dir.filePath(QStringLiteral("ll.png"))); return dir.filePath(QStringLiteral("ll.png")); }, true},
        {"a hard link to it", [&] { ::link(QFile::encodeName(input).constData(), QFile::encodeName(dir.filePath(QStringLiteral("h.png"))).constData()); return dir.filePath(QStringLiteral("h.png")); }, true},
        {"a copy of it", [&] { QFile::copy(input, dir.filePath(QStringLiteral("c.png"))); return dir.filePath(QStringLiteral("c.png")); }, false},
        {"another file", [&] { return other; }, false},
        {"a new name", [&] { return dir.filePath(QStringLiteral("new.png")); }, false},
        {"a link to nothing", [&] { QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("d.png"))); return dir.filePath(QStringLiteral("d.png")); }, false},
    };
    QDir(dir.path()).mkpath(QStringLiteral("x"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString output = c.make();
        if (c.refused) {
            try {
                refuseOutputThatIsInput(output, {dir.filePath(QStringLiteral("missing")), QString(), input});
                ADD_FAILURE() << "not refused";
            } catch (const EFCreateError& e) {
                EXPECT_TRUE(e.text().contains(QDir::toNativeSeparators(output)) && e.text().contains(input)) << e.text().toStdString();
            }
        } else {
            EXPECT_NO_THROW(refuseOutputThatIsInput(output, {input, dir.filePath(QStringLiteral("missing"))}));
        }
        EXPECT_EQ(fileBytes(input), QByteArray("scene"));
    }
}

// Names are put into messages once: a name full of %-markers comes out as it went in, in every
// message that takes one, whatever else the message holds.
TEST(Messages, NamesWithPercentMarkersComeOutAsTheyWentIn)
{
    const QString name = QStringLiteral("A%1B%2C%3D%99");
    const QString folder = QStringLiteral("/tmp/dir%1%2");
    const struct {
        const char* what;
        QString text;
        QString expected;
    } cases[] = {
        {"cannotCreate", msg::cannotCreate(name), name},
        {"cannotCreate with a reason", msg::cannotCreate(name, QStringLiteral("why %1")), name},
        {"cannotCreate's reason", msg::cannotCreate(QStringLiteral("f"), name), name},
        {"cannotOpen", msg::cannotOpen(name), name},
        {"writeError", msg::writeError(folder, msg::fileReason(folder, ENOSPC)), folder},
        {"invalidGraphic", msg::invalidGraphic(name), name},
        {"pictureTooLarge", msg::pictureTooLarge(name, 9000, 9000), name},
        {"pictureOutOfMemory", msg::pictureOutOfMemory(name), name},
        {"pictureTooComplex", msg::pictureTooComplex(name), name},
        {"sceneTooLarge", msg::sceneTooLarge(name, 256000000), name},
        {"sceneTooManyCharactors", msg::sceneTooManyCharactors(name, 4096), name},
        {"notRegularFile", msg::notRegularFile(folder), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.expected.isEmpty())
            EXPECT_TRUE(c.text.contains(c.expected)) << c.text.toStdString();
        EXPECT_FALSE(c.text.contains(QStringLiteral("2147483647"))) << c.text.toStdString();
    }
    // On the error output a name cannot forge a line of its own.
    EXPECT_EQ(oneLine(QStringLiteral("cats\nTova.scr: fake\r\x01\tend")), QStringLiteral("cats\\nTova.scr: fake\\r\\x01\tend"));
    // The same through a refusal: both names as given.
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath(name), "x");
    QFile::link(input, dir.filePath(QStringLiteral("out%1.gif")));
    try {
        refuseOutputThatIsInput(dir.filePath(QStringLiteral("out%1.gif")), {input});
        ADD_FAILURE() << "not refused";
    } catch (const TError& e) {
        EXPECT_TRUE(e.message().contains(input) && e.message().contains(QStringLiteral("out%1.gif"))) << e.message().toStdString();
    }
}
#endif
