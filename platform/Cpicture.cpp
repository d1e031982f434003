#include "Cpicture.h"

#include "Cerrors.h"
#include "Cpicturereaders.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <atomic>

namespace tova {
namespace {
std::atomic<qint64> g_maxPixels{64LL * 1000 * 1000};

QImage onWhite(const QImage& image)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    if (!image.isNull()) {
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(0, 0, image);
    }
    return out;
}
} // namespace

qint64 TPicture::maxPixels() { return g_maxPixels.load(); }
void TPicture::setMaxPixels(qint64 pixels) { g_maxPixels.store(pixels); }

TPicture::TPicture(TPictureKind kind, QImage image) : m_kind(kind)
{
    if (!image.hasAlphaChannel() || kind == TPictureKind::Bitmap || kind == TPictureKind::Jpeg) {
        // Opaque kinds: picture and bitmap are one and the same pixels, held once.
        m_image = image.convertToFormat(QImage::Format_RGB32);
        m_bitmap = m_image;
    } else {
        m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_bitmap = onWhite(m_image);
    }
}

std::unique_ptr<TPicture> TPicture::loadFromFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QString ext = QFileInfo(path).suffix().toLower();
    const bool known = ext == u"bmp" || ext == u"jpg" || ext == u"jpeg" || ext == u"ico" || ext == u"emf";
    if (!known)
        throw EInvalidGraphic(msg::invalidGraphic(name), QStringLiteral("unknown extension: %1").arg(path));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(path), file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(msg::cannotOpen(path), file.errorString());

    const qint64 limit = maxPixels();
    if (ext == u"bmp")
        return std::make_unique<TPicture>(TPictureKind::Bitmap, readBmp(data, name));
    if (ext == u"jpg" || ext == u"jpeg")
        return std::make_unique<TPicture>(TPictureKind::Jpeg, readJpeg(data, name, limit));
    if (ext == u"ico")
        return std::make_unique<TPicture>(TPictureKind::Icon, readIco(data, name, limit));
    return std::make_unique<TPicture>(TPictureKind::Metafile, renderEmf(data, name, limit));
}

} // namespace tova
