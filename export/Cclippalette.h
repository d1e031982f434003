#pragma once
// The palette of an animated GIF, made for the clip from frames sampled over it.
#include <QImage>
#include <QtGlobal>

#include <vector>

namespace tova::video {

// A palette of up to 256 colours made for the clip by median cut over a histogram of 5 bits per
// channel, and a nearest-colour lookup at 6 bits per channel filled as colours come.
class TClipPalette {
public:
    TClipPalette();

    // Counts the colours of a frame.
    void addFrame(const QImage& frame);
    // Makes the palette from every frame added.
    void build();

    const std::vector<QRgb>& colours() const { return m_palette; }
    // The palette entry nearest to c.
    quint8 indexOf(QRgb c);

private:
    static constexpr int kBins = 1 << 15;
    std::vector<quint64> m_count;
    std::vector<quint64> m_sum;
    std::vector<qint16> m_lookup;
    std::vector<QRgb> m_palette;
};

} // namespace tova::video
