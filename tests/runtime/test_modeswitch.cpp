// The mode switch and the runtime's own options.
#include "Cmodeswitch.h"

#include <gtest/gtest.h>

using namespace tova;

namespace {

struct ModeCase {
    QStringList args;
    TMode mode;
};

} // namespace

// The table fixes how the switch is read: only the first argument counts, it must start with '/'
// or '-' and have a second character, and the letter is matched regardless of case. 'p' or 'l'
// gives Preview, 'a' gives Password and 'c' gives Configuration. Every other letter, a missing or
// empty argument, a lone '/', a bare letter and a backslash prefix all fall back to Run.
TEST(ModeSwitch, TableOfSwitches)
{
    const ModeCase cases[] = {
        {{"/p", "1234"}, TMode::Preview},
        {{"-P"}, TMode::Preview},
        {{"/l"}, TMode::Preview},
        {{"-L"}, TMode::Preview},
        {{"/pause"}, TMode::Preview}, // only the first two characters count
        {{"/a"}, TMode::Password},
        {{"-A"}, TMode::Password},
        {{"/c:4242"}, TMode::Configuration},
        {{"/C"}, TMode::Configuration},
        {{"-c"}, TMode::Configuration},
        {{"/s"}, TMode::Run},
        {{"/S"}, TMode::Run},
        {{"-x"}, TMode::Run},
        {{"/z"}, TMode::Run},
        {{}, TMode::Run},
        {{""}, TMode::Run},
        {{"p"}, TMode::Run}, // one character, no slash
        {{"c"}, TMode::Run},
        {{"/"}, TMode::Run},
        {{"\\c"}, TMode::Run},
        {{"/s", "/c"}, TMode::Run}, // only the first argument counts
    };
    for (const auto& c : cases) {
        // The trace names the row's arguments, so a failing row can be told apart from the others
        // in one loop.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(parseCommandLine(c.args).mode, c.mode);
    }
}

// Options are removed from the list before the switch is read. In "--window-id 0x1c00007 /c" the
// hex value belongs to the option and "/c" still selects Configuration.
TEST(ModeSwitch, OptionsAreTakenOutBeforeTheSwitchIsRead)
{
    auto cmd = parseCommandLine({"--window-id", "0x1c00007", "/c"});
    EXPECT_EQ(cmd.mode, TMode::Configuration);
    ASSERT_TRUE(cmd.windowId);
    EXPECT_EQ(*cmd.windowId, 0x1c00007u);
    EXPECT_TRUE(cmd.error.isEmpty());

    // A lone "--root" keeps the mode at Run and counts as embedded, the same as an embedding
    // window.
    cmd = parseCommandLine({"--root"});
    EXPECT_EQ(cmd.mode, TMode::Run);
    EXPECT_TRUE(cmd.root);
    EXPECT_TRUE(cmd.embedded());

    // Each export option takes the next argument as its value, and "--size" splits "640x480" at
    // the 'x' into a QSize.
    cmd = parseCommandLine({"--export-frames", "/tmp/out", "--size", "640x480", "--ticks", "12", "--scene", "a.sdt"});
    ASSERT_TRUE(cmd.exportDir);
    EXPECT_EQ(*cmd.exportDir, "/tmp/out");
    EXPECT_EQ(cmd.exportSize, QSize(640, 480));
    EXPECT_EQ(cmd.exportTicks, 12);
    EXPECT_EQ(cmd.exportScene, "a.sdt");
    EXPECT_TRUE(cmd.error.isEmpty());

    cmd = parseCommandLine({"--set-scene", "/x/y.sdt"});
    ASSERT_TRUE(cmd.setScene);
    EXPECT_EQ(*cmd.setScene, "/x/y.sdt");
}

