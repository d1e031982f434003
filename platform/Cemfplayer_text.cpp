// Fonts and text records of the metafile player.
#include "Cemfplayer.h"

#include "Ccp932.h"

#include <uemf.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace tova::emf {

// Maps metafile font and text-output records onto Qt drawing. substituteFace folds a requested
// face to one of five installed families, first by name lists, then by character set and by the
// pitch and family bits, defaulting to sans. createFont copies a record's LOGFONTW into a font
// object that createObject stores under the record's handle. textOutRecord later reads the
// selected font from m_dc, picks a family through substituteFace, sizes it through m_xform, and
// draws each character at its own advance while honouring alignment, background and clip options.
// Record fields are read only after has or span accepts their range.
QString substituteFace(const QString& face, quint8 charSet, quint8 pitchAndFamily)
{
    // The faces Windows pictures name, mapped onto the families installed with the programs
    // (no Mincho is installed: Mincho faces fall back to the Gothic).
    static const QString gothic = QStringLiteral("IPAPGothic");
    static const QString gothicFixed = QStringLiteral("IPAGothic");
    static const QString sans = QStringLiteral("DejaVu Sans");
    static const QString serif = QStringLiteral("DejaVu Serif");
    static const QString mono = QStringLiteral("DejaVu Sans Mono");
    const QString f = face.trimmed().toCaseFolded();
    auto any = [&f](std::initializer_list<const char16_t*> names) {
        return std::any_of(names.begin(), names.end(), [&f](const char16_t* n) { return f == QString::fromUtf16(n).toCaseFolded(); });
    };
    if (any({u"ＭＳ Ｐゴシック", u"MS PGothic", u"MS UI Gothic", u"メイリオ", u"Meiryo", u"Meiryo UI", u"ＭＳ Ｐ明朝",
             u"MS PMincho", u"ＭＳ 明朝", u"MS Mincho", u"HG丸ｺﾞｼｯｸM-PRO", u"Yu Gothic", u"游ゴシック", u"IPAPGothic", u"IPAMincho", u"IPAPMincho", u"IPA明朝"}))
        return gothic;
    if (any({u"ＭＳ ゴシック", u"MS Gothic", u"IPAGothic", u"Osaka－等幅"}))
        return gothicFixed;
    if (any({u"Arial", u"Helvetica", u"Tahoma", u"Verdana", u"MS Sans Serif", u"Microsoft Sans Serif", u"Segoe UI",
             u"System", u"Calibri", u"Trebuchet MS", u"Liberation Sans", u"DejaVu Sans", u"Sans", u"sans-serif"}))
        return sans;
    if (any({u"Times New Roman", u"Times", u"Georgia", u"MS Serif", u"Century", u"Book Antiqua", u"Garamond",
             u"Cambria", u"Liberation Serif", u"DejaVu Serif", u"Serif", u"serif"}))
        return serif;
    if (any({u"Courier New", u"Courier", u"Consolas", u"Lucida Console", u"Fixedsys", u"Terminal",
             u"Liberation Mono", u"DejaVu Sans Mono", u"Monospace", u"monospace"}))
        return mono;
    if (charSet == U_SHIFTJIS_CHARSET)
        return (pitchAndFamily & 0x3) == U_FIXED_PITCH ? gothicFixed : gothic;
    if ((pitchAndFamily & 0x3) == U_FIXED_PITCH || (pitchAndFamily & 0xF0) == U_FF_MODERN)
        return mono;
    if ((pitchAndFamily & 0xF0) == U_FF_ROMAN)
        return serif;
    return sans;
}

// Fields sit at their LOGFONTW offsets from lf; the 92 bytes cover the numeric fields plus a
// 32-unit face name.
void TEmfPlayer::createFont(const TRecord& r)
{
    constexpr quint64 lf = 12; // the LOGFONTW inside the record
    if (!r.has(lf, 92))
        return;
    TObject o;
    o.kind = TObject::Font;
    TLogFont& f = o.font;
    f.height = r.i32(lf);
    f.width = r.i32(lf + 4);
    f.escapement = r.i32(lf + 8);
    f.orientation = r.i32(lf + 12);
    f.weight = r.i32(lf + 16);
    f.italic = r.data()[lf + 20];
    f.underline = r.data()[lf + 21];
    f.strikeOut = r.data()[lf + 22];
    f.charSet = r.data()[lf + 23];
    f.pitchAndFamily = r.data()[lf + 27];
    char16_t name[32];
    std::memcpy(name, r.data() + lf + 28, sizeof name);
    // The face is a fixed 32-unit array; its length stops at the first null, or at 32 when none is
    // present.
    int n = 0;
    while (n < 32 && name[n])
        ++n;
    f.face = QString::fromUtf16(name, n);
    // The object handle is the u32 at offset 8, ahead of the LOGFONTW.
    createObject(r.u32(8), std::move(o));
}

