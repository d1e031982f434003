// The demo scene and the maker's preview: the demo passes our own reader and resaves byte for
// byte, and the preview composes exactly the frames the screen saver exports.
#include "Cfilemanage.h"
#include "Csceneerror.h"
#include "Cmainform.h"
#include "Cpreview.h"
#include "Cworkfolder.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>

using namespace tova;
using tovatest::fileBytes;

namespace {

const QString demoScene = QStringLiteral(TOVA_BIN_DIR "/../demo/demo.sdt");


} // namespace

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
            kinds << QFileInfo(c->getGraphicFile(s)).suffix();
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
    EXPECT_EQ(preview.playback().frameCount(), 1) << "the first tick is composed on show";
    const QImage first = preview.playback().frame().copy();

    QTemporaryDir out;
    QProcess saver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    saver.setProcessEnvironment(env);
    saver.start(QStringLiteral(TOVA_BIN_DIR "/Tova.scr"),
                {QStringLiteral("--export-frames"), out.path(), QStringLiteral("--size"), QStringLiteral("640x480"),
                 QStringLiteral("--ticks"), QStringLiteral("1"), QStringLiteral("--scene"), demoScene});
    ASSERT_TRUE(saver.waitForFinished(60000));
    ASSERT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();
    const QImage exported(out.path() + QStringLiteral("/frame-0000.png"));
    ASSERT_FALSE(exported.isNull());
    EXPECT_EQ(exported.convertToFormat(QImage::Format_RGB32), first);

    // Resizing scales positions with the window; the scene is never touched.
    preview.resize(320, 240);
    preview.tickOnce();
    EXPECT_EQ(preview.playback().frame().size(), QSize(320, 240));
    EXPECT_EQ(scene.getCount(), characters);
}

// File > Preview (F5) plays the scene in memory and leaves the document and its flag as they were.
TEST(Preview, FromTheMainWindowChangesNothing)
{
    for (const bool modifiedBefore : {false, true}) {
        TfrmMain window(demoScene);
        window.setPreviewMusic(false);
        if (modifiedBefore) {
            // Cancelling nothing: the recorder marks the document changed when it closes.
            QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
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
