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
#include "Cpreview.h"
#include "Crecentfiles.h"
#include "Cregmanage.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"
#include "dropping.h"
#include "scripteddialogs.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocument>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

using namespace tova;
using tovatest::ScriptedDialogs;

namespace {

// Exercises the maker's main window offscreen with gtest, from the unsaved-changes flag, the save
// prompts and Open, Save and Save As through the undo history, recent files, drops, help and the
// login wallpaper entry. Each MainFormTest case builds a TfrmMain and hands it ScriptedDialogs,
// whose queued files and save answers are taken in order as the window asks and whose recorded
// calls the tests compare afterwards. A modal window is driven by a zero-delay timer queued before
// the call that opens it: that call blocks in the modal loop, the timer's lambda acts and closes
// the window, and the call returns. Settings are checked by reading them back through TData's
// RegManage, and the help and desktop-entry tests run without the fixture.
QString readSetting(const QString& section, const QString& name)
{
    TData data;
    return data.RegManage().readString(section, name, QStringLiteral("<none>"));
}

// Fixture: a temporary folder for scene and picture files, the scripted dialogs and the window
// under test, built on demand by start().
class MainFormTest : public ::testing::Test {
protected:
    // Holds the scenes and pictures the tests write; the folder is removed with the fixture.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // Declared last so it is destroyed first, before the dialogs it was handed and the folder its
    // files live in.
    std::unique_ptr<TfrmMain> window;

    void start(const QString& startFile = {})
    {
        // Calling start() again builds a new window before the previous one is destroyed by the
        // assignment, so a test can run a second session in the same fixture.
        window = std::make_unique<TfrmMain>(startFile);
        // The dialogs are set after construction, so a question the constructor leaves for the
        // event loop, such as the unreadable start file's box, still reaches the scripted dialogs.
        window->setDialogs(dialogs);
    }
    // A saved scene with one named character.
    QString sceneFile(const QString& name, const QString& chara)
    {
        // An unsaved list with one character whose graphic slot 0 is an 8×8 red bitmap named after
        // the character, written into the test folder.
        TCharactorList scene;
        TCharactor* c = scene.addCharactor();
        c->setName(chara);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        c->setGraphicFile(0, tovatest::writeImage(dir.path(), chara + ".bmp", image));
        const QString path = dir.path() + u'/' + name;
        // The scene goes to dir/name and that path is returned for the tests to open or compare.
        saveSceneFile(path, scene);
        return path;
    }
    QString firstName() const
    {
        // getCharactor(0) gives null on an empty scene, so this returns an empty string rather
        // than failing.
        const TCharactor* c = window->scene()->getCharactor(0);
        return c ? c->getName() : QString();
    }
    // Opens an editing window with the given button, moves the first character (made when there
    // is none) while it is open and closes it: a change, one step to undo.
    void changeIn(void (TfrmMain::*open)())
    {
        // Queued before the blocking call below, the lambda runs once the editing window's modal
        // loop spins.
        QTimer::singleShot(0, [this] {
            TCharactorList* s = window->scene();
            // On an empty scene a character is made first, which is why a change in a new scene
            // leaves a count of one.
            TCharactor* c = s->getCount() > 0 ? s->getCharactor(0) : s->addCharactor();
            // Each call sets a different move index: the first sets move 0 to (0.5, 0.5), which
            // later tests read back from the saved file.
            c->setMove(m_moves++, 0.5, 0.5);
            // Closed through the close box, not OK: the flag tests show a change still counts when
            // the character editor closes this way.
            QApplication::activeModalWidget()->close();
        });
        (window.get()->*open)();
    }
    // Counts the calls to changeIn, giving each its own move index.
    int m_moves = 0;
};

// Closes the modal window in one of the ways a person does.
enum class Closing { Ok, CloseBox, Escape, Cancel };
// Works on whichever modal window is active; the ASSERTs return from this function early, so a
// caller's remaining steps still run.
void closeModal(Closing how)
{
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    switch (how) {
    case Closing::Ok: {
        // Finds the button by its exact text "OK"; when several match, the last one found is
        // clicked.
        QPushButton* ok = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == u"OK")
                ok = b;
        ASSERT_NE(ok, nullptr);
        ok->click();
        break;
    }
    case Closing::CloseBox:
        w->close();
        break;
    case Closing::Escape:
        QTest::keyClick(w, Qt::Key_Escape);
        break;
    case Closing::Cancel:
        // Cancel rejects the dialog directly instead of clicking a button.
        qobject_cast<QDialog*>(w)->reject();
        break;
    }
}

TEST_F(MainFormTest, WindowLayoutMenusAndMakepath)
{
    {
        // Scoped so this TData is gone before the window makes its own.
        TData data;
        // A stale value first, so the check below proves the window rewrote it at start.
        data.RegManage().writeString(QStringLiteral("main"), QStringLiteral("makepath"), QStringLiteral("old"));
    }
    start();
    // Written at every start.
    // In the system's own form (backslashes on Windows).
    EXPECT_EQ(readSetting(QStringLiteral("main"), QStringLiteral("makepath")), QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u'/'));
    // Unnamed: "無題" with Qt's unsaved-changes mark, then the application's name.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("無題[*] — Tovadra"));
    // Shown before the sizes are checked, since geometry is settled once the window is shown.
    window->show();
    EXPECT_EQ(window->centralWidget()->size(), QSize(405, 145));
    EXPECT_EQ(window->statusBar()->height(), 19);
    // Height without the menu bar: the 145-pixel central widget plus the 19-pixel status bar gives
    // 164.
    EXPECT_EQ(window->height() - window->menuBar()->height(), 164);
    EXPECT_EQ(window->width(), 405);

    // Buttons are 97 pixels square at y 8; the lefts 48, 152 and 256 are 104 apart, so 7 pixels
    // lie between neighbours.
    struct Button { const char* name; const char* caption; int left; };
    for (const Button& b : {Button{"btnMakeGraph", "キャラクタを作る", 48}, Button{"btnMakeMove", "動きをつける", 152},
                            Button{"btnOthers", "その他", 256}}) {
        auto* button = window->findChild<QToolButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(button->geometry(), QRect(b.left, 8, 97, 97));
        // Each button must carry an icon that renders at 64×64.
        EXPECT_FALSE(button->icon().pixmap(64, 64).isNull());
    }

    QStringList menus;
    // Flattens the menu bar into top captions followed by their items indented by two spaces, with
    // separators left out, so one list comparison covers order and text.
    for (QAction* top : window->menuBar()->actions()) {
        menus << top->text();
        for (QAction* item : top->menu()->actions())
            if (!item->isSeparator())
                menus << QStringLiteral("  ") + item->text();
    }
    QStringList expected{"ファイル(&F)", "  新規作成(&N)", "  開く(&O)...", "  上書き保存(&S)", "  名前を付けて保存(&A)...",
                         "  最近使ったファイル(&R)", "  プレビュー(&P)", "  動画に書き出す(&V)...", "  壁紙にする(&W)",
                         "  壁紙を止める(&T)", "  ログイン時に壁紙を始める(&L)", "  終了(X)", "編集(&E)", "  元に戻す", "  やり直し", "ウィザード(&W)", "  配布ファイル作成(&D)...", "ヘルプ(&H)",
                         "  目次(&C)", "  バージョン情報(&A)..."};