// The second argument is the host window taken from the environment, given in decimal. It applies
// when the command line names no window, and "--window-id" overrides it.
TEST(ModeSwitch, HostWindowFromTheEnvironmentUnlessTheCommandLineNamesOne)
{
    auto cmd = parseCommandLine({}, "12345");
    ASSERT_TRUE(cmd.windowId);
    EXPECT_EQ(*cmd.windowId, 12345u);

    cmd = parseCommandLine({"--window-id", "77"}, "12345");
    EXPECT_EQ(*cmd.windowId, 77u);

    // The daemon's window is the root its programs draw on.
    cmd = parseCommandLine({"--root"}, "12345");
    // A usable variable turns "--root" into drawing on that window, so root is cleared.
    EXPECT_FALSE(cmd.root);
    ASSERT_TRUE(cmd.windowId);
    EXPECT_EQ(*cmd.windowId, 12345u);

    // A variable that does not parse is ignored. "--root" then stands, no window is set, and
    // without options nothing is embedded.
    cmd = parseCommandLine({"--root"}, "garbage");
    EXPECT_TRUE(cmd.root);
    EXPECT_FALSE(cmd.windowId);

    cmd = parseCommandLine({}, "garbage");
    EXPECT_FALSE(cmd.embedded());
}

// XScreenSaver's settings program previews an entry by adding its own window to the entry's
// command line, "--root" included: the window named wins, in either order and over the variable.
TEST(ModeSwitch, RootWithAWindowIdDrawsIntoThatWindow)
{
    const QStringList cases[] = {
        {"--root", "--window-id", "0x1c00007"},
        {"--window-id", "0x1c00007", "--root"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // Each order is tried with no variable and with a valid one, and both must give the same
        // named window.
        for (const QString& variable : {QString(), QStringLiteral("12345")}) {
            const auto cmd = parseCommandLine(args, variable);
            EXPECT_TRUE(cmd.error.isEmpty()) << cmd.error.toStdString();
            EXPECT_EQ(cmd.mode, TMode::Run);
            EXPECT_FALSE(cmd.root);
            ASSERT_TRUE(cmd.windowId);
            EXPECT_EQ(*cmd.windowId, 0x1c00007u);
        }
    }
}

// The system's handle comes from the argument after the switch, from after a colon, or straight
// after the letter, as in "/p1234". Zero, a non-digit and a value as large as 99999999999 give no
// handle. A handle never makes the command embedded.
TEST(ModeSwitch, TheSystemsWindowHandleFollowsTheSwitch)
{
    struct Case {
        QStringList args;
        std::optional<quint64> handle;
    };
    const Case cases[] = {
        {{"/p", "1234"}, 1234u},
        {{"/c:4242"}, 4242u},
        {{"/C:77"}, 77u},
        {{"/p1234"}, 1234u},
        {{"/s"}, std::nullopt},
        {{"/c"}, std::nullopt},
        {{"/p", "0"}, std::nullopt},
        {{"/p", "x12"}, std::nullopt},
        {{"/p", "99999999999"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const TRuntimeCommand cmd = parseCommandLine(c.args);
        EXPECT_EQ(cmd.systemWindow, c.handle) << c.args.join(u' ').toStdString();
        EXPECT_FALSE(cmd.embedded()) << c.args.join(u' ').toStdString();
    }
}

TEST(ModeSwitch, MalformedOptionsAreRefused)
{
    // Every row must set an error. The rows cover a missing value, window ids of 0, a word or
    // 0x20000000, and a size with a zero side, a side of 16385, or no 'x'. They also cover zero or
    // negative ticks, export without "--ticks", "--ticks" without export, export with
    // "--set-scene", "--unset-scene" with "--set-scene", an unknown option and a bare "--".
    const QStringList cases[] = {
        {"--window-id"},
        {"--window-id", "0"},
        {"--window-id", "window"},
        {"--window-id", "0x20000000"},
        {"--export-frames", "d", "--size", "0x10", "--ticks", "1"},
        {"--export-frames", "d", "--size", "16385x10", "--ticks", "1"},
        {"--export-frames", "d", "--size", "10", "--ticks", "1"},
        {"--export-frames", "d", "--size", "10x10", "--ticks", "0"},
        {"--export-frames", "d", "--size", "10x10", "--ticks", "-3"},
        {"--export-frames", "d", "--size", "10x10"},
        {"--ticks", "3"},
        {"--export-frames", "d", "--size", "10x10", "--ticks", "2", "--set-scene", "f"},
        {"--unset-scene", "--set-scene", "f"},
        {"--fullscreen"},
        {"--"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        EXPECT_FALSE(parseCommandLine(args).error.isEmpty());
    }
}
