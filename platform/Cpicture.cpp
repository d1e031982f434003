/*
 * Loads a picture by its extension through the reader helpers and keeps it as two images, the
 * decoded pixels and a copy drawn on white; opaque pictures use one set of pixels for both.
 * Process-wide atomics hold the per-picture and per-scene pixel limits, and a thread-local pointer
 * chains TPixelBudget objects so that charges go to the thread's innermost budget. A held bitmap
 * keeps its bytes and header and is decoded on first request under a mutex. Each failed held
 * decode raises a global count that checkHeldDecodes compares with a count taken earlier.
 */
#include "Cpicture.h"

#include "Cerrors.h"
#include "Cpicturereaders.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace tova {
namespace {
std::atomic<qint64> g_maxPixels{64LL * 1000 * 1000};
std::atomic<qint64> g_maxScenePixels{256LL * 1000 * 1000};
// Top of this thread's stack of budgets; null means no budget, so charges cost nothing.
thread_local TPixelBudget* t_budget = nullptr;

// Fills white, then draws the source over it, so transparent pixels come out white and
// half-transparent ones are mixed with white. A null input has a 0 x 0 size, so the result is null
// too.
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

// Whether every pixel of a Format_ARGB32_Premultiplied picture is fully opaque.
bool opaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* p = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((p[x] >> 24) != 0xFFu)
                return false;
    }
    return true;
}

// The kinds read through Qt's image readers, by extension; none for the others.
QByteArray qtFormatOf(const QString& ext)
{
    if (ext == u"png" || ext == u"gif" || ext == u"webp")
        return ext.toLatin1();
    return {};
}
} // namespace

qint64 TPicture::maxPixels() { return g_maxPixels.load(); }
void TPicture::setMaxPixels(qint64 pixels) { g_maxPixels.store(pixels); }
qint64 TPicture::maxScenePixels() { return g_maxScenePixels.load(); }
void TPicture::setMaxScenePixels(qint64 pixels) { g_maxScenePixels.store(pixels); }

// Pushes this budget and restores the previous one on destruction, so budgets on one thread must
// end in the reverse order of their creation.
TPixelBudget::TPixelBudget(const QString& sceneName, qint64 limit)
    : m_sceneName(sceneName), m_limit(limit), m_previous(t_budget)
{
    t_budget = this;
}

TPixelBudget::~TPixelBudget() { t_budget = m_previous; }

bool TPixelBudget::fits(qint64 pixels)
{
    // Compares with the room left rather than adding to m_used, and refuses negative counts: with
    // limit 100 and 60 used, 40 fits and 41 does not.
    return !t_budget || (pixels >= 0 && pixels <= t_budget->m_limit - t_budget->m_used);
}

void TPixelBudget::charge(qint64 pixels)
{
    if (!t_budget)
        return;
    // The detail reads like "60 + 41 pixels, limit 100"; a refused charge leaves m_used unchanged.
    if (!fits(pixels))
        throw EPixelBudget(msg::sceneTooLarge(t_budget->m_sceneName, t_budget->m_limit),
                           QStringLiteral("%1 + %2 pixels, limit %3").arg(t_budget->m_used).arg(pixels).arg(t_budget->m_limit));
    t_budget->m_used += pixels;
}

qint64 TPicture::decodedPixels() const
{
    const qint64 one = qint64(m_size.width()) * m_size.height();
    // A held bitmap, or an opaque picture whose two images share bits, counts once; a blended 100
    // x 50 picture counts 10000.
    return m_held || m_bitmap.constBits() == m_image.constBits() ? one : 2 * one;
}

namespace {
std::atomic<int> g_heldFailures{0};
// Guards only the message string; the count itself is atomic.
std::mutex g_heldFailureMutex;
QString g_lastHeldFailure;
} // namespace

int TPicture::heldDecodeFailures() { return g_heldFailures.load(); }

QString TPicture::lastHeldDecodeFailure()
{
    std::lock_guard<std::mutex> guard(g_heldFailureMutex);
    return g_lastHeldFailure;
}

// The caller passes heldDecodeFailures() taken before its work; any change since then raises the
// last recorded message.
void TPicture::checkHeldDecodes(int before)
{
    if (heldDecodeFailures() != before)
        throw EInvalidGraphic(lastHeldDecodeFailure(), QStringLiteral("held bitmap not decoded"));
}

