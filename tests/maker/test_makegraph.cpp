// The character editor and the outline dialog, offscreen: the group and box rules, painting,
// deleting, naming and the outline flag, with real picture files in a temporary folder.
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cmakegraph.h"
#include "Ctransdlg.h"
#include "Cworkfolder.h"
#include "dropping.h"
#include "gifwriter.h"
#include "scripteddialogs.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QRadioButton>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

using namespace tova;
using tovatest::ScriptedDialogs;

namespace {

QImage solid(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Fixture that builds a fresh editor form over a shared scene, with the picture files written into
// a temporary folder and every dialog answered from the scripted queues. `form` is declared last,
// so it is destroyed before the scene and the dialogs it was given.
class MakeGraphTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TCharactorList scene;
    ScriptedDialogs dialogs;
    std::unique_ptr<TMakeGraphForm> form;

    // Writes a solid picture into the temporary folder and returns its path. The default 40 x 30
    // is smaller than a 105 x 105 box, so the box's black background stays visible around it.
    QString picture(const QString& name, QRgb color, int w = 40, int h = 30)
    {
        return tovatest::writeImage(dir.path(), name, solid(w, h, color));
    }
    // Builds a new form from the scene as it stands now, destroying any previous one. Calling it
    // again after loads shows the scene as it would look when reopened.
    void open()
    {
        form = std::make_unique<TMakeGraphForm>();
        form->setDialogs(dialogs);
        form->setCharactorList(scene);
    }
    // Indexes are positions in the form's current lists, so after a deletion the same index can
    // name a different group or box.
    TCharactorBox& group(int i) { return *form->groups().at(size_t(i)); }
    TPictureBox& box(int g, int s) { return *group(g).boxes().at(size_t(s)); }
    // Loads a file into a box through the picture dialog.
    void load(int g, int s, const QString& file)
    {
        // Queues the file that the scripted open dialog will return, then clicks the box. Pending
        // deleteLater deletions are then processed, so boxes the click removed or rebuilt are gone
        // before the test looks at the lists again.
        dialogs.files.push_back(file);
        form->ptbCharactor0Click(box(g, s));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The masking removes the alpha byte, so results compare as plain 0xRRGGBB. The default point
    // (10, 10) lies inside a 40 x 30 picture drawn from the box's top-left corner.
    QRgb shown(int g, int s, QPoint at = {10, 10})
    {
        return box(g, s).grab().toImage().pixel(at) & 0xFFFFFF;
    }
    // Returns each box's slot number and also checks its place: x is 16 + 125 * slot and y is 24.
    // For example, slot 0 sits at (16, 24), as in the first test, and slot 2 at (266, 24).
    std::vector<int> slotsOf(int g)
    {
        std::vector<int> out;
        for (const TPictureBox* b : group(g).boxes()) {
            EXPECT_EQ(b->pos(), QPoint(16 + 125 * b->slot(), 24));
            out.push_back(b->slot());
        }
        return out;
    }
};

TEST_F(MakeGraphTest, EmptySceneShowsOneEmptyGroupAtTheTemplatePlace)
{
    open();
    EXPECT_EQ(form->size(), QSize(504, 397));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("キャラクタを作る"));
    EXPECT_EQ(form->scrollBox()->geometry(), QRect(8, 8, 481, 329));
    EXPECT_EQ(form->findChild<QStatusBar*>()->currentMessage(), QStringLiteral("クリックしてキャラクタの画像をロードしてください"));
    ASSERT_EQ(form->groups().size(), 1u);
    EXPECT_EQ(group(0).title(), QStringLiteral("キャラクタ0"));
    // The width 226 is 16 + 125 * 1 + 85 for one box; every extra box adds 125 to it.
    EXPECT_EQ(group(0).geometry(), QRect(16, 16, 226, 145));
    ASSERT_EQ(group(0).boxes().size(), 1u);
    EXPECT_EQ(box(0, 0).geometry(), QRect(16, 24, 105, 105));

    // Black, with the white prompt across the middle.
    const QImage shot = box(0, 0).grab().toImage();
    // Both left corners, above and below the prompt, must be black.
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(shot.pixel(2, 102) & 0xFFFFFF, 0x000000u);
    // The prompt is detected by counting bright pixels in rows 40 to 64 rather than by matching
    // exact glyphs, so the check does not depend on the font.
    int white = 0;
    for (int x = 0; x < 105; ++x)
        for (int y = 40; y < 65; ++y)
            white += qGray(shot.pixel(x, y)) > 200;
    EXPECT_GT(white, 20);
}

TEST_F(MakeGraphTest, FirstLoadCreatesTheCharacterANewBoxAndANewEmptyGroup)
{
    open();
    load(0, 0, picture("red.bmp", 0xFF0000));
    // The only recorded call is the open dialog; its filter text starts with the extension list,
    // followed by a '|' separator.
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("キャラクタの画像を選んでください"));
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(QStringLiteral("すべてのファイル(*.bmp;*.jpeg;*.jpg;*.ico;*.emf;*.png;*.gif;*.webp)|")));

    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("キャラクタ0"));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    // The filled box is followed by a new empty box in slot 1.
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1}));
    // Two boxes: 16 + 125 * 2 + 85 = 351.
    EXPECT_EQ(group(0).width(), 351);
    ASSERT_EQ(form->groups().size(), 2u);
    EXPECT_EQ(group(1).title(), QStringLiteral("キャラクタ1"));
    // The new empty group goes below the first: 16 + 145 + 10 = 171.
    EXPECT_EQ(group(1).geometry(), QRect(16, 171, 226, 145));
    EXPECT_EQ(shown(0, 0), 0xFF0000u);
    // The picture is drawn at its own size: outside its 40 x 30 the box stays black.
    EXPECT_EQ(shown(0, 0, {60, 50}), 0x000000u);
}

