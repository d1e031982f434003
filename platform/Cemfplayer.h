#pragma once
// The enhanced-metafile player behind renderEmf: plays the records of a metafile onto a QPainter
// the way GDI plays them onto a device context. Internal to the platform library.
//
// Every count, size and offset a record carries is checked here before use: the library's own
// record check lets corrupted counts through, and a damaged file must draw what it can.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tova::emf {

// Device coordinates beyond this are far outside any picture; clamping keeps the rasteriser's
// fixed-point arithmetic and integer conversions away from overflow.
constexpr double kCoordLimit = 1 << 24;
inline double clampCoord(double v)
{
    if (!(v == v) || v > kCoordLimit) // NaN or too far right
        return v == v ? kCoordLimit : 0;
    return v < -kCoordLimit ? -kCoordLimit : v;
}

// A bounds-checked view of one record. Reads past the record's end yield zero, so a handler
// that checked its fixed part with has() can read it without further care.
class TRecord {
public:
    TRecord(const uchar* data, quint32 size) : m_data(data), m_size(size) {}
    quint32 type() const { return u32(0); }
    quint32 size() const { return m_size; }
    const uchar* data() const { return m_data; }
    bool has(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }
    template <class T> bool read(quint64 offset, T& out) const
    {
        if (!has(offset, sizeof(T)))
            return false;
        std::memcpy(&out, m_data + offset, sizeof(T));
        return true;
    }
    quint32 u32(quint64 offset) const { quint32 v = 0; read(offset, v); return v; }
    qint32 i32(quint64 offset) const { qint32 v = 0; read(offset, v); return v; }
    quint16 u16(quint64 offset) const { quint16 v = 0; read(offset, v); return v; }
    qint16 i16(quint64 offset) const { qint16 v = 0; read(offset, v); return v; }
    float f32(quint64 offset) const { float v = 0; read(offset, v); return v; }
    // A sub-range given by an offset and a length taken from the record itself.
    bool span(quint32 offset, quint32 length) const { return offset >= 8 && has(offset, length); }

private:
    const uchar* m_data;
    quint32 m_size;
};

// Decodes a device-independent bitmap held in a record (its info at offBmi, cbBmi bytes; its
// bits at offBits, cbBits bytes): 1, 4, 8, 16, 24 and 32 bits, RLE4, RLE8, bit fields, and
// embedded PNG or JPEG. Returns Format_ARGB32 with alpha 255 where the bitmap sets a pixel
// and 0 where an RLE delta skips one; with keepAlpha the fourth byte of 32-bit pixels is the
// premultiplied alpha AlphaBlend uses, and the result is Format_ARGB32_Premultiplied.
// A null image when the bitmap is damaged or larger than maxPixels.
QImage decodeDib(const TRecord& rec, quint32 offBmi, quint32 cbBmi, quint32 offBits, quint32 cbBits,
                 quint32 usage, qint64 maxPixels, bool keepAlpha = false);

// The installed family that stands in for a Windows face name.
QString substituteFace(const QString& face, quint8 charSet, quint8 pitchAndFamily);

struct TPen {
    quint32 style = 0;      // PS_* style, end cap, join and type bits
    double width = 0;       // logical units; 0 for a one-pixel cosmetic pen
    bool cosmetic = true;
    QColor color = Qt::black;
    std::vector<double> userDashes; // PS_USERSTYLE entries, in logical units
    bool isNull() const { return (style & 0xF) == 5; }
};

struct TBrush {
    enum Kind { Solid, Null, Hatched, Pattern };
    Kind kind = Solid;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;          // Pattern: the tile
    bool monochrome = false; // Pattern from a 1-bit bitmap: drawn in the text and background colours
};

struct TLogFont {
    qint32 height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
    quint8 italic = 0, underline = 0, strikeOut = 0, charSet = 1, pitchAndFamily = 0;
    QString face;
};

struct TObject {
    enum Kind { None, Pen, Brush, Font };
    Kind kind = None;
    TPen pen;
    TBrush brush;
    TLogFont font;
};

// The device-context state SaveDC keeps.
struct TDcState {
    int mapMode = 1; // MM_TEXT
    QPointF windowOrg, viewportOrg;
    QSizeF windowExt{1, 1}, viewportExt{1, 1};
    QTransform world;
    TPen pen;
    TBrush brush;
    TLogFont font;
    QColor textColor = Qt::black, bkColor = Qt::white;
    int bkMode = 2;        // OPAQUE
    quint32 textAlign = 0; // TA_LEFT | TA_TOP | TA_NOUPDATECP
    int polyFillMode = 1;  // ALTERNATE
    int rop2 = 13;         // R2_COPYPEN
    int stretchMode = 1;
    int arcDirection = 1;  // AD_COUNTERCLOCKWISE
    double miterLimit = 10;
    QPointF position;      // current position, logical units
    std::optional<QRegion> clip; // device pixels; none: unclipped
};

// Raised by the player when a file asks for more drawing than one picture may cost.
struct TTooComplex {};

