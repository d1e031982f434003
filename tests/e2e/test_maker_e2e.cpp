// The maker end to end: started with the README's command on a real X server (Xvfb), its main
// window on screen, a picture loaded into the first box through the real file dialog with real
// input events; and the Linux installer of a built distribution run in the test's own home.
#include "Ccharactorlist.h"
#include "Cdistribution.h"
#include "Cregistry_file.h"
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "gifwriter.h"
#include "testutil.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>

using tovatest::fileBytes;
using tovatest::writeFile;

namespace {

struct Result {
    int code = -1;
    QString out;
};

// Runs a program to its end; a program that hangs fails the test instead of hanging it.
Result run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
           const QString& cwd = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}


// Text files compared as text, so a failure shows the lines.
std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}


// ---- the maker on a real X server ----

class MakerOnX : public ::testing::Test {
protected:
    tovatest::XServer xvfb{QStringLiteral("1024x768x24")};
    QProcess maker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir shots;

    void SetUp() override
    {
        ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
        env.insert(QStringLiteral("DISPLAY"), xvfb.display());
        // The test process itself runs offscreen; the maker must see the X server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    void TearDown() override
    {
        if (maker.state() != QProcess::NotRunning) {
            maker.terminate();
            if (!maker.waitForFinished(5000)) {
                maker.kill();
                maker.waitForFinished();
            }
        }
    }

    // Polls until the condition holds; false after two minutes (a bound against hanging).
    static bool waitFor(const std::function<bool()>& condition) { return tovatest::eventually(condition, 120000); }
    std::optional<QString> window(const QString& namePattern)
    {
        const Result r = run("xdotool", {"search", "--onlyvisible", "--name", namePattern}, env);
        const QStringList ids = r.out.split(u'\n', Qt::SkipEmptyParts);
        if (r.code != 0 || ids.isEmpty())
            return std::nullopt;
        return ids.last();
    }
    QRect geometry(const QString& id)
    {
        const Result r = run("xdotool", {"getwindowgeometry", "--shell", id}, env);
        QRect g;
        for (const QString& line : r.out.split(u'\n')) {
            const int v = line.section(u'=', 1).toInt();
            if (line.startsWith("X="))
                g.moveLeft(v);
            else if (line.startsWith("Y="))
                g.moveTop(v);
            else if (line.startsWith("WIDTH="))
                g.setWidth(v);
            else if (line.startsWith("HEIGHT="))
                g.setHeight(v);
        }
        return g;
    }
    QImage screenshot(const QString& name)
    {
        const QString path = shots.path() + u'/' + name + ".png";
        EXPECT_EQ(run("import", {"-window", "root", path}, env).code, 0);
        return QImage(path);
    }
    void click(QPoint at)
    {
        ASSERT_EQ(run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}, env).code, 0);
    }
};

TEST_F(MakerOnX, TheMainWindowShowsAndAPictureLoadsThroughTheFileDialog)
{
    // The maker with the demo scene, as the README's first command starts it (that command
    // itself installs and builds, so CI runs it through scripts/check-readme.sh instead).
    maker.setProcessEnvironment(env);
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {QStringLiteral(TOVA_BUILD_ROOT "/demo/demo.sdt")});
    ASSERT_TRUE(maker.waitForStarted());

    std::optional<QString> main;
    // The title names the document before the application: "無題 — Tovadra" for a new one.
    ASSERT_TRUE(waitFor([&] { return (main = window("^無題 .* Tovadra$")).has_value(); })) << "no main window";
    QRect g;
    ASSERT_TRUE(waitFor([&] { g = geometry(*main); return g.width() == 405; })) << "width " << g.width();
    const int menu = g.height() - 164;
    EXPECT_GT(menu, 10); // a menu bar above the 164-pixel client area
    EXPECT_LT(menu, 40);

    // The three picture buttons are drawn: many colours inside the window, not a blank area.
    QImage shot;
    QSet<QRgb> colours;
    ASSERT_TRUE(waitFor([&] {
        shot = screenshot("main");
        colours.clear();
        for (int y = g.top() + menu; y < g.bottom() - 19; y += 2)
            for (int x = g.left(); x < g.right(); x += 2)
                colours.insert(shot.pixel(x, y));
        return colours.size() > 20;
    })) << "colours: " << colours.size();

    // The character editor, from its button.
    click(g.topLeft() + QPoint(48 + 48, menu + 8 + 48));
    std::optional<QString> editor;
    ASSERT_TRUE(waitFor([&] { return (editor = window("キャラクタを作る")).has_value(); }));
    QRect e;
    ASSERT_TRUE(waitFor([&] { e = geometry(*editor); return e.width() == 504; }));
    EXPECT_EQ(e.height(), 397);

    // The first box: scroll box (8, 8) + its frame + group (16, 16) + box (16, 24). It shows the
    // demo scene's first picture, or black in an empty scene; red only after the load below.
    const QPoint box = e.topLeft() + QPoint(8 + 1 + 16 + 16, 8 + 1 + 16 + 24);
    shot = screenshot("editor");
    EXPECT_NE(shot.pixel(box + QPoint(10, 10)) & 0xFFFFFF, 0xFF0000u);

    QTemporaryDir pictures;
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(0xFF0000);
    const QString file = pictures.path() + "/red.bmp";
    ASSERT_TRUE(red.save(file, "BMP"));

    click(box + QPoint(52, 52));
    ASSERT_TRUE(waitFor([&] { return window("キャラクタの画像を選んでください").has_value(); })) << "no file dialog";
    ASSERT_EQ(run("xdotool", {"type", "--delay", "20", file}, env).code, 0);
    ASSERT_EQ(run("xdotool", {"key", "Return"}, env).code, 0);
    ASSERT_TRUE(waitFor([&] { return !window("キャラクタの画像を選んでください").has_value(); }));

    // The picture at its own size from the box's corner; below it the box stays black.
    ASSERT_TRUE(waitFor([&] {
        shot = screenshot("loaded");
        return (shot.pixel(box + QPoint(10, 10)) & 0xFFFFFF) == 0xFF0000u;
    })) << "the picture did not appear in the box";
    EXPECT_EQ(shot.pixel(box + QPoint(59, 39)) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(box + QPoint(10, 60)) & 0xFFFFFF, 0x000000u);
}