TEST_F(MakeGraphTest, LoadingIntoAFilledBoxReplacesAndAddsNothing)
{
    open();
    load(0, 0, picture("red.bmp", 0xFF0000));
    load(0, 0, picture("blue.bmp", 0x0000FF));
    EXPECT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    // A replacement adds no box, so slots 0 and 1 stay as they were.
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(form->groups().size(), 2u);
    EXPECT_EQ(shown(0, 0), 0x0000FFu);
}

TEST_F(MakeGraphTest, TenPicturesGiveTenBoxesAndADeletionBringsTheEmptyBoxBackOnTheNextLoad)
{
    open();
    // Each load fills slot s, which the previous load made available as a new empty box.
    for (int s = 0; s < 10; ++s)
        load(0, s, picture(QStringLiteral("p%1.bmp").arg(s), qRgb(10 * s, 0, 0)));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 10);
    // With all ten slots filled, no eleventh empty box is added.
    EXPECT_EQ(group(0).boxes().size(), 10u);
    EXPECT_EQ(form->groups().size(), 2u);

    // A scene with ten pictures opened later shows exactly ten boxes.
    open();
    EXPECT_EQ(group(0).boxes().size(), 10u);

    dialogs.answers.push_back(true);
    // Deletes slot 4 of ten after the scripted Yes. The remaining nine boxes are renumbered 0 to
    // 8, and the deletion itself adds no empty box.
    form->mDelPicClick(box(0, 4));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 9);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // Slot 8 now holds what was the tenth picture, so this load replaces it and the count stays at
    // 9. Only now does the empty slot 9 appear.
    load(0, 8, picture("last.bmp", 0x00FF00));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 9);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(shown(0, 8), 0x00FF00u);
}

