#include "Coldfile.h"
#include "Ctranslation.h"

#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Cerrors.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"
#include "Cscenefileformat.h"
#include "Ctvfilestream.h"
#include "Cworkfolder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace tova {
namespace {

using scenefile::kMagic;
using scenefile::kTransVersion;

// Saves a bitmap read from the file as a BMP file under a fresh numbered variant of desired
// (chara0_0.bmp -> chara0_00.bmp, ...), never over an existing file: the pictures of a scene open
// in this program may share the bytes of a file of that name (a copy is a hard link), and a read
// that fails later must leave them as they were. Returns the path written.
QString saveBitmap(const QImage& bitmap, const QString& desired)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(bitmap))
        throw EFCreateError(msg::cannotCreate(desired), writer.errorString());
    return saveBytesUnique(bytes, desired);
}

} // namespace

void readBitmapBlock(QImage* bitmap, TTVFileStream* stream)
{
    if (!bitmap || !stream)
        return;
    const qint32 len = stream->readLongInt();
    const qint64 start = stream->Position();
    if (len < 0 || len > stream->Size() - start)
        throw EReadError(msg::readError(), QStringLiteral("%1: bitmap block length %2 at %3 of %4")
                                               .arg(stream->fileName(), QString::number(len), QString::number(start), QString::number(stream->Size())));
    // The bitmap is decoded from the block's bytes; a length larger than the bitmap it holds
    // leaves bytes the decoder never looks at.
    QByteArray data(len, Qt::Uninitialized);
    stream->readExact(data.data(), len);
    stream->Seek(start + len, TSeekOrigin::soBeginning);

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    const QString name = QFileInfo(stream->fileName()).fileName();
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > TPicture::maxPixels())
        throw EInvalidGraphic(msg::invalidGraphic(name),
                              QStringLiteral("bitmap of %1 x %2 at %3").arg(size.width()).arg(size.height()).arg(start));
    // Decoded as the picture container decodes a bitmap file (opaque, as GDI draws it), so the
    // file saved from it loads back as the very same picture. This copy lives only until it is
    // saved; the scene's budget is charged when the saved file is set.
    TPixelBudget transient(name, TPicture::maxPixels());
    *bitmap = readBmp(data, name);
}

bool TCharactorList::loadOldFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    TTVFileStream in(fileName, TTVFileStream::fmOpenRead);
    in.init();
    if (in.readString(4) != kMagic)
        return false;
    const qint32 version = in.readLongInt();
    if (version > scenefile::kVersion)
        return false;

    clearCharactors();
    setLoopTime(in.readDelta());
    // Characters are made one record at a time, so a damaged count ends at the end of the file.
    const qint32 count = in.readDelta();
    for (qint32 i = 0; i < count; ++i)
        addCharactor()->readOldData(i, in, version);

    TSetting& setting = getSetting();
    setting.setBackType(in.readByte());
    setting.setBackColor(quint32(in.readLongInt()));
    if (in.readBoolean()) {
        QImage bitmap;
        readBitmapBlock(&bitmap, &in);
        const QString path = saveBitmap(bitmap, getWorkPath() + QStringLiteral("oldback.bmp"));
        setting.setBackFile(path, translate("tova::Scene", "%1（背景の画像）").arg(QDir::toNativeSeparators(fileName)));
    }
    return true;
}

void TCharactor::readOldData(int index, TTVFileStream& stream, int version)
{
    if (version >= kTransVersion)
        Trans = stream.readBoolean() ? 1 : 0;
    const qint32 pictures = stream.readDelta();
    for (qint32 j = 0; j < pictures; ++j) {
        if (j >= SlotCount) {
            // A character has ten slots; later blocks are passed over so the rest still reads.
            const qint32 len = stream.readLongInt();
            if (len < 0 || len > stream.Size() - stream.Position())
                throw EReadError(msg::readError(), QStringLiteral("%1: bitmap block length %2").arg(stream.fileName(), QString::number(len)));
            stream.Seek(len, TSeekOrigin::soCurrent);
            continue;
        }
        QImage bitmap;
        readBitmapBlock(&bitmap, &stream);
        const QString path = saveBitmap(bitmap, getWorkPath() + QStringLiteral("chara%1_%2.bmp").arg(index).arg(j));
        setGraphicFile(j, path,
                       translate("tova::Scene", "%1（%2 番目のキャラクタの %3 枚目の画像）")
                           .arg(QDir::toNativeSeparators(stream.fileName()), QString::number(index + 1), QString::number(j + 1)));
    }
    const qint32 moves = stream.readDelta();
    for (qint32 k = 0; k < moves; ++k) {
        const double x = stream.readDouble();
        const double y = stream.readDouble();
        setMove(k, x, y);
    }
}

} // namespace tova
