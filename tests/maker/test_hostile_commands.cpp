// The maker's windowless commands on a scene over the pixel limit: each ends with exit code 1
// and the reason, never 0 with pictures missing, and writes nothing.
#include "Ccommandline.h"
#include "Cfilemanage.h"
#include "Cpicture.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace tova;

TEST(HostileCommands, SceneOverThePixelLimitEndsWithExitCodeOne)
{
    QTemporaryDir dir;
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    TCharactorList scene;
    scene.addCharactor()->setGraphicFile(0, tovatest::writeImage(dir.path(), QStringLiteral("red.bmp"), image));
    const QString file = dir.filePath(QStringLiteral("big.sdt"));
    saveSceneFile(file, scene);

    const qint64 saved = TPicture::maxScenePixels();
    TPicture::setMaxScenePixels(40 * 40 - 1);
    const QString out = dir.filePath(QStringLiteral("out.sdt"));
    EXPECT_EQ(runCommandLine({QStringLiteral("--resave"), file, out}).exitCode, std::optional<int>(1));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(runCommandLine({QStringLiteral("--distribute"), file}).exitCode, std::optional<int>(1));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("dist"))).entryList(QDir::Files).isEmpty());

    TPicture::setMaxScenePixels(saved);
    EXPECT_EQ(runCommandLine({QStringLiteral("--resave"), file, out}).exitCode, std::optional<int>(0));
}