TEST_F(MakeGraphTest, DeletingTheOnlyPictureRemovesTheCharacterAndMovesTheGroupsUp)
{
    open();
    load(0, 0, picture("a.bmp", 0xFF0000));
    load(1, 0, picture("b.bmp", 0x00FF00));
    // The second character is renamed directly in the scene, and the form is reopened so its group
    // shows the new name.
    scene.getCharactor(1)->setName(QStringLiteral("みどり"));
    open();
    ASSERT_EQ(form->groups().size(), 3u);

    dialogs.answers.push_back(true);
    form->mDelPicClick(box(0, 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The confirmation uses the title "Caption" and asks whether to delete the picture.
    EXPECT_EQ(dialogs.calls.back().title, QStringLiteral("Caption"));
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("この絵を削除してよろしいですか？"));

    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("みどり"));
    ASSERT_EQ(form->groups().size(), 2u);
    EXPECT_EQ(group(0).title(), QStringLiteral("みどり"));
    // The surviving group moves up into the first place and takes index 0.
    EXPECT_EQ(group(0).pos(), QPoint(16, 16));
    EXPECT_EQ(group(0).index(), 0);
    // The empty group is retitled after its new index and moves up to 171 = 16 + 145 + 10.
    EXPECT_EQ(group(1).title(), QStringLiteral("キャラクタ1"));
    EXPECT_EQ(group(1).pos(), QPoint(16, 171));
    EXPECT_EQ(shown(0, 0), 0x00FF00u);

    // The empty group still makes a new character.
    load(1, 0, picture("c.bmp", 0x0000FF));
    ASSERT_EQ(scene.getCount(), 2);
    EXPECT_EQ(scene.getCharactor(1)->getName(), QStringLiteral("キャラクタ1"));
    EXPECT_EQ(form->groups().size(), 3u);
}

TEST_F(MakeGraphTest, DeletingSlotZeroOfThreeMovesTheOthersDown)
{
    open();
    load(0, 0, picture("a.bmp", 0xFF0000));
    load(0, 1, picture("b.bmp", 0x00FF00));
    load(0, 2, picture("c.bmp", 0x0000FF));
    ASSERT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2, 3}));

    // No keeps everything.
    dialogs.answers.push_back(false);
    form->mDelPicClick(box(0, 0));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 3);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2, 3}));

    dialogs.answers.push_back(true);
    form->mDelPicClick(box(0, 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 2);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2}));
    // Four boxes gave 16 + 125 * 4 + 85 = 601, which the expression also equals. With three boxes
    // left, the width stays at 601.
    EXPECT_EQ(group(0).width(), 16 + 125 * 3 + 210); // a removal keeps the width
    EXPECT_EQ(shown(0, 0), 0x00FF00u);
    EXPECT_EQ(shown(0, 1), 0x0000FFu);
    // Slot 2 is now the empty box, so it shows black.
    EXPECT_EQ(shown(0, 2), 0x000000u);
}

TEST_F(MakeGraphTest, CommandsOnNothingDoNothing)
{
    open();
    load(0, 0, picture("a.bmp", 0xFF0000));
    // None of these targets holds a picture or a character, so no dialog should open.
    form->mDelPicClick(box(0, 1)); // the empty box
    form->mDelPicClick(box(1, 0)); // the empty group
    form->mCharaNameClick(group(1));
    form->mTransClick(box(1, 0));
    // Only the open dialog from the load is recorded; on failure, the kinds of all calls are
    // printed.
    EXPECT_TRUE(dialogs.calls.size() == 1u) << dialogs.kinds().join(u' ').toStdString();
    EXPECT_EQ(scene.getCount(), 1);
}

TEST_F(MakeGraphTest, PictureLargerThanTheBoxShowsItsTopLeftPart)
{
    // A 300 x 300 blue picture whose top-left 105 x 105 square is yellow. Scaling it to the box
    // would bring blue into the bottom-right corner; showing it unscaled from the top-left keeps
    // both corners yellow.
    QImage big(300, 300, QImage::Format_RGB32);
    big.fill(0x0000FF);
    for (int y = 0; y < 105; ++y)
        for (int x = 0; x < 105; ++x)
            big.setPixel(x, y, 0xFFFF00);
    open();
    load(0, 0, tovatest::writeImage(dir.path(), "big.bmp", big));
    EXPECT_EQ(box(0, 0).size(), QSize(105, 105));
    EXPECT_EQ(shown(0, 0, {0, 0}), 0xFFFF00u);
    EXPECT_EQ(shown(0, 0, {104, 104}), 0xFFFF00u);
}