void TEmfPlayer::textOutRecord(const TRecord& r, bool wide)
{
    // Fonts need the GUI application; without one (a tool run) the text is left out.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    constexpr quint64 text = 36; // the EMRTEXT inside the record
    // The record must hold the EMRTEXT fields up to options; nothing is drawn without a valid
    // transform or while a path is being recorded.
    if (!r.has(0, text + 20) || !m_xformValid || m_inPath)
        return;
    const quint32 graphicsMode = r.u32(24);
    QPointF ref(r.i32(text), r.i32(text + 4));
    const quint32 nChars = r.u32(text + 8);
    const quint32 offString = r.u32(text + 12);
    const quint32 options = r.u32(text + 16);
    const bool hasRect = !(options & U_ETO_NO_RECT);
    // Unless ETO_NO_RECT is set, a 16-byte rectangle follows options, and the dx offset moves
    // after it, 20 bytes in all.
    if (hasRect && !r.has(text + 20, 20))
        return;
    const QRectF optRect = hasRect ? QRectF(QPointF(r.i32(text + 20), r.i32(text + 24)), QPointF(r.i32(text + 28), r.i32(text + 32)))
                                   : QRectF();
    const quint32 offDx = r.u32(hasRect ? text + 36 : text + 20);
    const quint32 charBytes = wide ? 2 : 1;
    if (nChars > 0 && !r.span(offString, nChars * charBytes))
        return;
    if (nChars > 0x100000)
        return;
    // With ETO_PDY each character has an x and a y advance, 8 bytes apart; only the x one is used.
    const quint32 dxPer = (options & U_ETO_PDY) ? 2 : 1;
    // Without an in-range dx array every advance stays NaN and is measured with the font below.
    const bool haveDx = offDx != 0 && r.span(offDx, quint64(nChars) * 4 * dxPer);

    // Characters with their advances in logical units (NaN: measure).
    QStringList glyphs;
    std::vector<double> advances;
    if (wide) {
        std::vector<char16_t> units(nChars);
        if (nChars)
            std::memcpy(units.data(), r.data() + offString, nChars * 2);
        for (quint32 i = 0; i < nChars; ++i) {
            // Each UTF-16 unit is drawn as its own string with its own advance.
            glyphs << QString(QChar(units[i]));
            advances.push_back(haveDx ? r.i32(offDx + quint64(i) * 4 * dxPer) : NAN);
        }
    } else {
        const uchar* s = r.data() + offString;
        for (quint32 i = 0; i < nChars;) {
            // Bytes 0x81-0x9F and 0xE0-0xFC open a two-byte CP932 character when a second byte
            // remains; the pair is decoded together and its two dx entries summed, so dx 6 and 6
            // give one advance of 12.
            const bool lead = (s[i] >= 0x81 && s[i] <= 0x9F) || (s[i] >= 0xE0 && s[i] <= 0xFC);
            const quint32 len = lead && i + 1 < nChars ? 2 : 1;
            glyphs << fromCp932(QByteArray(reinterpret_cast<const char*>(s + i), qsizetype(len)));
            double adv = NAN;
            if (haveDx) {
                adv = r.i32(offDx + quint64(i) * 4 * dxPer);
                if (len == 2)
                    adv += r.i32(offDx + quint64(i + 1) * 4 * dxPer);
            }
            advances.push_back(adv);
            i += len;
        }
    }
    if (options & U_ETO_GLYPH_INDEX)
        glyphs.clear(); // glyph numbers of a font we do not have: only the background is drawn

    // The font at its device size.
    const TLogFont& lf = m_dc.font;
    // Scale factors are the lengths of the transform's rows: sx for widths and advances, sy for
    // heights.
    const double sx = std::hypot(m_xform.m11(), m_xform.m12());
    const double sy = std::hypot(m_xform.m21(), m_xform.m22());
    QFont font;
    // The second family is a fallback for characters the first lacks.
    font.setFamilies({substituteFace(lf.face, lf.charSet, lf.pitchAndFamily), QStringLiteral("IPAPGothic")});
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    font.setHintingPreference(QFont::PreferFullHinting);
    // Weight 0 means the default, taken as 400; anything else is clamped to Qt's 1..1000 range.
    font.setWeight(QFont::Weight(std::clamp(lf.weight == 0 ? 400 : lf.weight, 1, 1000)));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    font.setStrikeOut(lf.strikeOut);
    // A negative height is the em size directly; zero uses 12 device pixels.
    double em = std::fabs(double(lf.height)) * sy;
    if (lf.height == 0)
        em = 12;
    if (lf.height > 0) {
        // A positive height is the cell height (ascent plus descent), not the em size.
        font.setPixelSize(100);
        const QFontMetricsF fm(font);
        const double cell = fm.ascent() + fm.descent();
        // Measuring at 100 px converts the cell to an em: height 20 with sy 1 and a 116 px cell at
        // 100 px gives em 20*100/116, about 17.2.
        if (cell > 0)
            em = em * 100 / cell;
    }
    // Written this way it also rejects NaN.
    if (!(em >= 1))
        return;
    font.setPixelSize(int(std::lround(std::min(em, 4096.0))));
    // A nonzero width stretches the font so its average character width matches |width|*sx, within
    // 1% to 4000%.
    if (lf.width != 0) {
        const double natural = QFontMetricsF(font).averageCharWidth();
        const double wanted = std::fabs(double(lf.width)) * sx;
        if (natural > 0 && wanted > 0)
            font.setStretch(std::clamp(int(std::lround(wanted / natural * 100)), 1, 4000));
    }
    const QFontMetricsF fm(font);

    // Advances in device pixels along the baseline.
    std::vector<double> devAdv(glyphs.size());
    double total = 0, totalLogical = 0;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const double a = advances[std::size_t(i)];
        // Given advances scale by sx; measured ones come straight from the metrics, and
        // totalLogical divides them back by sx so the current position moves in logical units.
        devAdv[std::size_t(i)] = std::isnan(a) ? fm.horizontalAdvance(glyphs[i]) : a * sx;
        totalLogical += std::isnan(a) ? (sx > 0 ? fm.horizontalAdvance(glyphs[i]) / sx : 0) : a;
        total += devAdv[std::size_t(i)];
    }

    const quint32 align = m_dc.textAlign;
    if (align & U_TA_UPDATECP)
        ref = m_dc.position;
    double x0 = 0;
    // U_TA_CENTER covers both horizontal bits, so the switch tells left, right and center apart;
    // right shifts the text back by its whole width, center by half.
    switch (align & U_TA_CENTER) {
    case U_TA_RIGHT: x0 = -total; break;
    case U_TA_CENTER: x0 = -total / 2; break;
    default: break;
    }
    // Qt draws at the baseline, so top alignment moves it down by the ascent and bottom alignment
    // up by the descent.
    double baseline = fm.ascent(); // TA_TOP
    if ((align & U_TA_BASELINE) == U_TA_BASELINE)
        baseline = 0;
    else if (align & U_TA_BOTTOM)
        baseline = -fm.descent();

    // Escapement turns the baseline counter-clockwise on screen; in the advanced graphics mode
    // the world transform's rotation turns it as well.
    double angle = -lf.escapement / 10.0;
    // Escapement is in tenths of a degree and is negated because QPainter::rotate turns clockwise
    // with y pointing down; in GM_ADVANCED the transform's own rotation, from atan2 of its first
    // row, is added.
    if (graphicsMode == U_GM_ADVANCED)
        angle += std::atan2(m_xform.m12(), m_xform.m11()) * 180 / M_PI;
    if (!std::isfinite(angle))
        return;
    const QPointF origin = toDeviceRounded(ref);

    // Each glyph is rasterised at the font's size, whatever part of it lands in the picture;
    // the background boxes are fills.
    {
        const double px = double(font.pixelSize());
        const double picture = double(m_image.width()) * m_image.height();
        // Work is charged before drawing: per glyph twice the squared pixel size, capped at the
        // picture area, plus a fixed 2000, then the opaque rectangle's fill and, in that
        // background mode, the text box.
        spend(workUnits(std::min(px * px * 2, picture) * double(glyphs.size())) + 2000);
        if (hasRect && (options & U_ETO_OPAQUE))
            spendDraw(roundedMap([&] { QPainterPath b; b.addRect(optRect.normalized()); return b; }()).controlPointRect(), 4);
        if (m_dc.bkMode == 2)
            spend(workUnits(std::min(picture, (std::fabs(total) + 1) * (fm.ascent() + fm.descent() + 1))));
    }

    // The DC clip is applied outside save and restore, so it stays after the text, while the
    // ETO_CLIPPED rectangle set inside is undone by restore.
    applyClip();
    m_painter.save();
    if (hasRect && (options & U_ETO_OPAQUE)) {
        QPainterPath box;
        box.addRect(optRect.normalized());
        m_painter.fillPath(roundedMap(box), m_dc.bkColor);
    }
    if (hasRect && (options & U_ETO_CLIPPED)) {
        QPainterPath box;
        box.addRect(optRect.normalized());
        // The option rectangle intersects an existing DC clip, or replaces the clip when there is
        // none.
        m_painter.setClipPath(roundedMap(box), m_dc.clip ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    // Translating before rotating turns the text about the rounded device reference point.
    m_painter.translate(origin);
    m_painter.rotate(angle);
    if (m_dc.bkMode == U_OPAQUE && !glyphs.isEmpty())
        m_painter.fillRect(QRectF(x0, baseline - fm.ascent(), total, fm.ascent() + fm.descent()), m_dc.bkColor);
    m_painter.setFont(font);
    m_painter.setPen(m_dc.textColor);
    double x = x0;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // Each glyph is placed at the running x, so given dx values override the font's own
        // spacing.
        m_painter.drawText(QPointF(x, baseline), glyphs[i]);
        x += devAdv[std::size_t(i)];
    }
    m_painter.restore();

    // Only left and right alignment move the current position; centred text leaves it in place.
    if (align & U_TA_UPDATECP) {
        if ((align & U_TA_CENTER) == U_TA_LEFT)
            m_dc.position.rx() += totalLogical;
        else if ((align & U_TA_CENTER) == U_TA_RIGHT)
            m_dc.position.rx() -= totalLogical;
    }
}

} // namespace tova::emf
