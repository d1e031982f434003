#pragma once
// The picture container: loads a bitmap, JPEG, icon or enhanced metafile, chosen by the file's
// extension, and keeps it ready to draw.
#include <QImage>
#include <QString>
#include <memory>

namespace tova {

enum class TPictureKind { Bitmap, Jpeg, Icon, Metafile };

class TPicture {
public:
    // Loads the file; the kind comes from the extension (.bmp, .jpg/.jpeg, .ico, .emf, any case).
    // Raises EFOpenError when the file cannot be read, EInvalidGraphic for any other extension
    // or a file that does not decode (the message names the file).
    static std::unique_ptr<TPicture> loadFromFile(const QString& path);

    // Builds a picture from decoded pixels (tests and generated pictures).
    TPicture(TPictureKind kind, QImage image);

    TPictureKind kind() const { return m_kind; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // The picture as decoded: Format_ARGB32_Premultiplied with alpha for icons and metafiles;
    // Format_RGB32 for bitmaps (the fourth byte of a 32-bit bitmap ignored, as GDI draws them)
    // and JPEG, sharing its pixels with bitmap().
    const QImage& image() const { return m_image; }

    // The picture drawn onto a new white bitmap, Format_RGB32: transparent areas come out white,
    // as on a new bitmap of the class library. Masks are built from it and playback draws it.
    const QImage& bitmap() const { return m_bitmap; }

    // Pictures larger than this many pixels are refused before their pixels are allocated.
    static qint64 maxPixels();
    static void setMaxPixels(qint64 pixels);

private:
    TPictureKind m_kind;
    QImage m_image;
    QImage m_bitmap;
};

} // namespace tova
