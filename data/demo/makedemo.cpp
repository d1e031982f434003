// Builds the demo scene with the project's own model and writer, so the demo always matches the
// current format. Usage: tova_makedemo OUT.sdt
#include "Cdemoart.h"

#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cworkfolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

using namespace tova;

namespace {

// Writes the whole byte array or throws, so a short write counts as a failure; the returned path
// is what the scene settings store.
QString save(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw TError(QStringLiteral("cannot write %1").arg(f.fileName()));
    return f.fileName();
}

// A quality of -1 leaves the encoder's default quality in place.
QString saveImage(const QString& dir, const QString& name, const QImage& image, const char* format, int quality = -1)
{
    const QString path = dir + u'/' + name;
    if (!image.save(path, format, quality))
        throw TError(QStringLiteral("cannot write %1").arg(path));
    return path;
}

// Tracks over the whole loop of 600 ticks; f gives the position at phase s in [0, 1).
template <typename F>
void track(TCharactor& c, F f)
{
    for (int t = 0; t < TCharactor::TrackLength; ++t) {
        // t / TrackLength runs from 0 up to, but not including, 1, so the motion returns to its
        // start and the loop joins without a jump.
        const auto [x, y] = f(double(t) / TCharactor::TrackLength);
        c.setMove(t, x, y);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // fonts and image writers
    if (argc != 2) {
        std::fprintf(stderr, "usage: tova_makedemo OUT.sdt\n");
        return 2;
    }
    try {
        // QTemporaryDir deletes its folder when it goes out of scope, so every read of the art
        // files must happen inside this block.
        QTemporaryDir art;
        if (!art.isValid())
            throw TError(QStringLiteral("no temporary folder"));
        const QString dir = art.path();
        constexpr double tau = 2 * M_PI;

        TCharactorList scene;
        TSetting& setting = scene.getSetting();
        setting.setBackType(TSetting::BackStretch);
        setting.setBackFile(saveImage(dir, QStringLiteral("sky.jpg"), tovademo::skyPicture(), "JPG", 92));
        setting.setUseBGM(true);
        setting.setBGMFile(save(dir, QStringLiteral("tune.mid"), tovademo::tuneMidi()));
        setting.setBGMName(QStringLiteral("tune.mid"));

        TCharactor* balloon = scene.addCharactor();
        balloon->setName(QStringLiteral("ふうせん"));
        for (int i = 0; i < 2; ++i)
            balloon->setGraphicFile(i, saveImage(dir, QStringLiteral("balloon%1.bmp").arg(i), tovademo::balloonFrame(i), "BMP"));
        track(*balloon, [&](double s) {
            // fmod makes the rise restart at phase 0.5. At s = 0.25 the rise is 0.5, giving y =
            // 1.1 - 0.625 = 0.475 and x = 0.35 + 0.05 sin(3 pi) = 0.35.
            const double rise = std::fmod(s * 2, 1.0); // twice across the loop
            // The y values run from 1.1 down to about -0.15, outside the 0 to 1 range; the fish's
            // x does the same from -0.1 to 1.1.
            return std::pair{0.2 + 0.6 * s + 0.05 * std::sin(tau * s * 6), 1.1 - 1.25 * rise};
        });

        // A snapshot is a rectangle: drawn opaque, its outline colour is not made see-through.
        TCharactor* photo = scene.addCharactor();
        photo->setName(QStringLiteral("しゃしん"));
        photo->setTrans(0);
        for (int i = 0; i < 2; ++i)
            photo->setGraphicFile(i, saveImage(dir, QStringLiteral("photo%1.jpg").arg(i), tovademo::photoFrame(i), "JPG", 90));
        track(*photo, [&](double s) {
            return std::pair{0.82 + 0.06 * std::cos(tau * s * 4), 0.2 + 0.08 * std::sin(tau * s * 2)};
        });

        TCharactor* cat = scene.addCharactor();
        cat->setName(QStringLiteral("ねこ"));
        for (int i = 0; i < 3; ++i)
            cat->setGraphicFile(i, saveImage(dir, QStringLiteral("cat%1.bmp").arg(i), tovademo::catFrame(i), "BMP"));
        track(*cat, [&](double s) {
            // Two sideways sweeps per loop, with a small bob twelve times per loop to suggest
            // walking.
            return std::pair{0.5 + 0.38 * std::sin(tau * s * 2), 0.82 + 0.04 * std::sin(tau * s * 12)};
        });

        TCharactor* fish = scene.addCharactor();
        fish->setName(QStringLiteral("さかな"));
        for (int i = 0; i < 2; ++i)
            fish->setGraphicFile(i, save(dir, QStringLiteral("fish%1.emf").arg(i), tovademo::fishMetafile(i)));
        track(*fish, [&](double s) {
            // The fish crosses three times per loop and jumps back to -0.1 at phases 1/3 and 2/3.
            const double lap = std::fmod(s * 3, 1.0);
            return std::pair{-0.1 + 1.2 * lap, 0.55 + 0.1 * std::sin(tau * s * 9)};
        });

        TCharactor* star = scene.addCharactor();
        star->setName(QStringLiteral("ほし"));
        for (int i = 0; i < 2; ++i)
            star->setGraphicFile(i, save(dir, QStringLiteral("star%1.ico").arg(i), tovademo::iconFile(tovademo::starFrame(i))));
        track(*star, [&](double s) {
            return std::pair{0.5 + 0.3 * std::cos(tau * s * 3), 0.3 + 0.18 * std::sin(tau * s * 3)};
        });

        saveSceneFile(QString::fromLocal8Bit(argv[1]), scene);
        // The work folder is emptied on success here and on failure after the catch blocks, and
        // then 1 is returned.
        deleteFolderFiles(getWorkPath());
        return 0;
    } catch (const TError& e) {
        std::fprintf(stderr, "tova_makedemo: %s\n", e.text().toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tova_makedemo: %s\n", e.what());
    }
    deleteFolderFiles(getWorkPath());
    return 1;
}
