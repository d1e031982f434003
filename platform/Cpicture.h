#pragma once
// The picture container: loads a bitmap, JPEG, icon, enhanced metafile, PNG, GIF or WebP, chosen
// by the file's extension, and keeps it ready to draw.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tova {

enum class TPictureKind { Bitmap, Jpeg, Icon, Metafile, Png, Gif, WebP };

class TPicture {
public:
    // Loads the file; the kind comes from the extension (.bmp, .jpg/.jpeg, .ico, .emf, .png, .gif,
    // .webp, any case). Of an animated GIF or WebP, the first frame.
    // Raises EFOpenError when the file cannot be read, EInvalidGraphic for any other extension
    // or a file that does not decode (the message names the file).
    // shownName is the name messages give the file (the file the user chose, or the picture's
    // place in a scene file); by default the file name of path.
    // bytes, when given, are the file's content already in memory: they are decoded instead of
    // reading the file again.
    static std::unique_ptr<TPicture> loadFromFile(const QString& path, const QString& shownName = {},
                                                  const QByteArray* bytes = nullptr);
    // As loadFromFile from bytes that owner keeps alive and unchanged as long as any copy of the
    // picture lives. A plain bitmap (see plainBmpHeader) is checked now, with the same errors,
    // its pixels charged now, and decoded where its pixels are first asked for: opening a scene
    // costs little more than reading it. Every other kind is decoded now.
    static std::unique_ptr<TPicture> loadHeld(const QString& name, const QString& shownName, const QByteArray& bytes,
                                              std::shared_ptr<const void> owner);

    // Whether loadFromFile reads files of this extension (without its dot, any case).
    static bool readsExtension(const QString& extension);

    // The extensions loadFromFile knows, lower case, without the dot.
    static const QStringList& fileSuffixes();
    static bool isPictureFile(const QString& path);

    // The frames of an animated GIF or WebP file (1 for a still one and for every other kind;
    // also 1 when the file cannot be read, which loading it then reports).
    static int frameCount(const QString& path);
    // The first maxFrames frames of a GIF or WebP file, each the whole picture as it shows at
    // that frame, Format_ARGB32 or Format_RGB32. Errors as loadFromFile.
    static QList<QImage> loadFrames(const QString& path, int maxFrames, const QString& shownName = {});
    // The same one frame at a time, each handed to take as soon as it is decoded; take answers
    // whether to go on. Returns how many frames were taken.
    static int loadFrames(const QString& path, int maxFrames, const QString& shownName,
                          const std::function<bool(QImage)>& take);

    // Builds a picture from decoded pixels (tests and generated pictures).
    TPicture(TPictureKind kind, QImage image);

    TPictureKind kind() const { return m_kind; }
    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }

    // The picture as decoded: Format_ARGB32_Premultiplied with alpha for icons and metafiles;
    // Format_RGB32 for bitmaps (the fourth byte of a 32-bit bitmap ignored, as GDI draws them)
    // and JPEG, sharing its pixels with bitmap(). PNG, GIF and WebP: Format_ARGB32_Premultiplied
    // when a pixel is not fully opaque (see blended()), otherwise Format_RGB32 as a bitmap.
    // A held bitmap not decoded yet is decoded here (once, for every copy, from any thread); when
    // memory runs out for it, a null image from then on.
    const QImage& image() const { return m_held ? heldPixels() : m_image; }

    // A PNG, GIF or WebP picture with a pixel that is not fully opaque: drawn over what lies
    // under it with its own alpha (image()), never through an outline mask.
    bool blended() const { return m_blended; }

    // The picture drawn onto a new white bitmap, Format_RGB32: transparent areas come out white,
    // as on a new bitmap of the class library. Masks are built from it and playback draws it.
    const QImage& bitmap() const { return m_held ? heldPixels() : m_bitmap; }

    // The top left pixel of bitmap() (0 for an empty picture), read without decoding.
    quint32 topLeftPixel() const;

    // Pictures larger than this many pixels are refused before their pixels are allocated.
    static qint64 maxPixels();
    // Held bitmaps whose pixels could not be made when they were first needed (memory ran out):
    // drawn as nothing. A command that must draw every picture (an export) checks the count
    // before and after its frames and fails with the message of the last one.
    static int heldDecodeFailures();
    static QString lastHeldDecodeFailure();
    // Raises EInvalidGraphic with that message when the count has passed before.
    static void checkHeldDecodes(int before);
    static void setMaxPixels(qint64 pixels);

    // A whole scene may hold this many decoded pixels (its pictures and its
    // background) while a scene file is read; see TPixelBudget. 256 megapixels by default.
    static qint64 maxScenePixels();
    static void setMaxScenePixels(qint64 pixels);

    // The pixels this picture holds decoded (two images for the kinds drawn onto white).
    qint64 decodedPixels() const;

private:
    struct THeld;
    const QImage& heldPixels() const;

    TPictureKind m_kind;
    bool m_blended = false;
    QSize m_size;
    std::shared_ptr<THeld> m_held; // a bitmap kept undecoded, shared by copies
    QImage m_image;
    QImage m_bitmap;
};

// The decoded pixels one scene may cost, counted while its file is read: every picture, mask
// and background charges its pixels before they are allocated, and the charge that would pass
// the limit raises EPixelBudget naming the scene. One budget at a time per thread; without one,
// charging costs nothing (the maker's own pictures are checked when the scene is saved).
class TPixelBudget {
public:
    TPixelBudget(const QString& sceneName, qint64 limit);
    ~TPixelBudget();
    TPixelBudget(const TPixelBudget&) = delete;
    TPixelBudget& operator=(const TPixelBudget&) = delete;

    qint64 used() const { return m_used; }
    // Charges pixels against the thread's current budget, if there is one.
    static void charge(qint64 pixels);
    // Whether pixels would still fit the current budget (always, without one).
    static bool fits(qint64 pixels);

private:
    QString m_sceneName;
    qint64 m_limit;
    qint64 m_used = 0;
    TPixelBudget* m_previous;
};

} // namespace tova