#ifdef TOVA_NO_VIDEO_EXPORT
    // Builds without video export or wallpaper leave those items out, so the expected list drops
    // them too.
    expected.removeOne(QStringLiteral("  動画に書き出す(&V)..."));
#endif
#ifdef TOVA_NO_WALLPAPER
    for (const char* item : {"  壁紙にする(&W)", "  壁紙を止める(&T)", "  ログイン時に壁紙を始める(&L)"})
        expected.removeOne(QString::fromUtf8(item));
#endif
    EXPECT_EQ(menus, expected);
}

TEST_F(MainFormTest, FlagFollowsTheEditingWindowsAndTheyAreReleased)
{
    start();
    // A fresh window starts clean.
    ASSERT_FALSE(window->modified());

    // Only a change marks the document, however the window closes.
    struct Case { const char* what; void (TfrmMain::*click)(); bool change; Closing closing; bool flagAfter; };
    // Each case names the button, whether a change is made, how the window closes and the expected
    // flag; the others window only commits on OK, so its cancelled change leaves the flag clear.
    const Case cases[] = {
        {"character editor closed unchanged", &TfrmMain::btnMakeGraphClick, false, Closing::CloseBox, false},
        {"character editor OK unchanged", &TfrmMain::btnMakeGraphClick, false, Closing::Ok, false},
        {"character editor closed after a change", &TfrmMain::btnMakeGraphClick, true, Closing::CloseBox, true},
        {"motion recorder Esc unchanged", &TfrmMain::btnMakeMoveClick, false, Closing::Escape, false},
        {"motion recorder OK after a change", &TfrmMain::btnMakeMoveClick, true, Closing::Ok, true},
        {"others cancelled after a change", &TfrmMain::btnOthersClick, true, Closing::Cancel, false},
        {"others OK unchanged", &TfrmMain::btnOthersClick, false, Closing::Ok, false},
        {"others OK after a change", &TfrmMain::btnOthersClick, true, Closing::Ok, true},
    };
    // Shared counter giving every change a new colour or move index, so a case never writes back
    // the state the previous one saved.
    int n = 0;
    for (const Case& c : cases) {
        // Start each case from a saved document.
        dialogs.files.push_back(dir.path() + "/flag.sdt");
        window->mSaveAsClick();
        ASSERT_FALSE(window->modified()) << c.what;

        // QPointer nulls itself when the editing window is deleted, which is how the release is
        // checked below.
        QPointer<QWidget> seen;
        // The case is copied into the lambda, while everything else is captured by reference and
        // still lives when the timer fires during the call.
        QTimer::singleShot(0, [&, c] {
            seen = QApplication::activeModalWidget();
            if (c.change) {
                // The others window takes its colour from the injected colorDialog instead of a
                // real colour dialog; the other two windows are changed through the scene
                // directly.
                if (auto* others = qobject_cast<TOthersForm*>(seen.data())) {
                    // A colour chosen in the window: written on OK only.
                    const QColor colour(++n, 20, 30);
                    others->colorDialog = [colour] { return std::optional<QColor>(colour); };
                    others->setBackButton()->click();
                } else {
                    TCharactorList* s = window->scene();
                    (s->getCount() > 0 ? s->getCharactor(0) : s->addCharactor())->setMove(n++, 0.25, 0.75);
                }
            }
            closeModal(c.closing);
        });
        (window.get()->*c.click)();
        EXPECT_EQ(window->modified(), c.flagAfter) << c.what;
        // After the blocking call returns, the window still exists: it is released by a deferred
        // delete rather than at once.
        ASSERT_TRUE(seen) << c.what << ": the window exists until its deferred release";
        // Runs the pending deferred deletes, so the QPointer must now be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(seen) << c.what << ": released";
    }
}

// Looking at a window is no edit: after two undos, opening and closing every editing window
// without a change leaves the redo steps, and redoing them gives back the scene byte for byte.
TEST_F(MainFormTest, WindowsClosedWithoutAChangeKeepTheRedoStepsAndTheMark)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    dialogs.files.push_back(a);
    window->mOpenClick();
    window->show();
    // The redo action is found by its object name.
    auto* redo = window->findChild<QAction*>(QStringLiteral("mRedo"));
    ASSERT_NE(redo, nullptr);

    // Two steps made in the real windows: the background colour, then a motion.
    QTimer::singleShot(0, [this] {
        auto* others = qobject_cast<TOthersForm*>(QApplication::activeModalWidget());
        ASSERT_NE(others, nullptr);
        // The colour dialog is replaced so the button sets a fixed colour without showing one.
        others->colorDialog = [] { return std::optional<QColor>(QColor(10, 200, 30)); };
        others->setBackButton()->click();
        closeModal(Closing::Ok);
    });
    window->btnOthersClick();
    QTimer::singleShot(0, [this] {
        auto* recorder = qobject_cast<TMakeMoveForm*>(QApplication::activeModalWidget());
        ASSERT_NE(recorder, nullptr);
        // The recorder reads the cursor through cursorPos; pinning it to the pressed point in
        // global coordinates makes the recorded position fixed.
        recorder->cursorPos = [recorder] { return recorder->paintBox()->mapToGlobal(QPoint(30, 40)); };
        QTest::mousePress(recorder->paintBox(), Qt::LeftButton, {}, QPoint(30, 40));
        // Two timer ticks are called directly instead of waiting for the recording timer, so the
        // motion has a known length.
        recorder->tmrRecordTimer();
        recorder->tmrRecordTimer();
        QTest::mouseRelease(recorder->paintBox(), Qt::LeftButton, {}, QPoint(30, 40));
        // Closed with Esc, yet the step count below expects two steps: the recording survives this
        // way of closing.
        closeModal(Closing::Escape);
    });
    window->btnMakeMoveClick();
    // One step per editing window: the colour and the motion.
    ASSERT_EQ(window->undoStack()->count(), 2);
    const QString edited = dir.path() + "/edited.sdt";
    dialogs.files.push_back(edited);
    // The file written with both steps is the reference for the byte comparison at the end.
    window->mSaveAsClick();

    // Two undos put the index at 0 with both steps left to redo.
    window->undoStack()->undo();
    window->undoStack()->undo();
    ASSERT_TRUE(window->modified());
    ASSERT_TRUE(redo->isEnabled());
    const int steps = window->undoStack()->count();

    struct Look { const char* what; void (TfrmMain::*click)(); Closing closing; };
    const Look looks[] = {
        {"character editor, OK", &TfrmMain::btnMakeGraphClick, Closing::Ok},
        {"character editor, close box", &TfrmMain::btnMakeGraphClick, Closing::CloseBox},
        {"motion recorder, Esc", &TfrmMain::btnMakeMoveClick, Closing::Escape},
        {"motion recorder, OK", &TfrmMain::btnMakeMoveClick, Closing::Ok},
        {"others, OK", &TfrmMain::btnOthersClick, Closing::Ok},
        {"others, cancel", &TfrmMain::btnOthersClick, Closing::Cancel},
    };
    for (const Look& l : looks) {
        // Capturing the case by reference holds, because the timer fires during the call on the
        // same iteration.
        QTimer::singleShot(0, [&l] { closeModal(l.closing); });
        (window.get()->*l.click)();
        EXPECT_TRUE(redo->isEnabled()) << l.what;
        EXPECT_EQ(window->undoStack()->count(), steps) << l.what;
        // Index 0 and an unchanged count mean nothing was pushed; a push at this point would have
        // dropped the two redo steps.
        EXPECT_EQ(window->undoStack()->index(), 0) << l.what;
        EXPECT_TRUE(window->modified()) << l.what;
    }

    // Two redos return to the index saved above, so the flag clears and the new file must match
    // the saved one byte for byte.
    redo->trigger();
    redo->trigger();
    EXPECT_FALSE(window->modified()) << "back at the saved state";
    const QString again = dir.path() + "/again.sdt";
    dialogs.files.push_back(again);
    window->mSaveAsClick();
    EXPECT_EQ(tovatest::fileBytes(again), tovatest::fileBytes(edited));
}

