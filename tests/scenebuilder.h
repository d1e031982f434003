#pragma once
// Small scenes for tests: solid pictures, characters standing still or moving.
#include "Ccharactorlist.h"
#include "Cpicture.h"
#include "Cregmanage.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <memory>

namespace tovatest {

inline QImage solidImage(int w, int h, QRgb rgb)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(rgb);
    return image;
}

inline std::unique_ptr<tova::TPicture> bitmapPicture(const QImage& image)
{
    return std::make_unique<tova::TPicture>(tova::TPictureKind::Bitmap, image);
}

inline std::unique_ptr<tova::TPicture> solidPicture(QSize size, QRgb rgb)
{
    return bitmapPicture(solidImage(size.width(), size.height(), rgb));
}

// A solid picture file (BMP) in dir, for scenes that are saved to a file.
inline QString writeSolidBmp(const QString& dir, const QString& name, QSize size, QRgb rgb)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(rgb);
    const QString path = QDir(dir).filePath(name);
    if (!image.save(path, "BMP"))
        return {};
    return path;
}

// A character whose pictures are solid colours, drawn without see-through outline (a solid
// picture's outline colour is all of it), standing at p for every tick of the track.
inline tova::TCharactor* addStandingCharactor(tova::TCharactorList& scene, tova::TPosition p, QSize size, std::initializer_list<QRgb> colours)
{
    tova::TCharactor* c = scene.addCharactor();
    c->setTrans(0);
    int slot = 0;
    for (QRgb rgb : colours)
        c->setGraphic(slot++, solidPicture(size, rgb));
    for (int t = 0; t < tova::TCharactor::TrackLength; ++t)
        c->setMove(t, p.x, p.y);
    return c;
}

// Tests of one binary share the settings file when run in one process: each starts without the
// sections the runtime's tests write.
inline void clearRuntimeSections()
{
    tova::TData data;
    for (const char* key : {"Tova", "SCENE1", "NOTHING"})
        data.RegManage().delKey(QString::fromLatin1(key));
}

} // namespace tovatest
