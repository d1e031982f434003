#pragma once
// A hostile bitmap for tests and benchmarks: run-length coded, w x h, whose pixels are one
// end-of-bitmap code, so a few hundred bytes decode to w * h pixels.
#include <QByteArray>

namespace tovatest {

inline QByteArray rleBitmap(qint32 w, qint32 h)
{
    QByteArray b;
    auto u16 = [&b](quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    const quint32 palette = 256 * 4, offBits = 14 + 40 + palette;
    b.append("BM");
    u32(offBits + 2);
    u32(0);
    u32(offBits);
    u32(40);
    u32(quint32(w));
    u32(quint32(h));
    u16(1);
    u16(8);
    u32(1); // BI_RLE8
    u32(2);
    u32(0);
    u32(0);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i)
        u32(quint32(i * 0x010101));
    b.append('\x00').append('\x01'); // end of bitmap
    return b;
}

} // namespace tovatest