TEST_F(MainFormTest, QuitAndOpenPromptOnlyWithUnsavedChanges)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    // Nothing unsaved: no question on open, none on quit.
    dialogs.files.push_back(a);
    window->mOpenClick();
    // With nothing unsaved, Open shows only the file dialog.
    EXPECT_EQ(dialogs.kinds(), QStringList{"open"});
    EXPECT_EQ(dialogs.calls[0].title, QString()); // the system's own title
    // The filter is written as label and pattern pairs separated by bars.
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("スクリーンセーバデータ(*.sdt)|*.sdt|すべてのファイル(*.*)|*.*"));
    EXPECT_EQ(window->fileName(), a);
    EXPECT_EQ(firstName(), QStringLiteral("エー"));

    window->show();
    // close() returns true when the close event was accepted; the call count staying at one shows
    // no question was asked.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(dialogs.calls.size(), 1u);

    // Unsaved: open and quit ask as New does, each with its own verb; Cancel leaves everything
    // as it was.
    start();
    changeIn(&TfrmMain::btnMakeGraphClick);
    ASSERT_TRUE(window->modified());
    // Cleared so the kinds and texts below count from this point only.
    dialogs.calls.clear();
    dialogs.saveAnswers.push_back(TSaveChoice::Cancel);
    window->mOpenClick();
    ASSERT_EQ(dialogs.kinds(), QStringList{"savechanges"});
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("データは保存されていません。開く前に保存しますか？"));
    EXPECT_TRUE(window->modified());
    // Cancel on Open keeps the document unnamed and still changed.
    EXPECT_EQ(window->fileName(), QString());

    // Quit: Cancel keeps the window open; Save with the name dialog cancelled too; Don't Save closes it.
    window->show();
    dialogs.saveAnswers.push_back(TSaveChoice::Cancel);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("データは保存されていません。終了する前に保存しますか？"));
    // Save is chosen, then the empty name cancels the save dialog, so the quit is refused.
    dialogs.saveAnswers.push_back(TSaveChoice::Save);
    dialogs.files.push_back(QString());
    EXPECT_FALSE(window->close());
    // The first recorded call is Open's own question from above; mid(1) leaves the three from
    // quitting: Cancel, Save, then the cancelled save dialog.
    EXPECT_EQ(dialogs.kinds().mid(1), (QStringList{"savechanges", "savechanges", "save"}));
    dialogs.saveAnswers.push_back(TSaveChoice::Discard);
    EXPECT_TRUE(window->close());
}

// Save from the prompt of Open saves first, then opens.
TEST_F(MainFormTest, OpenWithUnsavedChangesSavesFirstWhenAsked)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    changeIn(&TfrmMain::btnMakeGraphClick);
    const QString saved = dir.path() + "/saved.sdt";
    dialogs.saveAnswers.push_back(TSaveChoice::Save);
    // Files are taken in order: first the name the save asks for, then the file to open.
    dialogs.files.push_back(saved); // the name asked for by Save
    dialogs.files.push_back(a);     // then the file to open
    window->mOpenClick();
    // The order proves the save finished before the open dialog came.
    EXPECT_EQ(dialogs.kinds(), (QStringList{"savechanges", "save", "open"}));
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(window->fileName(), a);
    EXPECT_FALSE(window->modified());
}

TEST_F(MainFormTest, QuitPromptIsARealWarningWithSaveDontSaveAndCancel)
{
    // Started with scripted dialogs so changeIn runs as usual; the real dialogs are set just
    // after, for the message box.
    start(); // the real dialogs
    window->setDialogs(TDialogs::standard());
    changeIn(&TfrmMain::btnMakeGraphClick);
    window->show();
    QString text;
    QString discard;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The lambda reads the real message box's text, icon and buttons, then cancels so close()
    // returns false.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        discard = box->button(QMessageBox::Discard)->text();
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(text, QStringLiteral("データは保存されていません。終了する前に保存しますか？"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(discard, QStringLiteral("保存しない"));
    // Back to the scripted dialogs, so the final close is answered with Discard without a real
    // box.
    window->setDialogs(dialogs);
    dialogs.saveAnswers.push_back(TSaveChoice::Discard);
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
    // extra carries the default suffix, and start the path the dialog opens at.
    EXPECT_EQ(dialogs.calls[0].extra, QStringLiteral("sdt"));
    EXPECT_EQ(dialogs.calls[0].start, QFileInfo(a).absoluteFilePath()) << "starts at the file it came from";
    EXPECT_EQ(window->fileName(), QString());

    const QString b = dir.path() + "/b.sdt";
    dialogs.files.push_back(b);
    window->mSaveClick();
    EXPECT_EQ(window->fileName(), b);
    EXPECT_FALSE(window->modified());
    // The saved path is stored under dataname in the system's own separators.
    EXPECT_EQ(readSetting(QStringLiteral("Tova"), QStringLiteral("dataname")), QDir::toNativeSeparators(b));
    TCharactorList back;
    // Reading the file back proves the save wrote the scene, not just the name.
    ASSERT_NO_THROW(loadSceneFile(b, back));
    EXPECT_EQ(back.getCharactor(0)->getName(), QStringLiteral("エー"));
}

// A file manager's double-click: the scene opens unnamed, and its first save starts in its
// folder with its name filled in, so Enter (and Yes to replacing) saves it where it came from.
TEST_F(MainFormTest, AStartFileIsSavedBackWithEnterAfterTheReplaceQuestion)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    QTemporaryDir elsewhere;
    // Another folder is remembered for scenes, so the dialog opening in the start file's folder
    // shows the start file wins over the remembered folder.
    rememberFolder(TData().RegManage(), TFileKind::Scene, elsewhere.path() + "/other.sdt");
    start(a);
    // Real dialogs, so the actual file dialog and its replace question appear.
    window->setDialogs(TDialogs::standard());
    changeIn(&TfrmMain::btnMakeGraphClick);
    ASSERT_EQ(window->fileName(), QString());

    QString folder, name, question;
    // Runs inside the file dialog's modal loop; it records the folder and the filled-in name, then
    // presses Return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        folder = dialog->directory().absolutePath();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        name = edit->text();
        // The usual question before replacing, answered Yes.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(edit, Qt::Key_Return);
    });
    window->mSaveClick();
    EXPECT_EQ(folder, QFileInfo(a).absolutePath());
    EXPECT_EQ(name, QStringLiteral("a.sdt"));
    EXPECT_TRUE(question.contains(QStringLiteral("a.sdt"))) << question.toStdString();
    EXPECT_EQ(window->fileName(), QFileInfo(a).absoluteFilePath());
    EXPECT_FALSE(window->modified());
    TCharactorList back;
    loadSceneFile(a, back);
    // Move 0 at (0.5, 0.5) is changeIn's first change, found in the original file.
    EXPECT_EQ(back.getCharactor(0)->getMove(0), (TPosition{0.5, 0.5})) << "saved over the file it came from";
}

