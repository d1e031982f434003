// The maker's main window, offscreen: the unsaved-changes flag, the prompts, Open, Save and
// Save As with the real scene file and the real settings file under the test's private home,
// the editing windows' lifecycle, and the distribution command.
#include "Caboutdlg.h"
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Csceneerror.h"
#include "Chelpviewer.h"
#include "Cmainform.h"
#include "Cversion.h"
#include "Cmakegraph.h"
#include "Cmakemove.h"
#include "Cothers.h"
#include "Cregmanage.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"
#include "scripteddialogs.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace tova;
using tovatest::ScriptedDialogs;

namespace {

QString readSetting(const QString& section, const QString& name)
{
    TData data;
    return data.RegManage().readString(section, name, QStringLiteral("<none>"));
}

class MainFormTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmMain> window;

    void start(const QString& startFile = {})
    {
        window = std::make_unique<TfrmMain>(startFile);
        window->setDialogs(dialogs);
    }
    // A saved scene with one named character.
    QString sceneFile(const QString& name, const QString& chara)
    {
        TCharactorList scene;
        TCharactor* c = scene.addCharactor();
        c->setName(chara);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        c->setGraphicFile(0, tovatest::writeImage(dir.path(), chara + ".bmp", image));
        const QString path = dir.path() + u'/' + name;
        saveSceneFile(path, scene);
        return path;
    }
    QString firstName() const
    {
        const TCharactor* c = window->scene()->getCharactor(0);
        return c ? c->getName() : QString();
    }
};

TEST_F(MainFormTest, WindowLayoutMenusAndMakepath)
{
    {
        TData data;
        data.RegManage().writeString(QStringLiteral("main"), QStringLiteral("makepath"), QStringLiteral("old"));
    }
    start();
    // Written at every start.
    EXPECT_EQ(readSetting(QStringLiteral("main"), QStringLiteral("makepath")), QCoreApplication::applicationDirPath() + u'/');
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tovadra"));
    window->show();
    EXPECT_EQ(window->centralWidget()->size(), QSize(405, 145));
    EXPECT_EQ(window->statusBar()->height(), 19);
    EXPECT_EQ(window->height() - window->menuBar()->height(), 164);
    EXPECT_EQ(window->width(), 405);

    struct Button { const char* name; const char* caption; int left; };
    for (const Button& b : {Button{"btnMakeGraph", "キャラクタを作る", 48}, Button{"btnMakeMove", "動きをつける", 152},
                            Button{"btnOthers", "その他", 256}}) {
        auto* button = window->findChild<QToolButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(button->geometry(), QRect(b.left, 8, 97, 97));
        EXPECT_FALSE(button->icon().pixmap(64, 64).isNull());
    }

    QStringList menus;
    for (QAction* top : window->menuBar()->actions()) {
        menus << top->text();
        for (QAction* item : top->menu()->actions())
            if (!item->isSeparator())
                menus << QStringLiteral("  ") + item->text();
    }
    EXPECT_EQ(menus, (QStringList{"ファイル(&F)", "  開く(&O)...", "  上書き保存(&S)", "  名前を付けて保存(&A)...",
                                  "  プレビュー(&P)", "  動画に書き出す(&V)...", "  終了(X)", "ウィザード(&W)", "  配布ファイル作成(&D)...", "ヘルプ(&H)",
                                  "  目次(&C)", "  バージョン情報(&A)..."}));
}

TEST_F(MainFormTest, FlagFollowsTheEditingWindowsAndTheyAreReleased)
{
    start();
    ASSERT_FALSE(window->modified());

    struct Case { const char* what; std::function<void()> click; bool accept; bool flagAfter; };
    const std::vector<Case> cases = {
        {"character editor closed", [&] { window->btnMakeGraphClick(); }, false, true},
        {"motion recorder closed", [&] { window->btnMakeMoveClick(); }, false, true},
        {"others cancelled", [&] { window->btnOthersClick(); }, false, false},
        {"others OK", [&] { window->btnOthersClick(); }, true, true},
    };
    for (const Case& c : cases) {
        // Start each case from a saved document.
        dialogs.files.push_back(dir.path() + "/flag.sdt");
        window->mSaveAsClick();
        ASSERT_FALSE(window->modified()) << c.what;

        QPointer<QWidget> seen;
        const bool accept = c.accept;
        QTimer::singleShot(0, [&seen, accept] {
            QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = d;
            accept ? d->accept() : d->reject();
        });
        c.click();
        EXPECT_EQ(window->modified(), c.flagAfter) << c.what;
        ASSERT_TRUE(seen) << c.what << ": the window exists until its deferred release";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(seen) << c.what << ": released";
    }
}

