// The maker's video export dialog on the offscreen platform: a clip written through it, Cancel
// during the export, the file name following the format, and refused input shown as a message.
#include "Cvideoexportdlg.h"
#include "maker/scripteddialogs.h"
#include "scenebuilder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tova;
using namespace tovatest;

namespace {

// Lists every entry, hidden and system files included but not . and .., so a leftover partial or
// hidden temporary file makes the "leaves nothing" checks fail.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class VideoExportDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A 40 x 40 character with two colours, later moved across the frame so that successive
        // video frames differ.
        TCharactor* c = addStandingCharactor(scene, {0.5, 0.5}, QSize(40, 40), {0xFFE02020, 0xFF2020E0});
        // x runs from 0.1 at t = 0 up to just under 0.9 at the last step, because 0.8 * t is a
        // double divided by TrackLength, with y held at 0.5.
        for (int t = 0; t < TCharactor::TrackLength; ++t)
            c->setMove(t, 0.1 + 0.8 * t / TCharactor::TrackLength, 0.5);
        // The dialog's default length comes from this loop time, as the defaults test expects 30
        // seconds.
        scene.setLoopTime(30);
        // The output name defaults to this scene path with its extension swapped for the format's,
        // e.g. scene.sdt becomes scene.mp4 in the same directory.
        dlg = std::make_unique<TVideoExportDlg>(scene, dialogs, dir.filePath(QStringLiteral("scene.sdt")));
        dlg->show();
    }

    // Throws instead of returning null, so a renamed widget fails the test with its name rather
    // than crashing on a null pointer.
    template <typename T>
    T* child(const char* name)
    {
        auto* w = dlg->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            throw std::runtime_error(std::string("no ") + name);
        return w;
    }

    // Picks the first entry whose text starts with the prefix, since labels may carry more after
    // it. Throws when nothing matches.
    void choose(const char* combo, const QString& startingWith)
    {
        auto* c = child<QComboBox>(combo);
        for (int i = 0; i < c->count(); ++i)
            if (c->itemText(i).startsWith(startingWith)) {
                c->setCurrentIndex(i);
                return;
            }
        throw std::runtime_error("no such entry");
    }

    QTemporaryDir dir;
    TCharactorList scene;
    tovatest::ScriptedDialogs dialogs;
    std::unique_ptr<TVideoExportDlg> dlg;
};

} // namespace

TEST_F(VideoExportDlgTest, DefaultsAreTheScreenOneLoopAndTenFramesASecond)
{
    EXPECT_EQ(dlg->settings().size, TVideoExportDlg::screenSize());
    EXPECT_EQ(dlg->settings().seconds, 30);
    EXPECT_EQ(dlg->settings().fps, 10);
    EXPECT_EQ(dlg->outFile(), dir.filePath(QStringLiteral("scene.mp4")));
    // While idle the Cancel button reads as a close button; during an export its text changes, as
    // checked when the export starts.
    EXPECT_EQ(child<QPushButton>("btnCancel")->text(), QStringLiteral("閉じる"));
}

TEST_F(VideoExportDlgTest, FileNameFollowsTheFormatAndTheFormatTheName)
{
    choose("cmbFormat", QStringLiteral("GIF"));
    EXPECT_EQ(dlg->outFile(), dir.filePath(QStringLiteral("scene.gif")));
    choose("cmbFormat", QStringLiteral("WebM"));
    EXPECT_EQ(dlg->outFile(), dir.filePath(QStringLiteral("scene.webm")));
    auto* file = child<QLineEdit>("edtFile");
    file->setText(dir.filePath(QStringLiteral("other.mp4")));
    // setText alone does not emit editingFinished, so the signal is sent by hand as when the user
    // leaves the field.
    emit file->editingFinished();
    // A typed .mp4 name moves the format back to MP4, the reverse of the two choices above.
    EXPECT_TRUE(child<QComboBox>("cmbFormat")->currentText().startsWith(QStringLiteral("MP4")));
}