// A scene named on the command line that cannot be read is said so, never opened as an empty
// scene without a word.
TEST_F(MainFormTest, StartFileThatCannotBeReadShowsWhy)
{
    const QString junk = dir.path() + "/junk.sdt";
    tovatest::writeFile(junk, "this is no scene file");
    // Both an unreadable file and one that does not exist must give the same outcome.
    for (const QString& file : {junk, dir.path() + "/missing.sdt"}) {
        dialogs.calls.clear();
        start(file);
        // The box comes once the window is up, from the event loop.
        for (int i = 0; i < 100 && dialogs.calls.empty(); ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.kinds(), QStringList{"inform"});
        EXPECT_TRUE(dialogs.calls[0].text.contains(QDir::toNativeSeparators(file))) << dialogs.calls[0].text.toStdString();
        // The window is left with an empty, unnamed scene.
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
    // A direct edit of the opened scene; Save below must write it back to a.
    window->scene()->getCharactor(0)->setName(QStringLiteral("変えた"));
    window->mSaveClick();
    // Only the open dialog was recorded: saving a named document asks nothing.
    EXPECT_EQ(dialogs.kinds(), QStringList{"open"}); // no dialog for Save
    EXPECT_EQ(readSetting(QStringLiteral("Tova"), QStringLiteral("dataname")), QDir::toNativeSeparators(a));
    EXPECT_FALSE(window->modified());

    TCharactorList back;
    ASSERT_NO_THROW(loadSceneFile(a, back));
    EXPECT_EQ(back.getCharactor(0)->getName(), QStringLiteral("変えた"));

    // Save As names the document and registers the new file.
    const QString b = dir.path() + "/b.sdt";
    dialogs.files.push_back(b);
    window->mSaveAsClick();
    EXPECT_EQ(window->fileName(), b);
    EXPECT_EQ(readSetting(QStringLiteral("Tova"), QStringLiteral("dataname")), QDir::toNativeSeparators(b));
    EXPECT_TRUE(QFileInfo(b).isFile());
}

TEST_F(MainFormTest, FailedOpenKeepsTheDocumentItsNameAndItsFlag)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    QFile junk(dir.path() + "/junk.sdt");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no scene file");
    junk.close();
    // The file holds only a tag and a number, which the reader refuses with the version message
    // checked below.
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
    // Kept to show a failed open leaves the same scene object in place, not only equal content.
    TCharactorList* scene = window->scene();

    // Unreadable: our own message, everything else as it was, and Save still writes to a.
    dialogs.files.push_back(junk.fileName());
    window->mOpenClick();
    ASSERT_EQ(dialogs.calls.back().kind, QStringLiteral("inform"));
    EXPECT_TRUE(dialogs.calls.back().text.contains(QDir::toNativeSeparators(junk.fileName()))) << dialogs.calls.back().text.toStdString();
    EXPECT_EQ(window->scene(), scene);
    EXPECT_EQ(firstName(), QStringLiteral("エー"));
    EXPECT_EQ(window->fileName(), a);
    EXPECT_FALSE(window->modified());

    // A file of a newer version: the reader's own text, in one box.
    tovatest::MessageCollector messages;
    const size_t before = dialogs.calls.size();
    dialogs.files.push_back(newer);
    window->mOpenClick();
    // Two calls: the open dialog and a single box, with no second generic error.
    ASSERT_EQ(dialogs.calls.size(), before + 2); // the open dialog and one box
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("ご使用のソフトのバージョンが古いため、開くことが出来ません。\n"
                                                         "新しいバージョンのソフトをダウンロードしてください。"));
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(window->fileName(), a);

    // After the failed opens, Save still targets a; the junk file must keep its bytes.
    window->mSaveClick();
    QFile check(junk.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("this is no scene file"));
}

TEST_F(MainFormTest, ClosingEmptiesTheWorkFolder)
{
    start();
    // getWorkPath() ends with a separator, so the name is appended directly.
    QFile stray(getWorkPath() + "stray0.bmp");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    window->show();
    EXPECT_TRUE(window->close());
    // Closing the window removes files left in the work folder.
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
    // The runtime is found through TOVA_RUNTIME here; the variable is cleared at once so later
    // tests are not affected.
    qputenv("TOVA_RUNTIME", QFile::encodeName(runtime));
    // The scene name picks the folder: cats.sdt gives dist/cats beside it.
    dialogs.files.push_back(dir.path() + "/cats.sdt");
    window->mMakeDistributionFileClick();
    qunsetenv("TOVA_RUNTIME");
    EXPECT_FALSE(window->modified());
    ASSERT_EQ(dialogs.calls.back().kind, QStringLiteral("inform"));
    // The message is the native folder path, a fixed sentence, a newline and the next steps text.
    EXPECT_EQ(dialogs.calls.back().text, QDir::toNativeSeparators(dir.path() + QStringLiteral("/dist/cats")) +
                                             QStringLiteral("に配布ファイルを作成しました。\n") + TfrmMain::distributionNextSteps());
    EXPECT_TRUE(TfrmMain::distributionNextSteps().contains(QStringLiteral("install.sh")));
    EXPECT_TRUE(TfrmMain::distributionNextSteps().contains(QStringLiteral("setup.inf")));
    QStringList made = {"cats.sdt", "cats.scr", "setup.inf"};
#ifndef Q_OS_WIN
    // Off Windows the install and uninstall scripts are expected as well.
    made << "install.sh" << "uninstall.sh"; // the Linux installer, beside a Linux runtime
#endif
    for (const QString& f : made)
        EXPECT_TRUE(QFileInfo(dir.path() + "/dist/cats/" + f).isFile()) << f.toStdString();
}