TEST_F(MakeGraphTest, AFailedFirstLoadLeavesNoCharacterBehind)
{
    open();
    // Writes text under a .bmp name, so decoding the file fails.
    QFile bad(dir.path() + "/broken.bmp");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a bitmap at all");
    bad.close();
    dialogs.files.push_back(bad.fileName());
    // Called directly rather than through load() so that the thrown TError can be expected.
    EXPECT_THROW(form->ptbCharactor0Click(box(0, 0)), TError);
    EXPECT_EQ(scene.getCount(), 0);
    EXPECT_EQ(form->groups().size(), 1u);
    EXPECT_EQ(group(0).boxes().size(), 1u);

    // The box stays usable.
    load(0, 0, picture("a.bmp", 0xFF0000));
    EXPECT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("キャラクタ0"));
}

TEST_F(MakeGraphTest, NamingByInputBox)
{
    open();
    load(0, 0, picture("a.bmp", 0xFF0000));
    dialogs.inputs.push_back(QStringLiteral("ねこ & いぬ"));
    form->mCharaNameClick(group(0));
    const auto& call = dialogs.calls.back();
    EXPECT_EQ(call.title, QStringLiteral("名前の設定"));
    EXPECT_EQ(call.text, QStringLiteral("キャラクタの名前を入力してください。"));
    // The dialog is offered the current name as its starting text.
    EXPECT_EQ(call.extra, QStringLiteral("キャラクタ0"));
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("ねこ & いぬ"));
    EXPECT_EQ(group(0).title(), QStringLiteral("ねこ && いぬ")); // shown as typed, not as a shortcut

    // An empty answer is stored as an empty name rather than ignored.
    dialogs.inputs.push_back(QString());
    form->mCharaNameClick(group(0));
    EXPECT_EQ(scene.getCharactor(0)->getName(), QString());
}

// Runs fn on the modal dialog once it is up.
void onModal(std::function<void(QWidget*)> fn)
{
    // The single-shot timer fires once the modal dialog's own event loop is running. It must
    // therefore be set up before the call that opens the dialog, because that call does not return
    // until the dialog closes.
    QTimer::singleShot(0, [fn] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        fn(w);
    });
}

TEST_F(MakeGraphTest, OutlineDialogSetsTheFlagOfTheWholeCharacterOnOkOnly)
{
    open();
    load(0, 0, picture("a.bmp", 0xFF0000));
    load(0, 1, picture("b.bmp", 0x00FF00));
    TCharactor* chara = scene.getCharactor(0);
    // A new character starts with the flag at 1, which the dialog shows as item 0, "透明にする".
    ASSERT_EQ(chara->getTrans(), 1);

    // From the second box: choose "透明にしない" and OK.
    onModal([](QWidget* w) {
        auto* dlg = qobject_cast<TTransDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("輪郭の透明化"));
        EXPECT_EQ(dlg->size(), QSize(278, 124));
        EXPECT_EQ(dlg->itemIndex(), 0);
        const auto radios = dlg->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 2);
        EXPECT_EQ(radios[0]->text(), QStringLiteral("透明にする"));
        EXPECT_EQ(radios[1]->text(), QStringLiteral("透明にしない"));
        // Selecting the second option and pressing OK, from the second box, changes the flag of
        // the whole character to 0.
        radios[1]->click();
        dlg->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    form->mTransClick(box(0, 1));
    EXPECT_EQ(chara->getTrans(), 0);

    // Opened again it shows the flag; Cancel after changing the choice keeps it.
    onModal([](QWidget* w) {
        auto* dlg = qobject_cast<TTransDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // The flag 0 is shown as item 1. The change to item 0 is then discarded by Cancel.
        EXPECT_EQ(dlg->itemIndex(), 1);
        dlg->setItemIndex(0);
        dlg->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    form->mTransClick(box(0, 0));
    EXPECT_EQ(chara->getTrans(), 0);

    onModal([](QWidget* w) {
        auto* dlg = qobject_cast<TTransDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->setItemIndex(0);
        // Calls the OK handler directly instead of clicking the button; item 0 turns the flag back
        // to 1.
        dlg->btnOkClick();
    });
    form->mTransClick(box(0, 0));
    EXPECT_EQ(chara->getTrans(), 1);
}

} // namespace

namespace {

// Chooses the item with the given text from the pop-up menu once it is open.
void choosePopupItem(const QString& text)
{
    // The timer fires inside the menu's own event loop, where the open menu is the active pop-up.
    // Making the item active and pressing Return triggers it.
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        // If no item matches, the menu is closed first so that the call that opened it returns,
        // and the test then fails.
        menu->close();
        FAIL() << "no item " << text.toStdString();
    });
}

