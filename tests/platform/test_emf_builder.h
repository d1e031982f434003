#pragma once
// Small metafiles for tests, made with libUEMF's own record builders. The reference device is
// 96 pixels per inch and the frame 96 x 96 pixels, so logical units in MM_TEXT are pixels.
#include <uemf.h>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace tovatest {

inline U_RECTL rectl(int l, int t, int r, int b) { return U_RECTL{l, t, r, b}; }
inline U_POINTL pointl(int x, int y) { return U_POINTL{x, y}; }

class EmfBuilder {
public:
    explicit EmfBuilder(int frameWidth = 2540, int frameHeight = 2540)
    {
        add(U_EMRHEADER_set(rectl(0, 0, 95, 95), rectl(0, 0, frameWidth, frameHeight), nullptr, 0, nullptr,
                            U_SIZEL{960, 960}, U_SIZEL{254, 254}, 0));
    }
    // Takes a record made by a libUEMF builder (and frees it).
    EmfBuilder& add(char* record)
    {
        if (!record) {
            ADD_FAILURE() << "libUEMF refused to build a record";
            return *this;
        }
        quint32 size;
        std::memcpy(&size, record + 4, 4);
        m_bytes.append(record, size);
        std::free(record);
        ++m_records;
        return *this;
    }
    EmfBuilder& raw(const QByteArray& record)
    {
        m_bytes.append(record);
        ++m_records;
        return *this;
    }
    // Shortcuts for what most tests need.
    EmfBuilder& solidBrush(quint32 index, U_COLORREF colour)
    {
        add(U_EMRCREATEBRUSHINDIRECT_set(index, U_LOGBRUSH{U_BS_SOLID, colour, 0}));
        return add(U_EMRSELECTOBJECT_set(index));
    }
    EmfBuilder& nullPen() { return add(U_EMRSELECTOBJECT_set(U_NULL_PEN)); }
    EmfBuilder& polygon(int l, int t, int r, int b)
    {
        const U_POINTL pts[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
        return add(U_EMRPOLYGON_set(rectl(l, t, r, b), 4, pts));
    }
    QByteArray bytes() const
    {
        QByteArray out = m_bytes;
        // EMR_EOF without palette entries.
        const quint32 eof[5] = {U_EMR_EOF, 20, 0, 16, 20};
        out.append(reinterpret_cast<const char*>(eof), sizeof eof);
        const quint32 total = quint32(out.size()), records = m_records + 1;
        std::memcpy(out.data() + 48, &total, 4);
        std::memcpy(out.data() + 52, &records, 4);
        return out;
    }

private:
    QByteArray m_bytes;
    quint32 m_records = 0;
};

// Bounding box of the pixels a render drew (alpha above zero).
inline QRect drawnBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace tovatest
