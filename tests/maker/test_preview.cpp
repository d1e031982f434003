// The demo scene and the maker's preview: the demo passes our own reader and resaves byte for
// byte, and the preview composes exactly the frames the screen saver exports.
#include "Cfilemanage.h"
#include "Csceneerror.h"
#include "Cmainform.h"
#include "Cpreview.h"
#include "Ctransdlg.h"
#include "Cworkfolder.h"

#include "testutil.h"

#include "Cregmanage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

using namespace tova;
using tovatest::fileBytes;

namespace {

const QString demoScene = QStringLiteral(TOVA_BIN_DIR "/../demo/demo.sdt");


// The first frame Tova.scr exports of a saved scene at 640 x 480.
QImage exportedFrame(const QString& sceneFile)
{
    QTemporaryDir out;
    QProcess saver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    saver.setProcessEnvironment(env);
    saver.start(QStringLiteral(TOVA_BIN_DIR "/Tova.scr"),
                {QStringLiteral("--export-frames"), out.path(), QStringLiteral("--size"), QStringLiteral("640x480"),
                 QStringLiteral("--ticks"), QStringLiteral("1"), QStringLiteral("--scene"), sceneFile});
    if (!saver.waitForFinished(60000) || saver.exitCode() != 0)
        throw std::runtime_error("Tova.scr --export-frames failed: " + saver.readAllStandardError().toStdString());
    return QImage(out.path() + QStringLiteral("/frame-0000.png")).convertToFormat(QImage::Format_RGB32);
}

QImage previewFrame(const TCharactorList& scene)
{
    TPreviewForm preview(scene, nullptr, false);
    preview.show();
    return preview.frame().copy();
}

} // namespace

TEST(Preview, ShowsAnOutlineChangeAtOnceAsTheSavedScenePlaysIt)
{
    QTemporaryDir dir;
    // A magenta picture (its top-left colour, the outline colour) around a green square, in the
    // middle of a blue background.
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 255));
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            picture.setPixel(x, y, qRgb(0, 255, 0));
    TCharactorList scene;
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00FF0000);
    TCharactor* c = scene.addCharactor();
    c->setGraphicFile(0, tovatest::writeImage(dir.path(), "p.bmp", picture));
    for (int t = 0; t < TCharactor::TrackLength; ++t)
        c->setMove(t, 0.5, 0.5);
    const QPoint outline(320 - 15, 240 - 15);

    const QImage before = previewFrame(scene);
    ASSERT_EQ(before.pixel(outline), qRgb(0, 0, 255)) << "the outline colour is see-through";

    for (const int item : {1, 0}) {
        // The outline dialog as the character editor runs it.
        TTransDlg dialog;
        dialog.setCharactor(*c);
        dialog.setItemIndex(item);
        dialog.btnOkClick();
        const QImage shown = previewFrame(scene);
        const QString saved = dir.path() + QStringLiteral("/now%1.sdt").arg(item);
        saveSceneFile(saved, scene);
        EXPECT_EQ(shown, exportedFrame(saved)) << "item " << item;
        EXPECT_EQ(shown.pixel(outline), item == 1 ? qRgb(255, 0, 255) : qRgb(0, 0, 255)) << "item " << item;
        EXPECT_EQ(shown.pixel(320, 240), qRgb(0, 255, 0));
    }
}

TEST(Demo, ReadsAndResavesByteForByte)
{
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(demoScene, scene));
    EXPECT_GE(scene.getCount(), 3);
    QStringList kinds;
    for (int i = 0; i < scene.getCount(); ++i) {
        const TCharactor* c = scene.getCharactor(i);
        EXPECT_GE(c->getGraphicCount(), 2) << i;
        EXPECT_LE(c->getGraphicCount(), 4) << i;
        for (int s = 0; s < c->getGraphicCount(); ++s)
            kinds << QFileInfo(c->getGraphicSource(s)->name()).suffix();
        // Each track moves over the whole loop.
        EXPECT_NE(c->getMove(0), c->getMove(300));
        EXPECT_NE(*c->getMove(599), TCharactor::Unrecorded);
    }
    for (const char* kind : {"bmp", "jpg", "ico", "emf"})
        EXPECT_TRUE(kinds.contains(QString::fromLatin1(kind))) << kind;
    EXPECT_NE(scene.getSetting().getBackGraphic(), nullptr);
    EXPECT_TRUE(scene.getSetting().getUseBGM());
    EXPECT_TRUE(QFileInfo(scene.getSetting().getBGMFile()).size() > 0);

    QTemporaryDir dir;
    const QString again = dir.path() + QStringLiteral("/again.sdt");
    saveSceneFile(again, scene);
    EXPECT_EQ(fileBytes(again), fileBytes(demoScene));
}

