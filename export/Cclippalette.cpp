/*
 * Builds a GIF palette for a clip in three phases. addFrame fills a histogram of 32,768 bins at 5
 * bits per channel, keeping each bin's channel sums, and build splits that colour cube by median
 * cut into at most 256 boxes and takes each box's mean colour. indexOf then maps colours to
 * entries through a cache of 2^18 cells at 6 bits per channel. build does not reset that cache, so
 * it must run after the last addFrame and before the first indexOf.
 */
#include "Cclippalette.h"

#include <algorithm>
#include <array>
#include <climits>

namespace tova::video {

// A lookup cell of -1 has not been looked up yet.
TClipPalette::TClipPalette() : m_count(kBins, 0), m_sum(kBins * 3, 0), m_lookup(1 << 18, -1) {}

void TClipPalette::addFrame(const QImage& frame)
{
    // Every second pixel of every second row: colour areas are larger than that.
    for (int y = 0; y < frame.height(); y += 2) {
        // The row is read as QRgb, so frames must be in a 32-bit-per-pixel format.
        const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); x += 2) {
            const QRgb c = row[x];
            // For (255, 128, 0) the bin is (31 << 10) | (16 << 5) | 0 = 32256.
            const int bin = ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
            ++m_count[bin];
            m_sum[bin * 3] += qRed(c);
            m_sum[bin * 3 + 1] += qGreen(c);
            m_sum[bin * 3 + 2] += qBlue(c);
        }
    }
}

void TClipPalette::build()
{
    struct Box {
        int lo[3];
        int hi[3]; // inclusive
        quint64 count;
    };
    auto binOf = [](int r, int g, int b) { return (r << 10) | (g << 5) | b; };
    // Tightens a box to the bins it actually uses and recounts its pixels. An empty box keeps its
    // old bounds and a count of 0.
    auto shrink = [&](Box& box) {
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        box.count = 0;
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const quint64 n = m_count[binOf(r, g, b)];
                    if (!n)
                        continue;
                    box.count += n;
                    const int v[3] = {r, g, b};
                    for (int i = 0; i < 3; ++i) {
                        lo[i] = std::min(lo[i], v[i]);
                        hi[i] = std::max(hi[i], v[i]);
                    }
                }
        if (box.count)
            for (int i = 0; i < 3; ++i) {
                box.lo[i] = lo[i];
                box.hi[i] = hi[i];
            }
    };
    std::vector<Box> boxes{Box{{0, 0, 0}, {31, 31, 31}, 0}};
    shrink(boxes[0]);
    while (boxes.size() < 256) {
        // The box with the most pixels times its longest side goes next.
        int best = -1;
        quint64 bestScore = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            const Box& b = boxes[i];
            const int side = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
            const quint64 score = b.count * quint64(side);
            // A box of a single bin has side 0 and is never chosen, so the loop stops early once
            // no box can be split.
            if (side > 0 && score > bestScore) {
                best = i;
                bestScore = score;
            }
        }
        if (best < 0)
            break;
        Box box = boxes[best];
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (box.hi[i] - box.lo[i] > box.hi[axis] - box.lo[axis])
                axis = i;
        // The weighted median along that side; each half keeps at least one plane.
        std::array<quint64, 32> plane{};
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int v[3] = {r, g, b};
                    plane[v[axis]] += m_count[binOf(r, g, b)];
                }
        quint64 acc = 0;
        int cut = box.lo[axis];
        // The cut stops below hi, so the upper half keeps at least one plane. With planes 3..5
        // counting 10, 0 and 10, the cut is at 3, giving [3, 3] and [4, 5], which shrinks to [5,
        // 5].
        for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
            acc += plane[v];
            cut = v;
            if (acc * 2 >= box.count)
                break;
        }
        Box a = box, b = box;
        a.hi[axis] = cut;
        b.lo[axis] = cut + 1;
        shrink(a);
        shrink(b);
        boxes[best] = a;
        boxes.push_back(b);
    }
    m_palette.clear();
    for (const Box& box : boxes) {
        quint64 n = 0, s[3] = {0, 0, 0};
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int bin = binOf(r, g, b);
                    n += m_count[bin];
                    for (int i = 0; i < 3; ++i)
                        s[i] += m_sum[bin * 3 + i];
                }
        // Empty boxes give no entry, so the palette can have fewer than 256 colours, and black is
        // used when no pixel was added at all.
        if (n)
            m_palette.push_back(qRgb(int(s[0] / n), int(s[1] / n), int(s[2] / n)));
    }
    if (m_palette.empty())
        m_palette.push_back(qRgb(0, 0, 0));
}

quint8 TClipPalette::indexOf(QRgb c)
{
    // Six bits per channel give an 18-bit key, one cell for each 4 x 4 x 4 group of colours.
    const int key = ((qRed(c) >> 2) << 12) | ((qGreen(c) >> 2) << 6) | (qBlue(c) >> 2);
    qint16& slot = m_lookup[key];
    if (slot < 0) {
        // The middle of the 6-bit cell stands for the colours in it.
        const int r = (qRed(c) & ~3) + 2, g = (qGreen(c) & ~3) + 2, b = (qBlue(c) & ~3) + 2;
        int best = 0, bestDistance = INT_MAX;
        for (int i = 0; i < int(m_palette.size()); ++i) {
            const int dr = qRed(m_palette[i]) - r, dg = qGreen(m_palette[i]) - g, db = qBlue(m_palette[i]) - b;
            // The weights count green most and blue least.
            const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        // The palette has at most 256 entries, so the cached index always fits the quint8
        // returned.
        slot = qint16(best);
    }
    return quint8(slot);
}

} // namespace tova::video
