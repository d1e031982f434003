#pragma once
// Decoders behind the picture container, one per kind. Each takes the file's bytes and the
// file name (for messages) and raises EInvalidGraphic naming the file when it cannot decode.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace tova {

// BMP through QImage; the result is opaque, Format_RGB32 (the format pictures are drawn in).
QImage readBmp(const QByteArray& data, const QString& fileName);

// JPEG with libjpeg: the header is read first and a picture above maxPixels is refused before
// its pixels are allocated. Grayscale and Adobe CMYK come out right. Opaque result, decoded
// straight into Format_RGB32.
QImage readJpeg(const QByteArray& data, const QString& fileName, qint64 maxPixels);

// Every entry of an icon file, in directory order, with Windows' mask rules applied;
// Format_ARGB32_Premultiplied.
QList<QImage> readIcoEntries(const QByteArray& data, const QString& fileName);
// The entry Windows shows for a 32 x 32 icon.
QImage readIco(const QByteArray& data, const QString& fileName, qint64 maxPixels);

// An enhanced metafile rendered at its frame size onto a transparent picture;
// Format_ARGB32_Premultiplied.
QImage renderEmf(const QByteArray& data, const QString& fileName, qint64 maxPixels);

} // namespace tova