TEST(Preview, ComposesWhatTheScreenSaverExports)
{
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(demoScene, scene));
    const int characters = scene.getCount();

    TPreviewForm preview(scene, nullptr, false);
    preview.show();
    ASSERT_EQ(preview.size(), QSize(TPreviewForm::DefaultWidth, TPreviewForm::DefaultHeight));
    EXPECT_EQ(preview.frameCount(), 1) << "the first tick is composed on show";
    const QImage first = preview.frame().copy();

    const QImage exported = exportedFrame(demoScene);
    ASSERT_FALSE(exported.isNull());
    EXPECT_EQ(exported, first);

    // Resizing scales positions with the window; the scene is never touched.
    preview.resize(320, 240);
    preview.tickOnce();
    EXPECT_EQ(preview.frame().size(), QSize(320, 240));
    EXPECT_EQ(scene.getCount(), characters);
}

// Smooth motion, switched in the preview's context menu: each frame is the composer's frame at
// the same place between two ticks, pictures step every tenth tick, and the window shows it.
TEST(Preview, SmoothMotionShowsTheComposersFramesBetweenTicks)
{
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(demoScene, scene));
    TPreviewForm preview(scene, nullptr, false);
    auto* smooth = preview.findChild<QAction*>(QStringLiteral("mSmoothMotion"));
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->text(), QStringLiteral("なめらかに動かす"));
    EXPECT_EQ(preview.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(preview.actions().contains(smooth));
    EXPECT_FALSE(smooth->isChecked()) << "off unless asked for";
    smooth->trigger();
    ASSERT_TRUE(preview.isSmooth());

    TPlayback reference(scene);
    reference.setup(preview.size());
    const int loop = TPlayback::loopTicks(scene.getLoopTime());
    int moved = 0;
    QImage before;
    // Frames late by up to a tick, across picture steps (every tenth tick).
    for (const double at : {0.0, 0.25, 0.5, 1.0, 1.75, 2.6, 3.5, 4.4, 5.3, 6.2, 7.1, 8.0, 8.9, 9.8, 10.7, 11.6}) {
        SCOPED_TRACE(at);
        preview.showAt(at);
        const auto whole = qint64(at);
        const QImage& expected = reference.composeBetween(int(whole % loop), at - double(whole), whole / 10);
        ASSERT_EQ(preview.frame(), expected);
        if (!before.isNull() && expected != before)
            ++moved;
        before = expected.copy();
    }
    EXPECT_GT(moved, 10) << "the demo should move between most of these frames";
    EXPECT_EQ(preview.grab().toImage().convertToFormat(QImage::Format_RGB32), before) << "the window shows the frame";
}

// The preview's smooth motion is remembered by the maker for the next preview.
TEST(Preview, SmoothMotionIsRememberedForTheNextPreview)
{
    // Off, as a first preview finds it (Windows keeps one registry for every run of a prefix).
    {
        TData data;
        data.RegManage().delValue(QStringLiteral("main"), QStringLiteral("previewSmooth"));
    }
    TfrmMain window(demoScene);
    window.setPreviewMusic(false);
    for (const bool startsSmooth : {false, true, false}) {
        SCOPED_TRACE(startsSmooth);
        std::optional<bool> wasSmooth;
        QTimer::singleShot(0, [&wasSmooth] {
            auto* shown = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget());
            if (!shown)
                return;
            wasSmooth = shown->isSmooth();
            shown->findChild<QAction*>(QStringLiteral("mSmoothMotion"))->trigger();
            shown->close();
        });
        window.mPreviewClick();
        EXPECT_EQ(wasSmooth, startsSmooth);
    }
}

// File > Preview (F5) plays the scene in memory and leaves the document and its flag as they were.
TEST(Preview, FromTheMainWindowChangesNothing)
{
    for (const bool modifiedBefore : {false, true}) {
        TfrmMain window(demoScene);
        window.setPreviewMusic(false);
        if (modifiedBefore) {
            // A motion recorded in the recorder marks the document changed.
            QTimer::singleShot(0, [&window] {
                window.scene()->getCharactor(0)->setMove(0, 0.123, 0.456);
                QApplication::activeModalWidget()->close();
            });
            window.btnMakeMoveClick();
        }
        ASSERT_EQ(window.modified(), modifiedBefore);
        const QAction* action = window.findChild<QAction*>(QStringLiteral("mPreview"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QStringLiteral("プレビュー(&P)"));
        EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_F5));
        const int characters = window.scene()->getCount();
        const TCharactorList* before = window.scene();
        QPointer<TPreviewForm> shown;
        QTimer::singleShot(0, [&shown] {
            shown = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget());
            if (shown) {
                shown->tickOnce();
                shown->close();
            }
        });
        window.mPreviewClick();
        EXPECT_TRUE(shown) << "the preview window was shown";
        EXPECT_EQ(window.modified(), modifiedBefore);
        EXPECT_EQ(window.scene(), before);
        EXPECT_EQ(window.scene()->getCount(), characters);
        EXPECT_TRUE(window.fileName().isEmpty());
    }
}