struct TPicture::THeld {
    // Keeps the source of bytes alive for as long as any copy of the picture shares this state.
    std::shared_ptr<const void> owner;
    QString shownName;
    QByteArray bytes;
    TPlainBmp header;
    std::atomic<bool> decoded{false};
    std::mutex mutex;
    QImage pixels;
};

const QImage& TPicture::heldPixels() const
{
    THeld& held = *m_held;
    // Double-checked: the acquire load lets threads skip the lock once decoded is true, and the
    // check is repeated under the lock so that only one thread decodes.
    if (!held.decoded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(held.mutex);
        if (!held.decoded.load(std::memory_order_relaxed)) {
            // Once only, even when memory ran out (a null image, drawn as nothing): pixels
            // handed out are never replaced under another thread's feet.
            held.pixels = decodePlainBmp(held.bytes, held.header);
            if (held.pixels.isNull()) {
                std::lock_guard<std::mutex> failure(g_heldFailureMutex);
                g_lastHeldFailure = msg::pictureOutOfMemory(held.shownName);
                g_heldFailures.fetch_add(1);
            }
            // The release store publishes the finished pixels to threads that read decoded with
            // acquire.
            held.decoded.store(true, std::memory_order_release);
        }
    }
    return held.pixels;
}

quint32 TPicture::topLeftPixel() const
{
    // Reads straight from the held bytes, so asking for this pixel never triggers a decode.
    if (m_held)
        return plainBmpPixel(m_held->bytes, m_held->header, 0, 0);
    // The first 32-bit word of the first scanline, which is top left in Format_RGB32.
    return m_bitmap.isNull() ? 0 : reinterpret_cast<const quint32*>(m_bitmap.constScanLine(0))[0];
}

TPicture::TPicture(TPictureKind kind, QImage image) : m_kind(kind), m_size(image.size())
{
    const bool given = !image.isNull();
    const QSize size = image.size();
    // Converted in place where the depth allows: a picture near the limit is not held twice.
    const bool alphaKind = kind == TPictureKind::Png || kind == TPictureKind::Gif || kind == TPictureKind::WebP;
    // Only PNG, GIF and WebP are tested for transparency; icons and metafiles with alpha always
    // take the blended branch below.
    if (alphaKind && image.hasAlphaChannel()) {
        image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_blended = !opaque(image);
    }
    if (!image.hasAlphaChannel() || kind == TPictureKind::Bitmap || kind == TPictureKind::Jpeg
        || (alphaKind && !m_blended)) {
        // Opaque kinds: picture and bitmap are one and the same pixels, held once.
        m_image = std::move(image).convertToFormat(QImage::Format_RGB32);
        m_bitmap = m_image;
    } else {
        m_image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The copy drawn on white is pixels of its own.
        TPixelBudget::charge(qint64(size.width()) * size.height());
        m_bitmap = onWhite(m_image);
    }
    // QImage answers an allocation it cannot make with a null image: say so rather than hold
    // an empty picture.
    if (given && (m_image.isNull() || m_bitmap.isNull()))
        throw EInvalidGraphic(msg::pictureOutOfMemory(QString()), QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
}

const QStringList& TPicture::fileSuffixes()
{
    // WebP only where Qt has its reader (a plugin the Windows build does not carry).
    static const QStringList suffixes = [] {
        // Initialised once, safely across threads; "webp" is added only when Qt lists a reader for
        // it.
        QStringList s{"bmp", "jpeg", "jpg", "ico", "emf", "png", "gif"};
        if (QImageReader::supportedImageFormats().contains("webp"))
            s << QStringLiteral("webp");
        return s;
    }();
    return suffixes;
}

bool TPicture::isPictureFile(const QString& path)
{
    return fileSuffixes().contains(QFileInfo(path).suffix().toLower());
}

namespace {
QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(msg::cannotOpen(path), file.errorString());
    const QByteArray data = file.readAll();
    // A read that fails partway raises the same error as an open that fails.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(msg::cannotOpen(path), file.errorString());
    return data;
}
} // namespace

int TPicture::frameCount(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    // Other kinds return 1 without touching the file, and a file that cannot be opened also gives
    // 1.
    if (ext != u"gif" && ext != u"webp")
        return 1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    return countQtFrames(file.readAll(), ext.toLatin1());
}

