/*
 * Produces the demo's media in memory: raster frames painted with QPainter, plus an enhanced
 * metafile, an icon file and a Standard MIDI File, each of the last three assembled byte by byte
 * with the little- and big-endian append helpers. The image functions return QImage values for the
 * caller to encode and save, while the byte builders return whole file contents. The metafile
 * builder writes its drawing records first, so the header can carry the final byte count, and then
 * puts the header record in front of them.
 */
#include "Cdemoart.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <vector>

namespace tovademo {
namespace {

// Draws at a small size, then scales by 4 without smoothing for a chunky pixel-art look.
QImage pixelArt(int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage small(w, h, QImage::Format_RGB32);
    small.fill(Qt::white);
    // The painter must be ended before scaling so that every drawing step has reached small.
    QPainter p(&small);
    draw(p);
    p.end();
    // FastTransformation repeats pixels instead of blending them; a 24 x 20 cat comes out 96 x 80.
    return small.scaled(w * 4, h * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// These helpers write the exact byte order a file format asks for, whatever the host's order is.
void appendLe16(QByteArray& b, quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); }
void appendLe32(QByteArray& b, quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); }
void appendBe16(QByteArray& b, quint16 v) { char c[2]; qToBigEndian(v, c); b.append(c, 2); }
void appendBe32(QByteArray& b, quint32 v) { char c[4]; qToBigEndian(v, c); b.append(c, 4); }

// One EMF record: type, size, then the payload padded to 4 bytes.
void emfRecord(QByteArray& out, quint32 type, const QByteArray& payload)
{
    QByteArray body = payload;
    // Records must be 4-byte aligned, so a 10-byte payload gains 2 zero bytes and its record size
    // becomes 8 + 12 = 20.
    while (body.size() % 4)
        body.append('\0');
    appendLe32(out, type);
    appendLe32(out, quint32(8 + body.size()));
    out.append(body);
}

QByteArray rectl(int l, int t, int r, int b)
{
    QByteArray p;
    appendLe32(p, quint32(l));
    appendLe32(p, quint32(t));
    appendLe32(p, quint32(r));
    appendLe32(p, quint32(b));
    return p;
}

// The payload of a solid brush: the object index it is created at, the style, the colour
// (0x00BBGGRR) and a zero hatch.
QByteArray brush(quint32 index, quint32 colorRef)
{
    QByteArray p;
    appendLe32(p, index);
    appendLe32(p, 0); // BS_SOLID
    appendLe32(p, colorRef);
    appendLe32(p, 0);
    return p;
}

// The payload of a pen: the index, the style, the width as the x of a point whose y is zero, then
// the colour.
QByteArray pen(quint32 index, int width, quint32 colorRef)
{
    QByteArray p;
    appendLe32(p, index);
    appendLe32(p, 0); // PS_SOLID
    appendLe32(p, quint32(width));
    appendLe32(p, 0);
    appendLe32(p, colorRef);
    return p;
}

QByteArray index(quint32 i)
{
    QByteArray p;
    appendLe32(p, i);
    return p;
}

// pts must not be empty, because pts[0] seeds the bounds; each coordinate is cut to 16 bits, so
// values must fit in qint16.
QByteArray polygon16(const std::vector<QPoint>& pts)
{
    // The record starts with the bounding rectangle of its points, found here by one pass over
    // them.
    int l = pts[0].x(), t = pts[0].y(), r = l, b = t;
    for (const QPoint& q : pts) {
        l = std::min(l, q.x()); r = std::max(r, q.x());
        t = std::min(t, q.y()); b = std::max(b, q.y());
    }
    QByteArray p = rectl(l, t, r, b);
    appendLe32(p, quint32(pts.size()));
    for (const QPoint& q : pts) {
        appendLe16(p, quint16(qint16(q.x())));
        appendLe16(p, quint16(qint16(q.y())));
    }
    return p;
}

} // namespace

QImage catFrame(int frame)
{
    return pixelArt(24, 20, [frame](QPainter& p) {
        const QColor fur(240, 150, 60), dark(120, 60, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(fur);
        p.drawRect(5, 8, 14, 7);            // body
        p.drawRect(15, 3, 7, 7);            // head
        p.drawRect(15, 1, 2, 2);            // ears
        p.drawRect(20, 1, 2, 2);
        // The tail moves one pixel down on odd frames, so frames 0 and 2 share a tail position.
        p.drawRect(1, 5 + (frame % 2), 4, 2); // tail swings
        p.setBrush(dark);
        p.drawRect(17, 5, 1, 1);            // eyes
        p.drawRect(20, 5, 1, 1);
        p.drawRect(9, 9, 2, 5);             // stripes
        p.drawRect(13, 9, 2, 5);
        // legs: three steps of a walk
        const int offs[3][4] = {{0, 2, 0, 2}, {1, 1, 1, 1}, {2, 0, 2, 0}};
        p.setBrush(fur);
        const int xs[4] = {5, 8, 14, 17};
        for (int i = 0; i < 4; ++i)
            p.drawRect(xs[i] + offs[frame % 3][i] - 1, 15, 2, 4);
    });
}

QImage starFrame(int frame)
{
    // The transparent background becomes the icon's see-through part once iconFile turns zero
    // alpha into mask bits.
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath star;
    const double outer = frame == 0 ? 15.0 : 12.0, inner = frame == 0 ? 6.0 : 7.0;
    // The ten points alternate between outer and inner radius, 36 degrees apart, starting straight
    // up. Frame 0 is sharper (15 and 6) than frame 1 (12 and 7).
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? inner : outer;
        const QPointF q(16 + r * std::cos(a), 16 + r * std::sin(a));
        i ? star.lineTo(q) : star.moveTo(q);
    }
    star.closeSubpath();
    p.setPen(QPen(QColor(200, 120, 0), 1));
    p.setBrush(frame == 0 ? QColor(255, 220, 40) : QColor(255, 245, 150));
    p.drawPath(star);
    return img;
}

QImage balloonFrame(int frame)
{
    QImage img(48, 80, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(frame == 0 ? QColor(220, 40, 60) : QColor(230, 60, 80));
    p.drawEllipse(QRect(4, 2, 40, 48));
    p.setBrush(QColor(255, 200, 200));
    p.drawEllipse(QRect(12, 10, 8, 12)); // shine
    p.setPen(QPen(QColor(90, 90, 90), 2));
    // The string bends at its middle point 3 pixels left or right, so the two frames swing it.
    const int sway = frame == 0 ? -3 : 3;
    p.drawLine(24, 50, 24 + sway, 64);
    p.drawLine(24 + sway, 64, 24, 78);
    return img;
}

QImage photoFrame(int frame)
{
    QImage img(56, 64, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 245));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect inside(4, 4, 48, 44);
    p.fillRect(inside, QColor(120, 190, 250));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 170, 80));
    // The hill ellipses run past the bottom of the picture area, and the fill after them paints
    // the lower margin back to the card colour.
    p.drawEllipse(QRect(-10, 34, 50, 30));
    p.drawEllipse(QRect(20, 38, 50, 30));
    p.fillRect(QRect(0, 48, 56, 16), QColor(250, 250, 245));
    p.setBrush(QColor(255, 200, 40));
    p.drawEllipse(QPointF(38, 16), 6, 6);
    p.setPen(QPen(QColor(255, 200, 40), 2));
    for (int i = 0; i < 8; ++i) {
        // Frame 1 turns the eight rays by half their 45-degree spacing, so the rays seem to
        // twinkle between frames.
        const double a = i * M_PI / 4 + (frame ? M_PI / 8 : 0);
        p.drawLine(QPointF(38 + 8 * std::cos(a), 16 + 8 * std::sin(a)), QPointF(38 + 11 * std::cos(a), 16 + 11 * std::sin(a)));
    }
    p.setPen(QPen(QColor(160, 160, 150), 1));
    p.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the right and bottom edges of the 1-pixel outline inside the 56
    // x 64 image.
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    return img;
}