TEST_F(MakeGraphTest, MouseAndPopUpMenusReachTheBoxAndGroupTheyWereOpenedOn)
{
    open();
    // The form is shown so that the boxes can receive mouse events and map their points to global
    // positions.
    form->show();
    // A left click on the box loads into it.
    dialogs.files.push_back(picture("a.bmp", 0xFF0000));
    // A left click at (50, 50) inside the box reaches the same loading path as load().
    QTest::mouseClick(&box(0, 0), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_EQ(scene.getCount(), 1);
    load(0, 1, picture("b.bmp", 0x00FF00));

    // The picture menu on the second box deletes that picture.
    dialogs.answers.push_back(true);
    choosePopupItem(QStringLiteral("絵を削除する(&D)"));
    // The context-menu event is delivered synchronously; the pop-up opens during the send, and the
    // queued choice picks its delete item.
    QContextMenuEvent onBox(QContextMenuEvent::Mouse, QPoint(5, 5), box(0, 1).mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&box(0, 1), &onBox);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    // The first picture is untouched by the deletion of the second.
    EXPECT_EQ(shown(0, 0), 0xFF0000u);

    // The group menu names the group's character.
    dialogs.inputs.push_back(QStringLiteral("あか"));
    choosePopupItem(QStringLiteral("名前を設定"));
    // In group coordinates the boxes span y 24 to 128, so the point (5, 140) falls on the group
    // itself and opens the group menu rather than a box menu.
    QContextMenuEvent onGroup(QContextMenuEvent::Mouse, QPoint(5, 140), group(0).mapToGlobal(QPoint(5, 140)));
    QApplication::sendEvent(&group(0), &onGroup);
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("あか"));
    EXPECT_EQ(group(0).title(), QStringLiteral("あか"));
}

} // namespace

TEST_F(MakeGraphTest, DroppedPicturesFillTheBoxAndTheFollowingOnesUpToTheLastSlot)
{
    open();
    // Three files on the empty group: a new character with three pictures, in the dropped order.
    const QStringList three{picture("r.bmp", 0xFF0000), picture("g.bmp", 0x00FF00), picture("b.bmp", 0x0000FF)};
    // A text file is refused, and nothing is created.
    EXPECT_FALSE(tovatest::dropFiles(&box(0, 0), {dir.path() + "/notes.txt"}));
    ASSERT_TRUE(tovatest::dropFiles(&box(0, 0), three));
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 3);
    EXPECT_EQ(shown(0, 0), 0xFF0000u);
    EXPECT_EQ(shown(0, 2), 0x0000FFu);
    // Three filled boxes plus the new empty box in slot 3.
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(form->groups().size(), 2u);

    // Twelve files on slot 1: slots 1 to 9 are filled, the last three are left out.
    QStringList twelve;
    // File i is grey level i + 1, so slot 1 gets 0x010101 from file 0, and slot 9 gets 0x090909
    // from file 8. Files 9 to 11 have no slot left.
    for (int i = 0; i < 12; ++i)
        twelve << picture(QStringLiteral("p%1.bmp").arg(i), 0x010101u * quint32(i + 1));
    ASSERT_TRUE(tovatest::dropFiles(&box(0, 1), twelve));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), TCharactor::SlotCount);
    EXPECT_EQ(shown(0, 1), 0x010101u);
    EXPECT_EQ(shown(0, 9), 0x090909u);
    // The overflow does not spill into a second character.
    EXPECT_EQ(scene.getCount(), 1);
}