TEST_F(MainFormTest, StandardKeys)
{
    start();
    struct Key { const char* action; QKeySequence keys; };
    for (const Key& k : {Key{"mNew", QKeySequence(Qt::CTRL | Qt::Key_N)}, Key{"mOpen", QKeySequence(Qt::CTRL | Qt::Key_O)},
                         Key{"mSave", QKeySequence(Qt::CTRL | Qt::Key_S)},
                         Key{"mSaveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                         Key{"mExit", QKeySequence(Qt::CTRL | Qt::Key_Q)}, Key{"mContents", QKeySequence(Qt::Key_F1)},
                         Key{"mPreview", QKeySequence(Qt::Key_F5)}}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(k.action));
        ASSERT_NE(action, nullptr) << k.action;
        // shortcuts() is checked rather than shortcut(), so a key may be one of several bound to
        // the action.
        EXPECT_TRUE(action->shortcuts().contains(k.keys)) << k.action << " " << action->shortcut().toString().toStdString();
    }
}

TEST_F(MainFormTest, NewAsksAboutUnsavedChangesAndStartsAnEmptyUntitledScene)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    dialogs.files.push_back(a);
    window->mOpenClick();
    changeIn(&TfrmMain::btnMakeGraphClick);
    ASSERT_TRUE(window->modified());

    // New asks its own question (nothing quits): Cancel keeps everything.
    dialogs.saveAnswers.push_back(TSaveChoice::Cancel);
    window->mNewClick();
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("savechanges"));
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("データは保存されていません。新規作成の前に保存しますか？"));
    // The question is asked under a warning title.
    EXPECT_EQ(dialogs.calls.back().title, QStringLiteral("警告"));
    EXPECT_EQ(firstName(), QStringLiteral("エー"));
    EXPECT_EQ(window->fileName(), a);
    EXPECT_TRUE(window->modified());

    // Save saves first, then starts anew.
    dialogs.saveAnswers.push_back(TSaveChoice::Save);
    // The document is named, so Save writes to a without a dialog before starting anew.
    window->mNewClick();
    EXPECT_EQ(window->scene()->getCount(), 0);
    EXPECT_EQ(window->fileName(), QString());
    TCharactorList saved;
    loadSceneFile(a, saved);
    // Move 0 at (0.5, 0.5) from changeIn is in a, so the save happened before the scene was
    // cleared.
    EXPECT_EQ(saved.getCharactor(0)->getMove(0), (TPosition{0.5, 0.5})) << "the change was saved";

    // Save of an unnamed scene asks for a name; cancelling it keeps the scene.
    changeIn(&TfrmMain::btnMakeGraphClick);
    dialogs.saveAnswers.push_back(TSaveChoice::Save);
    // Save was chosen, but the unnamed scene needs a name and the empty one cancels it, so New
    // does nothing.
    dialogs.files.push_back(QString());
    window->mNewClick();
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("save"));
    EXPECT_EQ(window->scene()->getCount(), 1);
    EXPECT_TRUE(window->modified());

    // Discard starts anew without saving.
    dialogs.saveAnswers.push_back(TSaveChoice::Discard);
    window->mNewClick();
    EXPECT_EQ(window->scene()->getCount(), 0);
    EXPECT_EQ(window->fileName(), QString());
    EXPECT_FALSE(window->modified());
    // Back to the unnamed title, with Qt's [*] mark still in the title text.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("無題[*] — Tovadra"));

    // Nothing unsaved: no question.
    const size_t asked = dialogs.calls.size();
    window->mNewClick();
    EXPECT_EQ(dialogs.calls.size(), asked);
}

TEST_F(MainFormTest, TitleShowsTheFileAndTheUnsavedMark)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    EXPECT_FALSE(window->isWindowModified());
    dialogs.files.push_back(a);
    window->mOpenClick();
    // The window's file path follows the opened file, and the title shows its file name.
    EXPECT_EQ(window->windowFilePath(), a);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("a.sdt[*] — Tovadra"));
    EXPECT_FALSE(window->isWindowModified());

    changeIn(&TfrmMain::btnMakeMoveClick);
    // A change in the motion recorder turns on the mark the [*] in the title stands for.
    EXPECT_TRUE(window->isWindowModified());

    const QString b = dir.path() + "/b.sdt";
    dialogs.files.push_back(b);
    window->mSaveAsClick();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("b.sdt[*] — Tovadra"));
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(MainFormTest, RecentFilesKeepTheLastEightOpenedOrSavedNewestFirst)
{
    // Cleared first so entries from earlier runs cannot fill the list.
    TData().RegManage().delKey(QStringLiteral("recent"));
    start();
    QStringList saved;
    for (int i = 0; i < 10; ++i) {
        // Prepending keeps the newest first: after ten saves the list runs s9 down to s0.
        saved.prepend(dir.path() + QStringLiteral("/s%1.sdt").arg(i));
        dialogs.files.push_back(saved.front());
        window->mSaveAsClick();
    }
    // Opening one already listed moves it to the front.
    dialogs.files.push_back(saved[5]);
    window->mOpenClick();
    // Eight kept, newest first: s4, s9, s8, s7, s6, s5, s3, s2.
    QStringList expected = saved.mid(0, 8);
    expected.removeAll(saved[5]);
    expected.prepend(saved[5]);
    // In the settings store under the maker's key, so a new run finds them.
    TData store;
    EXPECT_EQ(TRecentFiles(store.RegManage()).files(), expected);

    // The menu lists them numbered; choosing one opens it.
    emit window->recentMenu()->aboutToShow();
    const QList<QAction*> items = window->recentMenu()->actions();
    ASSERT_EQ(items.size(), 8);
    // Entries are numbered from &1 and show the native path.
    EXPECT_EQ(items[0]->text(), QStringLiteral("&1 ") + QDir::toNativeSeparators(saved[5]));
    // The fourth entry is s7; opening it makes s7 the current file.
    items[3]->trigger();
    EXPECT_EQ(window->fileName(), expected[3]);

    // A file gone since: a message, and the entry leaves the list.
    QFile::remove(expected[1]);
    const size_t before = dialogs.calls.size();
    window->recentMenu()->actions()[2]->trigger(); // the order is now expected[3], expected[0], expected[1], ...
    ASSERT_EQ(dialogs.calls.size(), before + 1);
    EXPECT_EQ(dialogs.calls.back().kind, QStringLiteral("inform"));
    // The message names the missing file, which is then dropped from the store and the menu,
    // leaving seven entries.
    EXPECT_TRUE(dialogs.calls.back().text.contains(QDir::toNativeSeparators(expected[1])));
    EXPECT_FALSE(TRecentFiles(store.RegManage()).files().contains(expected[1]));
    EXPECT_EQ(window->recentMenu()->actions().size(), 7);
    // The failed open leaves s7 as the current file.
    EXPECT_EQ(window->fileName(), expected[3]);
}