QImage skyPicture()
{
    QImage img(320, 240, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 240);
    g.setColorAt(0, QColor(70, 130, 220));
    // Stops at 0.75 and 0.76 make an almost hard horizon about 180 pixels down, with sky above and
    // grass below.
    g.setColorAt(0.75, QColor(170, 210, 250));
    g.setColorAt(0.76, QColor(110, 180, 90));
    g.setColorAt(1, QColor(70, 140, 60));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 250));
    for (const QRect& r : {QRect(30, 30, 60, 20), QRect(55, 20, 40, 25), QRect(200, 50, 70, 18), QRect(225, 40, 35, 22)})
        p.drawEllipse(r);
    return img;
}

QByteArray fishMetafile(int frame)
{
    // Logical units are pixels of a 96-dpi device; the frame is in 0.01 mm.
    const int w = 64, h = 40;
    QByteArray records;
    // Objects are created at indexes 1 to 3, selected by index, and all deleted before the end
    // record; index 0 stays reserved, which is why the header reports 4 handles.
    emfRecord(records, 39, brush(1, 0x0040A0F0));            // EMR_CREATEBRUSHINDIRECT: orange body (0x00BBGGRR)
    emfRecord(records, 38, pen(2, 1, 0x00205080));           // EMR_CREATEPEN: dark outline
    emfRecord(records, 37, index(1));                        // EMR_SELECTOBJECT
    emfRecord(records, 37, index(2));
    emfRecord(records, 42, rectl(14, 6, 58, 34));            // EMR_ELLIPSE: body
    // The tail's two far corners move 4 units up or down together, so the two frames flap it.
    const int tail = frame == 0 ? -4 : 4;
    emfRecord(records, 86, polygon16({{16, 20}, {2, 8 + tail}, {2, 32 + tail}})); // EMR_POLYGON16: tail
    // Selecting brush 3 replaces the orange brush for the eye, while the pen stays selected.
    emfRecord(records, 39, brush(3, 0x00000000));            // black eye
    emfRecord(records, 37, index(3));
    emfRecord(records, 42, rectl(46, 14, 51, 19));
    emfRecord(records, 40, index(1));                        // EMR_DELETEOBJECT
    emfRecord(records, 40, index(2));
    emfRecord(records, 40, index(3));
    // The end record holds no palette entries, a palette offset of 16 and, last, the record's own
    // size: 8 + 12 = 20.
    QByteArray eof;
    appendLe32(eof, 0);
    appendLe32(eof, 16);
    appendLe32(eof, 20);
    emfRecord(records, 14, eof);                              // EMR_EOF

    QByteArray header;
    header.append(rectl(0, 0, w - 1, h - 1));                 // bounds
    // For the 64 x 40 fish: 64 * 2540 / 96 = 1693 and 40 * 2540 / 96 = 1058 in integer division.
    const int fw = (w * 2540) / 96, fh = (h * 2540) / 96;
    header.append(rectl(0, 0, fw, fh));                       // frame, 0.01 mm
    appendLe32(header, 0x464D4520);                           // " EMF"
    appendLe32(header, 0x00010000);                           // version
    // The header record is its 8-byte type and size plus the 80 payload bytes appended above.
    const int headerSize = 8 + 80;
    appendLe32(header, quint32(headerSize + records.size())); // bytes
    // The 14 records are the header, the 12 drawing and object records, and the end record.
    appendLe32(header, 14);                                   // records, header included
    appendLe16(header, 4);                                    // handles (index 0 reserved)
    appendLe16(header, 0);
    appendLe32(header, 0);                                    // description length
    appendLe32(header, 0);                                    // description offset
    appendLe32(header, 0);                                    // palette entries
    appendLe32(header, 1024);                                 // reference device, pixels
    appendLe32(header, 768);
    appendLe32(header, 271);                                  // reference device, mm (96 dpi)
    appendLe32(header, 203);
    QByteArray out;
    emfRecord(out, 1, header);
    out.append(records);
    return out;
}

