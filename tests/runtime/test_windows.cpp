// The playback window and the configuration dialog, on Qt's offscreen platform.
#include "Cfilemanage.h"
#include "Cmainformaa.h"
#include "Cregmanage.h"
#include "Csaversession.h"
#include "Csettingform.h"
#include "Cworkfolder.h"
#include "scenebuilder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tova;
using namespace tovatest;

namespace {

// Opaque red in ARGB form. Pixel reads below are OR'd with 0xFF000000 before the comparison, so
// the alpha byte of a grabbed image cannot make it fail.
constexpr QRgb Red = 0xFFFF0000;

// Lists every file in the work folder, hidden ones included; the playback test expects none to be
// left once the window has closed.
QStringList workFiles()
{
    return QDir(getWorkPath()).entryList(QDir::Files | QDir::Hidden);
}

// True only while an override cursor is set and its shape is blank. With no override cursor,
// overrideCursor() returns null, and the && stops before that null is dereferenced.
bool cursorHidden()
{
    return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
}

// Sends a move with no buttons held straight to the widget, at local point p and its global
// mapping. sendEvent delivers it at once, so visibility can be checked on the next line.
void moveMouse(QWidget& w, QPoint p)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(p), w.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Presses and releases the given button at (10, 10) inside the widget, with no modifier keys.
void click(QWidget& w, Qt::MouseButton button)
{
    QTest::mouseClick(&w, button, Qt::NoModifier, QPoint(10, 10));
}

// Each test gets its own temporary folder for scene and picture files. SetUp also deletes the
// runtime's settings sections, so values written by an earlier test in the same process cannot
// change what a form reads.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tovatest::clearRuntimeSections();
    }

    // A red 10 x 10 character standing at (0.25, 0.5), registered for key.
    QString registerScene(const QString& key)
    {
        // The scene file lives in the temporary folder and is removed with the fixture.
        const QString file = dir.filePath("scene.sdt");
        {
            TCharactorList scene;
            // With an empty colour list, no picture slot is filled here; slot 0 is set from a file
            // on the next lines instead.
            addStandingCharactor(scene, {0.25, 0.5}, QSize(10, 10), {});
            TCharactor* c = scene.getCharactor(0);
            // The picture is written to disk and set through setGraphicFile, so the saved scene
            // refers to a file the form can load again.
            c->setGraphicFile(0, writeSolidBmp(dir.path(), "red.bmp", QSize(10, 10), Red));
            saveSceneFile(file, scene);
        }
        TData data;
        // A form finds its scene through the "dataname" value under the key it is constructed
        // with.
        data.RegManage().writeString(key, "dataname", file);
        return file;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(Windows, PlaybackCoversTheScreenPlaysAndAKeyClosesIt)
{
    registerScene("SCENE1");
    TTVMainFormAA form("SCENE1");
    // The window covers exactly the primary screen, with no frame, and stays above other windows.
    EXPECT_EQ(form.geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.isTimerActive());
    EXPECT_TRUE(cursorHidden());
    // The first frame is there before the window shows, before any timer tick.
    EXPECT_EQ(form.session().player().frameCount(), 1);
    form.show();
    const QSize s = form.size();
    // The character stands at (0.25, 0.5), which are the same fractions of the window size as this
    // pixel. On an 800 x 600 screen, for example, the pixel read is (200, 300).
    EXPECT_EQ(form.grab().toImage().pixel(s.width() / 4, s.height() / 2) | 0xFF000000u, Red);
    // Calling the timer slot directly advances one frame without waiting for a real timer: the
    // frame count goes from 1 to 2, and the standing character is still red.
    form.tmrMainTimer();
    EXPECT_EQ(form.grab().toImage().pixel(s.width() / 4, s.height() / 2) | 0xFF000000u, Red);
    EXPECT_EQ(form.session().player().frameCount(), 2);

    // Even Shift on its own ends playback: the window hides, the timer stops, the cursor comes
    // back and the work folder is emptied.
    QTest::keyClick(&form, Qt::Key_Shift);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.isTimerActive());
    EXPECT_FALSE(cursorHidden());
    EXPECT_EQ(workFiles(), QStringList());
}