TEST_F(MakeGraphTest, ALargerWindowShowsMoreBoxesAndCharacters)
{
    for (int i = 0; i < 4; ++i) {
        // Four characters of five pictures each are built directly in the scene before the form
        // opens, so the form starts with content to lay out.
        TCharactor* c = scene.addCharactor();
        for (int s = 0; s < 5; ++s)
            c->setGraphicFile(s, picture(QStringLiteral("c%1s%2.bmp").arg(i).arg(s), 0x102030));
    }
    open();
    form->show();
    const QSize small = form->scrollBox()->size();
    // The starting size is also the smallest allowed.
    EXPECT_EQ(form->minimumSize(), QSize(504, 397));
    form->resize(1000, 800);
    QCoreApplication::processEvents();
    const QSize large = form->scrollBox()->size();
    // The window grows by 496 x 403 from 504 x 397, and the scroll area must take at least 490 x
    // 400 of that.
    EXPECT_GE(large.width(), small.width() + 490);
    EXPECT_GE(large.height(), small.height() + 400);
    // The buttons and the status bar stay at the bottom.
    EXPECT_EQ(form->findChild<QStatusBar*>()->geometry().bottom(), form->height() - 1);
    // With the height at 800, the OK button's top must be at 800 - 19 - 41 + 8 = 748.
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("btnOk"))->mapTo(form.get(), QPoint(0, 0)).y(),
              form->height() - 19 - 41 + 8);
}

TEST_F(MakeGraphTest, CtrlZAndCtrlShiftZUndoAndRedoWhileTheWindowIsOpen)
{
    open();
    form->show();
    form->activateWindow();
    // The window must be active for the key sequences to reach its shortcuts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    load(0, 0, picture("r.bmp", 0xFF0000));
    load(0, 1, picture("g.bmp", 0x00FF00));
    dialogs.inputs.push_back(QStringLiteral("ねこ"));
    form->mCharaNameClick(group(0));
    ASSERT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("ねこ"));

    // Sends the shortcut to the form, then processes pending deletions so that the boxes rebuilt
    // by undo or redo are the ones looked up next.
    const auto key = [&](QKeySequence keys) {
        QTest::keySequence(form.get(), keys);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Undos run newest first: the name, then the second load, then the first.
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(scene.getCharactor(0)->getName(), QStringLiteral("キャラクタ0"));
    EXPECT_EQ(group(0).title(), QStringLiteral("キャラクタ0"));
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1}));
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // After the third undo the character is gone, and only the empty group remains.
    EXPECT_EQ(scene.getCount(), 0);
    EXPECT_EQ(form->groups().size(), 1u);
    // Two redos bring back both loads but not the name, which stays the default one.
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 2);
    EXPECT_EQ(shown(0, 1), 0x00FF00u);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(form->groups().size(), 2u);
}

namespace {
// A GIF of n frames of 40 x 30, frame k all palette colour k % 4.
QString animation(const QString& dir, const QString& name, int n)
{
    std::vector<tovatest::GifFrame> frames;
    for (int k = 0; k < n; ++k)
        frames.push_back(tovatest::gifFill(40, 30, quint8(k % 4)));
    const QString path = dir + u'/' + name;
    tovatest::writeFile(path, tovatest::gifBytes(40, 30, {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)}, frames));
    return path;
}
} // namespace