// The drawing one metafile may cost, in units of about one pixel written (or one edge crossed on
// one scanline): about half a second of this machine's CPU. A file of a few hundred kilobytes
// can otherwise ask for hours of full-frame shapes or seconds per polygon of many points.
constexpr qint64 kWorkBudget = 400LL * 1000 * 1000;
// Metafiles are drawn at most this many pixels large (scaled down to it, proportions kept).
constexpr qint64 kFramePixelCap = 2048LL * 2048;
// Work counted in doubles as whole units: NaN and negatives as none, anything past the budget
// as just past it.
inline qint64 workUnits(double v)
{
    if (!(v > 0))
        return 0;
    return v < double(kWorkBudget) ? qint64(v) : kWorkBudget + 1;
}

class TEmfPlayer {
public:
    // Plays onto image (already sized to the frame and cleared); deviceToImage maps the
    // metafile's reference-device pixels onto it.
    TEmfPlayer(QImage& image, const QTransform& deviceToImage, QSizeF deviceSize, QSizeF millimetres,
               qint64 maxPixels);
    ~TEmfPlayer();
    // Raises TTooComplex when the records ask for more than the work budget.
    void play(const uchar* data, quint32 length);

private:
    void record(const TRecord& r);

    // Work accounting, charged before the work is done.
    void spend(qint64 units);
    // A drawing over device bounds (clipped to the picture) whose outline has elements edges:
    // the rasteriser visits each edge on each scanline it spans, and writes the pixels inside.
    void spendDraw(const QRectF& deviceBounds, qint64 elements, double penWidth = 0);
    // A filled or stroked path: its pixels, plus the scanline crossings of its edges. The
    // rasteriser sorts a scanline's crossings by insertion, so a path whose edges all cross the
    // same rows (a zigzag of many points) costs the square of its crossings per row. penWidth 0
    // for a fill; a stroke gives its pen's width (at least 0.5: thin pens draw line by line).
    void spendPath(const QPainterPath& device, double penWidth);

    // Mapping.
    QTransform pageTransform() const;
    void updateTransform();
    void fixIsotropic();
    void setMapMode(int mode);
    QPointF toDevice(QPointF p) const { return m_xform.map(p); }
    QPointF toDeviceRounded(QPointF p) const;
    double deviceLength(double logical) const;

    // Objects.
    void createObject(quint32 index, TObject object);
    void selectObject(quint32 index);
    void deleteObject(quint32 index);

    // Drawing. Paths are in device space, vertices rounded to whole pixels as GDI does.
    QPainterPath devicePolyline(const std::vector<QPointF>& pts, bool close) const;
    QPainterPath deviceBezier(const std::vector<QPointF>& pts, QPointF start) const;
    QPainterPath roundedMap(const QPainterPath& logical) const;
    void addToPathOrStroke(const QPainterPath& device);
    void fillAndStroke(const QPainterPath& device, bool fill, bool stroke);
    void fillRegion(const QPainterPath& device, const TBrush& brush);
    void strokeDevicePath(const QPainterPath& device);
    QPen devicePen() const;
    QBrush deviceBrush(const TBrush& brush, bool* drawn) const;
    QColor rop2Colour(QColor c, bool* skip) const;
    void applyClip();
    std::optional<QRectF> axisAlignedDeviceRect(qint32 l, qint32 t, qint32 r, qint32 b) const;
    QPainterPath boxShape(qint32 l, qint32 t, qint32 r, qint32 b, bool* aligned) const;

    // Records by kind.
    void polyRecord(const TRecord& r, bool sixteen);
    void polyPolyRecord(const TRecord& r, bool sixteen);
    void polyDrawRecord(const TRecord& r, bool sixteen);
    void shapeRecord(const TRecord& r);
    void arcRecord(const TRecord& r);
    void angleArcRecord(const TRecord& r);
    void clipRectRecord(const TRecord& r, bool intersect);
    void selectClipRegion(const TRecord& r);
    void regionPaint(const TRecord& r);
    void selectClipPath(quint32 mode);
    void combineClip(const QRegion& region, quint32 mode);
    void createPen(const TRecord& r);
    void extCreatePen(const TRecord& r);
    void createBrush(const TRecord& r);
    void createPatternBrush(const TRecord& r, bool mono);
    void createFont(const TRecord& r);
    void restoreDc(qint32 relative);
    void bitBltRecord(const TRecord& r);
    bool dibSource(const TRecord& r, QImage& image, QRectF& source);
    void stretchDibitsRecord(const TRecord& r);
    void setDibitsRecord(const TRecord& r);
    void gradientFillRecord(const TRecord& r);
    void textOutRecord(const TRecord& r, bool wide);

    // Blits: draws src (already cropped) into the logical destination parallelogram.
    void blit(const QImage& src, QRectF logicalDest, quint32 rop, qreal opacity = 1.0);
    void patBlt(QRectF logicalDest, quint32 rop);
    void ropLayer(const QImage& layer, QPoint at, quint32 rop);

    QImage& m_image;
    QPainter m_painter;
    QTransform m_deviceToImage;
    QSizeF m_deviceSize, m_millimetres;
    qint64 m_maxPixels;
    qint64 m_bitmapBudget;
    qint64 m_work = 0;

    TDcState m_dc;
    std::vector<TDcState> m_saved;
    std::vector<TObject> m_objects;
    QTransform m_xform; // logical to image pixels
    bool m_xformValid = true;

    bool m_inPath = false;
    QPainterPath m_path; // device space
    bool m_clipDirty = true;
    bool m_eof = false;
};

} // namespace tova::emf
