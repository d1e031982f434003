// Both programs' command lines as a user types them: --help, --version and usage errors, with
// their exit codes and first lines, in a Japanese and an English locale. No display is given and
// Qt is told to use X, so a program that tried to open a window would fail instead of exiting 2.
#include "Cversion.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <utility>
#include <vector>

namespace {

// Both program paths are built from TOVA_BIN_DIR at compile time, so the tests run the binaries
// from the build tree rather than any installed copy.
const QString Maker = QStringLiteral(TOVA_BIN_DIR "/tovaedit");
const QString Saver = QStringLiteral(TOVA_BIN_DIR "/Tova.scr");
// Expected first line of --version for both programs: "Tovadra " followed by the product version
// string from Cversion.h.
const QString Version = QStringLiteral("Tovadra ") + QLatin1String(tova::kProductVersion);

// A default-built Outcome, with code -1 and empty texts, is what run returns when the program does
// not finish in time.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs one program to its end and returns its exit code and both outputs decoded as UTF-8. An exit
// by signal or crash gives code -2 and a timeout gives -1, so neither can be mistaken for an
// expected 0, 1 or 2.
Outcome run(const QString& program, const QStringList& args, const QString& lang, const QString& language = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_MESSAGES would override LANG, so they are removed. LANGUAGE is also removed
    // and is put back only when a value is given, so an empty language argument means no LANGUAGE
    // at all.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), lang);
    if (!language.isEmpty())
        env.insert(QStringLiteral("LANGUAGE"), language);
    p.setProcessEnvironment(env);
    p.start(program, args);
    // The second wait, with its default limit, lets the killed child be reaped before the QProcess
    // is destroyed; the default-built result then carries code -1, apart from the -2 given for an
    // abnormal exit.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// section with index 0 returns everything before the first newline: "a\nb" gives "a", and empty
// text gives "", which is how a row expects a program to print nothing.
QString firstLine(const QString& text)
{
    return text.section(u'\n', 0, 0);
}

// One command line and what it must produce. Only the first line of each stream is compared, plus
// the second line of standard error when errSecond is set.
struct Case {
    QString program;
    QStringList args;
    const char* lang;
    // 0 for help, version and the silent switches, and 2 for every usage error.
    int code;
    QString out; // first line of standard output ("" when there is none)
    QString err; // first line of standard error
    // Left empty, the second line of standard error is not checked.
    QString errSecond = {}; // second line of standard error, when it matters
};

// En is C.UTF-8 rather than an English regional locale, so English is also what a locale with no
// translation gets.
const char* const Ja = "ja_JP.UTF-8";
const char* const En = "C.UTF-8";

} // namespace

TEST(Usage, TableOfCommandLines)
{
    const Case cases[] = {
        // The maker.
        {Maker, {"--help"}, Ja, 0, "使い方: tovaedit [SCENE]", ""},
        {Maker, {"-h"}, En, 0, "Usage: tovaedit [SCENE]", ""},
        {Maker, {"scene.sdt", "--help"}, En, 0, "Usage: tovaedit [SCENE]", ""},
        {Maker, {"--version"}, Ja, 0, Version, ""},
        {Maker, {"--bogus", "--version"}, En, 0, Version, ""},
        {Maker, {"--export-video", "a.sdt"}, Ja, 2, "", "tovaedit: OUT がありません",
         "使い方: tovaedit --export-video SCENE OUT [--size WxH] [--seconds N] [--fps N]"},
        {Maker, {"--bogus"}, Ja, 2, "", "tovaedit: 不明なオプションです: --bogus", "使い方: tovaedit [SCENE]"},
        {Maker, {"--bogus"}, En, 2, "", "tovaedit: unknown option: --bogus", "Usage: tovaedit [SCENE]"},
        {Maker, {"-x"}, En, 2, "", "tovaedit: unknown option: -x"},
        {Maker, {"a.sdt", "b.sdt"}, Ja, 2, "", "tovaedit: 余分な引数です: b.sdt"},
        {Maker, {"-platform"}, En, 2, "", "tovaedit: -platform needs a value"},
        {Maker, {"--resave", "in.sdt"}, En, 2, "", "tovaedit: missing OUT", "Usage: tovaedit --resave IN OUT"},
        {Maker, {"--resave", "a", "b", "c"}, Ja, 2, "", "tovaedit: 余分な引数です: c"},
        {Maker, {"--distribute"}, Ja, 2, "", "tovaedit: SCENE がありません", "使い方: tovaedit --distribute SCENE"},
        {Maker, {"--distribute", "a.sdt", "--size", "8x8"}, En, 2, "", "tovaedit: unknown option: --size"},
        {Maker, {"--resave", "a", "b", "--distribute"}, En, 2, "", "tovaedit: --resave and --distribute cannot be used together"},
        {Maker, {"--export-video", "a.sdt", "b.mp4", "--fps"}, En, 2, "", "tovaedit: --fps needs a value"},
        {Maker, {"--export-video", "a.sdt", "b.mp4", "--fps", "1", "--fps", "2"}, En, 2, "", "tovaedit: --fps is given twice"},
        // The runtime.
        {Saver, {"--help"}, Ja, 0, "使い方: Tova.scr [/s | /c | /p | /a]", ""},
        {Saver, {"--help"}, En, 0, "Usage: Tova.scr [/s | /c | /p | /a]", ""},
        {Saver, {"/s", "--help"}, En, 0, "Usage: Tova.scr [/s | /c | /p | /a]", ""},
        {Saver, {"--version"}, En, 0, Version, ""},
        {Saver, {"--bogus"}, Ja, 2, "", "Tova.scr: 不明なオプションです: --bogus", "使い方: Tova.scr [/s | /c | /p | /a]"},
        {Saver, {"--bogus"}, En, 2, "", "Tova.scr: unknown option: --bogus", "Usage: Tova.scr [/s | /c | /p | /a]"},
        {Saver, {"--set-scene"}, En, 2, "", "Tova.scr: --set-scene needs a value"},
        {Saver, {"--set-scene", "a.sdt", "b.sdt"}, En, 2, "", "Tova.scr: unexpected argument: b.sdt"},
        {Saver, {"/s", "1", "2"}, Ja, 2, "", "Tova.scr: 余分な引数です: 2"},
        {Saver, {"--window-id", "nope"}, En, 2, "", "Tova.scr: --window-id: not a window id: nope"},
        {Saver, {"--export-frames", "out", "--ticks", "3"}, En, 2, "", "Tova.scr: --export-frames needs --size and --ticks"},
        // The Windows switches that open nothing keep ending at once, silently.
        {Saver, {"/p", "1234"}, Ja, 0, "", ""},
        {Saver, {"/pause"}, Ja, 0, "", ""},
        {Saver, {"-L"}, En, 0, "", ""},
        {Saver, {"/a"}, En, 0, "", ""},
    };
    for (const Case& c : cases) {
        // Labels any failure with program, arguments and locale, for example "tovaedit --bogus
        // LANG=C.UTF-8", because every row shares the same EXPECT lines.
        SCOPED_TRACE((QFileInfo(c.program).fileName() + u' ' + c.args.join(u' ') + QStringLiteral(" LANG=") + c.lang).toStdString());
        const Outcome r = run(c.program, c.args, QString::fromLatin1(c.lang));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(firstLine(r.out), c.out);
        EXPECT_EQ(firstLine(r.err), c.err);
        // section(1, 1) takes the text between the first and second newlines, which is the usage
        // line printed after the error message.
        if (!c.errSecond.isEmpty())
            EXPECT_EQ(r.err.section(u'\n', 1, 1), c.errSecond);
    }
}

TEST(Usage, HelpListsEveryOptionOfItsProgram)
{
    // The help is checked only in the Japanese locale, because option names and placeholders stay
    // untranslated and must appear verbatim in either language.
    const Outcome maker = run(Maker, {"--help"}, QStringLiteral("ja_JP.UTF-8"));
    for (const char* option : {"--resave IN OUT", "--distribute SCENE", "--export-video SCENE OUT", "--size WxH",
                               "--seconds N", "--fps N", "--help", "--version"})
        EXPECT_TRUE(maker.out.contains(QLatin1String(option))) << option;
    const Outcome saver = run(Saver, {"--help"}, QStringLiteral("ja_JP.UTF-8"));
    for (const char* option : {"/s", "/c", "/p", "/a", "--root", "--window-id ID", "--set-scene FILE", "--unset-scene",
                               "--export-frames DIR", "--size WxH", "--ticks N", "--scene FILE", "--help", "--version"})
        EXPECT_TRUE(saver.out.contains(QLatin1String(option))) << option;
    // One Japanese description shows that the help is translated and not just the English text
    // with Japanese option names.
    EXPECT_TRUE(saver.out.contains(QStringLiteral("全画面で再生する")));
}

// What an option left out stands for, and that the video command replaces an existing file (as
// command-line tools do; the maker's dialog asks first), in both languages.
TEST(Usage, VideoHelpGivesTheDefaultsAndSaysAnExistingFileIsReplaced)
{
    struct Expect {
        const char* lang;
        std::vector<std::pair<const char*, const char*>> lines; // option, text on its line
    };
    const Expect expects[] = {
        {Ja, {{"--size WxH", "(既定: 1280x720)"}, {"--seconds N", "(既定: シーンの 1 ループ、最長 600 秒)"},
              {"--fps N", "(既定: 10)"}, {"--export-video SCENE OUT", "OUT が既にあれば置き換える"}}},
        {En, {{"--size WxH", "(default: 1280x720)"}, {"--seconds N", "(default: one loop of the scene, at most 600 s)"},
              {"--fps N", "(default: 10)"}, {"--export-video SCENE OUT", "an existing OUT is replaced"}}},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.lang);
        const Outcome r = run(Maker, {"--help"}, QString::fromLatin1(e.lang));
        // An ASSERT inside the loop ends the whole test, so a failing --help in one locale skips
        // the line checks for both.
        ASSERT_EQ(r.code, 0);
        for (const auto& [option, text] : e.lines) {
            // The line kept is the last one whose trimmed text starts with the option; usage lines
            // start with "Usage:" or "使い方:" and so do not match. If no line matches, line stays
            // empty and the check fails while printing the option.
            QString line;
            for (const QString& l : r.out.split(u'\n'))
                if (l.trimmed().startsWith(QLatin1String(option)))
                    line = l;
            EXPECT_TRUE(line.contains(QString::fromUtf8(text))) << option << ": " << line.toStdString();
        }
    }
}