QList<QImage> TPicture::loadFrames(const QString& path, int maxFrames, const QString& shownName)
{
    QList<QImage> frames;
    loadFrames(path, maxFrames, shownName, [&frames](QImage frame) {
        frames.append(std::move(frame));
        return true;
    });
    return frames;
}

int TPicture::loadFrames(const QString& path, int maxFrames, const QString& shownName,
                         const std::function<bool(QImage)>& take)
{
    const QString name = shownName.isEmpty() ? QFileInfo(path).fileName() : shownName;
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != u"gif" && ext != u"webp")
        throw EInvalidGraphic(msg::invalidGraphic(name), QStringLiteral("not an animation: %1").arg(path));
    try {
        // maxFrames below 1 is raised to 1, and an allocation failure becomes the named
        // out-of-memory error.
        return readQtFrames(readWhole(path), ext.toLatin1(), name, maxPixels(), std::max(1, maxFrames), take);
    } catch (const std::bad_alloc&) {
        throw EInvalidGraphic(msg::pictureOutOfMemory(name), QStringLiteral("bad_alloc"));
    }
}

bool TPicture::readsExtension(const QString& extension)
{
    return fileSuffixes().contains(extension.toLower());
}

std::unique_ptr<TPicture> TPicture::loadFromFile(const QString& path, const QString& shownName, const QByteArray* bytes)
{
    const QString name = shownName.isEmpty() ? QFileInfo(path).fileName() : shownName;
    const QString ext = QFileInfo(path).suffix().toLower();
    if (!readsExtension(ext))
        throw EInvalidGraphic(msg::invalidGraphic(name), QStringLiteral("unknown extension: %1").arg(path));

    // Bytes already in memory are decoded instead of reading the file again.
    const QByteArray data = bytes ? *bytes : readWhole(path);

    const qint64 limit = maxPixels();
    try {
        if (ext == u"bmp")
            return std::make_unique<TPicture>(TPictureKind::Bitmap, readBmp(data, name));
        if (ext == u"jpg" || ext == u"jpeg")
            return std::make_unique<TPicture>(TPictureKind::Jpeg, readJpeg(data, name, limit));
        if (ext == u"ico")
            return std::make_unique<TPicture>(TPictureKind::Icon, readIco(data, name, limit));
        if (const QByteArray format = qtFormatOf(ext); !format.isEmpty()) {
            const TPictureKind kind = ext == u"png" ? TPictureKind::Png : ext == u"gif" ? TPictureKind::Gif : TPictureKind::WebP;
            return std::make_unique<TPicture>(kind, readQtImage(data, format, name, limit));
        }
        // Every other known extension has been handled above, so only .emf reaches this line.
        return std::make_unique<TPicture>(TPictureKind::Metafile, renderEmf(data, name, limit));
    } catch (const EInvalidGraphic& e) {
        // Only the constructor's out-of-memory error lacks the name.
        if (e.message() != msg::pictureOutOfMemory(QString()))
            throw;
        throw EInvalidGraphic(msg::pictureOutOfMemory(name), e.detail());
    } catch (const std::bad_alloc&) {
        throw EInvalidGraphic(msg::pictureOutOfMemory(name), QStringLiteral("bad_alloc"));
    }
}

std::unique_ptr<TPicture> TPicture::loadHeld(const QString& name, const QString& shownName, const QByteArray& bytes,
                                             std::shared_ptr<const void> owner)
{
    const QString shown = shownName.isEmpty() ? QFileInfo(name).fileName() : shownName;
    if (QFileInfo(name).suffix().toLower() == u"bmp") {
        // Only a .bmp that plainBmpHeader accepts is held; any other file is decoded at once
        // through loadFromFile below.
        if (const std::optional<TPlainBmp> header = plainBmpHeader(bytes, shown)) {
            // Charged before anything is built, so a scene over its budget fails without making
            // the picture.
            TPixelBudget::charge(header->width * header->height);
            // A null image keeps the constructor from allocating or throwing; the size is set
            // afterwards from the header.
            auto picture = std::make_unique<TPicture>(TPictureKind::Bitmap, QImage());
            picture->m_size = QSize(int(header->width), int(header->height));
            picture->m_held = std::make_shared<THeld>();
            picture->m_held->owner = std::move(owner);
            picture->m_held->shownName = shown;
            picture->m_held->bytes = bytes;
            picture->m_held->header = *header;
            return picture;
        }
    }
    return loadFromFile(name, shownName, &bytes);
}

} // namespace tova
