// The distribution builder: the short name, setup.inf byte for byte, the copies, the runtime
// lookup and its failures, with real files in a temporary folder.
#include "Ccp932.h"
#include "Cdistribution.h"
#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cregmanage.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

using namespace tova;
using tovatest::fileBytes;
using tovatest::writeFile;

namespace {

// The installer script as it must stand, with {name} for the short name.
const char* const kSetupInf = R"INF([version]
signature="$CHICAGO$"

[DefaultInstall]
CopyFiles = INF.FILE,PROG.FILES,WIN.FILES
AddReg = UNINST.REG,PROG.REG
UpdateInis = PROG.GRP
Uninstall = FILESREMOVE

[FILESREMOVE]
DelFiles = INF.FILE,PROG.FILES,WIN.FILES
DelReg = UNINST.REG,PROG.REG,PROG.REG.REMOVE
UpdateInis = PROG.GRP.REMOVE

[UNINST.REG]
HKLM,%UIREG%\%ApliTitle%,,,
HKLM,%UIREG%\%ApliTitle%,DisplayName,,"%RemoveTitle%"
HKLM,%UIREG%\%ApliTitle%,UninstallString,,"RunDll setupx.dll,InstallHinfSection FILESREMOVE 4 %InfName%"

[DefaultInstall.ntx86]
CopyFiles = INF.FILE,PROG.FILES,WIN.FILES
AddReg = UNINST.REG.NT,PROG.REG
UpdateInis = PROG.GRP
Uninstall = FILESREMOVENT

[DefaultInstall.ntamd64]
CopyFiles = INF.FILE,PROG.FILES,WIN.FILES
AddReg = UNINST.REG.NT,PROG.REG
UpdateInis = PROG.GRP
Uninstall = FILESREMOVENT

[FILESREMOVENT]
DelFiles = INF.FILE,PROG.FILES,WIN.FILES
DelReg = UNINST.REG.NT,PROG.REG,PROG.REG.REMOVE
UpdateInis = PROG.GRP.REMOVE

[UNINST.REG.NT]
HKLM,%UIREG%\%ApliTitle%,,,
HKLM,%UIREG%\%ApliTitle%,DisplayName,,"%RemoveTitle%"
HKLM,%UIREG%\%ApliTitle%,UninstallString,,"%11%\cmd.exe /c ""%11%\rundll32.exe setupapi.dll,InstallHinfSection FILESREMOVENT 132 %17%\%InfName% & rd ""%16422%\%ProgDir%"" & rd ""%16422%\tovas"""""


[SourceDisksNames]
55="%ApliTitle%","",1

[DestinationDirs]
PROG.FILES=16422,%ProgDir%
WIN.FILES=10
INF.FILE=17

[SourceDisksFiles]
SETUP.INF=55
{name}.sdt=55
{name}.scr=55

[INF.FILE]
%InfName%,SETUP.INF

[PROG.FILES]
{name}.sdt

[WIN.FILES]
{name}.scr

[PROG.REG]
HKCU,"Software\Velmora\tovaedit\{name}","dataname",,"%16422%\%ProgDir%\{name}.sdt"

[PROG.REG.REMOVE]
HKCU,"Software\Velmora\tovaedit\{name}"

[Strings]
UIREG="Software\Microsoft\Windows\CurrentVersion\Uninstall"
ApliTitle = "{name}"
ProgDir = "tovas\{name}"
InfName = "TOVA-{name}.INF"
GrpName = ""
 = ""
RemoveTitle = "{name}(アンインストール)")INF";

// UTF-16 little-endian with its byte-order mark.
QByteArray utf16(const QString& text)
{
    // Builds the bytes without a byte-order mark, so the result can also be searched for inside a
    // file, as the tests below do with single lines and fragments.
    QByteArray bytes;
    // Each UTF-16 unit goes out low byte first, then high byte: 'A' (0x0041) becomes 0x41 then
    // 0x00.
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

QByteArray expectedInf(const char* name)
{
    // The script is written as UTF-8 in the source. Decoding it first keeps the Japanese text of
    // RemoveTitle as whole characters before it is re-encoded.
    QString text = QString::fromUtf8(kSetupInf);
    // Replaces every {name}: the section entries, the registry key and the Strings values. The
    // names passed in these tests are plain ASCII, so Latin-1 is enough.
    text.replace(QStringLiteral("{name}"), QString::fromLatin1(name));
    // The byte-order mark is put only at the very start of the whole expected file.
    return QByteArray("\xFF\xFE", 2) + utf16(text);
}

// Each test gets its own temporary folder. The builder's runtime is a small file whose contents
// are checked later, so a copy of it can be recognised byte for byte.
class DistributionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString runtime;
    void SetUp() override
    {
        // The runtime lives apart from the scenes so that it is never mistaken for a scene copy.
        runtime = dir.path() + "/runtime/Tova.scr";
        QDir().mkpath(dir.path() + "/runtime");
        writeFile(runtime, "the runtime program");
        // TOVA_RUNTIME is where findRuntime looks first; the other sources are covered in
        // RuntimeFromTheSettingsWhenNoVariableIsSet.
        qputenv("TOVA_RUNTIME", QFile::encodeName(runtime));
    }
    // The variable is cleared so that no other test sees the fake runtime.
    void TearDown() override { qunsetenv("TOVA_RUNTIME"); }
    // A real scene file (the builder reads it first): characters named after `names`.
    QString scene(const QString& name, const QStringList& names = {})
    {
        // Calling scene again with the same name overwrites the file; the rebuild check below
        // relies on that.
        const QString path = dir.path() + "/scenes/" + name;
        QDir().mkpath(dir.path() + "/scenes");
        TCharactorList list;
        for (const QString& n : names)
            list.addCharactor()->setName(n);
        saveSceneFile(path, list);
        return path;
    }
};

TEST_F(DistributionTest, CatsGivesTheScriptByteForByte)
{
    const QString cats = scene("cats.sdt", {"tama"});
    // The output folder is dist/<short name> beside the scene. For "cats.sdt" the short name is
    // "cats" itself.
    const QString out = distributionFolder(cats);
    EXPECT_EQ(out, dir.path() + "/scenes/dist/cats") << "one folder per scene";
    ASSERT_TRUE(MakeDistributionFile(cats, out));

    const QByteArray inf = fileBytes(out + "/setup.inf");
    EXPECT_EQ(inf, expectedInf("cats"));
    EXPECT_EQ(inf.count(utf16("\n")), 77); // 78 lines, the last without a line end
    // Lines end with a bare line feed, never a carriage return followed by a line feed.
    EXPECT_FALSE(inf.contains(utf16("\r")));
    // The file ends on the RemoveTitle line with no line end after it.
    EXPECT_TRUE(inf.endsWith(utf16(QStringLiteral("(アンインストール)\""))));
    EXPECT_TRUE(inf.contains(utf16("HKCU,\"Software\\Velmora\\tovaedit\\cats\",\"dataname\",,\"%16422%\\%ProgDir%\\cats.sdt\"\n")));
    // The scene goes out unchanged, under the short name.
    EXPECT_EQ(fileBytes(out + "/cats.sdt"), fileBytes(cats));
    // The runtime is copied in as <short name>.scr.
    EXPECT_EQ(fileBytes(out + "/cats.scr"), QByteArray("the runtime program"));
#ifdef Q_OS_WIN
    // Made on Windows, the program is a Windows program: no Linux installer beside it.
    EXPECT_FALSE(QFileInfo::exists(out + "/install.sh"));
    EXPECT_FALSE(QFileInfo::exists(out + "/uninstall.sh"));
#else
    EXPECT_TRUE(QFileInfo(out + "/cats.scr").isExecutable()); // Windows has no executable bit
    // The shell installer and uninstaller are written only on non-Windows builds, and both must be
    // runnable.
    EXPECT_TRUE(QFileInfo(out + "/install.sh").isExecutable());
    EXPECT_TRUE(QFileInfo(out + "/uninstall.sh").isExecutable());
#endif

    // Building again replaces the files in the same folder.
    const QByteArray before = fileBytes(cats);
    // A second character changes the scene's bytes.
    scene("cats.sdt", {"tama", "mike"});
    // Checking that the bytes changed shows that the later comparison proves a fresh copy, not a
    // file left from the first build.
    ASSERT_NE(fileBytes(cats), before);
    ASSERT_TRUE(MakeDistributionFile(cats, out));
    EXPECT_EQ(fileBytes(out + "/cats.sdt"), fileBytes(cats));
    // Hidden entries are listed too, so a building folder whose name starts with a dot would also
    // be caught.
    EXPECT_EQ(QDir(dir.path() + "/scenes/dist").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"cats"}) << "no building folder left behind";
    EXPECT_EQ(fileBytes(out + "/setup.inf"), expectedInf("cats"));
}

TEST_F(DistributionTest, LongNameGoesUnderItsShortNameEverywhere)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "on Windows the short name is the file system's own (tests/windows: test_platform_win)";
#endif
    // "happycats" has nine characters, one more than the eight allowed, so it gets a generated
    // name.
    const QString happy = scene("happycats.sdt");
    ASSERT_TRUE(MakeDistributionFile(happy, distributionFolder(happy)));
    const QString out = distributionFolder(happy);
    // Comparing the whole script shows that the generated name, not "happycats", fills every
    // {name}.
    EXPECT_EQ(fileBytes(out + "/setup.inf"), expectedInf("HAPPYC~1"));
    EXPECT_TRUE(QFileInfo(out + "/HAPPYC~1.sdt").isFile());
    EXPECT_TRUE(QFileInfo(out + "/HAPPYC~1.scr").isFile());
#ifndef Q_OS_WIN
    // The shell installer carries the same name inside single quotes.
    EXPECT_TRUE(fileBytes(out + "/install.sh").contains("dist_name='HAPPYC~1'"));
#endif
}

TEST_F(DistributionTest, ShortNames)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "on Windows the short name is the file system's own (tests/windows: test_platform_win)";
#endif
    // Names of at most eight usable characters with the .sdt extension keep their case. Anything
    // else is upper-cased, cut to six usable characters and given ~1: "my scene" drops the space,
    // giving MYSCENE, then MYSCEN~1.
    struct Case { const char* file; const char* name; };
    const Case cases[] = {
        {"cats.sdt", "cats"},
        {"CATS.SDT", "CATS"},
        {"a.sdt", "a"},
        {"12345678.sdt", "12345678"},
        {"my_cat-2.sdt", "my_cat-2"},
        {"noext", "noext"},
        {"123456789.sdt", "123456~1"},
        {"cats.tova", "CATS~1"},
        {"my scene.sdt", "MYSCEN~1"},
        {"a.b.sdt", "AB~1"},
        {"x%y'z$.sdt", "XYZ~1"},        // characters unsafe in setup.inf or a shell are left out
        {"ねこのさんぽ.sdt", "SCENE~1"}, // no usable character at all
        {"ねこcat.sdt", "CAT~1"},
        {".hidden.sdt", "HIDDEN~1"},
    };
    for (const Case& c : cases) {
        // Each file sits alone in its own folder, so no neighbour takes a number; numbering is the
        // next test's subject.
        QTemporaryDir own;
        const QString path = own.path() + u'/' + QString::fromUtf8(c.file);
        writeFile(path, "x");
        EXPECT_EQ(shortSceneName(path), QString::fromUtf8(c.name)) << c.file;
    }
}

TEST_F(DistributionTest, ShortNamesOfNeighboursAreNumberedInNameOrder)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "on Windows the short name is the file system's own (tests/windows: test_platform_win)";
#endif
    // happycows is made first, yet happycats gets ~1, because numbers follow name order and
    // "happycats" sorts before "happycows".
    const QString cows = scene("happycows.sdt");
    const QString cats = scene("happycats.sdt");
    // Only files with the .sdt extension compete for a number.
    scene("happycats.txt"); // another extension does not compete
    EXPECT_EQ(shortSceneName(cats), QStringLiteral("HAPPYC~1"));
    EXPECT_EQ(shortSceneName(cows), QStringLiteral("HAPPYC~2"));

    // A file whose own name is HAPPYC~1.sdt takes that name first.
    scene("HAPPYC~1.sdt");
    // Both generated names move up by one to make way for the file that really has the name.
    EXPECT_EQ(shortSceneName(cats), QStringLiteral("HAPPYC~2"));
    EXPECT_EQ(shortSceneName(cows), QStringLiteral("HAPPYC~3"));

    // Past ~9 the basis gives way to the number.
    QTemporaryDir many;
    QString last;
    // Ten names longname0 to longname9 all share the basis LONGNA, and the last of them needs ~10.
    for (int i = 0; i < 10; ++i) {
        last = many.path() + QStringLiteral("/longname%1.sdt").arg(i);
        writeFile(last, "x");
    }
    // With a two-digit number the basis shrinks to five characters, so the name still fits in
    // eight: LONGN plus ~10.
    EXPECT_EQ(shortSceneName(last), QStringLiteral("LONGN~10"));
}

TEST_F(DistributionTest, NoSceneFileBuildsNothing)
{
    const QString missing = dir.path() + "/scenes/missing.sdt";
    QDir().mkpath(dir.path() + "/scenes");
    EXPECT_FALSE(MakeDistributionFile(missing, distributionFolder(missing)));
    // A refused build leaves no output folder behind.
    EXPECT_FALSE(QFileInfo::exists(distributionFolder(missing)));
    // An empty path is refused in the same way.
    EXPECT_FALSE(MakeDistributionFile(QString(), distributionFolder(QString())));
}

TEST_F(DistributionTest, MissingRuntimeIsAClearErrorAndBuildsNothing)
{
    const QString cats = scene("cats.sdt");
    // This overrides the value set in SetUp for this test only; TearDown clears it afterwards.
    qputenv("TOVA_RUNTIME", QFile::encodeName(dir.path() + "/nowhere/Tova.scr"));
    try {
        MakeDistributionFile(cats, distributionFolder(cats));
        // FAIL returns from the test, so the checks after the try run only when the error was
        // thrown.
        FAIL() << "no error";
    } catch (const TError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Tova.scr"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(dir.path() + "/nowhere/Tova.scr"));
    }
    // Neither the runtime nor the scene is copied before the missing runtime is found.
    EXPECT_FALSE(QFileInfo::exists(distributionFolder(cats) + "/cats.scr"));
    EXPECT_FALSE(QFileInfo::exists(distributionFolder(cats) + "/cats.sdt"));
}

TEST_F(DistributionTest, RuntimeFromTheSettingsWhenNoVariableIsSet)
{
    // With the variable gone, findRuntime falls back to the stored setting under "main"/"runtime".
    qunsetenv("TOVA_RUNTIME");
    TData data;
    data.RegManage().writeString(QStringLiteral("main"), QStringLiteral("runtime"), runtime);
    EXPECT_EQ(findRuntime(&data.RegManage()), runtime);
    // The value is deleted so that the next lookup reaches the last fallback and no later test
    // reads it.
    data.RegManage().delValue(QStringLiteral("main"), QStringLiteral("runtime"));
    // Otherwise the one beside the program, if any.
    const QString beside = QCoreApplication::applicationDirPath() + "/Tova.scr";
    // The expected result depends on whether this test program's own folder holds a Tova.scr.
    if (QFileInfo(beside).isFile())
        EXPECT_EQ(findRuntime(&data.RegManage()), beside);
    else
        EXPECT_THROW(findRuntime(&data.RegManage()), TError);
}

TEST_F(DistributionTest, OutputFolderThatCannotBeMadeIsAnError)
{
    const QString cats = scene("cats.sdt");
    // A plain file at dist stops the output folder from being made.
    writeFile(dir.path() + "/scenes/dist", "a file where the folder should be");
    EXPECT_THROW(MakeDistributionFile(cats, distributionFolder(cats)), TError);
}

// Whatever stands in the distribution folder as a link, nothing is written through it: the
// link itself is replaced, what it points to keeps its bytes.
TEST_F(DistributionTest, NothingIsWrittenThroughALink)
{
    struct Case {
        const char* what;
        std::function<void(const QString& dist, const QString& victim)> prepare;
        bool builds;
    };
    // In the first four cases the link inside dist is replaced by a real file or folder; when dist
    // itself is a link, the build is refused.
    const Case cases[] = {
        {"install.sh is a link", [](const QString& d, const QString& v) { QDir().mkpath(d + "/cats"); QFile::link(v, d + "/cats/install.sh"); }, true},
        {"the scene copy is a link", [](const QString& d, const QString& v) { QDir().mkpath(d + "/cats"); QFile::link(v, d + "/cats/cats.sdt"); }, true},
        {"setup.inf is a dangling link", [](const QString& d, const QString&) { QDir().mkpath(d + "/cats"); QFile::link(d + "/../made-by-link", d + "/cats/setup.inf"); }, true},
        {"the scene's folder is a link", [](const QString& d, const QString& v) { QDir().mkpath(d); QFile::link(QFileInfo(v).absolutePath(), d + "/cats"); }, true},
        {"dist is a link", [](const QString& d, const QString& v) { QFile::link(QFileInfo(v).absolutePath(), d); }, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir victimDir;
        // The target is a file a user would not want overwritten.
        const QString victim = victimDir.path() + "/.bashrc";
        writeFile(victim, "the user's own");
        const QString cats = scene("cats.sdt");
        const QString dist = dir.path() + "/scenes/dist";
        // A link left by the previous case is removed as a file, and a real folder is removed with
        // everything in it.
        QFile::remove(dist);
        QDir(dist).removeRecursively();
        c.prepare(dist, victim);
        if (c.builds) {
            ASSERT_TRUE(MakeDistributionFile(cats, distributionFolder(cats))) << c.what;
            // The scene's folder is now a real folder, even in the case where it was a link.
            EXPECT_FALSE(QFileInfo(dist + "/cats").isSymLink()) << c.what;
            EXPECT_EQ(fileBytes(dist + "/cats/cats.sdt"), fileBytes(cats)) << c.what;
            EXPECT_FALSE(QFileInfo(dist + "/cats/install.sh").isSymLink()) << c.what;
        } else {
            EXPECT_THROW(MakeDistributionFile(cats, distributionFolder(cats)), TError) << c.what;
        }
        EXPECT_EQ(fileBytes(victim), QByteArray("the user's own")) << c.what;
        // Nothing new appears in the link target's folder either.
        EXPECT_EQ(QDir(victimDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{".bashrc"}) << c.what;
        // The dangling link's target is never created.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/scenes/made-by-link")) << c.what;
        QFile::remove(dist);
    }
}

// Only a scene is handed out: anything the scene reader refuses is an error naming the file, and
// nothing is built.
TEST_F(DistributionTest, NotASceneIsRefused)
{
    QDir().mkpath(dir.path() + "/scenes");
    const QByteArray good = fileBytes(scene("good.sdt", {"tama"}));
    // Three kinds of non-scene: plain text, an empty file, and the first half of a valid scene.
    const QList<QByteArray> notScenes = {"plain text, not a scene", QByteArray(), good.left(good.size() / 2)};
    for (const QByteArray& bytes : notScenes) {
        // The same file name is used each time, so dist/bad is the folder a wrong build would
        // make.
        const QString file = dir.path() + "/scenes/bad.sdt";
        writeFile(file, bytes);
        try {
            MakeDistributionFile(file, distributionFolder(file));
            ADD_FAILURE() << "built from " << bytes.left(20).toStdString();
        } catch (const TError& e) {
            // The error names the file that was refused.
            EXPECT_TRUE(e.message().contains(file)) << e.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/scenes/dist/bad"));
    }
}

// A short name is never one an installed saver of another scene already has: the 8.3 rule gives
// the name where it is free, the next generated one otherwise; the same scene keeps its name.
TEST_F(DistributionTest, ShortNamesStayUniqueAmongInstalledSavers)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "install.sh's savers and generated names are the Linux build's";
#endif
    // Each installed saver is a subfolder named after its short name, holding an origin file that
    // says which scene it came from.
    const QString installed = installedSaversFolder();
    auto install = [&](const QString& name, const QString& origin) {
        QDir().mkpath(installed + u'/' + name);
        writeFile(installed + u'/' + name + "/origin", origin.toLatin1() + "\n");
    };
    const QString neko = scene(QStringLiteral("ねこ.sdt"));
    const QString inu = scene(QStringLiteral("いぬ.sdt"));
    const QString cats = scene("cats.sdt");
    // いぬ sorts before ねこ, so it gets SCENE~1 by name order.
    EXPECT_EQ(distributionName(inu), "SCENE~1");
    EXPECT_EQ(distributionName(neko), "SCENE~2") << "the 8.3 rule where its name is free";

    // An installed saver whose origin is this same scene does not block its name.
    install("SCENE~2", sceneOrigin(neko));
    EXPECT_EQ(distributionName(neko), "SCENE~2") << "its own earlier install";
    QDir(installed + "/SCENE~2").removeRecursively();
    // A lower-case folder with a different origin still counts as taking SCENE~2.
    install("scene~2", "someone else");
    EXPECT_EQ(distributionName(neko), "SCENE~3")
        << "names differing in case only are the same name; SCENE~1 stays its neighbour's";
    // The output folder follows the changed name.
    EXPECT_EQ(distributionFolder(neko), dir.path() + "/scenes/dist/SCENE~3");
    EXPECT_EQ(distributionName(inu), "SCENE~1");

    // A program in ~/.local/bin of an unknown origin takes its name too.
    EXPECT_EQ(distributionName(cats), "cats");
    QDir().mkpath(QDir::homePath() + "/.local/bin");
    writeFile(QDir::homePath() + "/.local/bin/cats.scr", "x");
    // A cats.scr in ~/.local/bin with no origin file blocks "cats", so the generated CATS~1 is
    // used.
    EXPECT_EQ(distributionName(cats), "CATS~1");
    // The files written outside the temporary folder are removed so that later runs start clean.
    QFile::remove(QDir::homePath() + "/.local/bin/cats.scr");
    QDir(installed).removeRecursively();
}

} // namespace