// An animated GIF offers its frames: Yes puts frame k into box i + k as far as the last slot,
// each a PNG picture of its own in the work folder, as one step undo takes back; No loads the
// first frame only.
TEST_F(MakeGraphTest, AnimatedGifFramesGoIntoTheFollowingBoxesOnYes)
{
    open();
    load(0, 0, picture("first.bmp", 0x123456));
    // The Yes answer is queued before the load, because the question is asked during the load.
    dialogs.answers.push_back(true);
    load(0, 1, animation(dir.path(), "walk.gif", 3));
    ASSERT_EQ(dialogs.kinds().back(), QStringLiteral("question"));
    EXPECT_EQ(dialogs.calls.back().title, QStringLiteral("アニメーション"));
    EXPECT_TRUE(dialogs.calls.back().text.startsWith(QStringLiteral("「walk.gif」は 3 コマのアニメーションです。")));
    const TCharactor& c = *scene.getCharactor(0);
    ASSERT_EQ(c.getGraphicCount(), 4);
    EXPECT_EQ(shown(0, 0), 0x123456u);
    // Frames 0 to 2 go into slots 1 to 3 and show red, green and blue.
    EXPECT_EQ(shown(0, 1), 0xFF0000u);
    EXPECT_EQ(shown(0, 2), 0x00FF00u);
    EXPECT_EQ(shown(0, 3), 0x0000FFu);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1, 2, 3, 4}));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(QFileInfo(c.getGraphicFile(k)).suffix(), QStringLiteral("png"));
        EXPECT_TRUE(c.getGraphicFile(k).startsWith(getWorkPath()));
        EXPECT_EQ(c.getGraphic(k)->kind(), TPictureKind::Png);
    }
    // Only the pictures' own files are left behind in the work folder.
    EXPECT_EQ(QDir(getWorkPath()).entryList({QStringLiteral("walk_*")}, QDir::Files).size(), 3);

    // One step: undo takes all three frames back.
    EXPECT_EQ(form->undoStack()->count(), 2);
    form->undoStack()->undo();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1}));
    form->undoStack()->redo();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 4);
    EXPECT_EQ(shown(0, 3), 0x0000FFu);

    // Twelve frames from slot 4: slots 4 to 9, no more.
    dialogs.answers.push_back(true);
    load(0, 4, animation(dir.path(), "long.gif", 12));
    // From slot 4 only slots 4 to 9 remain, so the question offers 6 of the 12 frames.
    EXPECT_TRUE(dialogs.calls.back().text.contains(QStringLiteral("6 コマを読み込みますか")));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), TCharactor::SlotCount);
    // Slot 9 takes frame 5; 5 % 4 = 1 gives green.
    EXPECT_EQ(shown(0, 9), 0x00FF00u); // frame 5
}

// Frames that would take the scene past its pixel budget are refused before any is decoded, and
// the scene is as it was; frames that replace pictures count only what they add.
TEST_F(MakeGraphTest, AnimatedGifFramesOverTheScenesPixelBudgetAreRefusedBeforeDecoding)
{
    open();
    load(0, 0, picture("first.bmp", 0x123456)); // 40 x 30
    const qint64 saved = TPicture::maxScenePixels();
    // The budget is 3600 pixels. The scene already holds 1200, and three more 40 x 30 frames would
    // bring it to 4800, so the load is refused.
    TPicture::setMaxScenePixels(40 * 30 * 3);
    const QStringList work = QDir(getWorkPath()).entryList(QDir::Files);
    dialogs.answers.push_back(true);
    dialogs.files.push_back(animation(dir.path(), "walk.gif", 3));
    EXPECT_THROW(form->ptbCharactor0Click(box(0, 1)), EPixelBudget);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    // The work folder listing is unchanged from the snapshot taken before the attempt.
    EXPECT_EQ(QDir(getWorkPath()).entryList(QDir::Files), work); // no frame was written
    // Over the first picture: three frames in all, within the budget.
    dialogs.answers.push_back(true);
    // Starting at slot 0, the first frame replaces the existing picture, so the scene ends at 3 *
    // 1200 = 3600 pixels, just within the budget.
    load(0, 0, animation(dir.path(), "walk.gif", 3));
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 3);
    // The limit is set through a static function of TPicture, so the saved value is restored for
    // the tests that follow.
    TPicture::setMaxScenePixels(saved);
}