TEST_F(MainFormTest, QuitAndOpenPromptOnlyWithUnsavedChanges)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    // Nothing unsaved: no question on open, none on quit.
    dialogs.files.push_back(a);
    window->mOpenClick();
    EXPECT_EQ(dialogs.kinds(), QStringList{"open"});
    EXPECT_EQ(dialogs.calls[0].title, QString()); // the system's own title
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("スクリーンセーバデータ(*.sdt)|*.sdt|すべてのファイル(*.*)|*.*"));
    EXPECT_EQ(window->fileName(), a);
    EXPECT_EQ(firstName(), QStringLiteral("エー"));

    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(dialogs.calls.size(), 1u);

    // Unsaved: open asks with the quit text; No leaves everything as it was.
    start();
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    window->btnMakeGraphClick();
    ASSERT_TRUE(window->modified());
    dialogs.calls.clear();
    dialogs.answers.push_back(false);
    window->mOpenClick();
    ASSERT_EQ(dialogs.kinds(), QStringList{"yesno"});
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("データは保存されていませんが終了してよろしいですか？"));
    EXPECT_TRUE(window->modified());
    EXPECT_EQ(window->fileName(), QString());

    // Quit: No keeps the window open, Yes closes it.
    window->show();
    dialogs.answers.push_back(false);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.calls.back().text, TfrmMain::quitPrompt());
    dialogs.answers.push_back(true);
    EXPECT_TRUE(window->close());
}

TEST_F(MainFormTest, QuitPromptIsARealWarningWithYesAndNo)
{
    start(); // the real dialogs
    window->setDialogs(TDialogs::standard());
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    window->btnMakeGraphClick();
    window->show();
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(text, QStringLiteral("データは保存されていませんが終了してよろしいですか？"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    window->setDialogs(dialogs);
    dialogs.answers.push_back(true);
    EXPECT_TRUE(window->close());
}

TEST_F(MainFormTest, SaveOfAnUnnamedDocumentAsksForANameAndRegistersIt)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    // A file from the command line is loaded but stays unnamed.
    start(a);
    EXPECT_EQ(firstName(), QStringLiteral("エー"));
    EXPECT_EQ(window->fileName(), QString());
    EXPECT_FALSE(window->modified());

    // Cancelled: nothing changes.
    dialogs.files.push_back(QString());
    window->mSaveClick();
    ASSERT_EQ(dialogs.kinds(), QStringList{"save"});
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("作ったスクリーンセーバデータを保存します"));
    EXPECT_EQ(dialogs.calls[0].extra, QStringLiteral("sdt"));
    EXPECT_EQ(window->fileName(), QString());

    const QString b = dir.path() + "/b.sdt";
    dialogs.files.push_back(b);
    window->mSaveClick();
    EXPECT_EQ(window->fileName(), b);
    EXPECT_FALSE(window->modified());
    EXPECT_EQ(readSetting(QStringLiteral("Tova"), QStringLiteral("dataname")), b);
    TCharactorList back;
    ASSERT_NO_THROW(loadSceneFile(b, back));
    EXPECT_EQ(back.getCharactor(0)->getName(), QStringLiteral("エー"));
}

// A scene named on the command line that cannot be read is said so, never opened as an empty
// scene without a word.
TEST_F(MainFormTest, StartFileThatCannotBeReadShowsWhy)
{
    const QString junk = dir.path() + "/junk.sdt";
    tovatest::writeFile(junk, "this is no scene file");
    for (const QString& file : {junk, dir.path() + "/missing.sdt"}) {
        dialogs.calls.clear();
        start(file);
        // The box comes once the window is up, from the event loop.
        for (int i = 0; i < 100 && dialogs.calls.empty(); ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.kinds(), QStringList{"inform"});
        EXPECT_TRUE(dialogs.calls[0].text.contains(QDir::toNativeSeparators(file))) << dialogs.calls[0].text.toStdString();
        EXPECT_EQ(window->scene()->getCount(), 0);
        EXPECT_EQ(window->fileName(), QString());
    }
}

TEST_F(MainFormTest, SaveWritesTheFileAndDatanameOfTheOpenedFile)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    dialogs.files.push_back(a);
    window->mOpenClick();
    window->scene()->getCharactor(0)->setName(QStringLiteral("変えた"));
    window->mSaveClick();
    EXPECT_EQ(dialogs.kinds(), QStringList{"open"}); // no dialog for Save
    EXPECT_EQ(readSetting(QStringLiteral("Tova"), QStringLiteral("dataname")), a);
    EXPECT_FALSE(window->modified());

    TCharactorList back;
    ASSERT_NO_THROW(loadSceneFile(a, back));
    EXPECT_EQ(back.getCharactor(0)->getName(), QStringLiteral("変えた"));

    // Save As names the document and registers the new file.
    const QString b = dir.path() + "/b.sdt";
    dialogs.files.push_back(b);
    window->mSaveAsClick();
    EXPECT_EQ(window->fileName(), b);
    EXPECT_EQ(readSetting(QStringLiteral("Tova"), QStringLiteral("dataname")), b);
    EXPECT_TRUE(QFileInfo(b).isFile());
}

