#pragma once
// Pictures that are small files but cost a decoder much work, as found by trying: progressive
// JPEGs with hundreds of scans, PNGs with chunks that inflate to megabytes. Shared by the tests
// and bench_hostile; the programs using this link libjpeg.
#include <QByteArray>
#include <QColor>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace tovatest {

// The JPEG with its last scan repeated extra times more: libjpeg warns about a scan that
// refines what is refined already, and decodes it all the same.
inline QByteArray withLastScanRepeated(const QByteArray& jpeg, int extraScans)
{
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    return jpeg.left(jpeg.size() - 2) + scan.repeated(extraScans) + QByteArray("\xFF\xD9", 2);
}

// A grey progressive JPEG of libjpeg's own script (six scans, the last a refinement of every AC
// coefficient) of a smooth gradient, so that each scan is a few bytes, as in the file found by
// trying (883 scans of 8000 x 8000 in 209 KB); then its last scan repeated extra times more.
inline QByteArray progressiveJpeg(int width, int height, int extraScans)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = static_cast<unsigned char>(((x + y) >> 5) & 0xFF);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    jpeg_destroy_compress(&c);
    std::free(out);
    return withLastScanRepeated(jpeg, extraScans);
}


inline quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray c(4, 0);
    qToBigEndian<quint32>(quint32(data.size()), c.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, 0);
    qToBigEndian<quint32>(crc32Of(body), crc.data());
    return c + body + crc;
}

// A 1 x 1 PNG of colour rgb with count copies of chunk before its pixels.
inline QByteArray pngWith(QRgb rgb, const QByteArray& chunk, int count)
{
    QByteArray ihdr(13, 0);
    qToBigEndian<quint32>(1, ihdr.data());
    qToBigEndian<quint32>(1, ihdr.data() + 4);
    ihdr[8] = 8; // bits
    ihdr[9] = 2; // truecolour
    const QByteArray row = QByteArray(1, 0) + char(qRed(rgb)) + char(qGreen(rgb)) + char(qBlue(rgb));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + chunk.repeated(count) +
           pngChunk("IDAT", qCompress(row).mid(4)) + pngChunk("IEND", {});
}


} // namespace tovatest
