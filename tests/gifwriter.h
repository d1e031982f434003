#pragma once
// GIF files for tests: Qt reads GIF but cannot write it. Four colours, every frame the whole
// canvas, pixels as palette indices; LZW codes stay three bits wide by sending a clear code
// before every second pixel (valid GIF, if not small).
#include <QByteArray>
#include <QRgb>
#include <array>
#include <optional>
#include <vector>

namespace tovatest {

struct GifFrame {
    std::vector<quint8> pixels; // width * height indices 0..3, row by row
    std::optional<quint8> transparent;
};

inline QByteArray gifBytes(int width, int height, const std::array<QRgb, 4>& palette,
                           const std::vector<GifFrame>& frames, int declaredWidth = 0, int declaredHeight = 0)
{
    QByteArray out("GIF89a");
    auto u16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    u16(declaredWidth ? declaredWidth : width);
    u16(declaredHeight ? declaredHeight : height);
    out.append(char(0x91)); // global table of 4 colours
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    if (frames.size() > 1)
        out.append(QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    for (const GifFrame& f : frames) {
        // Graphic control: disposal "leave in place", 10 centiseconds, transparency if any.
        out.append(QByteArray("\x21\xF9\x04", 3));
        out.append(char((1 << 2) | (f.transparent ? 1 : 0)));
        u16(10);
        out.append(char(f.transparent.value_or(0)));
        out.append(char(0));
        out.append(char(0x2C));
        u16(0);
        u16(0);
        u16(width);
        u16(height);
        out.append(char(0));
        out.append(char(2)); // minimum code size: codes 0..3, clear 4, end 5
        QByteArray data;
        quint32 acc = 0;
        int bits = 0;
        auto code = [&](quint32 c) {
            acc |= c << bits;
            bits += 3;
            while (bits >= 8) {
                data.append(char(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (size_t i = 0; i < f.pixels.size(); ++i) {
            if (i % 2 == 0)
                code(4);
            code(f.pixels[i] & 3);
        }
        code(5);
        if (bits > 0)
            data.append(char(acc & 0xFF));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

// One frame of one colour index.
inline GifFrame gifFill(int width, int height, quint8 index)
{
    return GifFrame{std::vector<quint8>(size_t(width) * size_t(height), index), std::nullopt};
}

} // namespace tovatest