TEST_F(VideoExportDlgTest, WritesTheClipWithProgressWhileTheWindowStaysResponsive)
{
    choose("cmbFormat", QStringLiteral("MP4"));
    choose("cmbSize", QStringLiteral("640x480"));
    // Eight seconds at the default 10 frames a second gives 80 frames, enough for the bar to pass
    // values between 0 and 100.
    child<QSpinBox>("spnSeconds")->setValue(8);
    QSignalSpy finished(dlg.get(), &TVideoExportDlg::exportFinished);
    auto* bar = child<QProgressBar>("pgbExport");
    QList<int> seen;
    // Records every value the bar takes. The check below needs one strictly between 0 and 100,
    // which is seen only if this thread's event loop ran during the export.
    QObject::connect(bar, &QProgressBar::valueChanged, [&seen](int v) { seen << v; });

    child<QPushButton>("btnExport")->click();
    EXPECT_TRUE(dlg->isExporting());
    EXPECT_FALSE(child<QPushButton>("btnExport")->isEnabled());
    EXPECT_EQ(child<QPushButton>("btnCancel")->text(), QStringLiteral("キャンセル"));
    // wait runs the event loop for up to 120 seconds. The first argument of exportFinished is
    // whether the export succeeded.
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // The window's own thread kept running: it showed the bar between the ends.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 100; })) << seen.size();
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("scene.mp4")});
    // Exactly one message, and no replace question, because the file did not exist before.
    ASSERT_EQ(dialogs.kinds(), QStringList{QStringLiteral("inform")});
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("動画 %1 を書き出しました。").arg(dir.filePath(QStringLiteral("scene.mp4"))));
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(VideoExportDlgTest, CancelStopsTheExportAndLeavesNothing)
{
    choose("cmbSize", QStringLiteral("1280x720"));
    // Ten minutes at 1280x720 keeps the export running long enough for Cancel to arrive mid-way.
    child<QSpinBox>("spnSeconds")->setValue(600);
    QSignalSpy finished(dlg.get(), &TVideoExportDlg::exportFinished);
    child<QPushButton>("btnExport")->click();
    // Wait until the partial file is there, then cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entries(dir.path()).isEmpty(); }, 60000));
    child<QPushButton>("btnCancel")->click();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    // Cancel removes the partial file, shows no message, and leaves the dialog open and ready
    // again.
    EXPECT_EQ(entries(dir.path()), QStringList());
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(child<QPushButton>("btnExport")->isEnabled());
}

TEST_F(VideoExportDlgTest, ClosingWhileExportingCancelsFirst)
{
    child<QSpinBox>("spnSeconds")->setValue(600);
    QSignalSpy finished(dlg.get(), &TVideoExportDlg::exportFinished);
    child<QPushButton>("btnExport")->click();
    // During an export, reject only asks the export to stop. The dialog stays visible until
    // exportFinished and closes after it.
    dlg->reject(); // Esc or the window's close button
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(entries(dir.path()), QStringList());
}

