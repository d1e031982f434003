/*
 * Plays an enhanced metafile into a QImage. renderEmf checks the header, sizes the picture from
 * its frame and builds the map from reference-device pixels to image pixels, then hands every byte
 * to a TEmfPlayer. play() steps from record to record by their sizes, charges work for each and
 * passes the kinds it draws, once libUEMF's check accepts them, to record(), which switches on the
 * type. The player keeps one device-context state, m_dc (mapping, pen, brush, font, clip, current
 * position), a stack of saved copies and an object table; every coordinate passes through m_xform
 * = world × page × deviceToImage and is rounded to pixels. Shapes become device-space paths that
 * are either gathered into m_path between BEGINPATH and ENDPATH or filled and stroked at once,
 * with the clip pushed to the painter lazily; going over the work budget throws TTooComplex, which
 * renderEmf turns into EInvalidGraphic.
 */
#include "Cemfplayer.h"

#include "Cerrors.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <uemf.h>
#include <uemf_safe.h>

#include <algorithm>
#include <cmath>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "metafile records are read in place as little-endian");

namespace tova {
namespace emf {
namespace {

constexpr quint32 kSignature = 0x464D4520; // " EMF"
// SAVEDC records beyond this many stacked states are ignored, bounding the memory the save stack
// can take.
constexpr std::size_t kMaxSavedStates = 4096;
// createObject drops indices at or above this, so a record can grow the object table to at most
// this many slots.
constexpr std::size_t kMaxObjects = 65536;

// COLORREF layout: red in the low byte, then green, then blue; the top byte is dropped. 0x00FF8000
// gives red 0, green 128, blue 255.
QColor colorRef(quint32 c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// True when all six coefficients are finite and below 1e12 in size; updateTransform stores this in
// m_xformValid, and the drawing methods return early while it is false, so NaN or huge coordinates
// never reach QPainter.
bool finiteTransform(const QTransform& t)
{
    const double v[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    return std::all_of(std::begin(v), std::end(v), [](double x) { return std::isfinite(x) && std::fabs(x) < 1e12; });
}

// Stock objects (index with the high bit set). DC_BRUSH and DC_PEN are missing from libUEMF.
constexpr quint32 kDcBrush = 0x80000012;
constexpr quint32 kDcPen = 0x80000013;

// Builds the object a stock index selects, fresh on every call; an index not listed returns kind
// None with default members, which selectObject ignores. DC_BRUSH and DC_PEN get fixed white and
// black.
TObject stockObject(quint32 index)
{
    TObject o;
    switch (index) {
    case U_WHITE_BRUSH: o.kind = TObject::Brush; o.brush.color = Qt::white; break;
    case U_LTGRAY_BRUSH: o.kind = TObject::Brush; o.brush.color = QColor(0xC0, 0xC0, 0xC0); break;
    case U_GRAY_BRUSH: o.kind = TObject::Brush; o.brush.color = QColor(0x80, 0x80, 0x80); break;
    case U_DKGRAY_BRUSH: o.kind = TObject::Brush; o.brush.color = QColor(0x40, 0x40, 0x40); break;
    case U_BLACK_BRUSH: o.kind = TObject::Brush; o.brush.color = Qt::black; break;
    case U_NULL_BRUSH: o.kind = TObject::Brush; o.brush.kind = TBrush::Null; break;
    case U_WHITE_PEN: o.kind = TObject::Pen; o.pen.color = Qt::white; break;
    case U_BLACK_PEN: o.kind = TObject::Pen; o.pen.color = Qt::black; break;
    case U_NULL_PEN: o.kind = TObject::Pen; o.pen.style = U_PS_NULL; break;
    case U_OEM_FIXED_FONT: case U_ANSI_FIXED_FONT: case U_SYSTEM_FIXED_FONT:
        o.kind = TObject::Font; o.font.height = 16; o.font.pitchAndFamily = 0x31; break;
    case U_ANSI_VAR_FONT: case U_SYSTEM_FONT: case U_DEVICE_DEFAULT_FONT: case U_DEFAULT_GUI_FONT:
        o.kind = TObject::Font; o.font.height = 16; o.font.weight = index == U_SYSTEM_FONT ? 700 : 400; break;
    case kDcBrush: o.kind = TObject::Brush; o.brush.color = Qt::white; break;
    case kDcPen: o.kind = TObject::Pen; o.pen.color = Qt::black; break;
    default: break;
    }
    return o;
}

} // namespace

// The painter is bound to image for the player's whole life, so image must outlive the player. The
// bitmap budget is 4 × maxPixels with a floor of 16,777,216: maxPixels of 1,000,000 gives the
// floor, 10,000,000 gives 40,000,000.
TEmfPlayer::TEmfPlayer(QImage& image, const QTransform& deviceToImage, QSizeF deviceSize, QSizeF millimetres,
                       qint64 maxPixels)
    : m_image(image), m_painter(&image), m_deviceToImage(deviceToImage), m_deviceSize(deviceSize),
      m_millimetres(millimetres), m_maxPixels(maxPixels),
      // Bitmaps decoded while playing, in pixels: bounds the work a file of small records
      // can ask for through large RLE or pattern bitmaps.
      m_bitmapBudget(std::max<qint64>(4 * maxPixels, 16 * 1024 * 1024))
{
    // Edges stay hard: a pixel is either painted or left alone.
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, false);
    m_dc.font.height = 0;
    // m_xform is computed here so records that come before any mapping change already see a valid
    // transform.
    updateTransform();
}

TEmfPlayer::~TEmfPlayer() = default;

// Walks records back to back from offset 0, each record's size moving to the next; the walk ends
// at the first bad size, after EOF sets m_eof, or when fewer than 8 bytes remain. The offset is
// 64-bit so offset + 8 cannot wrap, and TTooComplex from spend escapes to the caller.
void TEmfPlayer::play(const uchar* data, quint32 length)
{
    quint64 offset = 0;
    while (!m_eof && offset + 8 <= length) {
        quint32 size = 0;
        // The size field is copied out rather than read in place, so an unaligned record start is
        // fine; the static_assert above fixes its byte order.
        std::memcpy(&size, data + offset + 4, 4);
        // A record that claims more than the file holds, or a size GDI would never write,
        // ends the picture: what is drawn so far stays.
        if (size < 8 || size % 4 != 0 || size > length - offset)
            break;
        TRecord r(data + offset, size);
        // Only the kinds this player draws go through the library's check: for the rest it
        // prints a warning on standard output, and they draw nothing here anyway.
        const quint32 type = r.type();
        // Header through EXTCREATEPEN, without the unused type 69 and comments, plus the three
        // bitmap kinds past that range.
        const bool drawn = (type >= U_EMR_HEADER && type <= U_EMR_EXTCREATEPEN && type != U_EMR_UNDEF69 &&
                            type != U_EMR_COMMENT) ||
                           type == U_EMR_ALPHABLEND || type == U_EMR_TRANSPARENTBLT || type == U_EMR_GRADIENTFILL;
        // Every record costs something to look at, drawn or not.
        spend(64 + size / 4);
        // Only records that also pass libUEMF's structural check reach record(); the charge above,
        // 64 + 100 / 4 = 89 units for a 100-byte record, is taken whether or not they pass.
        if (drawn && U_emf_record_safe(reinterpret_cast<const char*>(data + offset)))
            record(r);
        offset += size;
    }
}

// Negative amounts count as zero so a charge never gives work back; the first charge that takes
// the total past kWorkBudget throws TTooComplex and ends play.
void TEmfPlayer::spend(qint64 units)
{
    m_work += std::max<qint64>(units, 0);
    if (m_work > kWorkBudget)
        throw TTooComplex{};
}

// Charges for a draw by the pixels it can touch: the bounds grown by the pen width (at least 1, at
// most 1e7), cut to the image and the current clip, one unit per pixel plus one per path element
// per row. Bounds 10,10 to 110,60 with pen 1 in a large image grow to 102 × 52, so rows = 53 and 5
// elements cost 53 × 103 + 5 × 53 = 5724 units.
void TEmfPlayer::spendDraw(const QRectF& deviceBounds, qint64 elements, double penWidth)
{
    const double grow = std::min(std::max(penWidth, 1.0), 1e7);
    QRectF b = deviceBounds.adjusted(-grow, -grow, grow, grow).intersected(QRectF(m_image.rect()));
    if (m_dc.clip)
        b = b.intersected(QRectF(m_dc.clip->boundingRect()));
    // Nothing visible, only the per-element cost is taken; the negated test also catches NaN
    // sizes.
    if (!(b.width() > 0 && b.height() > 0)) {
        spend(elements);
        return;
    }
    const double rows = b.height() + 1;
    spend(workUnits(rows * (b.width() + 1) + double(elements) * rows));
}

// Two cost models: a pen of width in (0, 1] is charged by the Manhattan length of its segments,
// anything else by spendDraw on the control-point bounds plus the edge work below.
// strokeDevicePath passes at least 0.5, so cosmetic pens take the first branch; fills pass 0 and
// take the second.
void TEmfPlayer::spendPath(const QPainterPath& device, double penWidth)
{
    const int n = device.elementCount();
    if (penWidth > 0 && penWidth <= 1) {
        // A thin pen draws its lines one pixel at a time, without the rasteriser: the cost is
        // their length inside the picture.
        const double most = double(m_image.width()) + m_image.height();
        // One unit per element to start; each segment's length is capped at width + height, so on
        // an 800 × 600 picture a segment from 0,0 to 5000,100 counts 1400, not 5100.
        double length = n;
        for (int i = 1; i < n; ++i) {
            const QPainterPath::Element a = device.elementAt(i - 1), b = device.elementAt(i);
            if (!b.isMoveTo())
                length += std::min(std::fabs(b.x - a.x) + std::fabs(b.y - a.y), most);
        }
        spend(workUnits(length));
        return;
    }
    spendDraw(device.controlPointRect(), n, penWidth);
    // Rows each edge spans inside the picture (curves measured by their control polygon; a wide
    // pen's outline has two edges per segment, each as tall as the segment plus the pen).
    const double top = 0, bottom = m_image.height();
    // A wide pen stretches each edge up and down by its width, never by more than the picture's
    // height.
    const double grow = std::min(std::max(penWidth, 0.0), bottom);
    if (n < 2)
        return;
    double crossings = 0;
    double prevY = device.elementAt(0).y;
    for (int i = 1; i < n; ++i) {
        const QPainterPath::Element e = device.elementAt(i);
        if (!e.isMoveTo()) {
            const double lo = std::max(std::min(prevY, e.y) - grow, top);
            const double hi = std::min(std::max(prevY, e.y) + grow, bottom);
            if (hi > lo)
                crossings += (hi - lo + 1) * (grow > 1 ? 2 : 1);
        }
        prevY = e.y;
    }
    // With 600 crossings on a 600-row picture: 600 + 600 × 1 / 6 = 700 units; the second term
    // grows with the square of the crossings, as edges crowd the same rows.
    const double rows = std::max(1.0, bottom);
    // Weighted by what the insertion sort costs against a pixel written (measured: about a sixth).
    const double units = crossings + crossings * (crossings / rows) / 6;
    spend(workUnits(units));
}

// ---------------------------------------------------------------------------------------------
// Mapping: logical -> (world) -> page -> (window/viewport) -> reference device -> image.

QTransform TEmfPlayer::pageTransform() const
{
    // MM_TEXT, or a zero window extent, leaves the scale at 1 so only the origins shift. For
    // MM_LOMETRIC on a 320 × 240 mm, 1280 × 960 pixel reference device, setMapMode sets window
    // 3200 × 2400 and viewport 1280 × −960, giving sx 0.4 and sy −0.4: logical y grows upward.
    const TDcState& s = m_dc;
    double sx = 1, sy = 1;
    if (s.mapMode != U_MM_TEXT && s.windowExt.width() != 0 && s.windowExt.height() != 0) {
        sx = s.viewportExt.width() / s.windowExt.width();
        sy = s.viewportExt.height() / s.windowExt.height();
    }
    // device = (page - windowOrg) * scale + viewportOrg
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx, s.viewportOrg.y() - s.windowOrg.y() * sy);
}

void TEmfPlayer::updateTransform()
{
    // QTransform composes in row-vector order, so a point goes through world first, then page,
    // then deviceToImage. Every change to world, extents, origins or mode calls this, and
    // restoreDc does too since the restored state carries its own mapping.
    m_xform = m_dc.world * pageTransform() * m_deviceToImage;
    m_xformValid = finiteTransform(m_xform);
}

void TEmfPlayer::fixIsotropic()
{
    // MM_ISOTROPIC keeps one unit the same physical length on both axes: the viewport extent
    // of the axis with the larger scale shrinks, keeping its sign.
    TDcState& s = m_dc;
    if (s.windowExt.width() == 0 || s.windowExt.height() == 0)
        return;
    // Millimetres per reference-device pixel on each axis; xdim and ydim are then millimetres per
    // logical unit.
    const double pxX = m_millimetres.width() / m_deviceSize.width();  // mm per device pixel
    const double pxY = m_millimetres.height() / m_deviceSize.height();
    const double xdim = std::fabs(s.viewportExt.width() * pxX / s.windowExt.width());
    const double ydim = std::fabs(s.viewportExt.height() * pxY / s.windowExt.height());
    if (xdim == 0 || ydim == 0)
        return;
    // Example with the same mm per pixel p on both axes: window 1000 × 1000 and viewport 200 × 100
    // give xdim 0.2p and ydim 0.1p, so the width becomes floor(200 × 0.5 + 0.5) = 100 and both
    // axes scale by 0.1.
    if (xdim > ydim) {
        double cx = std::floor(s.viewportExt.width() * ydim / xdim + 0.5);
        // A shrink that rounds to zero keeps one pixel with the old sign, so the extent never
        // becomes zero, which pageTransform would read as no scaling.
        if (cx == 0)
            cx = s.viewportExt.width() >= 0 ? 1 : -1;
        s.viewportExt.setWidth(cx);
    } else if (ydim > xdim) {
        double cy = std::floor(s.viewportExt.height() * xdim / ydim + 0.5);
        if (cy == 0)
            cy = s.viewportExt.height() >= 0 ? 1 : -1;
        s.viewportExt.setHeight(cy);
    }
}

void TEmfPlayer::setMapMode(int mode)
{
    TDcState& s = m_dc;
    // Setting the scalable mode already in force keeps its extents, as GDI does.
    if (mode == s.mapMode && (mode == U_MM_ISOTROPIC || mode == U_MM_ANISOTROPIC))
        return;
    const QSizeF mm = m_millimetres;
    const QSizeF dev = m_deviceSize;
    // Fixed-unit modes: the window extent is the device's size in that unit and the viewport its
    // size in pixels, with y negated so logical y grows upward.
    auto fixed = [&](double perMm) {
        s.windowExt = QSizeF(mm.width() * perMm, mm.height() * perMm);
        s.viewportExt = QSizeF(dev.width(), -dev.height());
    };
    switch (mode) {
    case U_MM_TEXT: s.windowExt = s.viewportExt = QSizeF(1, 1); break;
    case U_MM_LOMETRIC: fixed(10); break;
    case U_MM_HIMETRIC: fixed(100); break;
    case U_MM_LOENGLISH: fixed(100 / 25.4); break;
    case U_MM_HIENGLISH: fixed(1000 / 25.4); break;
    case U_MM_TWIPS: fixed(1440 / 25.4); break;
    case U_MM_ISOTROPIC: fixed(10); break; // starts as MM_LOMETRIC
    case U_MM_ANISOTROPIC: break;          // keeps the extents
    // Unknown modes leave the mode and the mapping untouched.
    default: return;
    }
    s.mapMode = mode;
    updateTransform();
}

// Logical point to image pixel, rounded to whole pixels and passed through clampCoord, so every
// path built from it lies on the pixel grid.
QPointF TEmfPlayer::toDeviceRounded(QPointF p) const
{
    const QPointF d = m_xform.map(p);
    return QPointF(clampCoord(std::round(d.x())), clampCoord(std::round(d.y())));
}

// Length in image pixels of a logical distance measured along x; with rotation the hypotenuse
// still gives the mapped length.
double TEmfPlayer::deviceLength(double logical) const
{
    const QPointF a = m_xform.map(QPointF(0, 0));
    const QPointF b = m_xform.map(QPointF(logical, 0));
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// ---------------------------------------------------------------------------------------------
// Objects

void TEmfPlayer::createObject(quint32 index, TObject object)
{
    // Index 0 is never filled. Creating at an index in use replaces the object there; a copy
    // already selected into m_dc keeps its old values.
    if (index == 0 || index >= kMaxObjects)
        return;
    // The table grows to index + 1; slots skipped over stay kind None.
    if (index >= m_objects.size())
        m_objects.resize(index + 1);
    m_objects[index] = std::move(object);
}

void TEmfPlayer::selectObject(quint32 index)
{
    const TObject* o = nullptr;
    TObject stock;
    // High-bit indices are stock objects; others look in the table, where a deleted or
    // never-created slot has kind None and changes nothing. Indices past the table are ignored.
    if (index & U_STOCK_OBJECT) {
        stock = stockObject(index);
        o = &stock;
    } else if (index < m_objects.size()) {
        o = &m_objects[index];
    }
    if (!o)
        return;
    switch (o->kind) {
    case TObject::Pen: m_dc.pen = o->pen; break;
    case TObject::Brush: m_dc.brush = o->brush; break;
    case TObject::Font: m_dc.font = o->font; break;
    case TObject::None: break;
    }
}

void TEmfPlayer::deleteObject(quint32 index)
{
    // The selected copy stays in use, as GDI keeps a selected object alive.
    if (index < m_objects.size())
        m_objects[index] = TObject();
}

void TEmfPlayer::createPen(const TRecord& r)
{
    // Object index at 8, then LOGPEN: style at 12, width at 16, colour at 24; has(8, 20) covers
    // all of them.
    if (!r.has(8, 20))
        return;
    TObject o;
    o.kind = TObject::Pen;
    o.pen.style = r.u32(12);
    const qint32 width = r.i32(16);
    o.pen.color = colorRef(r.u32(24));
    // Widths of 0 or 1, and negative ones, make a cosmetic one-pixel pen.
    o.pen.cosmetic = width <= 1;
    o.pen.width = width <= 1 ? 0 : width;
    // Wide pens of the old kind draw solid, whatever dash style they name.
    const quint32 dash = o.pen.style & 0xF;
    // Example: style 2 with width 3 becomes 0, solid; with width 1 it stays 2. The mask after
    // keeps only the low four bits, dropping any cap and join bits.
    if (width > 1 && dash >= 1 && dash <= 4)
        o.pen.style &= ~0xFu;
    o.pen.style &= 0xF;
    createObject(r.u32(8), std::move(o));
}

void TEmfPlayer::extCreatePen(const TRecord& r)
{
    constexpr quint32 elp = 28; // the EXTLOGPEN inside the record
    if (!r.has(elp, 24))
        return;
    TObject o;
    o.kind = TObject::Pen;
    // EXTLOGPEN fields: style at elp, width at +4, brush style at +8, colour at +12, dash count at
    // +20 and dashes from +24.
    o.pen.style = r.u32(elp);
    const quint32 width = r.u32(elp + 4);
    const quint32 brushStyle = r.u32(elp + 8);
    o.pen.color = colorRef(r.u32(elp + 12));
    // A pen is cosmetic when its type bits are zero; only geometric pens keep a width.
    o.pen.cosmetic = (o.pen.style & U_PS_TYPE_MASK) == 0;
    o.pen.width = o.pen.cosmetic ? 0 : width;
    if (brushStyle == U_BS_NULL) // draws nothing
        o.pen.style = (o.pen.style & ~quint32(U_PS_STYLE_MASK)) | U_PS_NULL;
    const quint32 entries = r.u32(elp + 20);
    // User dashes are read only for PS_USERSTYLE with 1 to 64 entries that all lie inside the
    // record; otherwise the list stays empty and devicePen draws the pen solid.
    if ((o.pen.style & U_PS_STYLE_MASK) == U_PS_USERSTYLE && entries > 0 && entries <= 64 && r.has(elp + 24, quint64(entries) * 4)) {
        for (quint32 i = 0; i < entries; ++i)
            o.pen.userDashes.push_back(r.u32(elp + 24 + 4 * i));
    }
    createObject(r.u32(8), std::move(o));
}

void TEmfPlayer::createBrush(const TRecord& r)
{
    // LOGBRUSH after the index: style at 12, colour at 16, hatch at 20.
    if (!r.has(8, 16))
        return;
    TObject o;
    o.kind = TObject::Brush;
    const quint32 style = r.u32(12);
    o.brush.color = colorRef(r.u32(16));
    o.brush.hatch = int(r.u32(20));
    // Hatch values outside the six known tiles, and any style but null and hatched, become solid
    // in the colour, which keeps deviceBrush's table index in range.
    if (style == U_BS_NULL)
        o.brush.kind = TBrush::Null;
    else if (style == U_BS_HATCHED && o.brush.hatch >= U_HS_HORIZONTAL && o.brush.hatch <= U_HS_DIAGCROSS)
        o.brush.kind = TBrush::Hatched;
    else
        o.brush.kind = TBrush::Solid;
    createObject(r.u32(8), std::move(o));
}

void TEmfPlayer::createPatternBrush(const TRecord& r, bool mono)
{
    if (!r.has(8, 24))
        return;
    TObject o;
    o.kind = TObject::Brush;
    // decodeDib gets the header and bits offsets and sizes from the record and a pixel cap: the
    // least of maxPixels, 2^20 and a quarter of the work left, so decoding cannot outrun the
    // charge that follows.
    QImage tile = decodeDib(r, r.u32(16), r.u32(20), r.u32(24), r.u32(28), r.u32(12),
                            std::min<qint64>({m_maxPixels, 1 << 20, (kWorkBudget - m_work) / 4}));
    // Four units per decoded pixel; a null tile costs nothing here.
    spend(4 * qint64(tile.width()) * tile.height());
    // A bitmap that will not decode still yields a brush, solid black, so later selects of this
    // index draw something.
    if (tile.isNull()) {
        o.brush.kind = TBrush::Solid;
        o.brush.color = Qt::black;
    } else {
        o.brush.kind = TBrush::Pattern;
        o.brush.pattern = tile;
        o.brush.monochrome = mono;
    }
    createObject(r.u32(8), std::move(o));
}

void TEmfPlayer::restoreDc(qint32 relative)
{
    // Negative: that many levels back; positive: the absolute level SaveDC returned.
    qint64 target;
    // With 3 saved states: −1 restores the third and leaves 2; 2 restores the second and leaves 1;
    // 0 and 4 do nothing.
    if (relative < 0)
        target = qint64(m_saved.size()) + relative;
    else
        target = qint64(relative) - 1;
    if (target < 0 || target >= qint64(m_saved.size()))
        return;
    m_dc = m_saved[std::size_t(target)];
    m_saved.resize(std::size_t(target));
    // The restored clip may differ from the one the painter holds, so it is pushed again before
    // the next draw.
    m_clipDirty = true;
    updateTransform();
}

// ---------------------------------------------------------------------------------------------
// Pens, brushes, clipping

QColor TEmfPlayer::rop2Colour(QColor c, bool* skip) const
{
    *skip = false;
    // Only four ROP2 codes change anything; skip tells callers the draw must leave the pixels
    // alone.
    switch (m_dc.rop2) {
    case U_R2_BLACK: return Qt::black;
    case U_R2_NOTCOPYPEN: return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
    case U_R2_NOP: *skip = true; return c;
    case U_R2_WHITE: return Qt::white;
    default: return c;                     // R2_COPYPEN and the mixes, drawn as a copy
    }
}

QPen TEmfPlayer::devicePen() const
{
    const TPen& p = m_dc.pen;
    bool skip = false;
    const QColor colour = rop2Colour(p.color, &skip);
    // A null style or R2_NOP gives NoPen, which strokeDevicePath takes as nothing to draw.
    if (p.isNull() || skip)
        return Qt::NoPen;
    // A pen wider than the picture covers all of it; wider still only costs the stroker time.
    const double widest = 4.0 * std::max(m_image.width(), m_image.height());
    double width = p.cosmetic ? 0 : std::min(deviceLength(p.width), widest);
    // Below 1.5 pixels a geometric pen is drawn as Qt's 0-width cosmetic pen with dashes in
    // pixels; from 1.5 up, dashes scale with the width.
    const bool thin = width < 1.5;
    QPen pen(colour, thin ? 0 : width);
    const quint32 dash = p.style & U_PS_STYLE_MASK;
    if (thin) {
        // One-pixel lines leave out their last pixel, as GDI's do.
        pen.setCapStyle(Qt::FlatCap);
        switch (dash) {
        case U_PS_DASH: pen.setDashPattern({18, 6}); break;
        case U_PS_DOT: pen.setDashPattern({3, 3}); break;
        case U_PS_DASHDOT: pen.setDashPattern({9, 6, 3, 6}); break;
        case U_PS_DASHDOTDOT: pen.setDashPattern({9, 3, 3, 3, 3, 3}); break;
        case U_PS_ALTERNATE: pen.setDashPattern({1, 1}); break;
        default: break;
        }
        // Each user dash is at least one pixel, and an odd count is repeated once so dashes and
        // gaps keep alternating: {5, 3, 2} becomes {5, 3, 2, 5, 3, 2}.
        if (dash == U_PS_USERSTYLE && !p.userDashes.empty()) {
            QList<qreal> d;
            for (double v : p.userDashes)
                d << std::max(1.0, v);
            if (d.size() % 2)
                d << d;
            pen.setDashPattern(d);
        }
        return pen;
    }
    switch (p.style & U_PS_ENDCAP_MASK) {
    case U_PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
    case U_PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (p.style & U_PS_JOIN_MASK) {
    case U_PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    // The miter limit is held to 1 through 100 before Qt sees it.
    case U_PS_JOIN_MITER: pen.setJoinStyle(Qt::MiterJoin); pen.setMiterLimit(std::clamp(m_dc.miterLimit, 1.0, 100.0)); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    // Geometric dashes are in pen widths, as Qt counts them.
    switch (dash) {
    case U_PS_DASH: pen.setDashPattern({3, 1}); break;
    case U_PS_DOT: pen.setDashPattern({1, 1}); break;
    case U_PS_DASHDOT: pen.setDashPattern({3, 1, 1, 1}); break;
    case U_PS_DASHDOTDOT: pen.setDashPattern({3, 1, 1, 1, 1, 1}); break;
    default: break;
    }
    // User dashes are in logical units and are divided by the logical width, as Qt counts in pen
    // widths: width 4 with {8, 4} gives {2, 1}; each entry stays at least 0.01.
    if (dash == U_PS_USERSTYLE && !p.userDashes.empty() && p.width > 0) {
        QList<qreal> d;
        for (double v : p.userDashes)
            d << std::max(0.01, v / p.width);
        if (d.size() % 2)
            d << d;
        pen.setDashPattern(d);
    }
    return pen;
}

QBrush TEmfPlayer::deviceBrush(const TBrush& b, bool* drawn) const
{
    *drawn = true;
    bool skip = false;
    if (b.kind == TBrush::Null) {
        *drawn = false;
        return Qt::NoBrush;
    }
    if (b.kind == TBrush::Hatched) {
        // Windows' 8 x 8 hatch tiles, bit 7 leftmost; the gaps show the background colour
        // when the background mode is opaque.
        static const quint8 hatches[6][8] = {
            {0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
            {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
            {0x08, 0x08, 0x08, 0x08, 0xff, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}};
        QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
        const QRgb fg = rop2Colour(b.color, &skip).rgb();
        // With a transparent background the gaps get 0, a fully transparent pixel.
        const QRgb bg = m_dc.bkMode == U_OPAQUE ? m_dc.bkColor.rgb() : 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                tile.setPixel(x, y, (hatches[b.hatch][y] & (0x80 >> x)) ? fg : bg);
        if (skip)
            *drawn = false;
        return QBrush(tile);
    }
    if (b.kind == TBrush::Pattern) {
        if (b.monochrome) {
            // A 1-bit pattern brush draws its 0 bits in the text colour and 1 bits in the
            // background colour.
            QImage tile = b.pattern.convertToFormat(QImage::Format_ARGB32);
            const QRgb fg = m_dc.textColor.rgb(), bg = m_dc.bkColor.rgb();
            for (int y = 0; y < tile.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
                for (int x = 0; x < tile.width(); ++x)
                    line[x] = qGray(line[x]) < 128 ? fg : bg;
            }
            return QBrush(tile);
        }
        // Colour pattern brushes are used as decoded; the ROP2 mode does not touch them.
        return QBrush(b.pattern);
    }
    const QColor c = rop2Colour(b.color, &skip);
    if (skip)
        *drawn = false;
    return QBrush(c);
}

namespace {
// What setting or combining a clip region costs for each of its rectangles, against a pixel
// written (measured: 0.4 to 0.5 s for a region of 600,000 rectangles either way).
constexpr qint64 kClipRectUnits = 512;
// What joining one more rectangle into a region costs (measured: 20 µs each, scattered).
constexpr qint64 kRegionRectUnits = 4096;
} // namespace

void TEmfPlayer::applyClip()
{
    // Called just before each paint; the painter's clip is rebuilt only when m_dc.clip changed
    // since the last paint, and each rebuild is charged per rectangle of the region.
    if (!m_clipDirty)
        return;
    m_clipDirty = false;
    if (m_dc.clip) {
        spend(qint64(m_dc.clip->rectCount()) * kClipRectUnits);
        m_painter.setClipRegion(*m_dc.clip);
    } else {
        m_painter.setClipping(false);
    }
}

void TEmfPlayer::combineClip(const QRegion& region, quint32 mode)
{
    const QRegion whole(m_image.rect());
    // With no clip in force the current region is the whole image, so AND with a region clips to
    // it and DIFF cuts it out of the picture.
    const QRegion current = m_dc.clip ? *m_dc.clip : whole;
    // COPY just replaces the region and is not charged; the other modes pay for the rectangles of
    // both operands.
    if (mode != U_RGN_COPY)
        spend((qint64(current.rectCount()) + region.rectCount()) * kClipRectUnits);
    switch (mode) {
    case U_RGN_AND: m_dc.clip = current.intersected(region); break;
    case U_RGN_OR: m_dc.clip = current.united(region); break;
    case U_RGN_XOR: m_dc.clip = current.xored(region); break;
    case U_RGN_DIFF: m_dc.clip = current.subtracted(region); break;
    case U_RGN_COPY: m_dc.clip = region; break;
    // Unknown modes leave the clip and the dirty flag as they were.
    default: return;
    }
    m_clipDirty = true;
}

std::optional<QRectF> TEmfPlayer::axisAlignedDeviceRect(qint32 l, qint32 t, qint32 r, qint32 b) const
{
    // Only a mapping without rotation or shear keeps a rectangle a rectangle; otherwise callers
    // build a polygon. The corners are rounded, then normalized, so a flipped y axis still gives a
    // positive width and height.
    if (std::fabs(m_xform.m12()) > 1e-9 || std::fabs(m_xform.m21()) > 1e-9)
        return std::nullopt;
    const QPointF a = toDeviceRounded(QPointF(l, t));
    const QPointF c = toDeviceRounded(QPointF(r, b));
    return QRectF(a, c).normalized();
}

void TEmfPlayer::clipRectRecord(const TRecord& r, bool intersect)
{
    if (!r.has(8, 16) || !m_xformValid)
        return;
    const qint32 l = r.i32(8), t = r.i32(12), rr = r.i32(16), b = r.i32(20);
    QRegion region;
    if (auto rect = axisAlignedDeviceRect(l, t, rr, b)) {
        const QRectF d = *rect;
        // Right and bottom are exclusive: device corners 10,10 and 20,20 clip to pixels 10 through
        // 19.
        region = QRegion(QRect(QPoint(int(d.left()), int(d.top())), QPoint(int(d.right()) - 1, int(d.bottom()) - 1)));
    } else {
        QPolygonF poly;
        for (QPointF p : {QPointF(l, t), QPointF(rr, t), QPointF(rr, b), QPointF(l, b)})
            poly << toDeviceRounded(p);
        region = QRegion(poly.toPolygon());
    }
    combineClip(region, intersect ? 1 : 4);
}

void TEmfPlayer::selectClipRegion(const TRecord& r)
{
    if (!r.has(8, 8))
        return;
    // Region data size at 8, mode at 12, RGNDATA from 16, whose 32-byte header holds the rectangle
    // count at its offset 8 and is followed by the rectangles.
    const quint32 cb = r.u32(8);
    const quint32 mode = r.u32(12);
    if (cb == 0 || !r.has(16, cb)) {
        if (mode == U_RGN_COPY) { // without a region: back to unclipped
            m_dc.clip.reset();
            m_clipDirty = true;
        }
        return;
    }
    // Region rectangles are in reference-device pixels.
    const quint32 count = r.u32(16 + 8);
    // The rectangles must fit in the region data after its header: a cb of 64 allows two.
    if (cb < 32 || quint64(count) * 16 > cb - 32)
        return;
    // A record of hundreds of thousands of rectangles takes seconds to join.
    spend(qint64(count) * kRegionRectUnits);
    QRegion region;
    for (quint32 i = 0; i < count; ++i) {
        const quint64 o = 16 + 32 + quint64(i) * 16;
        // These rectangles go through deviceToImage only, not the logical mapping; edges are
        // rounded, right and bottom made exclusive, and empty or inverted rectangles dropped.
        const QRectF d = m_deviceToImage.mapRect(QRectF(QPointF(r.i32(o), r.i32(o + 4)), QPointF(r.i32(o + 8), r.i32(o + 12))));
        const QRect px(QPoint(int(clampCoord(std::round(d.left()))), int(clampCoord(std::round(d.top())))),
                       QPoint(int(clampCoord(std::round(d.right()))) - 1, int(clampCoord(std::round(d.bottom()))) - 1));
        if (px.isValid())
            region += px;
    }
    combineClip(region, mode);
}

namespace {

// The part of a closed polygon inside r, one side of r at a time (Sutherland-Hodgman). The new
// edges run along r's sides, so every point strictly inside r keeps its winding number: the
// polygon fills the same inside r under either fill rule.
QPolygonF clipToRect(const QPolygonF& polygon, const QRectF& r)
{
    // Sides in turn: left, right, top, bottom; a polygon emptied by any side ends the loop early.
    QPolygonF in = polygon;
    QPolygonF out;
    for (int side = 0; side < 4 && !in.isEmpty(); ++side) {
        const bool vertical = side < 2;
        const double edge = side == 0 ? r.left() : side == 1 ? r.right() : side == 2 ? r.top() : r.bottom();
        const auto inside = [&](QPointF p) {
            const double v = vertical ? p.x() : p.y();
            return side % 2 == 0 ? v >= edge : v <= edge;
        };
        const auto cross = [&](QPointF a, QPointF b) {
            // Only called when the two points lie on opposite sides of edge, so the divisor is
            // never zero.
            const double t = vertical ? (edge - a.x()) / (b.x() - a.x()) : (edge - a.y()) / (b.y() - a.y());
            return vertical ? QPointF(edge, a.y() + t * (b.y() - a.y())) : QPointF(a.x() + t * (b.x() - a.x()), edge);
        };
        out.clear();
        // Starting from the last point makes the closing edge, last to first, the first one
        // tested.
        QPointF prev = in.last();
        bool prevIn = inside(prev);
        for (const QPointF& p : std::as_const(in)) {
            const bool pIn = inside(p);
            if (pIn != prevIn)
                out << cross(prev, p);
            if (pIn)
                out << p;
            prev = p;
            prevIn = pIn;
        }
        std::swap(in, out);
    }
    return in;
}

} // namespace

void TEmfPlayer::selectClipPath(quint32 mode)
{
    // Needs an ended, non-empty path, so ENDPATH must come before SELECTCLIPPATH; the path is used
    // up.
    if (m_inPath || m_path.isEmpty())
        return;
    // Qt builds a polygon's region row by row and its arithmetic overflows far out: a polygon
    // reaching past the picture is first cut to just around it, which keeps every pixel inside
    // as it was; what is left is charged like a fill of the same polygon.
    QPolygonF polygon = m_path.toFillPolygon();
    // The cut keeps 2 pixels of margin on each side of the image.
    const QRectF around = QRectF(m_image.rect()).adjusted(-2, -2, 2, 2);
    if (!around.contains(polygon.boundingRect()))
        polygon = clipToRect(polygon, around);
    QPainterPath charged;
    charged.addPolygon(polygon);
    // Charged as a fill: pen width 0 takes spendPath's area model.
    spendPath(charged, 0);
    combineClip(QRegion(polygon.toPolygon(), m_dc.polyFillMode == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill), mode);
    m_path = QPainterPath();
}

// ---------------------------------------------------------------------------------------------
// Drawing

QPainterPath TEmfPlayer::devicePolyline(const std::vector<QPointF>& pts, bool close) const
{
    QPainterPath path;
    if (pts.empty())
        return path;
    // Each point is rounded to a pixel on the way in; close adds the edge back to the first point.
    path.moveTo(toDeviceRounded(pts[0]));
    for (std::size_t i = 1; i < pts.size(); ++i)
        path.lineTo(toDeviceRounded(pts[i]));
    if (close)
        path.closeSubpath();
    return path;
}

QPainterPath TEmfPlayer::deviceBezier(const std::vector<QPointF>& pts, QPointF start) const
{
    QPainterPath path;
    path.moveTo(toDeviceRounded(start));
    // Points come in groups of three, two control points and an end; a last group of one or two is
    // ignored, and callers check the count first.
    for (std::size_t i = 0; i + 2 < pts.size(); i += 3)
        path.cubicTo(toDeviceRounded(pts[i]), toDeviceRounded(pts[i + 1]), toDeviceRounded(pts[i + 2]));
    return path;
}

QPainterPath TEmfPlayer::roundedMap(const QPainterPath& logical) const
{
    // The whole path is mapped, then every element, curve control points included, is rounded to a
    // whole pixel.
    QPainterPath d = m_xform.map(logical);
    for (int i = 0; i < d.elementCount(); ++i) {
        const QPainterPath::Element e = d.elementAt(i);
        d.setElementPositionAt(i, clampCoord(std::round(e.x)), clampCoord(std::round(e.y)));
    }
    return d;
}

void TEmfPlayer::strokeDevicePath(const QPainterPath& device)
{
    const QPen pen = devicePen();
    if (pen.style() == Qt::NoPen)
        return;
    // The 0.5 floor sends a cosmetic pen, width 0, into spendPath's length model. Work is charged
    // before the clip is pushed and the path drawn, so a stroke over budget throws before touching
    // the image.
    spendPath(device, std::max(pen.widthF(), 0.5));
    applyClip();
    m_painter.setPen(pen);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPath(device);
}

void TEmfPlayer::fillRegion(const QPainterPath& device, const TBrush& brush)
{
    bool drawn = false;
    // A null brush or R2_NOP leaves drawn false, and then nothing is charged or painted.
    const QBrush b = deviceBrush(brush, &drawn);
    if (!drawn)
        return;
    spendPath(device, 0);
    applyClip();
    QPainterPath p = device;
    // The fill rule follows the current poly fill mode; regionPaint overrides it for the length of
    // its one fill.
    p.setFillRule(m_dc.polyFillMode == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(b);
    m_painter.drawPath(p);
}

void TEmfPlayer::fillAndStroke(const QPainterPath& device, bool fill, bool stroke)
{
    // With an invalid transform nothing is added or drawn. Between BEGINPATH and ENDPATH the shape
    // is only added to the path as a figure of its own, for FILLPATH and its kin to draw later.
    if (!m_xformValid)
        return;
    if (m_inPath) {
        m_path.addPath(device);
        return;
    }
    if (fill)
        fillRegion(device, m_dc.brush);
    if (stroke)
        strokeDevicePath(device);
}

void TEmfPlayer::addToPathOrStroke(const QPainterPath& device)
{
    // Open figures are only stroked, never filled.
    if (!m_xformValid)
        return;
    if (m_inPath) {
        // Open figures continue the path's current figure when they start where it ended.
        if (m_path.elementCount() > 0 && device.elementCount() > 0 &&
            m_path.currentPosition() == QPointF(device.elementAt(0).x, device.elementAt(0).y)) {
            m_path.connectPath(device);
        } else {
            m_path.addPath(device);
        }
        return;
    }
    strokeDevicePath(device);
}

QPainterPath TEmfPlayer::boxShape(qint32 l, qint32 t, qint32 r, qint32 b, bool* aligned) const
{
    // GDI's box shapes (rectangle, ellipse and friends) end one device pixel short of their
    // right and bottom coordinates.
    QPainterPath p;
    // Example with an identity mapping: l,t = 10,10 and r,b = 20,30 give a path rectangle from
    // 10,10 to 19,29; a box one pixel wide keeps zero width rather than inverting. Under rotation
    // the logical box is mapped and rounded instead, without the trim.
    if (auto rect = axisAlignedDeviceRect(l, t, r, b)) {
        *aligned = true;
        QRectF d = *rect;
        d.setRight(std::max(d.left(), d.right() - 1));
        d.setBottom(std::max(d.top(), d.bottom() - 1));
        p.addRect(d);
        return p;
    }
    *aligned = false;
    p.addRect(QRectF(QPointF(l, t), QPointF(r, b)).normalized());
    return roundedMap(p);
}

void TEmfPlayer::shapeRecord(const TRecord& r)
{
    // Rectangle, ellipse and round rectangle share the box layout: left, top, right, bottom at 8
    // through 20.
    if (!r.has(8, 16) || !m_xformValid)
        return;
    const qint32 l = r.i32(8), t = r.i32(12), rr = r.i32(16), b = r.i32(20);
    bool aligned = false;
    QPainterPath shape = boxShape(l, t, rr, b, &aligned);
    // When aligned, box is the trimmed device rectangle the ellipse or rounded rectangle is built
    // in.
    const QRectF box = shape.boundingRect();
    switch (r.type()) {
    case U_EMR_RECTANGLE:
        break;
    case U_EMR_ELLIPSE:
        if (aligned) {
            shape = QPainterPath();
            shape.addEllipse(box);
        } else {
            QPainterPath e;
            e.addEllipse(QRectF(QPointF(l, t), QPointF(rr, b)).normalized());
            shape = m_xform.map(e);
        }
        break;
    case U_EMR_ROUNDRECT: {
        if (!r.has(24, 8))
            return;
        // Corner size in device pixels from the x and y scales; QPainterPath takes radii, so
        // halves are passed, each no larger than half the box.
        const double cw = std::fabs(m_xform.m11() * r.i32(24)), ch = std::fabs(m_xform.m22() * r.i32(28));
        if (aligned) {
            shape = QPainterPath();
            shape.addRoundedRect(box, std::min(cw, box.width()) / 2, std::min(ch, box.height()) / 2);
        } else {
            QPainterPath e;
            e.addRoundedRect(QRectF(QPointF(l, t), QPointF(rr, b)).normalized(), r.i32(24) / 2.0, r.i32(28) / 2.0);
            shape = m_xform.map(e);
        }
        break;
    }
    default:
        return;
    }
    // In a path the shape is a closed figure of its own; otherwise it is filled, then outlined.
    if (m_inPath) {
        m_path.addPath(shape);
        return;
    }
    fillRegion(shape, m_dc.brush);
    strokeDevicePath(shape);
}

void TEmfPlayer::arcRecord(const TRecord& r)
{
    // Box at 8 through 20, start point at 24, end point at 32, a layout ARC, ARCTO, CHORD and PIE
    // share.
    if (!r.has(8, 32) || !m_xformValid)
        return;
    const qint32 l = r.i32(8), t = r.i32(12), rr = r.i32(16), b = r.i32(20);
    const QPointF start(r.i32(24), r.i32(28)), end(r.i32(32), r.i32(36));
    // The arc runs on the box's ellipse from the ray towards start to the ray towards end,
    // counter-clockwise on screen unless the arc direction says otherwise. Built in logical
    // space, where the box is upright, and mapped.
    const QRectF box = QRectF(QPointF(l, t), QPointF(rr, b)).normalized();
    const QPointF c = box.center();
    // Scaling each ray by the other axis turns it into the ellipse's parametric angle. Box 200 ×
    // 100 centred on 0,0 with start 100,−50: atan2(50 × 200, 100 × 100) = 45°, and the first point
    // (70.7, −35.4) lies on the ray towards the start.
    const double a0 = std::atan2(-(start.y() - c.y()) * box.width(), (start.x() - c.x()) * box.height());
    const double a1 = std::atan2(-(end.y() - c.y()) * box.width(), (end.x() - c.x()) * box.height());
    double startDeg = a0 * 180 / M_PI;
    double sweep = (a1 - a0) * 180 / M_PI;
    // Direction on screen: a mapping that flips y reverses it in logical space.
    const bool flipped = m_xform.determinant() < 0;
    const bool clockwise = (m_dc.arcDirection == U_AD_CLOCKWISE) != flipped;
    // The sweep ends in (0, 360] counter-clockwise or [−360, 0) clockwise, so equal start and end
    // rays give a full ellipse; a0 = 90° and a1 = 0° counter-clockwise give 270.
    if (clockwise) {
        while (sweep >= 0) sweep -= 360;
    } else {
        while (sweep <= 0) sweep += 360;
    }
    QPainterPath logical;
    const QPointF first(c.x() + box.width() / 2 * std::cos(a0), c.y() - box.height() / 2 * std::sin(a0));
    const quint32 type = r.type();
    // PIE starts at the centre, so closing adds both radii; CHORD closes with the straight line
    // from end back to start.
    if (type == U_EMR_PIE) {
        logical.moveTo(c);
        logical.lineTo(first);
    } else {
        logical.moveTo(first);
    }
    logical.arcTo(box, startDeg, sweep);
    if (type == U_EMR_PIE || type == U_EMR_CHORD)
        logical.closeSubpath();
    // The arc is mapped without rounding, so its curves keep sub-pixel control points.
    QPainterPath device = m_xform.map(logical);
    if (type == U_EMR_ARCTO) {
        // ARCTO draws a line from the current position to the arc's start and moves the
        // current position to its end.
        QPainterPath withLine;
        withLine.moveTo(toDeviceRounded(m_dc.position));
        withLine.connectPath(device);
        device = withLine;
        // The current position is kept in logical units, got back through the inverse mapping.
        m_dc.position = m_xform.inverted().map(device.currentPosition());
        addToPathOrStroke(device);
        return;
    }
    if (type == U_EMR_ARC) {
        addToPathOrStroke(device);
        return;
    }
    // CHORD and PIE are filled and stroked like the other closed shapes.
    fillAndStroke(device, true, true);
}

void TEmfPlayer::angleArcRecord(const TRecord& r)
{
    if (!r.has(8, 20) || !m_xformValid)
        return;
    // Centre at 8, radius at 16, start and sweep angles in degrees as floats at 20 and 24.
    const QPointF c(r.i32(8), r.i32(12));
    const double radius = r.u32(16);
    const double startDeg = r.f32(20), sweep = r.f32(24);
    // Non-finite angles and radii above 1e9 are rejected; sweeps beyond ten turns either way are
    // clamped below.
    if (!std::isfinite(startDeg) || !std::isfinite(sweep) || radius > 1e9)
        return;
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPath logical;
    // Like ARCTO, the figure first runs a line from the current position to the arc's start.
    logical.moveTo(m_dc.position);
    logical.arcTo(box, startDeg, std::clamp(sweep, -3600.0, 3600.0));
    // The position stays logical because the path is built before mapping.
    m_dc.position = logical.currentPosition();
    addToPathOrStroke(m_xform.map(logical));
}

void TEmfPlayer::polyRecord(const TRecord& r, bool sixteen)
{
    // All poly records: bounds at 8 through 24, count at 24, points from 28, each point two signed
    // 16- or 32-bit coordinates.
    constexpr quint32 countAt = 24, pointsAt = 28;
    if (!r.has(8, 20))
        return;
    const quint32 count = r.u32(countAt);
    const quint32 each = sixteen ? 4 : 8;
    // Count × size is computed in 64 bits, so a huge count cannot wrap past the check; the vector
    // is allocated only after it passes.
    if (!r.has(pointsAt, quint64(count) * each))
        return;
    std::vector<QPointF> pts(count);
    for (quint32 i = 0; i < count; ++i) {
        const quint64 o = pointsAt + quint64(i) * each;
        pts[i] = sixteen ? QPointF(r.i16(o), r.i16(o + 2)) : QPointF(r.i32(o), r.i32(o + 4));
    }
    // Checked after parsing, so a bad record and an invalid mapping both return before the current
    // position changes.
    if (!m_xformValid)
        return;
    const quint32 t = r.type();
    auto is = [t](quint32 a, quint32 b) { return t == a || t == b; };
    if (is(U_EMR_POLYGON, U_EMR_POLYGON16)) {
        if (count >= 2)
            fillAndStroke(devicePolyline(pts, true), true, true);
    } else if (is(U_EMR_POLYLINE, U_EMR_POLYLINE16)) {
        if (count >= 2)
            addToPathOrStroke(devicePolyline(pts, false));
    } else if (is(U_EMR_POLYLINETO, U_EMR_POLYLINETO16)) {
        if (count == 0)
            return;
        // POLYLINETO draws from the current position through each point and leaves the position at
        // the last one.
        pts.insert(pts.begin(), m_dc.position);
        m_dc.position = pts.back();
        addToPathOrStroke(devicePolyline(pts, false));
    } else if (is(U_EMR_POLYBEZIER, U_EMR_POLYBEZIER16)) {
        // POLYBEZIER needs a start point plus groups of three, so 4, 7, 10 points; POLYBEZIERTO
        // starts at the current position and needs 3, 6, 9.
        if (count < 4 || (count - 1) % 3 != 0)
            return;
        const QPointF first = pts.front();
        pts.erase(pts.begin());
        addToPathOrStroke(deviceBezier(pts, first));
    } else if (is(U_EMR_POLYBEZIERTO, U_EMR_POLYBEZIERTO16)) {
        if (count < 3 || count % 3 != 0)
            return;
        const QPointF start = m_dc.position;
        m_dc.position = pts.back();
        addToPathOrStroke(deviceBezier(pts, start));
    }
}

void TEmfPlayer::polyPolyRecord(const TRecord& r, bool sixteen)
{
    // Layout: bounds, figure count at 24, total points at 28, one count per figure from 32, then
    // the points.
    if (!r.has(8, 24))
        return;
    const quint32 polys = r.u32(24);
    const quint32 total = r.u32(28);
    const quint64 countsAt = 32;
    const quint32 each = sixteen ? 4 : 8;
    if (!r.has(countsAt, quint64(polys) * 4))
        return;
    const quint64 pointsAt = countsAt + quint64(polys) * 4;
    if (!r.has(pointsAt, quint64(total) * each))
        return;
    // The counts must add up to the points the record holds: a corrupted count would read
    // past them otherwise.
    quint64 sum = 0;
    // Summed in 64 bits so the counts cannot wrap round to match the total.
    for (quint32 i = 0; i < polys; ++i)
        sum += r.u32(countsAt + quint64(i) * 4);
    if (sum != total || !m_xformValid)
        return;
    const bool polygon = r.type() == U_EMR_POLYPOLYGON || r.type() == U_EMR_POLYPOLYGON16;
    QPainterPath all;
    quint64 at = pointsAt;
    for (quint32 i = 0; i < polys; ++i) {
        const quint32 n = r.u32(countsAt + quint64(i) * 4);
        std::vector<QPointF> pts(n);
        for (quint32 k = 0; k < n; ++k, at += each)
            pts[k] = sixteen ? QPointF(r.i16(at), r.i16(at + 2)) : QPointF(r.i32(at), r.i32(at + 4));
        // Figures of fewer than two points are skipped, but their points are still stepped over.
        if (n >= 2)
            all.addPath(devicePolyline(pts, polygon));
    }
    // Polygons form one path so the fill rule works across figures; polylines are only stroked.
    if (polygon)
        fillAndStroke(all, true, true);
    else
        addToPathOrStroke(all);
}

void TEmfPlayer::polyDrawRecord(const TRecord& r, bool sixteen)
{
    // Count at 24, points from 28, then one type byte per point right after the points.
    if (!r.has(8, 20))
        return;
    const quint32 count = r.u32(24);
    const quint32 each = sixteen ? 4 : 8;
    const quint64 typesAt = 28 + quint64(count) * each;
    if (!r.has(28, quint64(count) * each) || !r.has(typesAt, count) || !m_xformValid)
        return;
    QPainterPath device;
    // figureStart is where a closed figure sends the current position back to.
    QPointF figureStart = m_dc.position;
    device.moveTo(toDeviceRounded(m_dc.position));
    for (quint32 i = 0; i < count; ++i) {
        const quint64 o = 28 + quint64(i) * each;
        const QPointF p = sixteen ? QPointF(r.i16(o), r.i16(o + 2)) : QPointF(r.i32(o), r.i32(o + 4));
        const quint8 kind = r.data()[typesAt + i];
        // Bits 1 and 2 give the kind; bit 0 closes the figure.
        switch (kind & 0x06) {
        case 0x06: // PT_MOVETO
            device.moveTo(toDeviceRounded(p));
            figureStart = p;
            m_dc.position = p;
            break;
        case 0x02: // PT_LINETO
            device.lineTo(toDeviceRounded(p));
            m_dc.position = p;
            break;
        case 0x04: // PT_BEZIERTO: three points
            // A Bézier needs two more points; a record whose last Bézier is short draws nothing.
            if (i + 2 >= count)
                return;
            {
                const quint64 o2 = o + each, o3 = o + 2 * each;
                const QPointF p2 = sixteen ? QPointF(r.i16(o2), r.i16(o2 + 2)) : QPointF(r.i32(o2), r.i32(o2 + 4));
                const QPointF p3 = sixteen ? QPointF(r.i16(o3), r.i16(o3 + 2)) : QPointF(r.i32(o3), r.i32(o3 + 4));
                device.cubicTo(toDeviceRounded(p), toDeviceRounded(p2), toDeviceRounded(p3));
                m_dc.position = p3;
                // Skips the two extra points; the close flag comes from the third point's type
                // byte.
                i += 2;
                if (r.data()[typesAt + i] & 0x01)
                    device.closeSubpath();
            }
            continue;
        default:
            // Any other type ends the record without drawing.
            return;
        }
        if (kind & 0x01) { // PT_CLOSEFIGURE
            device.closeSubpath();
            m_dc.position = figureStart;
        }
    }
    addToPathOrStroke(device);
}

void TEmfPlayer::regionPaint(const TRecord& r)
{
    // FILLRGN and PAINTRGN: rectangles in logical units.
    const bool fill = r.type() == U_EMR_FILLRGN;
    // FILLRGN has bounds, the data size at 24, a brush index at 28 and region data from 32;
    // PAINTRGN has no index and its data starts at 28 with the current brush.
    const quint64 cbAt = 24, dataAt = fill ? 32 : 28;
    if (!r.has(8, dataAt - 8))
        return;
    const quint32 cb = r.u32(cbAt);
    if (cb < 32 || !r.has(dataAt, cb))
        return;
    const quint32 count = r.u32(dataAt + 8);
    // Region rectangles follow the 32-byte header, and the count must fit in cb − 32.
    if (quint64(count) * 16 > cb - 32 || !m_xformValid)
        return;
    TBrush brush = m_dc.brush;
    if (fill) {
        const quint32 index = r.u32(28);
        // FILLRGN paints with its own brush; a table index that is not a brush, or past the table,
        // draws nothing.
        if (index & U_STOCK_OBJECT)
            brush = stockObject(index).brush;
        else if (index < m_objects.size() && m_objects[index].kind == TObject::Brush)
            brush = m_objects[index].brush;
        else
            return;
    }
    QPainterPath device;
    for (quint32 i = 0; i < count; ++i) {
        const quint64 o = dataAt + 32 + quint64(i) * 16;
        QPainterPath p;
        // Unlike EXTSELECTCLIPRGN, these rectangles are logical and go through the full mapping.
        p.addRect(QRectF(QPointF(r.i32(o), r.i32(o + 4)), QPointF(r.i32(o + 8), r.i32(o + 12))));
        device.addPath(roundedMap(p));
    }
    device.setFillRule(Qt::WindingFill);
    const int saved = m_dc.polyFillMode;
    // Winding fill, so rectangles of the same orientation that overlap stay filled where even-odd
    // would leave holes; the caller's mode comes back after.
    m_dc.polyFillMode = U_WINDING;
    fillRegion(device, brush);
    m_dc.polyFillMode = saved;
}

// ---------------------------------------------------------------------------------------------
// The record switch

void TEmfPlayer::record(const TRecord& r)
{
    TDcState& s = m_dc;
    // Reads a logical POINTL at offset o.
    auto point = [&r](quint64 o) { return QPointF(r.i32(o), r.i32(o + 4)); };
    switch (r.type()) {
    case U_EMR_HEADER:
        break;
    case U_EMR_EOF:
        // Play stops after this record; bytes after EOF are never looked at.
        m_eof = true;
        break;

    // Mapping
    case U_EMR_SETMAPMODE:
        setMapMode(int(r.u32(8)));
        break;
    case U_EMR_SETWINDOWEXTEX:
    case U_EMR_SETVIEWPORTEXTEX: {
        // Extents change only in the two scalable modes; a zero extent is ignored so pageTransform
        // never divides by zero.
        if (!r.has(8, 8) || (s.mapMode != U_MM_ISOTROPIC && s.mapMode != U_MM_ANISOTROPIC))
            break;
        const QSizeF ext(r.i32(8), r.i32(12));
        if (ext.width() == 0 || ext.height() == 0)
            break;
        (r.type() == U_EMR_SETWINDOWEXTEX ? s.windowExt : s.viewportExt) = ext;
        if (s.mapMode == U_MM_ISOTROPIC)
            fixIsotropic();
        updateTransform();
        break;
    }
    case U_EMR_SETWINDOWORGEX:
        if (r.has(8, 8)) { s.windowOrg = point(8); updateTransform(); }
        break;
    case U_EMR_SETVIEWPORTORGEX:
        if (r.has(8, 8)) { s.viewportOrg = point(8); updateTransform(); }
        break;
    case U_EMR_SCALEWINDOWEXTEX:
    case U_EMR_SCALEVIEWPORTEXTEX: {
        if (!r.has(8, 16) || (s.mapMode != U_MM_ISOTROPIC && s.mapMode != U_MM_ANISOTROPIC))
            break;
        const qint32 xn = r.i32(8), xd = r.i32(12), yn = r.i32(16), yd = r.i32(20);
        if (xd == 0 || yd == 0 || xn == 0 || yn == 0)
            break;
        QSizeF& ext = r.type() == U_EMR_SCALEWINDOWEXTEX ? s.windowExt : s.viewportExt;
        // Example: a window extent of 1000 scaled by 1/3 becomes 333; a zero result on either axis
        // resets both to 1 × 1.
        ext = QSizeF(std::trunc(ext.width() * xn / xd), std::trunc(ext.height() * yn / yd));
        if (ext.width() == 0 || ext.height() == 0)
            ext = QSizeF(1, 1);
        if (s.mapMode == U_MM_ISOTROPIC)
            fixIsotropic();
        updateTransform();
        break;
    }
    case U_EMR_SETWORLDTRANSFORM:
    case U_EMR_MODIFYWORLDTRANSFORM: {
        // XFORM is six floats from offset 8; MODIFYWORLDTRANSFORM adds its mode at 32.
        U_XFORM x{};
        if (!r.read(8, x))
            break;
        const QTransform t(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
        // A non-finite or huge transform is dropped and the old one kept.
        if (!finiteTransform(t))
            break;
        if (r.type() == U_EMR_SETWORLDTRANSFORM) {
            s.world = t;
        } else {
            switch (r.u32(32)) {
            case U_MWT_IDENTITY: s.world = QTransform(); break;
            // Left multiply applies the new transform before the old one, as QTransform composes
            // in row-vector order.
            case U_MWT_LEFTMULTIPLY: s.world = t * s.world; break;
            case U_MWT_RIGHTMULTIPLY: s.world = s.world * t; break;
            case 4: s.world = t; break; // MWT_SET
            default: break;
            }
        }
        updateTransform();
        break;
    }

    // State
    case U_EMR_SAVEDC:
        if (m_saved.size() < kMaxSavedStates)
            m_saved.push_back(s);
        break;
    case U_EMR_RESTOREDC:
        restoreDc(r.i32(8));
        break;
    case U_EMR_SETBKMODE: s.bkMode = int(r.u32(8)); break;
    case U_EMR_SETPOLYFILLMODE: s.polyFillMode = int(r.u32(8)); break;
    case U_EMR_SETROP2: s.rop2 = int(r.u32(8)); break;
    case U_EMR_SETSTRETCHBLTMODE: s.stretchMode = int(r.u32(8)); break;
    case U_EMR_SETTEXTALIGN: s.textAlign = r.u32(8); break;
    case U_EMR_SETTEXTCOLOR: s.textColor = colorRef(r.u32(8)); break;
    case U_EMR_SETBKCOLOR: s.bkColor = colorRef(r.u32(8)); break;
    case U_EMR_SETARCDIRECTION: s.arcDirection = int(r.u32(8)); break;
    case U_EMR_SETMITERLIMIT: {
        // Written as a whole number by most, as a float by some.
        const quint32 raw = r.u32(8);
        double v = raw;
        // An ordinary positive float read as an integer is far above 1000, so large raw values are
        // reread as a float; a non-finite one falls back to 10.
        if (raw > 1000) {
            const float f = r.f32(8);
            v = std::isfinite(f) ? f : 10;
        }
        s.miterLimit = v;
        break;
    }
    case U_EMR_MOVETOEX:
        if (r.has(8, 8)) {
            s.position = point(8);
            // Inside a path a move starts a new figure.
            if (m_inPath && m_xformValid)
                m_path.moveTo(toDeviceRounded(s.position));
        }
        break;

    // Objects
    case U_EMR_CREATEPEN: createPen(r); break;
    case U_EMR_EXTCREATEPEN: extCreatePen(r); break;
    case U_EMR_CREATEBRUSHINDIRECT: createBrush(r); break;
    case U_EMR_CREATEDIBPATTERNBRUSHPT: createPatternBrush(r, false); break;
    case U_EMR_CREATEMONOBRUSH: createPatternBrush(r, true); break;
    case U_EMR_EXTCREATEFONTINDIRECTW: createFont(r); break;
    case U_EMR_SELECTOBJECT: selectObject(r.u32(8)); break;
    case U_EMR_DELETEOBJECT: deleteObject(r.u32(8)); break;

    // Lines and shapes
    case U_EMR_LINETO:
        if (r.has(8, 8) && m_xformValid) {
            const QPointF to = point(8);
            if (m_inPath) {
                // If the path has no start yet, the current position becomes one.
                if (m_path.elementCount() == 0)
                    m_path.moveTo(toDeviceRounded(s.position));
                m_path.lineTo(toDeviceRounded(to));
            } else {
                strokeDevicePath(devicePolyline({s.position, to}, false));
            }
            // The position moves whether the line went into a path or onto the image.
            s.position = to;
        }
        break;
    case U_EMR_POLYGON: case U_EMR_POLYLINE: case U_EMR_POLYBEZIER: case U_EMR_POLYBEZIERTO: case U_EMR_POLYLINETO:
        polyRecord(r, false);
        break;
    case U_EMR_POLYGON16: case U_EMR_POLYLINE16: case U_EMR_POLYBEZIER16: case U_EMR_POLYBEZIERTO16:
    case U_EMR_POLYLINETO16:
        polyRecord(r, true);
        break;
    case U_EMR_POLYPOLYGON: case U_EMR_POLYPOLYLINE: polyPolyRecord(r, false); break;
    case U_EMR_POLYPOLYGON16: case U_EMR_POLYPOLYLINE16: polyPolyRecord(r, true); break;
    case U_EMR_POLYDRAW: polyDrawRecord(r, false); break;
    case U_EMR_POLYDRAW16: polyDrawRecord(r, true); break;
    case U_EMR_RECTANGLE: case U_EMR_ELLIPSE: case U_EMR_ROUNDRECT: shapeRecord(r); break;
    case U_EMR_ARC: case U_EMR_ARCTO: case U_EMR_CHORD: case U_EMR_PIE: arcRecord(r); break;
    case U_EMR_ANGLEARC: angleArcRecord(r); break;
    case U_EMR_SETPIXELV:
        if (r.has(8, 12) && m_xformValid) {
            const QPointF p = toDeviceRounded(point(8));
            applyClip();
            // Painted directly, with no cost beyond the per-record charge.
            m_painter.fillRect(QRectF(p, QSizeF(1, 1)), colorRef(r.u32(16)));
        }
        break;
    case U_EMR_FILLRGN: case U_EMR_PAINTRGN: regionPaint(r); break;

    // Paths
    case U_EMR_BEGINPATH:
        // The path restarts at the current position, in device pixels like every path element.
        m_inPath = true;
        m_path = QPainterPath();
        if (m_xformValid)
            m_path.moveTo(toDeviceRounded(s.position));
        break;
    case U_EMR_ENDPATH: m_inPath = false; break;
    case U_EMR_ABORTPATH: m_inPath = false; m_path = QPainterPath(); break;
    case U_EMR_CLOSEFIGURE:
        if (m_inPath) {
            m_path.closeSubpath();
            if (m_xformValid)
                s.position = m_xform.inverted().map(m_path.currentPosition());
        }
        break;
    // Flattening and widening are accepted and leave the path as it is.
    case U_EMR_FLATTENPATH:
    case U_EMR_WIDENPATH:
        break;
    case U_EMR_FILLPATH:
    case U_EMR_STROKEPATH:
    case U_EMR_STROKEANDFILLPATH:
        // Only an ended path is drawn; drawing uses it up, so a second FILLPATH does nothing.
        if (!m_inPath && !m_path.isEmpty()) {
            const bool fill = r.type() != U_EMR_STROKEPATH;
            const bool stroke = r.type() != U_EMR_FILLPATH;
            if (fill)
                fillRegion(m_path, s.brush);
            if (stroke)
                strokeDevicePath(m_path);
            m_path = QPainterPath();
        }
        break;
    case U_EMR_SELECTCLIPPATH: selectClipPath(r.u32(8)); break;

    // Clipping
    case U_EMR_INTERSECTCLIPRECT: clipRectRecord(r, true); break;
    case U_EMR_EXCLUDECLIPRECT: clipRectRecord(r, false); break;
    case U_EMR_EXTSELECTCLIPRGN: selectClipRegion(r); break;
    case U_EMR_OFFSETCLIPRGN:
        if (s.clip && r.has(8, 8) && m_xformValid) {
            const QPointF d = m_xform.map(point(8)) - m_xform.map(QPointF(0, 0));
            // The offset is mapped as a vector, so the origins cancel and only scale and rotation
            // apply.
            s.clip->translate(int(clampCoord(std::round(d.x()))), int(clampCoord(std::round(d.y()))));
            m_clipDirty = true;
        }
        break;

    // Bitmaps
    case U_EMR_BITBLT: case U_EMR_STRETCHBLT: case U_EMR_ALPHABLEND: case U_EMR_TRANSPARENTBLT:
        bitBltRecord(r);
        break;
    case U_EMR_STRETCHDIBITS: stretchDibitsRecord(r); break;
    case U_EMR_SETDIBITSTODEVICE: setDibitsRecord(r); break;
    case U_EMR_GRADIENTFILL: gradientFillRecord(r); break;

    // Text
    case U_EMR_EXTTEXTOUTA: textOutRecord(r, false); break;
    case U_EMR_EXTTEXTOUTW: textOutRecord(r, true); break;

    default:
        // Comments (EMF+ included), palettes, colour management and the rest draw nothing.
        break;
    }
}

} // namespace emf

QImage renderEmf(const QByteArray& data, const QString& fileName, qint64 maxPixels)
{
    // Always throws EInvalidGraphic with the file's message and a reason; the QImage return type
    // only lets it stand where a value is expected.
    auto fail = [&](const QString& why) -> QImage { throw EInvalidGraphic(msg::invalidGraphic(fileName), why); };
    // 88 bytes is the least header the checks below read: its last field starts at 84.
    if (data.size() < 88)
        fail(QStringLiteral("too short for a metafile header"));
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    // Records are read with memcpy, so alignment does not matter; the length must fit 32 bits.
    if (quint64(data.size()) > 0xFFFFFFF0u)
        fail(QStringLiteral("metafile too large"));
    const quint32 length = quint32(data.size());
    const emf::TRecord header(bytes, length);
    const quint32 headerSize = header.u32(4);
    // Type, size and the signature at offset 40 must all agree before any other header field is
    // used.
    if (header.type() != U_EMR_HEADER || headerSize < 88 || headerSize > length || header.u32(40) != emf::kSignature)
        fail(QStringLiteral("not an enhanced metafile"));

    const qint64 frameLeft = header.i32(24), frameTop = header.i32(28);
    // Frame in 0.01 mm from offsets 24 through 36; sizes are taken in 64 bits so extreme opposite
    // corners cannot overflow.
    const qint64 frameW = qint64(header.i32(32)) - frameLeft, frameH = qint64(header.i32(36)) - frameTop;
    // The frame is in 0.01 mm; the picture's size is the frame at 96 pixels per inch, rounded
    // as MulDiv rounds.
    auto toPixels = [](qint64 v) { return v >= 0 ? (v * 96 + 1270) / 2540 : -((-v * 96 + 1270) / 2540); };
    // Example: a 210 mm frame, 21000, gives (21000 × 96 + 1270) / 2540 = 794 pixels; negative
    // sizes round away from zero the same way.
    const qint64 frameWpx = toPixels(frameW), frameHpx = toPixels(frameH);
    if (frameWpx <= 0 || frameHpx <= 0)
        fail(QStringLiteral("empty frame"));
    // All three checks are in 64 bits; the area check bounds the picture even when each side fits.
    if (frameWpx > maxPixels || frameHpx > maxPixels || frameWpx * frameHpx > maxPixels)
        fail(QStringLiteral("picture too large: %1 x %2").arg(frameWpx).arg(frameHpx));
    // A frame above the cap is drawn scaled down to it, keeping its proportions: the work of
    // every full-frame shape grows with the frame's area, and a few records can name any frame.
    qint64 w = frameWpx, h = frameHpx;
    // Example: an area four times the cap gives k = 0.5, halving both sides; truncation keeps the
    // area at or under the cap, with at least one pixel per side.
    if (w * h > emf::kFramePixelCap) {
        const double k = std::sqrt(double(emf::kFramePixelCap) / (double(w) * double(h)));
        w = std::max<qint64>(1, qint64(double(w) * k));
        h = std::max<qint64>(1, qint64(double(h) * k));
    }
    // The scaled area is charged to TPixelBudget before the image is allocated.
    TPixelBudget::charge(w * h);

    QSizeF device(header.i32(72), header.i32(76));
    QSizeF millimetres(header.i32(80), header.i32(84));
    // Nonpositive reference-device sizes fall back to 96 pixels per 25.4 mm, that is 96 dpi.
    if (!(device.width() > 0 && device.height() > 0 && millimetres.width() > 0 && millimetres.height() > 0)) {
        device = QSizeF(96, 96);
        millimetres = QSizeF(25.4, 25.4);
    }
    // Reference-device pixels to picture pixels: the frame fills the picture.
    const double frameDevW = frameW / 100.0 * device.width() / millimetres.width();
    const double frameDevH = frameH / 100.0 * device.height() / millimetres.height();
    const double frameDevX = frameLeft / 100.0 * device.width() / millimetres.width();
    const double frameDevY = frameTop / 100.0 * device.height() / millimetres.height();
    if (!(frameDevW > 0 && frameDevH > 0))
        fail(QStringLiteral("empty frame"));
    // Scales the frame to fill w × h with its top-left at 0,0: 794 pixels over 793.7 gives sx of
    // about 1.0004.
    const double sx = double(w) / frameDevW, sy = double(h) / frameDevH;
    const QTransform deviceToImage(sx, 0, 0, sy, -frameDevX * sx, -frameDevY * sy);

    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    // Qt gives a null image when it cannot allocate, reported as out of memory with the size.
    if (image.isNull())
        throw EInvalidGraphic(msg::pictureOutOfMemory(fileName), QStringLiteral("%1 x %2").arg(w).arg(h));
    // Areas no record paints stay transparent.
    image.fill(Qt::transparent);
    try {
        // The player, and its painter, end inside the try before the image is returned; a budget
        // overrun throws, so none of the partly drawn picture is kept.
        emf::TEmfPlayer player(image, deviceToImage, device, millimetres, maxPixels);
        player.play(bytes, length);
    } catch (const emf::TTooComplex&) {
        throw EInvalidGraphic(msg::pictureTooComplex(fileName),
                              QStringLiteral("more than %1 units of drawing work").arg(emf::kWorkBudget));
    }
    return image;
}

} // namespace tova