TEST_F(MakerOnX, SceneDraggedFromAnotherProgramOpensAndPicturesDraggedOntoABoxLoad)
{
    QTemporaryDir files;
    tova::TCharactorList list;
    list.addCharactor()->setName(QStringLiteral("ねこ"));
    const QString scene = files.path() + "/cats.sdt";
    tova::saveSceneFile(scene, list);

    maker.setProcessEnvironment(env);
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {});
    std::optional<QString> main;
    ASSERT_TRUE(waitFor([&] { return (main = window("^無題 .* Tovadra$")).has_value(); })) << "no untitled main window";
    QRect g;
    ASSERT_TRUE(waitFor([&] { g = geometry(*main); return g.width() == 405; }));

    // Dragged with the real pointer from a window of another program, as from a file manager.
    // The dragging program stays until the next drag: the target asks it for the files after
    // the drop has ended on its side, so ending it at once can lose the drop.
    std::unique_ptr<QProcess> lastSource;
    const auto drag = [&](const QStringList& paths, QPoint to) {
        if (lastSource) {
            lastSource->terminate();
            lastSource->waitForFinished();
        }
        lastSource = std::make_unique<QProcess>();
        QProcess& source = *lastSource;
        source.setProcessEnvironment(env);
        source.start(QStringLiteral(TOVA_BIN_DIR "/drag_source"), paths);
        std::optional<QString> id;
        EXPECT_TRUE(waitFor([&] { return (id = window("^drag_source$")).has_value(); }));
        const QRect s = id ? geometry(*id) : QRect();
        const QPoint from = s.center();
        run("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}, env);
        // Several moves: the drag follows motion events, and the target must see it enter.
        for (int i = 1; i <= 10; ++i) {
            const QPoint p = from + (to - from) * i / 10;
            run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())}, env);
        }
        // Released once the target under the pointer has said it takes the drop, as a person
        // sees the cursor change. Boxes crossed on the way said so too, and a box between them
        // may still be saying no: the answer must hold while the pointer stays at the target.
        QByteArray said = "refused";
        const auto readAnswers = [&] {
            bool any = false;
            while (source.canReadLine() || (source.waitForReadyRead(100) && source.canReadLine())) {
                said = source.readLine().trimmed();
                any = true;
            }
            return any;
        };
        int steady = 0;
        int wiggle = 1;
        EXPECT_TRUE(waitFor([&] {
            run("xdotool", {"mousemove_relative", "--", QString::number(wiggle), "0"}, env);
            wiggle = -wiggle;
            const bool changed = readAnswers();
            steady = said == "accepted" && !changed ? steady + 1 : 0;
            return steady >= 3;
        })) << "the target never took the drop";
        run("xdotool", {"mouseup", "1"}, env);
        EXPECT_TRUE(waitFor([&] {
            readAnswers();
            return said.startsWith("dropped");
        }));
        return said;
    };

    const QPoint menuHeight(0, g.height() - 164);
    EXPECT_EQ(drag({scene}, g.topLeft() + menuHeight + QPoint(20, 120)), QByteArray("dropped 1")); // copied
    ASSERT_TRUE(waitFor([&] { return window("^cats.sdt .* Tovadra$").has_value(); })) << "the dropped scene did not open";
    screenshot("dropped-scene");

    // Two pictures onto the first box of the character editor: the character's first two pictures.
    click(g.topLeft() + menuHeight + QPoint(48 + 48, 8 + 48));
    std::optional<QString> editor;
    ASSERT_TRUE(waitFor([&] { return (editor = window("キャラクタを作る")).has_value(); }));
    QRect e;
    ASSERT_TRUE(waitFor([&] { e = geometry(*editor); return e.width() >= 504; }));
    const QPoint box = e.topLeft() + QPoint(8 + 1 + 16 + 16, 8 + 1 + 16 + 24);
    QImage red(60, 40, QImage::Format_RGB32), green(60, 40, QImage::Format_RGB32);
    red.fill(0xFF0000);
    green.fill(0x00FF00);
    ASSERT_TRUE(red.save(files.path() + "/red.bmp", "BMP"));
    ASSERT_TRUE(green.save(files.path() + "/green.bmp", "BMP"));
    EXPECT_EQ(drag({files.path() + "/red.bmp", files.path() + "/green.bmp"}, box + QPoint(50, 80)), QByteArray("dropped 1"));
    QImage shot;
    ASSERT_TRUE(waitFor([&] {
        shot = screenshot("dropped-pictures");
        return (shot.pixel(box + QPoint(10, 10)) & 0xFFFFFF) == 0xFF0000u &&
               (shot.pixel(box + QPoint(125 + 10, 10)) & 0xFFFFFF) == 0x00FF00u;
    })) << "the dropped pictures did not appear in the first two boxes";

    // An animated GIF onto the third box: the question comes, Return takes its default (Yes),
    // and the three frames fill the third to fifth boxes (the fifth lies past the window's edge).
    const QString gif = files.path() + "/walk.gif";
    tovatest::writeFile(gif, tovatest::gifBytes(60, 40, {qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(255, 0, 255), qRgb(0, 0, 0)},
                                                {tovatest::gifFill(60, 40, 0), tovatest::gifFill(60, 40, 1), tovatest::gifFill(60, 40, 2)}));
    EXPECT_EQ(drag({gif}, box + QPoint(2 * 125 + 50, 80)), QByteArray("dropped 1"));
    ASSERT_TRUE(waitFor([&] { return window("^アニメーション$").has_value(); })) << "no question about the frames";
    screenshot("frames-question");
    ASSERT_EQ(run("xdotool", {"key", "Return"}, env).code, 0);
    ASSERT_TRUE(waitFor([&] {
        shot = screenshot("dropped-frames");
        return (shot.pixel(box + QPoint(2 * 125 + 10, 10)) & 0xFFFFFF) == 0x0000FFu &&
               (shot.pixel(box + QPoint(3 * 125 + 10, 10)) & 0xFFFFFF) == 0xFFFF00u;
    })) << "the frames did not appear in the third and fourth boxes";
}