TEST_F(MainFormTest, DroppedSceneOpensAfterAskingAboutUnsavedChanges)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    const QString picture = dir.path() + "/x.bmp";
    start();
    window->show();
    // The helper reports whether the drop was accepted.
    auto drop = [&](const QString& file) {
        return tovatest::dropFiles(window.get(), {file}, window->centralWidget()->geometry().center());
    };
    // A picture is refused while dragging, before any question.
    EXPECT_FALSE(drop(picture)); // not a scene: refused while dragging
    changeIn(&TfrmMain::btnMakeGraphClick);
    dialogs.saveAnswers.push_back(TSaveChoice::Cancel);
    // The scene is accepted even though Cancel then keeps the current document.
    EXPECT_TRUE(drop(a));
    EXPECT_EQ(dialogs.kinds(), QStringList{"savechanges"});
    EXPECT_EQ(window->fileName(), QString());
    dialogs.saveAnswers.push_back(TSaveChoice::Discard);
    EXPECT_TRUE(drop(a));
    EXPECT_EQ(window->fileName(), a);
    EXPECT_EQ(firstName(), QStringLiteral("エー"));
}

TEST(FileFolders, EachKindStartsInTheFolderLastUsedForIt)
{
    struct Case { QString filter; TFileKind kind; };
    // Each filter maps to a kind by its patterns: scenes, MIDI music and pictures.
    for (const Case& c : {Case{TfrmMain::sceneFilter(), TFileKind::Scene},
                          Case{QStringLiteral("MIDIファイル(*.mid;*.midi)|*.mid;*.midi|すべてのファイル(*.*)|*.*"), TFileKind::Music},
                          Case{QStringLiteral("ビットマップ(*.bmp)|*.bmp|PNG(*.png)|*.png"), TFileKind::Picture}})
        EXPECT_EQ(fileKindOfFilter(c.filter), c.kind) << c.filter.toStdString();

    QTemporaryDir scenes, pictures;
    TData data;
    rememberFolder(data.RegManage(), TFileKind::Scene, scenes.path() + "/a.sdt");
    rememberFolder(data.RegManage(), TFileKind::Picture, pictures.path() + "/p.png");
    // Each kind keeps its own folder, so a picture's folder does not move the scenes'.
    EXPECT_EQ(lastFolder(data.RegManage(), TFileKind::Scene), scenes.path());
    EXPECT_EQ(lastFolder(data.RegManage(), TFileKind::Picture), pictures.path());

    // The real dialog opens there and remembers where the user went.
    QString shown;
    // Inside the real save dialog: it records the folder shown, picks a file in another folder and
    // accepts through the slot.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->directory().absolutePath();
        dialog->selectFile(pictures.path() + "/chosen.sdt");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // Arguments are the parent, title, filter and default suffix; the filter decides which kind's
    // folder is used.
    const QString chosen = TDialogs::standard().saveFileName(nullptr, QStringLiteral("t"), TfrmMain::sceneFilter(), "sdt");
    EXPECT_EQ(shown, scenes.path());
    EXPECT_EQ(chosen, pictures.path() + "/chosen.sdt");
    // The folder the user went to becomes the scenes' folder, even though it was the pictures'
    // folder.
    EXPECT_EQ(lastFolder(data.RegManage(), TFileKind::Scene), pictures.path());

    // A folder removed since is forgotten.
    const QString gone = scenes.path();
    scenes.remove();
    // A path in a folder that no longer exists is not kept: the music folder stays empty.
    rememberFolder(data.RegManage(), TFileKind::Music, gone + "/m.mid");
    EXPECT_EQ(lastFolder(data.RegManage(), TFileKind::Music), QString());
}

TEST(DesktopEntry, DeclaresTheSceneTypeWhichTheMimeDatabaseMapsToSdtFiles)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a desktop entry and the shared MIME database are the Linux desktop's";
#endif
    // The installed data files are found relative to the fixtures folder.
    const QString data = QStringLiteral(TOVA_FIXTURES "/../../data/");
    const QStringList entry = QString::fromUtf8(tovatest::fileBytes(data + "tovaedit.desktop")).split(u'\n');
    // contains on the split lines needs a whole line to match, not a substring.
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=application/x-tovadra-scene;")));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=tovaedit %f")));

    // The database the desktop builds from the installed XML, in a folder of the test's own.
    QTemporaryDir share;
    // update-mime-database reads package XML from mime/packages under the folder it is given.
    ASSERT_TRUE(QDir(share.path()).mkpath("mime/packages"));
    ASSERT_TRUE(QFile::copy(data + "tovadra-scene.xml", share.path() + "/mime/packages/tovadra-scene.xml"));
    QProcess update;
    update.start(QStringLiteral("update-mime-database"), {share.path() + "/mime"});
    // Waits up to 60 seconds; a non-zero exit shows the tool's error output.
    ASSERT_TRUE(update.waitForFinished(60000));
    ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
    // globs2 is written by the tool and maps the type to its file pattern.
    const QString globs = QString::fromUtf8(tovatest::fileBytes(share.path() + "/mime/globs2"));
    EXPECT_TRUE(globs.contains(QStringLiteral("application/x-tovadra-scene:*.sdt"))) << globs.toStdString();
}