// The desktop's first interface language decides, LANGUAGE before the locale, as on a desktop;
// a failure and its reason on standard error follow it as the usage texts do.
TEST(Usage, TheDesktopsFirstLanguageDecides)
{
    struct Row {
        const char* language;
        const char* lang;
        QString err;
    };
    // A row whose LANGUAGE is set is decided by LANGUAGE's first entry, even against a Japanese
    // LANG. With LANGUAGE empty, LANG decides, and a locale without Japanese, such as de_DE or C,
    // falls back to English.
    const Row rows[] = {
        {"en", "ja_JP.UTF-8", "The scene file nothing.sdt does not exist"},
        {"en_GB:ja", "ja_JP.UTF-8", "The scene file nothing.sdt does not exist"},
        {"ja:en", "en_US.UTF-8", "シーンファイル nothing.sdt がありません"},
        {"", "ja_JP.UTF-8", "シーンファイル nothing.sdt がありません"},
        {"", "de_DE.UTF-8", "The scene file nothing.sdt does not exist"},
        {"", "C", "The scene file nothing.sdt does not exist"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("LANGUAGE=") + r.language + " LANG=" + r.lang);
        const Outcome o = run(Maker, {"--distribute", "nothing.sdt"}, QString::fromLatin1(r.lang), QString::fromLatin1(r.language));
        // Naming a scene file that does not exist is a runtime failure, so the expected exit code
        // is 1 and not the usage code 2 used in the table test.
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(firstLine(o.err), r.err);
    }
}