// ---- the Linux installer ----

class Installer : public ::testing::Test {
protected:
    QTemporaryDir work;
    QString home = QDir::homePath(); // the test process's own (tests/testmain.cpp)
    QString dist;
    QString scene;

    void SetUp() override
    {
        QFile::remove(home + "/.xscreensaver");
        // What an earlier test may have installed would take the name.
        QDir(home + "/.local/bin").removeRecursively();
        QDir(tova::installedSaversFolder()).removeRecursively();
        QDir(QFileInfo(tova::installedSaversFolder()).absolutePath() + "/applications").removeRecursively();
        tova::TCharactorList list;
        list.addCharactor()->setName(QStringLiteral("ねこ"));
        scene = work.path() + "/cats.sdt";
        tova::saveSceneFile(scene, list);
        // Built the scripted way, by the program itself with the runtime beside it.
        const Result r = run(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {"--distribute", scene});
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
        dist = tova::distributionFolder(scene);
        EXPECT_TRUE(r.out.contains(dist + QStringLiteral("に配布ファイルを作成しました。\n"))) << r.out.toStdString();
    }
    QString installedProgram() const { return home + "/.local/bin/cats.scr"; }
    QString installedScene() const
    {
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        return (data.isEmpty() ? home + "/.local/share" : QString::fromLocal8Bit(data)) + "/tovadra/cats/cats.sdt";
    }
    static QString dataname()
    {
        tova::TData data;
        return data.RegManage().readString(QStringLiteral("cats"), QStringLiteral("dataname"), QStringLiteral("<none>"));
    }
};

const QByteArray kXScreenSaver =
    "# XScreenSaver Preferences File\n"
    "mode:\t\trandom\n"
    "selected:\t-1\n"
    "\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
    "\n"
    "pointerHysteresis:\t10\n";