TEST_F(MainFormTest, EachEditingWindowIsOneUndoStepAndTheSavedStateIsClean)
{
    const QString a = sceneFile("a.sdt", QStringLiteral("エー"));
    start();
    dialogs.files.push_back(a);
    window->mOpenClick();
    auto* undo = window->findChild<QAction*>(QStringLiteral("mUndo"));
    auto* redo = window->findChild<QAction*>(QStringLiteral("mRedo"));
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->text(), QStringLiteral("元に戻す"));
    EXPECT_EQ(redo->text(), QStringLiteral("やり直し"));
    EXPECT_TRUE(undo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    EXPECT_TRUE(redo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    // A freshly opened file has no history, so Undo is off.
    EXPECT_FALSE(undo->isEnabled());

    // In the character editor: the name changes and a second picture is loaded.
    const QString green = tovatest::writeImage(dir.path(), "green.bmp", [] {
        QImage i(8, 8, QImage::Format_RGB32);
        i.fill(Qt::green);
        return i;
    }());
    // The change goes through the scene while the character editor is open: a new name and a
    // second picture in slot 1.
    QTimer::singleShot(0, [&] {
        TCharactor* c = window->scene()->getCharactor(0);
        c->setName(QStringLiteral("変えた"));
        c->setGraphicFile(1, green);
        QApplication::activeModalWidget()->close();
    });
    window->btnMakeGraphClick();
    const TCharactor* c = window->scene()->getCharactor(0);
    // The file, pixel pointer and work-folder listing are taken now to compare after undo and
    // redo.
    const QString workFile = c->getGraphicFile(1);
    const uchar* pixels = c->getGraphic(1)->image().constBits();
    const QStringList workFiles = QDir(getWorkPath()).entryList(QDir::Files);
    EXPECT_TRUE(window->modified());
    ASSERT_TRUE(undo->isEnabled());

    // One step back: as opened, and the mark is gone (the saved state).
    undo->trigger();
    EXPECT_EQ(firstName(), QStringLiteral("エー"));
    EXPECT_EQ(window->scene()->getCharactor(0)->getGraphicCount(), 1);
    EXPECT_FALSE(window->modified());
    EXPECT_FALSE(window->isWindowModified());
    redo->trigger();
    c = window->scene()->getCharactor(0);
    EXPECT_EQ(firstName(), QStringLiteral("変えた"));
    ASSERT_EQ(c->getGraphicCount(), 2);
    // The same work-folder file, still there, and the same pixels: no step copied a file or a picture.
    EXPECT_EQ(c->getGraphicFile(1), workFile);
    EXPECT_TRUE(QFileInfo(workFile).isFile());
    // The same pixel pointer shows redo restored the picture itself, not a copy.
    EXPECT_EQ(c->getGraphic(1)->image().constBits(), pixels);
    EXPECT_EQ(QDir(getWorkPath()).entryList(QDir::Files), workFiles);
    EXPECT_TRUE(window->modified());

    // Saved here: this is the clean state now; undoing marks the document changed again.
    window->mSaveClick();
    EXPECT_FALSE(window->modified());
    undo->trigger();
    EXPECT_TRUE(window->modified());
    redo->trigger();
    EXPECT_FALSE(window->modified());

    // The background window: a step on OK only.
    const int steps = window->undoStack()->count();
    // Rejected: no step is added.
    QTimer::singleShot(0, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject(); });
    window->btnOthersClick();
    EXPECT_EQ(window->undoStack()->count(), steps);
    QTimer::singleShot(0, [&] {
        // Accepted after a colour change: exactly one step, undone back to 0 and the clean state.
        window->scene()->getSetting().setBackColor(0x00123456);
        qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept();
    });
    window->btnOthersClick();
    EXPECT_EQ(window->undoStack()->count(), steps + 1);
    undo->trigger();
    EXPECT_EQ(window->scene()->getSetting().getBackColor(), 0u);
    EXPECT_FALSE(window->modified());

    // New and Open start a history of their own.
    dialogs.saveAnswers.push_back(TSaveChoice::Discard);
    redo->trigger();
    window->mNewClick();
    // New begins an empty history: neither undo nor redo is available.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
}

TEST_F(MainFormTest, AboutBox)
{
    start();
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("バージョン情報"));
        // The dialog is expected at its designed size.
        EXPECT_EQ(dlg->size(), QSize(255, 139));
        QStringList texts;
        // Labels with empty text are skipped, leaving the visible texts to search.
        for (QLabel* l : dlg->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts << l->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Tovadra")));
        // The version label joins "ver " with the product version constant.
        EXPECT_TRUE(texts.contains(QStringLiteral("ver ") + QLatin1String(tova::kProductVersion)));
        auto* icon = dlg->findChild<QLabel*>(QStringLiteral("imgIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->geometry(), QRect(16, 24, 32, 32));
        EXPECT_FALSE(icon->pixmap().isNull());
        // Accept ends the modal loop, so mAboutClick returns.
        dlg->accept();
    });
    window->mAboutClick();
}

} // namespace

namespace {

TEST(Help, ContentsAndContextTopicsFromTheHelpFileBesideTheProgram)
{
    // The help file is read directly and must contain the contents anchor and the context anchors
    // the windows use.
    QFile file(tova::helpFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    for (const char* anchor : {"contents", "9", "10", "11"})
        EXPECT_TRUE(html.contains(QStringLiteral("<a name=\"%1\">").arg(QLatin1String(anchor)))) << anchor;

    // No fixture here: a plain window with its own dialogs.
    TfrmMain window;
    window.show();
    window.mContentsClick();
    // current() gives the viewer opened last.
    THelpViewer* viewer = THelpViewer::current();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->browser()->toPlainText().contains(QStringLiteral("キャラクタを作る")));
    const int contentsAt = viewer->browser()->verticalScrollBar()->value();
    // The contents page starts near the top, within 20 pixels of scroll.
    EXPECT_LT(contentsAt, 20); // the contents page opens the document

    // A topic from an editing window: the viewer belongs to that window and shows the topic.
    TMakeGraphForm editor(&window);
    editor.show();
    editor.btnHelpClick();
    viewer = THelpViewer::current();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->parentWidget(), &editor);
    // The topic lies more than 100 pixels below the contents position.
    EXPECT_GT(viewer->browser()->verticalScrollBar()->value(), contentsAt + 100);
    viewer->close();

    // It opens over the middle of its window; from a window in a corner of the screen, wholly
    // on the screen.
    const QRect avail = window.screen()->availableGeometry();
    // With the window centred, the viewer's centre must lie within 8 pixels of the window frame's
    // centre.
    window.move(avail.center() - QPoint(window.width() / 2, window.height() / 2));
    window.mContentsClick();
    viewer = THelpViewer::current();
    ASSERT_NE(viewer, nullptr);
    EXPECT_LE((viewer->geometry().center() - window.frameGeometry().center()).manhattanLength(), 8);
    viewer->close();
    // The window hangs 40 pixels past the right and bottom of the available area; the viewer must
    // still fit inside it.
    window.move(avail.right() - window.width() + 40, avail.bottom() - window.height() + 40);
    window.mContentsClick();
    viewer = THelpViewer::current();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(avail.contains(viewer->frameGeometry())) << viewer->frameGeometry().x() << "," << viewer->frameGeometry().y();
    viewer->close();
    window.close();
}

} // namespace