QByteArray iconFile(const QImage& source)
{
    // The scale ignores aspect ratio by default, so any source becomes exactly 32 x 32.
    const QImage img = source.convertToFormat(QImage::Format_ARGB32).scaled(32, 32);
    QByteArray dib;
    appendLe32(dib, 40);
    appendLe32(dib, 32);
    // The height is doubled because the colour rows and the mask rows are counted together.
    appendLe32(dib, 64); // colour rows and mask rows
    appendLe16(dib, 1);
    appendLe16(dib, 32);
    for (int i = 0; i < 6; ++i)
        appendLe32(dib, 0);
    // Rows go bottom-up. A little-endian QRgb is stored as blue, green, red, alpha, the byte order
    // of a 32-bit bitmap.
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; ++x)
            appendLe32(dib, img.pixel(x, y));
    // A mask row of 32 bits is already 4-byte aligned. Writing it big-endian puts the leftmost
    // pixel in the top bit of the first byte, so a fully transparent pixel at x = 0 sets 0x80
    // there.
    for (int y = 31; y >= 0; --y) {
        quint32 bits = 0;
        for (int x = 0; x < 32; ++x)
            if (qAlpha(img.pixel(x, y)) == 0)
                bits |= 0x80000000u >> x;
        appendBe32(dib, bits);
    }
    QByteArray out;
    appendLe16(out, 0);
    appendLe16(out, 1); // icon
    appendLe16(out, 1); // one entry
    out.append(char(32));
    out.append(char(32));
    out.append(char(0));
    out.append(char(0));
    appendLe16(out, 1);
    appendLe16(out, 32);
    appendLe32(out, quint32(dib.size()));
    // The image data starts after the 6-byte directory and its single 16-byte entry.
    appendLe32(out, 6 + 16);
    out.append(dib);
    return out;
}