TEST_F(Installer, InstallsBindsAndRegistersWithXScreenSaverAndUninstallTakesItBack)
{
    writeFile(home + "/.xscreensaver", kXScreenSaver);

    Result r = run("sh", {dist + "/install.sh"}, QProcessEnvironment::systemEnvironment(), work.path());
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("XScreenSaver")) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo(installedProgram()).isExecutable());
    EXPECT_EQ(fileBytes(installedProgram()), fileBytes(QStringLiteral(TOVA_BIN_DIR "/Tova.scr")));
    EXPECT_EQ(fileBytes(installedScene()), fileBytes(scene));
    // The installed copy's own section names the installed scene.
    EXPECT_EQ(dataname(), installedScene());

    const QByteArray entry = "  \"cats\"  " + installedProgram().toUtf8() + " --root \\n\\\n";
    QByteArray expected = kXScreenSaver;
    expected.insert(expected.indexOf("\t\t\t\tmaze"), entry);
    EXPECT_EQ(text(fileBytes(home + "/.xscreensaver")), text(expected));

    // Twice: still one entry.
    r = run("sh", {dist + "/install.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(text(fileBytes(home + "/.xscreensaver")), text(expected));

    r = run("sh", {dist + "/uninstall.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(installedProgram()));
    EXPECT_FALSE(QFileInfo::exists(installedScene()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(installedScene()).absolutePath()));
    EXPECT_EQ(text(fileBytes(home + "/.xscreensaver")), text(kXScreenSaver));
    // The copy's binding goes too, so no setting names a scene that is gone.
    EXPECT_EQ(dataname(), QStringLiteral("<none>"));
}

TEST_F(Installer, EmptyProgramListAndNoXScreenSaverFile)
{
    // A list with nothing in it gets our entry as its only one, and loses it again.
    const QByteArray empty = "mode:\t\tone\nprograms:\n\npointerHysteresis:\t10\n";
    writeFile(home + "/.xscreensaver", empty);
    Result r = run("sh", {dist + "/install.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(text(fileBytes(home + "/.xscreensaver")),
              text("mode:\t\tone\nprograms: \\\n  \"cats\"  " + installedProgram().toUtf8() + " --root \\n\n\npointerHysteresis:\t10\n"));
    r = run("sh", {dist + "/uninstall.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(text(fileBytes(home + "/.xscreensaver")), text(empty));

    // Without a settings file of XScreenSaver, and no system list of display programs (the
    // scripts are pointed at one that is not there, whatever this machine has), none is made; the
    // rest is installed all the same.
    QFile::remove(home + "/.xscreensaver");
    QProcessEnvironment noList = QProcessEnvironment::systemEnvironment();
    noList.insert("TOVADRA_XSCREENSAVER_DEFAULTS", work.path() + "/no-such-list");
    r = run("sh", {dist + "/install.sh"}, noList);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + "/.xscreensaver"));
    EXPECT_TRUE(QFileInfo(installedProgram()).isExecutable());
    EXPECT_EQ(dataname(), installedScene());
    r = run("sh", {dist + "/uninstall.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(installedProgram()));
}

TEST_F(Installer, DistributeFailsLoudly)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Result r = run(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {"--distribute", work.path() + "/missing.sdt"}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("missing.sdt")) << r.out.toStdString();

    // A runtime that is not there: an error naming it, and no empty copy left behind.
    QDir(dist).removeRecursively();
    env.insert("TOVA_RUNTIME", work.path() + "/nowhere/Tova.scr");
    r = run(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {"--distribute", scene}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(work.path() + "/nowhere/Tova.scr")) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dist + "/cats.scr"));

    r = run(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {"--distribute"}, env);
    EXPECT_EQ(r.code, 2);
}

// MATE's and Xfce's screen savers list the entries of applications/screensavers; install.sh puts
// one there and uninstall.sh takes it away again.
TEST_F(Installer, RegistersWithMateAndXfce)
{
    const QString entry = QFileInfo(installedScene()).absolutePath() + "/../../applications/screensavers/tovadra-cats.desktop";
    Result r = run("sh", {dist + "/install.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    const QString text = QString::fromUtf8(fileBytes(entry));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nExec=\"" + installedProgram() + "\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nTryExec=" + installedProgram() + "\n"));
    EXPECT_TRUE(text.contains("\nCategories=Screensaver;\n"));
    EXPECT_TRUE(r.out.contains("xss-lock")) << r.out.toStdString();
    r = run("sh", {dist + "/uninstall.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

// Two scenes that share a name, built apart as two friends would: the receiving machine gives
// the second the next free short name, both play, and each uninstall takes only its own.
TEST_F(Installer, ANameTakenHereIsChosenAnewOnThisMachine)
{
    ASSERT_EQ(run("sh", {dist + "/install.sh"}).code, 0);
    const QByteArray firstScene = fileBytes(installedScene());

    QDir().mkpath(work.path() + "/other");
    const QString other = work.path() + "/other/cats.sdt";
    {
        tova::TCharactorList list;
        list.addCharactor()->setName(QStringLiteral("いぬ"));
        list.addCharactor()->setName(QStringLiteral("さる"));
        tova::saveSceneFile(other, list);
    }
    // Built elsewhere before ours was installed here: the same name, cats.
    const QString otherDist = work.path() + "/other/dist/cats";
    QDir().mkpath(otherDist);
    QFile::copy(dist + "/cats.scr", otherDist + "/cats.scr");
    QFile::copy(other, otherDist + "/cats.sdt");
    writeFile(otherDist + "/install.sh", tova::installScriptText("cats", tova::sceneOrigin(other)));
    writeFile(otherDist + "/uninstall.sh", tova::uninstallScriptText("cats", tova::sceneOrigin(other)));

    Result r = run("sh", {otherDist + "/install.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("CATS~1")) << r.out.toStdString();
    const QString second = home + "/.local/bin/CATS~1.scr";
    EXPECT_TRUE(QFileInfo(second).isExecutable());
    EXPECT_EQ(fileBytes(QFileInfo(installedScene()).absolutePath() + "/../CATS~1/CATS~1.sdt"), fileBytes(other));
    EXPECT_EQ(fileBytes(installedScene()), firstScene);
    EXPECT_EQ(dataname(), installedScene());
    {
        tova::TData data;
        EXPECT_TRUE(data.RegManage().readString("CATS~1", "dataname", {}).endsWith("/CATS~1/CATS~1.sdt"));
    }
    // Installing it again keeps the name it got here.
    r = run("sh", {otherDist + "/install.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/bin/CATS~2.scr"));

    r = run("sh", {otherDist + "/uninstall.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QFileInfo(installedProgram()).isExecutable());
    EXPECT_EQ(fileBytes(installedScene()), firstScene);
    EXPECT_EQ(dataname(), installedScene());
    ASSERT_EQ(run("sh", {dist + "/uninstall.sh"}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(installedProgram()));
}

// Japanese scene names all give SCENE~1 where they are built: the second installs as SCENE~2.
TEST_F(Installer, JapaneseNamesBuiltApartBothInstall)
{
    QStringList dists;
    for (const QString& n : {QStringLiteral("ねこ"), QStringLiteral("いぬ")}) {
        QDir().mkpath(work.path() + "/" + n);
        const QString file = work.path() + "/" + n + "/" + n + ".sdt";
        tova::TCharactorList list;
        list.addCharactor()->setName(n);
        tova::saveSceneFile(file, list);
        const Result r = run(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {"--distribute", file});
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
        dists << tova::distributionFolder(file);
        ASSERT_TRUE(dists.last().endsWith("/SCENE~1")) << dists.last().toStdString();
    }
    for (const QString& d : dists) {
        const Result r = run("sh", {d + "/install.sh"});
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
    }
    EXPECT_TRUE(QFileInfo(home + "/.local/bin/SCENE~1.scr").isExecutable());
    EXPECT_TRUE(QFileInfo(home + "/.local/bin/SCENE~2.scr").isExecutable());
    ASSERT_EQ(run("sh", {dists[0] + "/uninstall.sh"}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/bin/SCENE~1.scr"));
    EXPECT_TRUE(QFileInfo(home + "/.local/bin/SCENE~2.scr").isExecutable());
    ASSERT_EQ(run("sh", {dists[1] + "/uninstall.sh"}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/bin/SCENE~2.scr"));
}

// uninstall.sh takes out exactly the entry install.sh added, also once the user has disabled
// it in XScreenSaver's settings (which rewrites the blanks), and never a line of the user's
// own that merely holds the program's path.
TEST_F(Installer, UninstallMatchesOnlyItsOwnEntry)
{
    const QByteArray users = "  \"my cats\"  " + installedProgram().toUtf8() + " --root --fast \\n\\\n";
    writeFile(home + "/.xscreensaver", "mode:\t\tone\nprograms: \\\n" + users + "\t\t\t\tmaze -root\t\t\t\t    \\n\n");
    ASSERT_EQ(run("sh", {dist + "/install.sh"}).code, 0);
    QByteArray conf = fileBytes(home + "/.xscreensaver");
    const QByteArray ours = "  \"cats\"  " + installedProgram().toUtf8() + " --root \\n\\\n";
    ASSERT_TRUE(conf.contains(ours)) << text(conf);
    // As XScreenSaver's settings write a disabled entry.
    conf.replace(ours, "-\t\t\t\t\"cats\"  " + installedProgram().toUtf8() + " --root\t\t\t    \\n\\\n");
    writeFile(home + "/.xscreensaver", conf);
    const Result r = run("sh", {dist + "/uninstall.sh"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("一覧から外しました"))) << r.out.toStdString();
    EXPECT_EQ(text(fileBytes(home + "/.xscreensaver")),
              text("mode:\t\tone\nprograms: \\\n" + users + "\t\t\t\tmaze -root\t\t\t\t    \\n\n"));
}

// A ~/.xscreensaver that is a link (a dotfiles folder) stays a link: its file is edited. A home
// with a space gives a command that finds the program from $HOME.
TEST_F(Installer, LinkedSettingsAndAHomeWithASpace)
{
    const QString spaced = work.path() + "/my home";
    QDir().mkpath(spaced + "/dotfiles");
    writeFile(spaced + "/dotfiles/xscreensaver", kXScreenSaver);
    ASSERT_TRUE(QFile::link(spaced + "/dotfiles/xscreensaver", spaced + "/.xscreensaver"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", spaced);
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    Result r = run("sh", {dist + "/install.sh"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo(spaced + "/.xscreensaver").isSymLink());
    const QByteArray entry = "  \"cats\"  \"$HOME\"/.local/bin/cats.scr --root \\n\\\n";
    QByteArray expected = kXScreenSaver;
    expected.insert(expected.indexOf("\t\t\t\tmaze"), entry);
    EXPECT_EQ(text(fileBytes(spaced + "/dotfiles/xscreensaver")), text(expected));
    // The quoted command runs as XScreenSaver runs it (through the shell).
    r = run("sh", {"-c", "\"$HOME\"/.local/bin/cats.scr --help"}, env);
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    r = run("sh", {dist + "/uninstall.sh"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo(spaced + "/.xscreensaver").isSymLink());
    EXPECT_EQ(text(fileBytes(spaced + "/dotfiles/xscreensaver")), text(kXScreenSaver));
}

// With no ~/.xscreensaver yet, one run is enough: the file is written from the system's list of
// display programs with ours at its head. Uninstalling the last saver also removes the settings
// file its binding made, and the lock beside it, once nothing else is in them.
TEST_F(Installer, NoXScreenSaverFileIsWrittenFromTheDefaultsAndTheEmptiedSettingsGo)
{
    const QString appDefaults = work.path() + "/app-defaults";
    writeFile(appDefaults + "/XScreenSaver",
              "*mode:\t\t\trandom\n"
              "*programs:\t\t\t\t\t\t\t      \\\n"
              "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
              "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
              "\n"
              "*pointerHysteresis:\t10\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XAPPLRESDIR", appDefaults);
    const QString reg = tova::registryFileFor("tovaedit");
    QFile::remove(reg);
    QFile::remove(reg + ".lock");
    Result r = run("sh", {dist + "/install.sh"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    const QByteArray conf = fileBytes(home + "/.xscreensaver");
    EXPECT_TRUE(conf.contains("programs:\t\t\t\t\t\t\t      \\\n  \"cats\"  " + installedProgram().toUtf8() +
                              " --root \\n\\\n\t\t\t\tmaze -root\t\t\t\t    \\n\\\n  GL: \t\t\t\tsuperquadrics -root"))
        << text(conf);
    EXPECT_FALSE(conf.contains("pointerHysteresis")) << "only the list: the rest keeps following the system's defaults";
    EXPECT_TRUE(QFileInfo::exists(reg));

    r = run("sh", {dist + "/uninstall.sh"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(fileBytes(home + "/.xscreensaver").contains("cats"));
    EXPECT_FALSE(QFileInfo::exists(reg));
    EXPECT_FALSE(QFileInfo::exists(reg + ".lock"));

    // Settings of the user's own stay, and so does the file.
    {
        tova::TData data;
        data.RegManage().writeString("main", "makepath", "/somewhere/");
    }
    ASSERT_EQ(run("sh", {dist + "/install.sh"}, env).code, 0);
    ASSERT_EQ(run("sh", {dist + "/uninstall.sh"}, env).code, 0);
    EXPECT_TRUE(fileBytes(reg).contains("makepath"));
}

// The receiver's machine as it may be: homes whose names hold blanks, line breaks, quotes and
// backslashes, a ~/.xscreensaver of CRLF lines, a chosen saver ("selected:" is a position in the
// list). Installing twice adds one entry, "selected:" keeps pointing at the user's saver, and
// uninstalling gives back the file byte for byte.
TEST_F(Installer, ExactOnAnyHomeAndAnyLineEnd)
{
    const struct {
        const char* what;
        QString home;
        QByteArray eol;
    } cases[] = {
        {"two spaces", work.path() + "/my  home", "\n"},
        {"a line break", work.path() + "/my\nhome", "\n"},
        {"quotes and a backslash", work.path() + "/it's \"a\" \\home", "\n"},
        {"CRLF lines", work.path() + "/crlf home", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(c.home);
        QByteArray conf = "mode:\t\tone" + c.eol + "selected:\t1" + c.eol + "programs:\t\t\\" + c.eol +
                          "\t\t\t\tmaze -root\t\t\t\t    \\n\\" + c.eol + "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n" + c.eol +
                          c.eol + "pointerHysteresis:\t10" + c.eol;
        writeFile(c.home + "/.xscreensaver", conf);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", c.home);
        env.remove("XDG_DATA_HOME");
        env.remove("XDG_CONFIG_HOME");
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(run("sh", {dist + "/install.sh"}, env).code, 0);
        const QByteArray installed = fileBytes(c.home + "/.xscreensaver");
        EXPECT_EQ(installed.count("\"cats\""), 1) << text(installed);
        EXPECT_TRUE(installed.contains("selected:\t2" + c.eol)) << text(installed);
        if (c.eol == "\r\n")
            EXPECT_EQ(installed.count("\n"), installed.count("\r\n")) << text(installed);
        // The entry runs as XScreenSaver runs it, through the shell.
        const QByteArray entry = installed.mid(installed.indexOf("\"cats\"") + 6);
        const QByteArray command = entry.left(entry.indexOf("--root")).trimmed();
        EXPECT_EQ(run("sh", {"-c", QString::fromUtf8(command) + " --version"}, env).code, 0) << command.toStdString();
        const Result r = run("sh", {dist + "/uninstall.sh"}, env);
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_EQ(text(fileBytes(c.home + "/.xscreensaver")), text(conf));
        EXPECT_FALSE(QFileInfo::exists(c.home + "/.local/bin/cats.scr"));
        EXPECT_FALSE(QFileInfo::exists(c.home + "/.local/share/tovadra"));
    }
}

// A ~/.xscreensaver that is no regular file (a link to /dev/zero, a folder) is named as what it
// is and left alone; the rest installs and uninstalls.
TEST_F(Installer, AnXScreenSaverFileThatIsNoFileIsNamedAndLeftAlone)
{
    for (const QString& target : {QStringLiteral("/dev/zero"), work.path() + "/a-folder"}) {
        SCOPED_TRACE(target.toStdString());
        QDir().mkpath(work.path() + "/a-folder");
        QFile::remove(home + "/.xscreensaver");
        ASSERT_TRUE(QFile::link(target, home + "/.xscreensaver"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANGUAGE", "en");
        Result r = run("sh", {dist + "/install.sh"}, env);
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("is not a regular file (" + QString(target == "/dev/zero" ? "character special file" : "directory") + ")"))
            << r.out.toStdString();
        EXPECT_TRUE(QFileInfo(installedProgram()).isExecutable());
        r = run("sh", {dist + "/uninstall.sh"}, env);
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(installedProgram()));
    }
    QFile::remove(home + "/.xscreensaver");
}

// Two scenes of one name, from the same place (the second saved over the first) and installed at
// the same moment: a saver is its content, so both are installed under names of their own, each
// with its entry, and each uninstall takes back only its own.
TEST_F(Installer, TwoScenesOfOneNameInstalledAtOnceAreBothKept)
{
    writeFile(home + "/.xscreensaver", kXScreenSaver);
    const QString second = work.path() + "/second";
    QDir().mkpath(second);
    for (const QString& f : QDir(dist).entryList(QDir::Files))
        QFile::copy(dist + "/" + f, second + "/" + f);
    {
        tova::TCharactorList list;
        list.addCharactor()->setName(QStringLiteral("いぬ"));
        tova::saveSceneFile(second + "/cats.sdt", list);
    }
    QProcess a, b;
    a.start("sh", {dist + "/install.sh"});
    b.start("sh", {second + "/install.sh"});
    ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    const QString other = home + "/.local/bin/CATS~1.scr";
    EXPECT_TRUE(QFileInfo(installedProgram()).isExecutable());
    EXPECT_TRUE(QFileInfo(other).isExecutable());
    const QByteArray conf = fileBytes(home + "/.xscreensaver");
    EXPECT_TRUE(conf.contains("\"cats\"") && conf.contains("\"CATS~1\"")) << text(conf);
    // Whichever took the name first, one uninstall leaves the other.
    ASSERT_EQ(run("sh", {second + "/uninstall.sh"}).code, 0);
    EXPECT_NE(QFileInfo::exists(installedProgram()), QFileInfo::exists(other));
    ASSERT_EQ(run("sh", {dist + "/uninstall.sh"}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(installedProgram()) || QFileInfo::exists(other));
    EXPECT_EQ(text(fileBytes(home + "/.xscreensaver")), text(kXScreenSaver));
}

// An entry the user had put in ~/.xscreensaver before is not install.sh's, so uninstall keeps it.
TEST_F(Installer, UninstallKeepsWhatItDidNotAdd)
{
    const QByteArray own = "programs: \\\n  \"cats\"  " + installedProgram().toUtf8() + " --root \\n\n";
    writeFile(home + "/.xscreensaver", own);
    ASSERT_EQ(run("sh", {dist + "/install.sh"}).code, 0);
    ASSERT_EQ(run("sh", {dist + "/uninstall.sh"}).code, 0);
    EXPECT_EQ(fileBytes(home + "/.xscreensaver"), own);
    EXPECT_FALSE(QFileInfo::exists(installedProgram()));
}

// A receiving machine without one of the program's libraries: install.sh says which package
// gives it (in the receiver's language) and changes nothing.
TEST_F(Installer, MissingLibraryStopsBeforeAnything)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOVA_RUNTIME", QStringLiteral(TOVA_BIN_DIR "/needs_missing_library"));
    QDir(dist).removeRecursively();
    Result r = run(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {"--distribute", scene}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    const QStringList before = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString language : {QStringLiteral("ja"), QStringLiteral("en")}) {
        QProcessEnvironment receiver = QProcessEnvironment::systemEnvironment();
        receiver.insert("LANGUAGE", language);
        r = run("sh", {dist + "/install.sh"}, receiver);
        const bool japanese = language == u"ja";
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.contains("libfluidsynth.so.99")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("sudo apt install libfluidsynth3")) << r.out.toStdString();
        EXPECT_EQ(r.out.contains(QStringLiteral("パッケージをインストール")), japanese) << r.out.toStdString();
        EXPECT_EQ(r.out.contains("Install these Debian packages"), !japanese) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(".deb")) << r.out.toStdString();
        EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
    EXPECT_FALSE(QFileInfo::exists(installedProgram()));
    EXPECT_FALSE(QFileInfo::exists(installedScene()));
}

// A file that is not a scene is never handed out: the reason, exit 1, no folder.
TEST_F(Installer, DistributeOfANonSceneFails)
{
    const QString notScene = work.path() + "/notes.sdt";
    writeFile(notScene, "just some text");
    const Result r = run(QStringLiteral(TOVA_BIN_DIR "/tovaedit"), {"--distribute", notScene});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(notScene)) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work.path() + "/dist/notes"));
}

} // namespace

// The scripts speak the receiver's language, whatever the maker's was: the first of LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG that is set decides.
TEST_F(Installer, TheScriptsSpeakTheReceiversLanguage)
{
    struct Row {
        const char* language;
        const char* lang;
        const char* installed;
        const char* uninstalled;
    };
    const Row rows[] = {
        {"", "ja_JP.UTF-8", "インストールしました: ", "をアンインストールしました。"},
        {"", "en_US.UTF-8", "Installed: ", " was uninstalled."},
        {"en", "ja_JP.UTF-8", "Installed: ", " was uninstalled."},
        {"", "C", "Installed: ", " was uninstalled."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("LANGUAGE=") + row.language + " LANG=" + row.lang);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(name));
        if (*row.language)
            env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(row.language));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(row.lang));
        Result r = run("sh", {dist + "/install.sh"}, env);
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(row.installed))) << r.out.toStdString();
        r = run("sh", {dist + "/uninstall.sh"}, env);
        ASSERT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(row.uninstalled))) << r.out.toStdString();
    }
}

// install.sh --wallpaper also plays the scene as the desktop's wallpaper and starts it at login
// (the autostart entry the maker uses, naming the installed copy); uninstall.sh takes the entry
// back, and leaves one that another scene put there.
TEST_F(Installer, AsAWallpaperAtLoginAndUninstallTakesTheEntryBack)
{
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QString entry = (config.isEmpty() ? home + "/.config" : QString::fromLocal8Bit(config)) +
                          "/autostart/tovadra-wallpaper.desktop";
    QFile::remove(entry);
    // The wallpaper it starts plays on Qt's offscreen platform here, and goes on after the
    // script; uninstall.sh ends it (and only a process of exactly that copy).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const auto wallpaperRuns = [this] {
        const QByteArray want = installedProgram().toUtf8() + '\0' + "--wallpaper" + '\0';
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (pid.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == want)
                return true;
        }
        return false;
    };
    Result r = run("sh", {dist + "/install.sh", "--wallpaper"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("--wallpaper")) << r.out.toStdString();
    const QString text = QString::fromUtf8(fileBytes(entry));
    EXPECT_TRUE(text.contains("\nExec=\"" + installedProgram() + "\" --wallpaper\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nX-Tovadra-Origin=")) << text.toStdString();
    EXPECT_TRUE(tovatest::eventually(wallpaperRuns, 10000)) << "the wallpaper was not started";
    r = run("sh", {dist + "/uninstall.sh"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(tovatest::eventually([&] { return !wallpaperRuns(); }, 10000)) << "uninstall.sh left the wallpaper playing";

    // Without --wallpaper nothing is started and an entry of someone else's stays.
    QDir().mkpath(QFileInfo(entry).absolutePath());
    writeFile(entry, "[Desktop Entry]\nExec=other --wallpaper\n");
    r = run("sh", {dist + "/install.sh"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(installedProgram() + " --wallpaper")) << r.out.toStdString();
    r = run("sh", {dist + "/uninstall.sh"}, env);
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(fileBytes(entry), QByteArray("[Desktop Entry]\nExec=other --wallpaper\n"));
    QFile::remove(entry);
}