TEST_F(Windows, ALeftClickClosesOtherButtonsDoNot)
{
    registerScene("SCENE1");
    TTVMainFormAA form("SCENE1");
    form.show();
    click(form, Qt::RightButton);
    click(form, Qt::MiddleButton);
    EXPECT_TRUE(form.isVisible());
    click(form, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(cursorHidden());
}

TEST_F(Windows, WithoutASceneTheWindowIsIdleAndTheThirdMoveClosesIt)
{
    // SetUp deleted the "NOTHING" section, so there is no scene to play: no timer runs, the cursor
    // stays visible and the window is black.
    TTVMainFormAA form("NOTHING");
    form.show();
    EXPECT_FALSE(form.isTimerActive());
    EXPECT_FALSE(cursorHidden());
    EXPECT_EQ(form.grab().toImage().pixel(5, 5) | 0xFF000000u, 0xFF000000u);
    // Two moves leave the window open and the third closes it.
    moveMouse(form, {1, 1});
    moveMouse(form, {2, 2});
    EXPECT_TRUE(form.isVisible());
    moveMouse(form, {3, 3});
    EXPECT_FALSE(form.isVisible());
}

TEST_F(Windows, IgnoredMouseMovesLeaveItOpenWhileAKeyStillCloses)
{
    registerScene("SCENE1");
    {
        TData data;
        data.RegManage().writeBool("SCENE1", "ignoreMouseMove", true);
    }
    TTVMainFormAA form("SCENE1");
    form.show();
    // Six moves, twice the three that close an idle window, still leave it open.
    for (int i = 0; i < 6; ++i)
        moveMouse(form, {i, i});
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(&form, Qt::Key_A);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(Windows, GeneralRuntimeDialogShowsBothGroupsAndOkWritesBothValues)
{
    // The key "Tova" selects the general runtime dialog, which has the scene-choice group; any
    // other key gives the dialog of a bound copy.
    TSettingForm form("Tova");
    EXPECT_TRUE(form.isGeneralRuntime());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("設定"));
    // The expected client size is the outer 370 x 285 less the frame sizes the form declares.
    EXPECT_EQ(form.size(), QSize(370 - TSettingForm::FrameWidth, 285 - TSettingForm::FrameHeight));
    ASSERT_NE(form.gpbCurrentScrSav, nullptr);
    EXPECT_EQ(form.gpbCurrentScrSav->geometry(), QRect(16, 16, 305, 97));
    EXPECT_EQ(form.GroupBox1->pos(), QPoint(16, 128));
    // Missing values: the defaults.
    EXPECT_EQ(form.edtCurrentScrSav->text(), QString());
    EXPECT_TRUE(form.edtCurrentScrSav->isReadOnly());
    EXPECT_FALSE(form.ckbIgnoreMouseMove->isChecked());

    // OK writes all four values, each one even when it was never set before.
    form.ckbIgnoreMouseMove->setChecked(true);
    form.btnOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    TData data;
    TRegManage& reg = data.RegManage();
    EXPECT_TRUE(reg.readBool("Tova", "ignoreMouseMove", false));
    // OK without a scene writes the empty text: the key and value now exist.
    QStringList names;
    reg.getValueNames("Tova", names);
    names.sort();
    EXPECT_EQ(names, (QStringList{"dataname", "growWithScreen", "ignoreMouseMove", "smoothMotion"}));
    EXPECT_EQ(reg.readInteger("Tova", "smoothMotion", -1), 0) << "off by default";
    EXPECT_EQ(reg.readInteger("Tova", "growWithScreen", -1), 0) << "off by default";
}

TEST_F(Windows, GeneralRuntimeDialogShowsTheRegisteredValues)
{
    const QString file = registerScene("Tova");
    {
        TData data;
        data.RegManage().writeBool("Tova", "ignoreMouseMove", true);
    }
    TSettingForm form("Tova");
    EXPECT_EQ(form.edtCurrentScrSav->text(), file);
    EXPECT_TRUE(form.ckbIgnoreMouseMove->isChecked());
}

TEST_F(Windows, TheSmoothMotionAndGrowOptionsAreShownAndWrittenAsDwords)
{
    {
        TData data;
        data.RegManage().writeInteger("SCENE1", "smoothMotion", 1);
        data.RegManage().writeInteger("SCENE1", "growWithScreen", 1);
    }
    TSettingForm form("SCENE1");
    EXPECT_EQ(form.ckbSmoothMotion->text(), QStringLiteral("なめらかに動かす"));
    EXPECT_TRUE(form.ckbSmoothMotion->isChecked());
    EXPECT_EQ(form.ckbSmoothMotion->parentWidget(), form.GroupBox1);
    EXPECT_TRUE(form.ckbGrowWithScreen->isChecked());
    // The check box's geometry is relative to the group box, so translating it by the box's
    // position puts both rectangles in the same coordinates.
    EXPECT_TRUE(form.GroupBox1->geometry().contains(form.ckbGrowWithScreen->geometry().translated(form.GroupBox1->pos())));
    // The group box must end inside the main panel, or its lower check box would be cut off.
    EXPECT_LE(form.GroupBox1->geometry().bottom(), form.pnlMain->height() - 1);
    form.ckbSmoothMotion->setChecked(false);
    form.ckbGrowWithScreen->setChecked(false);
    form.btnOk->click();
    TData data;
    EXPECT_EQ(data.RegManage().readInteger("SCENE1", "smoothMotion", -1), 0);
    EXPECT_EQ(data.RegManage().readInteger("SCENE1", "growWithScreen", -1), 0);
}

TEST_F(Windows, BoundCopyDialogOffersNoSceneChoiceAndNeverWritesTheScene)
{
    TSettingForm form("SCENE1");
    EXPECT_FALSE(form.isGeneralRuntime());
    // A bound copy has no scene group and no line edit at all, not merely hidden ones.
    EXPECT_EQ(form.gpbCurrentScrSav, nullptr);
    EXPECT_EQ(form.findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(form.GroupBox1->pos(), QPoint(16, 31));
    // The 97 is the height of the scene group in the general dialog (see its 305 x 97 geometry);
    // here the panel is shorter by that group's height.
    EXPECT_EQ(form.pnlMain->height(), 201 - 97);
    EXPECT_EQ(form.height() + TSettingForm::FrameHeight, 188);
    EXPECT_EQ(form.Panel1->geometry().bottom(), form.height() - 1);

    form.ckbIgnoreMouseMove->setChecked(true);
    form.btnOk->click();
    TData data;
    QStringList names;
    data.RegManage().getValueNames("SCENE1", names);
    names.sort();
    // No "dataname" value is written, so the scene bound to the copy is left alone.
    EXPECT_EQ(names, (QStringList{"growWithScreen", "ignoreMouseMove", "smoothMotion"}));
    EXPECT_TRUE(data.RegManage().readBool("SCENE1", "ignoreMouseMove", false));
}

TEST_F(Windows, CancelAfterPickingAFileWritesNothing)
{
    const QString before = registerScene("Tova");
    const QString other = dir.filePath("other.sdt");
    // A second scene file, identical in content, to pick in the file dialog.
    QFile(before).copy(other);

    TSettingForm form("Tova");
    form.show();
    bool dialogSeen = false;
    // A zero timer fires once the event loop runs, and the loop runs inside the modal file dialog
    // that the button click opens. The lambda finds that dialog, checks its filters, selects the
    // other file and accepts it. With no modal dialog open it returns at once, and dialogSeen
    // stays false, so the assert fails.
    QTimer::singleShot(0, [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd)
            return;
        dialogSeen = true;
        EXPECT_EQ(fd->nameFilters(), (QStringList{"スクリーンセーバーデータ(*.sdt)", "すべてのファイル(*.*)"}));
        fd->selectFile(other);
        // Calls the dialog's accept slot by name, which closes it as if the user had confirmed.
        QMetaObject::invokeMethod(fd, "accept");
    });
    form.btnCurrentScrSav->click();
    ASSERT_TRUE(dialogSeen);
    // The picked file is shown in the dialog but not yet written.
    EXPECT_EQ(form.edtCurrentScrSav->text(), other);

    form.ckbIgnoreMouseMove->setChecked(true);
    // Cancel throws away both the picked file and the changed check box: the registry still holds
    // the first file and no ignoreMouseMove value.
    form.btnCancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    TData data;
    EXPECT_EQ(data.RegManage().readString("Tova", "dataname", {}), before);
    EXPECT_FALSE(data.RegManage().readBool("Tova", "ignoreMouseMove", false));
}