QByteArray tuneMidi()
{
    // A gentle 8-bar tune in C major at 120 bpm on a music box (program 10), with a bass line.
    const int q = 480; // ticks per quarter note
    struct Note { int key; int beats2; }; // length in eighth notes
    // Each half of the melody adds up to 32 eighths, so the tune is 64 eighths or 32 quarters,
    // which the eight bass notes of 4 quarters each match.
    const Note melody[] = {
        {72, 2}, {76, 2}, {79, 2}, {76, 2}, {77, 2}, {74, 2}, {71, 4},
        {72, 2}, {74, 2}, {76, 2}, {79, 2}, {81, 4}, {79, 4},
        {77, 2}, {76, 2}, {74, 2}, {72, 2}, {74, 2}, {76, 2}, {79, 4},
        {77, 2}, {74, 2}, {71, 2}, {74, 2}, {72, 8},
    };
    const int bass[] = {48, 53, 55, 48, 53, 48, 55, 48};
    struct Event { int time; QByteArray bytes; };
    std::vector<Event> events;
    auto add = [&](int time, std::initializer_list<int> b) {
        QByteArray bytes;
        for (int v : b) bytes.append(char(v));
        events.push_back({time, bytes});
    };
    // Program changes at time 0 set channel 0 and channel 1 before any note. stable_sort keeps
    // them ahead of notes that share that time.
    add(0, {0xC0, 10});
    add(0, {0xC1, 32});
    int t = 0;
    for (const Note& n : melody) {
        const int len = n.beats2 * q / 2;
        add(t, {0x90, n.key, 88});
        // Each note ends 20 ticks early, so repeated keys are heard as separate notes.
        add(t + len - 20, {0x80, n.key, 0});
        t += len;
    }
    for (int bar = 0; bar < 8; ++bar) {
        add(bar * 4 * q, {0x91, bass[bar], 70});
        add(bar * 4 * q + 4 * q - 20, {0x81, bass[bar], 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });

    QByteArray track;
    track.append("\x00\xFF\x51\x03\x07\xA1\x20", 7); // tempo 500000 us per quarter
    int last = 0;
    for (const Event& e : events) {
        // Deltas are never negative, because the events are sorted by time.
        quint32 delta = quint32(e.time - last);
        last = e.time;
        QByteArray vlq;
        // The variable-length delta is built from its last 7 bits forward, and every byte but the
        // last has its top bit set; 480 becomes 0x83 0x60.
        vlq.prepend(char(delta & 0x7F));
        while (delta >>= 7)
            vlq.prepend(char((delta & 0x7F) | 0x80));
        track.append(vlq);
        track.append(e.bytes);
    }
    track.append("\x00\xFF\x2F\x00", 4);

    // The header says format 0, one track and 480 ticks per quarter note.
    QByteArray out("MThd");
    appendBe32(out, 6);
    appendBe16(out, 0);
    appendBe16(out, 1);
    appendBe16(out, quint16(q));
    out.append("MTrk");
    appendBe32(out, quint32(track.size()));
    out.append(track);
    return out;
}

} // namespace tovademo