namespace {

// A menu caption as the help writes it: without its key "(&O)" or "(X)", its "&" and its "...".
QString helpWord(QString caption)
{
    // A parenthesised single letter with an optional &: "開く(&O)..." loses "(&O)", then "...",
    // leaving "開く"; "終了(X)" becomes "終了". Built once, as a static.
    static const QRegularExpression key(QStringLiteral("\\(&?[A-Za-z]\\)"));
    caption.remove(key);
    caption.remove(u'&');
    if (caption.endsWith(QStringLiteral("...")))
        caption.chop(3);
    return caption.trimmed();
}

// Adds the menu's own title, then each command, recursing into submenus.
void collectMenu(const QMenu& menu, QStringList& captions)
{
    captions << helpWord(menu.title());
    for (QAction* a : menu.actions()) {
        // The recent files' entries are file names, not commands.
        if (a->isSeparator() || a->data().isValid())
            continue;
        if (a->menu())
            collectMenu(*a->menu(), captions);
        else
            captions << helpWord(a->text());
    }
}

TEST(Help, EveryMenuCommandIsInTheHelp)
{
    QFile file(tova::helpFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QTextDocument document;
    // Read as HTML and turned into plain text so markup cannot split a caption.
    document.setHtml(QString::fromUtf8(file.readAll()));
    const QString help = document.toPlainText();

    // The main window's menus, the character editor's pop-up menus and the preview's.
    TfrmMain window;
    QStringList captions;
    for (QAction* top : window.menuBar()->actions())
        collectMenu(*top->menu(), captions);
    for (const QString& c : TMakeGraphForm::pictureMenuCaptions() + TMakeGraphForm::groupMenuCaptions())
        captions << helpWord(c);
    TCharactorList scene;
    // The preview window's actions are its commands; it is built on an empty scene with both flags
    // false.
    TPreviewForm preview(scene, nullptr, false, false);
    for (QAction* a : preview.actions())
        captions << helpWord(a->text());
    // At least 20 captions, so an empty or broken collection cannot pass.
    ASSERT_GE(captions.size(), 20);
    for (const QString& c : captions) {
        EXPECT_FALSE(c.isEmpty());
        // Each caption, stripped by helpWord, must appear in the help's text.
        EXPECT_TRUE(help.contains(c)) << c.toStdString();
    }
    // The picture kinds the windows take.
    for (const char* kind : {"PNG", "GIF", "WebP", "JPEG", "ico", "emf"})
        EXPECT_TRUE(help.contains(QLatin1String(kind))) << kind;
}

TEST(Help, TheHelpWindowClosesWithEsc)
{
    TfrmMain window;
    window.show();
    window.mContentsClick();
    QPointer<THelpViewer> viewer = THelpViewer::current();
    ASSERT_TRUE(viewer);
    // Waits until the viewer is exposed, so the key goes to a shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    QTest::keyClick(viewer->browser(), Qt::Key_Escape);
    // A deferred delete would run here, so the viewer is either deleted or hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!viewer || !viewer->isVisible());
    window.close();
}

} // namespace

#ifndef TOVA_NO_WALLPAPER
namespace {

// The arguments of a desktop entry's Exec value, read as desktops read them: the string's
// escapes, then "%%", then quoted arguments with their backslash escapes.
QStringList execArguments(const QString& value)
{
    QString text;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar c = value[++i];
            text += c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u'r' ? QChar(u'\r') : c == u's' ? QChar(u' ') : c;
        } else {
            text += value[i];
        }
    }
    // %% is reduced after the escapes, giving a single % in the text.
    text.replace(QStringLiteral("%%"), QStringLiteral("%"));
    QStringList args;
    QString current;
    bool quoted = false;
    // any marks that an argument has begun, so "" yields an empty argument while repeated spaces
    // yield none: a  "" b gives a, an empty string and b.
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a backslash takes the next character literally.
            if (c == u'\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ') {
            // A space outside quotes ends an argument only if one has begun.
            if (any)
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no space after it, so it is added here.
    if (any)
        args << current;
    return args;
}

} // namespace

// "Start wallpaper at login" saves the scene and writes an XDG autostart entry that runs the
// runtime on it, whatever bytes the paths hold; unticked, the entry goes (a link there is removed,
// never followed).
TEST_F(MainFormTest, WallpaperAtLoginWritesAnEntryThatKeepsEveryPathAndUntickingRemovesIt)
{
    // A folder name with quotes, a dollar sign, backticks, a percent sign, a backslash and a tab,
    // which the entry must keep through its quoting.
    const QString odd = dir.path() + QStringLiteral("/a \"b\" $HOME `c` 100% \\d\tx");
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString runtime = odd + "/Tova.scr";
    {
        QFile f(runtime);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("runtime");
    }
    // The runtime comes from TOVA_RUNTIME, cleared after the call.
    qputenv("TOVA_RUNTIME", QFile::encodeName(runtime));
    start();
    // The scene name adds a space, non-ASCII text and %1 to the path.
    dialogs.files.push_back(odd + "/猫 の%1.sdt");
    // Ticking first saves through the queued Save As name, then writes the entry.
    window->mWallpaperAtLoginClick(true);
    qunsetenv("TOVA_RUNTIME");
    EXPECT_FALSE(window->modified());
    // The entry goes into the autostart folder under the writable config location.
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          "/autostart/tovadra-wallpaper.desktop";
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << entry.toStdString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    f.close();
    const QStringList exec = lines.filter(QRegularExpression("^Exec="));
    ASSERT_EQ(exec.size(), 1);
    // mid(5) strips "Exec="; the arguments must read back as the runtime, two options and the
    // scene path, unchanged.
    EXPECT_EQ(execArguments(exec.first().mid(5)),
              (QStringList{runtime, "--wallpaper", "--scene", odd + "/猫 の%1.sdt"}));
    EXPECT_TRUE(lines.contains("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains("Type=Application"));

    window->mWallpaperAtLoginClick(false);
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Nothing there: unticking again does nothing.
    window->mWallpaperAtLoginClick(false);

    const QString elsewhere = dir.path() + "/keep.desktop";
    {
        QFile keep(elsewhere);
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("mine");
    }
    // The entry becomes a link to a file elsewhere; unticking must remove the link and leave that
    // file.
    ASSERT_TRUE(QFile::link(elsewhere, entry));
    window->mWallpaperAtLoginClick(false);
    EXPECT_FALSE(QFileInfo(entry).isSymLink());
    EXPECT_TRUE(QFileInfo(elsewhere).isFile());
}
#endif

// The character editor opens at the size it was last left at, its OK and Help in the middle.
TEST_F(MainFormTest, TheCharactorEditorKeepsItsSizeAndCentresItsButtons)
{
    // No size left by an earlier run (Windows keeps one registry for every run of a prefix).
    {
        TData data;
        // Both stored sizes are removed, so the editor opens at its designed size.
        data.RegManage().delValue(QStringLiteral("main"), QStringLiteral("editorWidth"));
        data.RegManage().delValue(QStringLiteral("main"), QStringLiteral("editorHeight"));
    }
    start();
    QSize opened;
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        ASSERT_NE(editor, nullptr);
        opened = editor->size();
        // 804 is 300 pixels wider than the designed 504.
        editor->resize(804, 500);
        auto* ok = editor->findChild<QPushButton*>(QStringLiteral("btnOk"));
        auto* help = editor->findChild<QPushButton*>(QStringLiteral("btnHelp"));
        ASSERT_TRUE(ok && help);
        // 300 pixels wider: the pair moves by half of it, staying where the middle puts it.
        EXPECT_EQ(ok->x(), 176 + 150);
        EXPECT_EQ(help->x(), 264 + 150);
        editor->close();
    });
    window->btnMakeGraphClick();
    // The first opening uses the designed size of 504×397.
    EXPECT_EQ(opened, QSize(504, 397)) << "the first time, the designed size";
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        ASSERT_NE(editor, nullptr);
        opened = editor->size();
        editor->close();
    });
    window->btnMakeGraphClick();
    // The second opening comes back at the size the editor was left at.
    EXPECT_EQ(opened, QSize(804, 500));
}
