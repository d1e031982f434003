#pragma once
// Decoders behind the picture container, one per kind. Each takes the file's bytes and the
// file name (for messages) and raises EInvalidGraphic naming the file when it cannot decode.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tova {

// BMP through QImage; the result is opaque, Format_RGB32 (the format pictures are drawn in).
QImage readBmp(const QByteArray& data, const QString& fileName);

// The bitmaps readBmp decodes itself (a 40-byte header, BI_RGB, 24 or 32 bits a pixel, every row
// in the file): where their pixels lie.
struct TPlainBmp {
    qint64 offBits, width, height, stride;
    int bpp;
    bool topDown;
};
// The header of such a bitmap, checked as readBmp checks it (same errors); nothing for any other
// bitmap. Decoding it then cannot fail but for memory.
std::optional<TPlainBmp> plainBmpHeader(const QByteArray& data, const QString& fileName);
// Its pixels, Format_RGB32; a null image when memory runs out. Charges no pixel budget.
QImage decodePlainBmp(const QByteArray& data, const TPlainBmp& header);
// One pixel of it as decodePlainBmp gives it (x, y counted from the top left).
quint32 plainBmpPixel(const QByteArray& data, const TPlainBmp& header, qint64 x, qint64 y);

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

// PNG, GIF or WebP (format "png", "gif", "webp") through Qt's image readers. The size the header
// declares is checked against maxPixels and the scene's pixel budget before any pixel is
// allocated; the reader's own allocation limit backs that up. The first frame of an animated
// file; a GIF's transparent colour comes out with alpha 0.
QImage readQtImage(const QByteArray& data, const QByteArray& format, const QString& fileName, qint64 maxPixels);
// The frames of an animated file in order, at most maxFrames (each checked and charged as above).
QList<QImage> readQtFrames(const QByteArray& data, const QByteArray& format, const QString& fileName,
                           qint64 maxPixels, int maxFrames);
// The same one frame at a time: each is handed to take as soon as it is read, and take answers
// whether to go on. Returns how many frames were taken.
int readQtFrames(const QByteArray& data, const QByteArray& format, const QString& fileName, qint64 maxPixels,
                 int maxFrames, const std::function<bool(QImage)>& take);
// How many frames the file holds (1 for a still picture); no pixel is decoded.
int countQtFrames(const QByteArray& data, const QByteArray& format);
// A PNG file reduced to what is drawn: its critical chunks and tRNS. Every PNG goes through it
// before Qt's reader, which would inflate and warn about any number of text and profile chunks.
QByteArray pngWithoutAncillaryChunks(const QByteArray& data);

} // namespace tova