TEST_F(VideoExportDlgTest, RefusedInputIsShownAndNothingStarts)
{
    struct Case {
        const char* file;
        QSize typed; // empty: the size list's first entry
        const char* message;
    };
    // One case each for an unsupported extension, an odd width and a folder that does not exist,
    // each with a fragment its message must contain.
    const Case cases[] = {
        {"clip.avi", {}, "拡張子"},
        {"clip.mp4", {641, 480}, "偶数"},
        {"nowhere/clip.gif", {}, "フォルダ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs.calls.clear();
        // QSize{} is invalid, so these cases select entry 1 of the size list, leaving the
        // custom-size mode a previous case may have set.
        if (c.typed.isValid()) {
            choose("cmbSize", QStringLiteral("指定する"));
            child<QSpinBox>("spnWidth")->setValue(c.typed.width());
            child<QSpinBox>("spnHeight")->setValue(c.typed.height());
        } else {
            child<QComboBox>("cmbSize")->setCurrentIndex(1);
        }
        child<QSpinBox>("spnSeconds")->setValue(1);
        child<QLineEdit>("edtFile")->setText(dir.filePath(QLatin1String(c.file)));
        QSignalSpy finished(dlg.get(), &TVideoExportDlg::exportFinished);
        child<QPushButton>("btnExport")->click();
        // The code allows a refusal either before or after an export starts, so it waits for the
        // finish if one began.
        if (dlg->isExporting()) {
            ASSERT_TRUE(finished.wait(60000));
        }
        // calls is cleared at the top of each case, so exactly one message per case is required.
        ASSERT_EQ(dialogs.kinds(), QStringList{QStringLiteral("inform")});
        EXPECT_TRUE(dialogs.calls[0].text.contains(QString::fromUtf8(c.message))) << dialogs.calls[0].text.toStdString();
        EXPECT_EQ(entries(dir.path()), QStringList());
    }
}

// The name may be last time's: an existing clip is replaced only after a Yes, and a name the save
// dialog gave (which asked already) is not asked about again.
TEST_F(VideoExportDlgTest, AnExistingFileIsReplacedOnlyAfterAYes)
{
    const QString clip = dir.filePath(QStringLiteral("scene.mp4"));
    writeFile(clip, "a sixty-second clip");
    choose("cmbSize", QStringLiteral("640x480"));
    child<QSpinBox>("spnSeconds")->setValue(1);
    ASSERT_EQ(dlg->outFile(), clip);

    // A queued false answers No to the replace question.
    dialogs.answers.push_back(false);
    child<QPushButton>("btnExport")->click();
    ASSERT_EQ(dialogs.kinds(), QStringList{QStringLiteral("replace")});
    EXPECT_EQ(dialogs.calls[0].text, clip);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("警告"));
    EXPECT_FALSE(dlg->isExporting());
    // After No the old bytes are intact and no export began.
    EXPECT_EQ(fileBytes(clip), QByteArray("a sixty-second clip"));

    QSignalSpy finished(dlg.get(), &TVideoExportDlg::exportFinished);
    dialogs.calls.clear();
    dialogs.answers.push_back(true);
    child<QPushButton>("btnExport")->click();
    ASSERT_TRUE(dlg->isExporting());
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // Yes leads to the export and then its success message, and the file's bytes change.
    EXPECT_EQ(dialogs.kinds(), (QStringList{QStringLiteral("replace"), QStringLiteral("inform")}));
    EXPECT_NE(fileBytes(clip), QByteArray("a sixty-second clip"));

    // Chosen with "参照...": the save dialog started at the name and asked; nothing more is asked.
    dlg = std::make_unique<TVideoExportDlg>(scene, dialogs, dir.filePath(QStringLiteral("scene.sdt")));
    dlg->show();
    choose("cmbSize", QStringLiteral("640x480"));
    child<QSpinBox>("spnSeconds")->setValue(1);
    dialogs.calls.clear();
    // The scripted save dialog returns clip; it is shown starting at the current name.
    dialogs.files.push_back(clip);
    child<QPushButton>("btnBrowse")->click();
    ASSERT_EQ(dialogs.kinds(), QStringList{QStringLiteral("save")});
    EXPECT_EQ(dialogs.calls[0].start, clip);
    QSignalSpy again(dlg.get(), &TVideoExportDlg::exportFinished);
    child<QPushButton>("btnExport")->click();
    ASSERT_TRUE(again.wait(120000));
    // No replace question follows a name the save dialog supplied.
    EXPECT_EQ(dialogs.kinds(), (QStringList{QStringLiteral("save"), QStringLiteral("inform")}));
}

// The real question: the usual text, and No is what Enter answers.
TEST_F(VideoExportDlgTest, TheReplaceQuestionIsTheUsualOneWithNoAsTheDefault)
{
    const QString clip = dir.filePath(QStringLiteral("scene.mp4"));
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The zero-delay timer fires inside the message box's own event loop, which askReplace blocks
    // in. ASSERT_NE here only returns from the lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Return presses the default button, so a false result shows No is the default on the real
    // dialog.
    EXPECT_FALSE(TDialogs::standard().askReplace(dlg.get(), QStringLiteral("警告"), clip));
    EXPECT_EQ(text, QStringLiteral("%1 は既に存在します。\n置き換えますか?").arg(clip));
    EXPECT_EQ(icon, QMessageBox::Warning);
}