TEST_F(MainFormTest, FailedOpenKeepsTheDocumentItsNameAndItsFlag)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    QFile junk(dir.path() + "/junk.sdt");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no scene file");
    junk.close();
    const QString newer = dir.path() + "/newer.sdt";
    {
        TTVFileStream s(newer, TTVFileStream::fmCreate);
        s.writeString("TVsd");
        s.writeLongInt(132);
        s.flush();
    }

    start();
    dialogs.files.push_back(a);
    window->mOpenClick();
    TCharactorList* scene = window->scene();

    // Unreadable: our own message, everything else as it was, and Save still writes to a.
    dialogs.files.push_back(junk.fileName());
    window->mOpenClick();
    ASSERT_EQ(dialogs.calls.back().kind, QStringLiteral("inform"));
    EXPECT_TRUE(dialogs.calls.back().text.contains(junk.fileName())) << dialogs.calls.back().text.toStdString();
    EXPECT_EQ(window->scene(), scene);
    EXPECT_EQ(firstName(), QStringLiteral("エー"));
    EXPECT_EQ(window->fileName(), a);
    EXPECT_FALSE(window->modified());

    // A file of a newer version: the reader's own text, in one box.
    tovatest::MessageCollector messages;
    const size_t before = dialogs.calls.size();
    dialogs.files.push_back(newer);
    window->mOpenClick();
    ASSERT_EQ(dialogs.calls.size(), before + 2); // the open dialog and one box
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("ご使用のソフトのバージョンが古いため、開くことが出来ません。\n"
                                                         "新しいバージョンのソフトをダウンロードしてください。"));
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(window->fileName(), a);

    window->mSaveClick();
    QFile check(junk.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("this is no scene file"));
}

TEST_F(MainFormTest, ClosingEmptiesTheWorkFolder)
{
    start();
    QFile stray(getWorkPath() + "stray0.bmp");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(QFileInfo::exists(stray.fileName()));
}

TEST_F(MainFormTest, DistributionCommand)
{
    start();
    // Unnamed and the Save As dialog cancelled: nothing is built and nothing is said.
    dialogs.files.push_back(QString());
    window->mMakeDistributionFileClick();
    EXPECT_EQ(dialogs.kinds(), QStringList{"save"});
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/dist"));

    const QString runtime = dir.path() + "/runtime.bin";
    {
        QFile f(runtime);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("runtime");
    }
    qputenv("TOVA_RUNTIME", QFile::encodeName(runtime));
    dialogs.files.push_back(dir.path() + "/cats.sdt");
    window->mMakeDistributionFileClick();
    qunsetenv("TOVA_RUNTIME");
    EXPECT_FALSE(window->modified());
    ASSERT_EQ(dialogs.calls.back().kind, QStringLiteral("inform"));
    EXPECT_EQ(dialogs.calls.back().text, dir.path() + QStringLiteral("/dist/catsに配布ファイルを作成しました。"));
    for (const char* f : {"cats.sdt", "cats.scr", "setup.inf", "install.sh", "uninstall.sh"})
        EXPECT_TRUE(QFileInfo(dir.path() + "/dist/cats/" + f).isFile()) << f;
}

TEST_F(MainFormTest, AboutBox)
{
    start();
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("バージョン情報"));
        EXPECT_EQ(dlg->size(), QSize(255, 139));
        QStringList texts;
        for (QLabel* l : dlg->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts << l->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Tovadra")));
        EXPECT_TRUE(texts.contains(QStringLiteral("ver ") + QLatin1String(tova::kProductVersion)));
        auto* icon = dlg->findChild<QLabel*>(QStringLiteral("imgIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->geometry(), QRect(16, 24, 32, 32));
        EXPECT_FALSE(icon->pixmap().isNull());
        dlg->accept();
    });
    window->mAboutClick();
}

} // namespace

namespace {

TEST(Help, ContentsAndContextTopicsFromTheHelpFileBesideTheProgram)
{
    QFile file(tova::helpFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    for (const char* anchor : {"contents", "9", "10", "11"})
        EXPECT_TRUE(html.contains(QStringLiteral("<a name=\"%1\">").arg(QLatin1String(anchor)))) << anchor;

    TfrmMain window;
    window.show();
    window.mContentsClick();
    THelpViewer* viewer = THelpViewer::current();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("キャラクタを作る")));
    const int contentsAt = viewer->browser()->verticalScrollBar()->value();
    EXPECT_LT(contentsAt, 20); // the contents page opens the document

    // A topic from an editing window: the viewer belongs to that window and shows the topic.
    TMakeGraphForm editor(&window);
    editor.show();
    editor.btnHelpClick();
    viewer = THelpViewer::current();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->parentWidget(), &editor);
    EXPECT_GT(viewer->browser()->verticalScrollBar()->value(), contentsAt + 100);
    viewer->close();
    window.close();
}

} // namespace
