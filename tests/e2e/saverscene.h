#pragma once
// What the saver's end-to-end tests (under X and under Wayland) share: the scene they play, its
// colours, the programs they start and the work files they expect gone.
#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "scenebuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>

namespace tovatest {

constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Black = 0xFF000000;

// A program a test starts, killed when the test ends however it ends.
struct Child {
    QProcess process;
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// Green background; a red 40 x 30 character at (0.25, 0.5) and a blue 30 x 30 one at
// (0.75, 0.25), standing still for the whole loop. Saved as dir/scene.sdt; returns its path
// (empty when a picture could not be written). With music, a song that the saver plays and so
// writes into its work folder (its pictures it decodes from memory).
inline QString saveSaverScene(const QDir& dir, quint8 backType, bool music = false)
{
    const QString file = dir.filePath(QStringLiteral("scene.sdt"));
    tova::TCharactorList scene;
    scene.getSetting().setBackType(backType);
    if (music) {
        scene.getSetting().setBGMFile(QStringLiteral(TOVA_FIXTURES "/midi/midi_format0.mid"));
        scene.getSetting().setUseBGM(true);
    }
    scene.getSetting().setBackColor(0x0000FF00);
    const std::pair<QRgb, QSize> pictures[] = {{Red, QSize(40, 30)}, {Blue, QSize(30, 30)}};
    const tova::TPosition places[] = {{0.25, 0.5}, {0.75, 0.25}};
    for (int i = 0; i < 2; ++i) {
        const QString bmp = writeSolidBmp(dir.path(), QStringLiteral("c%1.bmp").arg(i), pictures[i].second, pictures[i].first);
        if (bmp.isEmpty())
            return {};
        tova::TCharactor* c = scene.addCharactor();
        c->setTrans(0);
        c->setGraphicFile(0, bmp);
        for (int t = 0; t < tova::TCharactor::TrackLength; ++t)
            c->setMove(t, places[i].x, places[i].y);
    }
    tova::saveSceneFile(file, scene);
    return file;
}

// The same scene with its blue character moving to and fro on the right half, so that every
// frame changes something (a still scene puts nothing after its first frame).
inline QString saveMovingSaverScene(const QDir& dir, bool music = false)
{
    const QString file = saveSaverScene(dir, tova::TSetting::BackColorFill, music);
    if (file.isEmpty())
        return {};
    tova::TCharactorList scene;
    tova::loadSceneFile(file, scene, tova::TSceneUse::Edit);
    for (int t = 0; t < tova::TCharactor::TrackLength; ++t)
        scene.getCharactor(1)->setMove(t, 0.6 + 0.3 * std::abs((t % 40) - 20) / 20.0, 0.25);
    tova::saveSceneFile(file, scene);
    return file;
}

// The X server's whole screen as shown, taken by ImageMagick's import with env's DISPLAY (null
// when it could not be taken).
inline QImage xScreenshot(const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!p.waitForFinished(20000))
        return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// Every file in the savers' work folders under runtimeDir (one folder per process), locks aside.
inline QStringList saverWorkFiles(const QString& runtimeDir)
{
    QStringList files;
    QDirIterator it(runtimeDir + QStringLiteral("/tovas"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!f.endsWith(QStringLiteral(".lock")))
            files << f;
    }
    return files;
}

} // namespace tovatest