// The frames are decoded one at a time under a progress dialog while the event loop turns:
// Cancel after the first frame leaves the character, the work folder and the undo stack as they
// were; left alone, every frame is placed as one step.
TEST_F(MakeGraphTest, AnimatedGifFramesLoadUnderAProgressDialogThatCancelsWithoutATrace)
{
    struct Case {
        const char* name;
        bool cancel;
    };
    for (const Case& c : {Case{"cancel", true}, Case{"complete", false}}) {
        SCOPED_TRACE(c.name);
        // Each case uses its own scene and form, so the cancelled run leaves nothing for the
        // complete run to see.
        TCharactorList own;
        form = std::make_unique<TMakeGraphForm>();
        form->setDialogs(dialogs);
        form->setCharactorList(own);
        load(0, 0, picture("first.bmp", 0x123456));
        // The work folder listing and the undo count are taken before the load, so the cancelled
        // case can compare against them.
        const QStringList work = QDir(getWorkPath()).entryList(QDir::Files);
        const int steps = form->undoStack()->count();
        const QString gif = animation(dir.path(), "walk.gif", 10);
        // Runs between frames: the dialog is there, and Cancel is pressed once a frame is in.
        int turns = 0;
        int cancelledAt = -1;
        int reached = 0;
        // A zero-interval timer fires on every turn of the event loop, including the loop that
        // runs while the frames are decoded.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("frameProgress"));
            if (!progress)
                return;
            ++turns;
            EXPECT_TRUE(progress->isModal());
            // Ten frames give progress values 0 to 9.
            EXPECT_EQ(progress->maximum(), 9);
            reached = std::max(reached, progress->value());
            // Cancel is pressed only once, at the first turn on which at least one frame is done.
            if (c.cancel && cancelledAt < 0 && progress->value() >= 1) {
                cancelledAt = progress->value();
                progress->cancel();
            }
        });
        watcher.start(0);
        dialogs.answers.push_back(true);
        load(0, 1, gif);
        watcher.stop();
        EXPECT_GT(turns, 0);
        const TCharactor& chara = *own.getCharactor(0);
        if (c.cancel) {
            EXPECT_EQ(cancelledAt, 1);
            EXPECT_EQ(chara.getGraphicCount(), 1);
            EXPECT_EQ(slotsOf(0), (std::vector<int>{0, 1}));
            EXPECT_EQ(shown(0, 0), 0x123456u);
            EXPECT_EQ(form->undoStack()->count(), steps);
            EXPECT_EQ(QDir(getWorkPath()).entryList(QDir::Files), work); // no frame left behind
        } else {
            EXPECT_EQ(reached, 9);
            EXPECT_EQ(chara.getGraphicCount(), 10);
            EXPECT_EQ(shown(0, 2), 0x00FF00u);
            // Frames 0 to 9 fill slots 0 to 9. Slot 2 takes frame 1, which is green, and slot 9
            // takes frame 8; 8 % 4 = 0 gives red.
            EXPECT_EQ(shown(0, 9), 0xFF0000u);
            EXPECT_EQ(form->undoStack()->count(), steps + 1);
        }
        // The form is destroyed while the scene it was given is still alive; that scene ends with
        // this loop pass.
        form.reset();
    }
}

TEST_F(MakeGraphTest, AnimatedGifLoadsItsFirstFrameOnNoAndStillPicturesAskNothing)
{
    open();
    dialogs.answers.push_back(false);
    ASSERT_TRUE(tovatest::dropFiles(&box(0, 0), {animation(dir.path(), "walk.gif", 3)}));
    ASSERT_EQ(scene.getCount(), 1);
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 1);
    EXPECT_EQ(shown(0, 0), 0xFF0000u);
    // With No, the first frame is kept and the picture stays a GIF rather than becoming a PNG.
    EXPECT_EQ(scene.getCharactor(0)->getGraphic(0)->kind(), TPictureKind::Gif);

    // A still GIF, a PNG and a dropped pair with an animation among them: no question.
    const size_t asked = dialogs.calls.size();
    load(0, 1, animation(dir.path(), "still.gif", 1));
    load(0, 2, tovatest::writeImage(dir.path(), QStringLiteral("p.png"), solid(40, 30, 0x336699), "PNG"));
    ASSERT_TRUE(tovatest::dropFiles(&box(0, 3), {animation(dir.path(), "two.gif", 2), dir.path() + "/p.png"}));
    // Only the two open dialogs from the loads are recorded. The one-frame GIF, the PNG and the
    // dropped pair, although the pair holds a two-frame GIF, ask no question.
    EXPECT_EQ(dialogs.kinds().mid(qsizetype(asked)), (QStringList{"open", "open"}));
    // Slots 0, 1 and 2, plus the dropped pair in slots 3 and 4, make five pictures.
    EXPECT_EQ(scene.getCharactor(0)->getGraphicCount(), 5);
    EXPECT_EQ(shown(0, 2), 0x336699u);
    // Slot 3 shows the dropped GIF's first frame, which is red.
    EXPECT_EQ(shown(0, 3), 0xFF0000u);
}
