// The picture container with every picture kind it reads from our fixtures, checked against an
// independent decoder (ImageMagick) or against the expected pictures that come with the icons.
#include "Ccharactor.h"
#include "Cerrors.h"
#include "Clargeimage.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"
#include "Cplayback.h"
#include "Crasterop.h"

#include "gifwriter.h"
#include "hostilepictures.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>


using namespace tova;
using tovatest::fileBytes;
using tovatest::fixture;
using tovatest::writeFile;
using tovatest::pngChunk;
using tovatest::pngWith;
using tovatest::progressiveJpeg;

namespace {




// Runs ImageMagick's convert; the test fails when it does not succeed.
void magick(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    ASSERT_TRUE(p.waitForFinished(60000)) << "convert did not finish";
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// ImageMagick's own decode of a file, as opaque RGB (any fourth channel dropped, CMYK turned
// into RGB by ImageMagick's rule).
QImage magickDecode(const QString& file, const QString& workDir)
{
    const QString out = workDir + QStringLiteral("/magick-decode.ppm");
    QFile::remove(out);
    magick({file, QStringLiteral("-colorspace"), QStringLiteral("sRGB"), QStringLiteral("-alpha"),
            QStringLiteral("off"), QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("PPM:") + out});
    QImage image(out, "ppm");
    return image.convertToFormat(QImage::Format_RGB32);
}

// The largest difference of any colour channel between two pictures of the same size, with
// the first place it occurs for the failure message.
struct Difference {
    int max = 0;
    QPoint at;
};
Difference compareRgb(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    Difference d;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (m > d.max)
                d = {m, QPoint(i, j)};
        }
    return d;
}

// Every channel shifted right by bits, to compare only the bits a file stores.
QImage shifted(const QImage& image, int bits)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            p[x] = qRgb(qRed(p[x]) >> bits, qGreen(p[x]) >> bits, qBlue(p[x]) >> bits);
    }
    return out;
}

bool allOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255)
                return false;
    return true;
}

// Loads through the container and returns the error it raised; fails when nothing was raised.
EInvalidGraphic loadError(const QString& path)
{
    try {
        TPicture::loadFromFile(path);
    } catch (const EInvalidGraphic& e) {
        return e;
    }
    ADD_FAILURE() << "no picture-format error for " << path.toStdString();
    return EInvalidGraphic(QString());
}

class MaxPixelsGuard {
public:
    explicit MaxPixelsGuard(qint64 pixels) : m_old(TPicture::maxPixels()) { TPicture::setMaxPixels(pixels); }
    ~MaxPixelsGuard() { TPicture::setMaxPixels(m_old); }

private:
    qint64 m_old;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Bitmaps

TEST(PictureBitmap, EveryFixtureLoadsOpaqueWithImageMagicksPixels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList files = QDir(fixture(QStringLiteral("bmp"))).entryList({QStringLiteral("*.bmp")}, QDir::Files);
    ASSERT_GE(files.size(), 19);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = fixture(QStringLiteral("bmp/") + name);
        const auto picture = TPicture::loadFromFile(path);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->kind(), TPictureKind::Bitmap);
        ASSERT_EQ(QSize(picture->width(), picture->height()), QSize(67, 45));
        EXPECT_TRUE(allOpaque(picture->image()));
        const QImage expected = magickDecode(path, dir.path());
        ASSERT_EQ(expected.size(), QSize(67, 45));
        // 16-bit files store five bits a channel; how they widen to eight (shift or scale) is
        // not at stake here, the five bits are.
        const int dropped = name.startsWith(QLatin1String("bmp_16bit")) ? 3 : 0;
        const Difference d = compareRgb(shifted(picture->image(), dropped), shifted(expected, dropped));
        EXPECT_EQ(d.max, 0) << "at " << d.at.x() << "," << d.at.y();
        EXPECT_EQ(picture->bitmap(), picture->image().convertToFormat(QImage::Format_RGB32));
        // From bytes held for the picture (kept undecoded where the kind allows): the same.
        auto bytes = std::make_shared<QByteArray>(fileBytes(path));
        const auto held = TPicture::loadHeld(name, {}, *bytes, bytes);
        EXPECT_EQ(held->topLeftPixel(), picture->bitmap().pixel(0, 0));
        EXPECT_EQ(held->bitmap(), picture->bitmap());
    }
}

// A 32-bit bitmap's fourth byte is no alpha for GDI: a file that carries real alpha there
// still draws its RGB at full strength.
TEST(PictureBitmap, FourthByteOf32BitIsIgnored)
{
    const QByteArray raw = fileBytes(fixture(QStringLiteral("bmp/bmp_32bit_bmp3.bmp")));
    const quint32 offBits = qFromLittleEndian<quint32>(raw.constData() + 10);
    const qint32 height = qFromLittleEndian<qint32>(raw.constData() + 22);
    ASSERT_GT(height, 0); // bottom-up
    // The file really carries partial alpha somewhere, or this test proves nothing.
    bool partial = false;
    for (qsizetype i = offBits + 3; i < raw.size(); i += 4)
        partial = partial || (uchar(raw[i]) != 0 && uchar(raw[i]) != 255);
    ASSERT_TRUE(partial);

    const auto picture = TPicture::loadFromFile(fixture(QStringLiteral("bmp/bmp_32bit_bmp3.bmp")));
    const int stride = 67 * 4;
    for (int y : {0, 22, 44})
        for (int x : {0, 33, 66}) {
            const uchar* p = reinterpret_cast<const uchar*>(raw.constData()) + offBits + (height - 1 - y) * stride + 4 * x;
            EXPECT_EQ(picture->image().pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
        }
}

// The common bitmaps (40-byte header, 24 or 32 bits, uncompressed) are decoded by our own loop;
// every row length and padding, both row orders and a gap before the pixels give exactly what
// Qt's reader gives, and the row that ends the file is read without running past it.
TEST(PictureBitmap, PlainBitmapsMatchQtsReader)
{
    struct Case {
        int width, height, bpp;
        bool topDown;
        int gap; // bytes between the header and the pixels (a palette some writers leave)
    };
    const Case cases[] = {
        {1, 1, 24, false, 0}, {2, 3, 24, false, 0}, {3, 2, 24, true, 0}, {4, 3, 24, false, 0},
        {5, 4, 24, true, 8},  {67, 45, 24, false, 0}, {1, 1, 32, false, 0}, {3, 2, 32, true, 0},
        {5, 3, 32, false, 12},
        // Widths around the four-pixel steps, rows that end the file exactly (a multiple of four).
        {6, 2, 24, false, 0}, {7, 2, 24, true, 0}, {8, 1, 24, false, 0}, {9, 2, 24, false, 0},
        {10, 3, 24, true, 0}, {11, 2, 24, false, 0}, {12, 1, 24, true, 0}, {64, 2, 32, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp << (c.topDown ? " top-down" : "")
                                        << " gap " << c.gap);
        const int stride = (c.width * c.bpp + 31) / 32 * 4;
        const int offBits = 54 + c.gap;
        QByteArray file(offBits + stride * c.height, '\0');
        auto* d = reinterpret_cast<uchar*>(file.data());
        d[0] = 'B';
        d[1] = 'M';
        qToLittleEndian<quint32>(quint32(file.size()), d + 2);
        qToLittleEndian<quint32>(quint32(offBits), d + 10);
        qToLittleEndian<quint32>(40, d + 14);
        qToLittleEndian<qint32>(c.width, d + 18);
        qToLittleEndian<qint32>(c.topDown ? -c.height : c.height, d + 22);
        qToLittleEndian<quint16>(1, d + 26);
        qToLittleEndian<quint16>(quint16(c.bpp), d + 28);
        for (int i = offBits; i < file.size(); ++i)
            d[i] = uchar(i * 37 + 11); // the padding too: it must never show
        const QImage ours = readBmp(file, QStringLiteral("plain.bmp"));
        const QImage qts = QImage::fromData(file, "BMP").convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(qts.isNull());
        EXPECT_EQ(ours.format(), QImage::Format_RGB32);
        EXPECT_EQ(ours, qts);
        // The file cut by one byte is refused, as every cut uncompressed bitmap is.
        EXPECT_THROW(readBmp(file.left(file.size() - 1), QStringLiteral("plain.bmp")), EInvalidGraphic);

        // Held undecoded (as a scene's pictures are): the same size and corner before any pixel
        // is decoded, the same pixels when drawn, one decoding shared by a copy; the cut file is
        // refused at once all the same.
        auto owner = std::make_shared<QByteArray>(file);
        const auto held = TPicture::loadHeld(QStringLiteral("plain.bmp"), {}, *owner, owner);
        EXPECT_EQ(QSize(held->width(), held->height()), qts.size());
        EXPECT_EQ(held->decodedPixels(), qint64(c.width) * c.height);
        EXPECT_EQ(held->topLeftPixel(), qts.pixel(0, 0));
        const TPicture copy(*held);
        owner.reset(); // the picture keeps its bytes
        EXPECT_EQ(copy.bitmap(), qts);
        EXPECT_EQ(held->image().constBits(), copy.bitmap().constBits());
        const QByteArray cut = file.left(file.size() - 1);
        EXPECT_THROW(TPicture::loadHeld(QStringLiteral("plain.bmp"), {}, cut, nullptr), EInvalidGraphic);
    }
}

// Pictures of 16 KB to 1 MB share huge pages: each keeps its own pixels while others around it
// are written, freed in any order and replaced, and a copy of one is pixels of its own.
TEST(LargeImage, PicturesSharingPagesKeepTheirOwnPixels)
{
    const QSize sizes[] = {QSize(128, 128), QSize(300, 280), QSize(67, 61), QSize(500, 500), QSize(64, 64)};
    std::vector<QImage> images;
    auto fillWith = [](QImage& image, quint32 value) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            std::fill(line, line + image.width(), value);
        }
    };
    auto holds = [](const QImage& image, quint32 value) {
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            if (std::any_of(line, line + image.width(), [&](quint32 p) { return p != value; }))
                return false;
        }
        return true;
    };
    for (int i = 0; i < 20; ++i) {
        images.push_back(newLargeImage(sizes[i % 5], QImage::Format_RGB32));
        ASSERT_EQ(images.back().size(), sizes[i % 5]);
        fillWith(images.back(), 0xFF000000u | quint32(i));
    }
    for (size_t i = 1; i < images.size(); i += 2)
        images[i] = QImage(); // every second one freed
    for (int i = 20; i < 30; ++i) {
        images.push_back(newLargeImage(sizes[i % 5], QImage::Format_RGB32));
        fillWith(images.back(), 0xFF000000u | quint32(i));
    }
    QImage copy = images[0].copy();
    fillWith(copy, 0xFFFFFFFFu);
    for (size_t i = 0; i < images.size(); ++i)
        if (!images[i].isNull()) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(holds(images[i], 0xFF000000u | quint32(i)));
        }
    images.clear();
    EXPECT_TRUE(holds(copy, 0xFFFFFFFFu));
}

// The size in the header is checked against the pixel limit before Qt allocates anything.
TEST(PictureBitmap, HugeDeclaredSizeRefusedBeforeDecoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray bmp = fileBytes(fixture(QStringLiteral("bmp/bmp_24bit.bmp")));
    qToLittleEndian<qint32>(60000, bmp.data() + 18);
    qToLittleEndian<qint32>(-60000, bmp.data() + 22); // top-down counts by its magnitude
    const QString path = dir.filePath(QStringLiteral("huge.bmp"));
    writeFile(path, bmp);
    EXPECT_EQ(loadError(path).message(), msg::pictureTooLarge(QStringLiteral("huge.bmp"), 60000, 60000));
}

// ---------------------------------------------------------------------------------------------
// JPEG

TEST(PictureJpeg, FixturesMatchImageMagick)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"jpeg_baseline_small.jpg", "jpeg_progressive_small.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = fixture(QStringLiteral("jpeg/") + QLatin1String(name));
        const auto picture = TPicture::loadFromFile(path);
        EXPECT_EQ(picture->kind(), TPictureKind::Jpeg);
        const QImage expected = magickDecode(path, dir.path());
        ASSERT_FALSE(expected.isNull());
        ASSERT_EQ(picture->image().size(), expected.size());
        EXPECT_TRUE(allOpaque(picture->image()));
        const Difference d = compareRgb(picture->image(), expected);
        EXPECT_LE(d.max, 2) << "at " << d.at.x() << "," << d.at.y();
    }
}

// Colour layouts the fixtures lack, made by ImageMagick from a bitmap fixture: grey, 4:4:4
// chroma, and CMYK (ImageMagick writes it with the Adobe marker, inverted as Photoshop does).
TEST(PictureJpeg, GeneratedLayoutsMatchImageMagick)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = fixture(QStringLiteral("bmp/bmp_24bit.bmp"));
    struct Case {
        const char* file;
        QStringList options;
        const char* colourspace; // as ImageMagick reports the file, so the case is what it claims
    };
    const Case cases[] = {
        {"grey.jpg", {QStringLiteral("-colorspace"), QStringLiteral("Gray")}, "Gray"},
        {"444.jpg", {QStringLiteral("-sampling-factor"), QStringLiteral("1x1")}, "sRGB"},
        {"cmyk.jpg", {QStringLiteral("-colorspace"), QStringLiteral("CMYK")}, "CMYK"},
        {"cmyk.jpeg", {QStringLiteral("-colorspace"), QStringLiteral("CMYK"), QStringLiteral("-interlace"),
                       QStringLiteral("JPEG")}, "CMYK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QLatin1String(c.file));
        magick(QStringList{source} + c.options + QStringList{QStringLiteral("-quality"), QStringLiteral("92"), path});
        QProcess identify;
        identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%[colorspace]"), path});
        ASSERT_TRUE(identify.waitForFinished(60000));
        ASSERT_EQ(QString::fromLatin1(identify.readAllStandardOutput()).trimmed(), QLatin1String(c.colourspace));

        const auto picture = TPicture::loadFromFile(path);
        EXPECT_EQ(picture->kind(), TPictureKind::Jpeg);
        ASSERT_EQ(picture->image().size(), QSize(67, 45));
        EXPECT_TRUE(allOpaque(picture->image()));
        const Difference d = compareRgb(picture->image(), magickDecode(path, dir.path()));
        EXPECT_LE(d.max, 2) << "at " << d.at.x() << "," << d.at.y();
        if (QLatin1String(c.colourspace) == QLatin1String("Gray")) {
            const QImage& g = picture->image();
            for (int y = 0; y < g.height(); ++y)
                for (int x = 0; x < g.width(); ++x)
                    ASSERT_TRUE(qRed(g.pixel(x, y)) == qGreen(g.pixel(x, y)) && qGreen(g.pixel(x, y)) == qBlue(g.pixel(x, y)));
        } else {
            // The decode also stays close to the bitmap it was made from: a CMYK file read
            // without its inversion would be a negative.
            EXPECT_LE(compareRgb(picture->image(), TPicture::loadFromFile(source)->image()).max, 64);
        }
    }
}

namespace {
// Rewrites the frame size in the first SOF marker of a JPEG.
QByteArray withFrameSize(QByteArray jpeg, quint16 width, quint16 height)
{
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        if (uchar(jpeg[i]) != 0xFF)
            break;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            qToBigEndian<quint16>(height, jpeg.data() + i + 5);
            qToBigEndian<quint16>(width, jpeg.data() + i + 7);
            return jpeg;
        }
        i += 2 + length;
    }
    throw std::runtime_error("no frame header");
}
} // namespace

TEST(PictureJpeg, DamagedFilesRaiseThePictureErrorNamingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good = fileBytes(fixture(QStringLiteral("jpeg/jpeg_baseline_small.jpg")));
    const QByteArray progressive = fileBytes(fixture(QStringLiteral("jpeg/jpeg_progressive_small.jpg")));
    QByteArray noSoi = good;
    noSoi[1] = 0x00;
    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty.jpg", QByteArray()},
        {"soi-only.jpg", good.left(2)},
        {"header-cut.jpg", good.left(300)},
        {"half.jpg", good.left(good.size() / 2)},
        {"progressive-half.jpeg", progressive.left(progressive.size() / 2)},
        {"no-soi.jpg", noSoi},
        {"zero-width.jpg", withFrameSize(good, 0, 45)},
        {"bitmap-inside.jpg", fileBytes(fixture(QStringLiteral("bmp/bmp_24bit.bmp")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        writeFile(path, c.data);
        const EInvalidGraphic e = loadError(path);
        EXPECT_EQ(e.message(), msg::invalidGraphic(QLatin1String(c.name)));
    }
}


// A header declaring 65000 x 65000 pixels (16 GB of pixels) in a 14 kB file is refused from
// the header, with the size in the message, before any pixel memory is taken.
TEST(PictureJpeg, HugeDeclaredSizeRefusedBeforeDecoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.jpg"));
    writeFile(path, withFrameSize(fileBytes(fixture(QStringLiteral("jpeg/jpeg_baseline_small.jpg"))), 65000, 65000));
    const EInvalidGraphic e = loadError(path);
    EXPECT_EQ(e.message(), msg::pictureTooLarge(QStringLiteral("huge.jpg"), 65000, 65000));
    EXPECT_TRUE(e.message().contains(QStringLiteral("huge.jpg")));
}

TEST(PictureJpeg, PixelLimitBoundary)
{
    const QString path = fixture(QStringLiteral("jpeg/jpeg_baseline_small.jpg"));
    const auto picture = TPicture::loadFromFile(path);
    const qint64 pixels = qint64(picture->width()) * picture->height();
    {
        MaxPixelsGuard limit(pixels);
        EXPECT_EQ(TPicture::loadFromFile(path)->image(), picture->image());
    }
    {
        MaxPixelsGuard limit(pixels - 1);
        EXPECT_EQ(loadError(path).message(),
                  msg::pictureTooLarge(QStringLiteral("jpeg_baseline_small.jpg"), picture->width(), picture->height()));
    }
}

// ---------------------------------------------------------------------------------------------
// Icons

namespace {
QImage expectedEntry(const QString& icon, int k)
{
    QImage image(fixture(QStringLiteral("ico/%1.%2.expected.png").arg(icon).arg(k)));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The first place two pictures differ, or nothing.
std::optional<QPoint> firstDifference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QPoint(x, y);
    return std::nullopt;
}
} // namespace

TEST(PictureIcon, EntriesMatchTheirExpectedPicturesExactly)
{
    struct Case {
        const char* file;
        int entries;
    };
    const Case cases[] = {
        {"ico_1bit_32.ico", 1},    {"ico_4bit_16.ico", 1}, {"ico_32bit_zero_alpha_uses_mask.ico", 1},
        {"ico_png256.ico", 1},     {"ico_multi.ico", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = QLatin1String(c.file);
        const QList<QImage> entries = readIcoEntries(fileBytes(fixture(QStringLiteral("ico/") + name)), name);
        ASSERT_EQ(entries.size(), c.entries);
        for (int k = 0; k < c.entries; ++k) {
            SCOPED_TRACE(k);
            const QImage expected = expectedEntry(name, k);
            ASSERT_FALSE(expected.isNull());
            ASSERT_EQ(entries[k].format(), QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(entries[k].size(), expected.size());
            const auto at = firstDifference(entries[k], expected);
            EXPECT_FALSE(at) << "first difference at " << at->x() << "," << at->y() << ": "
                             << std::hex << entries[k].pixel(*at) << " expected " << expected.pixel(*at);
        }
    }
}

// Qt's own reader gets these two wrong, which is why we read icons ourselves: the AND mask
// must cut out the corners of a 24-bit entry and of a 32-bit entry whose alpha is all zero.
TEST(PictureIcon, MaskCutsOutCornersWhereAlphaCannot)
{
    const QString multi = QStringLiteral("ico_multi.ico");
    const QList<QImage> entries = readIcoEntries(fileBytes(fixture(QStringLiteral("ico/") + multi)), multi);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(qAlpha(entries[3].pixel(0, 0)), 0); // 24-bit
    const QString zero = QStringLiteral("ico_32bit_zero_alpha_uses_mask.ico");
    EXPECT_EQ(qAlpha(readIcoEntries(fileBytes(fixture(QStringLiteral("ico/") + zero)), zero)[0].pixel(0, 0)), 0);
}

namespace {
// A small icon writer for the cases the fixtures do not cover. Pixels are given top-down as
// ARGB; the mask bit is set where the pixel's alpha is zero. 1-bit entries use a black and
// white palette.
struct EntrySpec {
    int width;
    int height;
    int bpp; // 1, 24 or 32
    std::function<QRgb(int, int)> pixel;
    bool storeAlpha = true; // false: 32-bit entries get an alpha byte of 0 everywhere
};

QByteArray dibEntry(const EntrySpec& s)
{
    QByteArray out(40, '\0');
    qToLittleEndian<quint32>(40, out.data());
    qToLittleEndian<qint32>(s.width, out.data() + 4);
    qToLittleEndian<qint32>(s.height * 2, out.data() + 8);
    qToLittleEndian<quint16>(1, out.data() + 12);
    qToLittleEndian<quint16>(quint16(s.bpp), out.data() + 14);
    if (s.bpp == 1)
        out.append(QByteArray::fromHex("00000000ffffff00"));
    const int colorStride = ((s.width * s.bpp + 31) / 32) * 4;
    const int maskStride = ((s.width + 31) / 32) * 4;
    QByteArray color(colorStride * s.height, '\0'), mask(maskStride * s.height, '\0');
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const QRgb p = s.pixel(x, y);
            const int row = s.height - 1 - y;
            char* c = color.data() + row * colorStride;
            if (s.bpp == 1) {
                if (qRed(p) > 127)
                    c[x / 8] = char(c[x / 8] | (0x80 >> (x % 8)));
            } else {
                const int n = s.bpp / 8;
                c[x * n] = char(qBlue(p));
                c[x * n + 1] = char(qGreen(p));
                c[x * n + 2] = char(qRed(p));
                if (n == 4)
                    c[x * n + 3] = char(s.storeAlpha ? qAlpha(p) : 0);
            }
            if (qAlpha(p) == 0)
                mask[row * maskStride + x / 8] = char(mask[row * maskStride + x / 8] | (0x80 >> (x % 8)));
        }
    return out + color + mask;
}

QByteArray icon(const QList<QByteArray>& bodies, const QList<QSize>& dirSizes = {})
{
    QByteArray out(6, '\0');
    qToLittleEndian<quint16>(1, out.data() + 2);
    qToLittleEndian<quint16>(quint16(bodies.size()), out.data() + 4);
    qint64 offset = 6 + 16 * bodies.size();
    for (int i = 0; i < bodies.size(); ++i) {
        QByteArray e(16, '\0');
        const QSize size = dirSizes.value(i);
        e[0] = char(size.width());
        e[1] = char(size.height());
        qToLittleEndian<quint16>(1, e.data() + 4);
        qToLittleEndian<quint32>(quint32(bodies[i].size()), e.data() + 8);
        qToLittleEndian<quint32>(quint32(offset), e.data() + 12);
        out += e;
        offset += bodies[i].size();
    }
    for (const QByteArray& b : bodies)
        out += b;
    return out;
}

// A solid entry whose colour tells which one was picked.
QByteArray solid(int w, int h, int bpp, QRgb colour)
{
    return dibEntry({w, h, bpp, [colour](int, int) { return colour; }});
}
} // namespace

TEST(PictureIcon, MaskRulesPerDepth)
{
    // Left half opaque, right half "transparent" (mask bit set); the 32-bit case with alpha
    // carries an alpha that disagrees with the mask on purpose.
    auto pixel = [](int x, int) { return x < 4 ? qRgba(200, 40, 10, 255) : qRgba(200, 40, 10, 0); };
    const QImage mask24 = readIcoEntries(icon({dibEntry({8, 2, 24, pixel})}), QStringLiteral("a.ico"))[0];
    EXPECT_EQ(mask24.pixel(0, 0), qRgba(200, 40, 10, 255));
    EXPECT_EQ(mask24.pixel(7, 1), 0u);

    // All alpha zero: the colour at full strength where the mask is clear, nothing where set.
    const QImage zeroAlpha = readIcoEntries(icon({dibEntry({8, 2, 32, pixel, false})}), QStringLiteral("b.ico"))[0];
    EXPECT_EQ(zeroAlpha.pixel(0, 0), qRgba(200, 40, 10, 255));
    EXPECT_EQ(zeroAlpha.pixel(7, 1), 0u);

    QByteArray withAlpha = dibEntry({8, 2, 32, [](int x, int) { return qRgba(255, 0, 0, x == 0 ? 255 : 0); }});
    // Clear the whole mask: alpha alone must decide.
    withAlpha.replace(40 + 8 * 4 * 2, 8, QByteArray(8, '\0'));
    const QImage alpha = readIcoEntries(icon({withAlpha}), QStringLiteral("c.ico"))[0];
    EXPECT_EQ(alpha.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(alpha.pixel(1, 0)), 0);
}

// The entry used for a character is the one closest to 32 x 32; a tie in distance goes to the
// larger entry, then to the deeper colour, then to the first in the directory.
TEST(PictureIcon, PicksTheEntryFor32x32)
{
    const QRgb a = qRgb(255, 0, 0), b = qRgb(0, 0, 255);
    struct Case {
        const char* what;
        QList<QByteArray> bodies;
        QRgb picked;
        QSize size;
    };
    const Case cases[] = {
        {"exact size wins over depth", {solid(48, 48, 32, a), solid(32, 32, 1, qRgb(255, 255, 255))},
         qRgb(255, 255, 255), QSize(32, 32)},
        {"closest size", {solid(16, 16, 32, a), solid(40, 40, 32, b)}, b, QSize(40, 40)},
        {"tie goes to the larger", {solid(16, 16, 32, a), solid(48, 48, 24, b)}, b, QSize(48, 48)},
        {"then the deeper colour", {solid(32, 32, 24, a), solid(32, 32, 32, b)}, b, QSize(32, 32)},
        {"then the first", {solid(32, 32, 24, a), solid(32, 32, 24, b)}, a, QSize(32, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage picked = readIco(icon(c.bodies), QStringLiteral("pick.ico"), TPicture::maxPixels());
        ASSERT_EQ(picked.size(), c.size);
        EXPECT_EQ(picked.pixel(5, 5), c.picked);
    }
    // The fixtures: the 32-bit 32 x 32 entry of five, and of ImageMagick's five sizes the 32.
    const QString multi = QStringLiteral("ico_multi.ico");
    const QByteArray data = fileBytes(fixture(QStringLiteral("ico/") + multi));
    EXPECT_EQ(readIco(data, multi, TPicture::maxPixels()), readIcoEntries(data, multi)[2]);
    EXPECT_EQ(TPicture::loadFromFile(fixture(QStringLiteral("ico/") + multi))->image(), readIcoEntries(data, multi)[2]);
    const QString im = QStringLiteral("ico_imagemagick_autoresize.ico");
    const QByteArray imData = fileBytes(fixture(QStringLiteral("ico/") + im));
    const QList<QImage> imEntries = readIcoEntries(imData, im);
    ASSERT_EQ(imEntries.size(), 5);
    EXPECT_EQ(imEntries[0].size(), QSize(256, 256));
    EXPECT_EQ(readIco(imData, im, TPicture::maxPixels()), imEntries[3]);
    EXPECT_EQ(imEntries[3].size(), QSize(32, 32));
}

TEST(PictureIcon, DamagedFilesRaiseThePictureErrorNamingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good = icon({solid(4, 4, 24, qRgb(1, 2, 3))});
    auto patched = [&](int offset, const QByteArray& bytes) {
        QByteArray d = good;
        d.replace(offset, bytes.size(), bytes);
        return d;
    };
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    };
    constexpr int entry = 22; // 6-byte header, one 16-byte directory entry
    const QByteArray png = fileBytes(fixture(QStringLiteral("ico/ico_png256.ico")));
    struct Case {
        const char* what;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"header one byte short", good.left(5)},
        {"directory one byte short", good.left(21)},
        {"entry one byte short", good.left(good.size() - 1)},
        {"no entries", patched(4, QByteArray("\0\0", 2))},
        {"more entries than the directory holds", patched(4, QByteArray("\x09\0", 2))},
        {"type 2 (cursor)", patched(2, QByteArray("\x02\0", 2))},
        {"offset beyond the file", patched(6 + 12, le32(quint32(good.size())))},
        {"offset plus size wraps", patched(6 + 8, le32(0xFFFFFFF0u))},
        {"header size 0", patched(entry, le32(0))},
        {"header size beyond the entry", patched(entry, le32(4096))},
        {"negative width", patched(entry + 4, le32(quint32(-4)))},
        {"odd height", patched(entry + 8, le32(7))},
        {"zero height", patched(entry + 8, le32(0))},
        {"16 bits per pixel", patched(entry + 14, QByteArray("\x10\0", 2))},
        {"RLE compression", patched(entry + 16, le32(1))},
        {"rows beyond the entry", patched(entry + 8, le32(16))},
        {"PNG entry cut short", png.left(png.size() - 100)},
        {"PNG header damaged", [&] {
             QByteArray d = png;
             d[22 + 16 + 3] = char(200); // IHDR width 256 -> 200
             return d;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("broken.ico"));
        writeFile(path, c.data);
        EXPECT_EQ(loadError(path).message(), msg::invalidGraphic(QStringLiteral("broken.ico")));
    }
}

// A 60000 x 60000 entry declared in an 80-byte file is refused by its size, from the header.
TEST(PictureIcon, SizeAboveTheLimitRefusedBeforeDecoding)
{
    QByteArray big = solid(1, 1, 24, qRgb(0, 0, 0));
    qToLittleEndian<qint32>(60000, big.data() + 4);
    qToLittleEndian<qint32>(120000, big.data() + 8);
    const QByteArray data = icon({big});
    EXPECT_THROW(
        {
            try {
                readIcoEntries(data, QStringLiteral("big.ico"));
            } catch (const EInvalidGraphic& e) {
                EXPECT_EQ(e.message(), msg::pictureTooLarge(QStringLiteral("big.ico"), 60000, 60000));
                throw;
            }
        },
        EInvalidGraphic);
    MaxPixelsGuard limit(15);
    EXPECT_THROW(readIco(icon({solid(4, 4, 24, 0)}), QStringLiteral("x.ico"), 15), EInvalidGraphic);
    EXPECT_EQ(readIco(icon({solid(4, 4, 24, 0)}), QStringLiteral("x.ico"), 16).size(), QSize(4, 4));
}

// ---------------------------------------------------------------------------------------------
// The container

TEST(PictureContainer, KindFollowsTheExtensionInAnyCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* source;
        const char* name;
        TPictureKind kind;
    };
    const Case cases[] = {
        {"bmp/bmp_8bit.bmp", "A.BMP", TPictureKind::Bitmap},
        {"jpeg/jpeg_baseline_small.jpg", "b.JPEG", TPictureKind::Jpeg},
        {"jpeg/jpeg_baseline_small.jpg", "c.Jpg", TPictureKind::Jpeg},
        {"ico/ico_4bit_16.ico", "d.ICO", TPictureKind::Icon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(QFile::copy(fixture(QLatin1String(c.source)), path));
        EXPECT_EQ(TPicture::loadFromFile(path)->kind(), c.kind);
    }
}

TEST(PictureContainer, OtherKindsAndUndecodableFilesNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray png = fileBytes(fixture(QStringLiteral("ico/ico_1bit_32.ico.0.expected.png")));
    const QByteArray bmp = fileBytes(fixture(QStringLiteral("bmp/bmp_24bit.bmp")));
    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        {"picture.webp", png},      {"picture.gif", png},          {"noextension", bmp},
        {"cut.png", png.left(png.size() / 2)}, {"bitmap-inside.png", bmp},
        {"picture.bmp.txt", bmp},   {"garbage.bmp", "not a bitmap"}, {"cut.bmp", bmp.left(100)},
        {"one-byte-short.bmp", bmp.left(bmp.size() - 1)},
        {"png-inside.bmp", png},
        {"gif-inside.bmp", QByteArray("GIF87a\x02\0\x02\0\0\0\0,\0\0\0\0\x02\0\x02\0\0\x02\x02D\x01\0;", 35)},    {"bitmap-inside.ico", bmp},    {"キャラ.jpg", png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QString path = dir.filePath(name);
        writeFile(path, c.data);
        const EInvalidGraphic e = loadError(path);
        EXPECT_EQ(e.message(), msg::invalidGraphic(name));
    }
    EXPECT_THROW(TPicture::loadFromFile(dir.filePath(QStringLiteral("missing.bmp"))), EFOpenError);
}

// An icon's transparent corner becomes white on the working bitmap, so the mask (keyed on the
// top-left colour) is black there and the corner draws see-through over the frame.
TEST(PictureContainer, TransparentIconCornerDrawsSeeThrough)
{
    const QString path = fixture(QStringLiteral("ico/ico_1bit_32.ico"));
    auto picture = TPicture::loadFromFile(path);
    ASSERT_EQ(picture->kind(), TPictureKind::Icon);
    ASSERT_EQ(qAlpha(picture->image().pixel(0, 0)), 0);
    EXPECT_EQ(picture->bitmap().pixel(0, 0), qRgb(255, 255, 255));

    // An opaque black pixel of the icon, found from its expected picture.
    const QImage expected = expectedEntry(QStringLiteral("ico_1bit_32.ico"), 0);
    QPoint black(-1, -1);
    for (int y = 0; y < 32 && black.x() < 0; ++y)
        for (int x = 0; x < 32 && black.x() < 0; ++x)
            if (expected.pixel(x, y) == qRgb(0, 0, 0))
                black = QPoint(x, y);
    ASSERT_GE(black.x(), 0);

    TCharactor charactor;
    charactor.setGraphic(0, std::move(picture));
    const QImage* mask = charactor.getMask(0);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(mask->pixel(black), qRgb(255, 255, 255));

    const quint32 backColour = 0x00336699; // 0x00BBGGRR
    QImage frame(64, 64, QImage::Format_RGB32);
    fillColor(frame, backColour);
    charactor.setMove(0, 0.5, 0.5); // top-left corner at (16, 16)
    drawCharactorAt(frame, charactor, 0, 0);
    EXPECT_EQ(frame.pixel(16, 16), colorRefToRgb(backColour));
    EXPECT_EQ(frame.pixel(QPoint(16, 16) + black), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(15, 15), colorRefToRgb(backColour));
}

// ---------------------------------------------------------------------------------------------
// PNG, GIF and WebP

namespace {
const std::array<QRgb, 4> kGifPalette{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
} // namespace

TEST(PictureQtFormats, AlphaDecidesBetweenBlendedAndOpaque)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage half(4, 2, QImage::Format_ARGB32);
    half.fill(qRgba(255, 0, 0, 128));
    half.setPixel(0, 0, qRgba(0, 0, 255, 255));
    half.setPixel(1, 0, qRgba(0, 0, 0, 0));
    QImage opaqueArgb(4, 2, QImage::Format_ARGB32);
    opaqueArgb.fill(qRgba(10, 20, 30, 255));
    struct Case {
        const char* name;
        const char* format;
        QImage image;
        TPictureKind kind;
        bool blended;
    };
    const Case cases[] = {
        {"half.png", "PNG", half, TPictureKind::Png, true},
        {"opaque-with-alpha-channel.PNG", "PNG", opaqueArgb, TPictureKind::Png, false},
        {"half.webp", "WEBP", half, TPictureKind::WebP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImageWriter writer(dir.filePath(QLatin1String(c.name)), c.format);
        if (QByteArray(c.format) == "WEBP")
            writer.setQuality(100); // lossless
        ASSERT_TRUE(writer.write(c.image)) << writer.errorString().toStdString();
        const auto picture = TPicture::loadFromFile(dir.filePath(QLatin1String(c.name)));
        EXPECT_EQ(picture->kind(), c.kind);
        EXPECT_EQ(picture->blended(), c.blended);
        if (c.blended) {
            EXPECT_EQ(picture->image().format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(picture->image().pixel(0, 0), qRgba(0, 0, 255, 255));
            EXPECT_EQ(qAlpha(picture->image().pixel(1, 0)), 0);
            EXPECT_EQ(picture->image().pixel(2, 0), qPremultiply(qRgba(255, 0, 0, 128)));
            // Drawn on white for masks and backgrounds, as icons are.
            EXPECT_EQ(picture->bitmap().pixel(1, 0), qRgb(255, 255, 255));
            EXPECT_EQ(picture->decodedPixels(), 16);
        } else {
            // Held once and drawn exactly as a bitmap.
            EXPECT_EQ(picture->image().format(), QImage::Format_RGB32);
            EXPECT_EQ(picture->bitmap().constBits(), picture->image().constBits());
            EXPECT_EQ(picture->bitmap().pixel(3, 1), qRgb(10, 20, 30));
        }
    }
}

TEST(PictureQtFormats, GifTransparentColourHasAlphaZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tovatest::GifFrame frame{{3, 0, 1, 2, 3, 3}, quint8(3)};
    const QString path = dir.filePath(QStringLiteral("cut-out.gif"));
    writeFile(path, tovatest::gifBytes(3, 2, kGifPalette, {frame}));
    const auto picture = TPicture::loadFromFile(path);
    EXPECT_EQ(picture->kind(), TPictureKind::Gif);
    ASSERT_TRUE(picture->blended());
    EXPECT_EQ(picture->image().pixel(0, 0), 0u);
    EXPECT_EQ(picture->image().pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(picture->image().pixel(2, 0), qRgb(0, 255, 0));
    EXPECT_EQ(picture->image().pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(picture->image().pixel(2, 1), 0u);
    EXPECT_EQ(TPicture::frameCount(path), 1);

    // The same file without a transparent colour is an opaque picture.
    frame.transparent.reset();
    writeFile(path, tovatest::gifBytes(3, 2, kGifPalette, {frame}));
    const auto opaque = TPicture::loadFromFile(path);
    EXPECT_FALSE(opaque->blended());
    EXPECT_EQ(opaque->bitmap().pixel(0, 0), qRgb(255, 255, 255));
}

TEST(PictureQtFormats, AnimatedGifGivesItsFramesInOrderUpToTheAskedCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("walk.gif"));
    writeFile(path, tovatest::gifBytes(5, 4, kGifPalette,
                                       {tovatest::gifFill(5, 4, 0), tovatest::gifFill(5, 4, 1), tovatest::gifFill(5, 4, 2)}));
    EXPECT_EQ(TPicture::frameCount(path), 3);
    const QList<QImage> all = TPicture::loadFrames(path, 10);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].pixel(4, 3), qRgb(255, 0, 0));
    EXPECT_EQ(all[1].pixel(4, 3), qRgb(0, 255, 0));
    EXPECT_EQ(all[2].pixel(4, 3), qRgb(0, 0, 255));
    EXPECT_EQ(TPicture::loadFrames(path, 2).size(), 2);
    // Loaded as one picture, the first frame.
    EXPECT_EQ(TPicture::loadFromFile(path)->bitmap().pixel(0, 0), qRgb(255, 0, 0));
    // Other kinds are one frame.
    const QString bmp = dir.filePath(QStringLiteral("still.bmp"));
    writeFile(bmp, fileBytes(fixture(QStringLiteral("bmp/bmp_24bit.bmp"))));
    EXPECT_EQ(TPicture::frameCount(bmp), 1);
    EXPECT_THROW(TPicture::loadFrames(bmp, 10), EInvalidGraphic);
}

// An animated WebP (lossless, two frames of 8 x 6: red with its top-left pixel transparent,
// then blue) takes the same way as a GIF.
TEST(PictureQtFormats, AnimatedWebPGivesItsFramesWithTheirAlpha)
{
    const QString path = fixture(QStringLiteral("webp/two_frames.webp"));
    EXPECT_EQ(TPicture::frameCount(path), 2);
    const QList<QImage> frames = TPicture::loadFrames(path, 10);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(qAlpha(frames[0].pixel(0, 0)), 0);
    EXPECT_EQ(frames[0].pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(frames[1].pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(frames[1].pixel(3, 3), qRgb(0, 0, 255));
    // As one picture, the first frame, drawn with its alpha.
    const auto first = TPicture::loadFromFile(path);
    EXPECT_EQ(first->kind(), TPictureKind::WebP);
    EXPECT_TRUE(first->blended());
    EXPECT_EQ(first->bitmap().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(first->bitmap().pixel(3, 3), qRgb(255, 0, 0));
}

TEST(PictureQtFormats, HostileFilesAreBoundedBeforeDecoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A tiny GIF that declares a 9000 x 9000 canvas (81 megapixels, above the default limit): refused by its header, naming the file.
    const QString huge = dir.filePath(QStringLiteral("huge.gif"));
    writeFile(huge, tovatest::gifBytes(2, 2, kGifPalette, {tovatest::gifFill(2, 2, 0)}, 9000, 9000));
    try {
        TPicture::loadFromFile(huge, QStringLiteral("shown.gif"));
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.message(), msg::pictureTooLarge(QStringLiteral("shown.gif"), 9000, 9000));
    }
    EXPECT_THROW(TPicture::loadFrames(huge, 10), EInvalidGraphic);

    // The limit holds for PNG as for the other kinds, one pixel either side.
    const QString png = tovatest::writeImage(dir.path(), QStringLiteral("four.png"), QImage(4, 4, QImage::Format_RGB32), "PNG");
    {
        MaxPixelsGuard limit(15);
        EXPECT_THROW(TPicture::loadFromFile(png), EInvalidGraphic);
    }
    {
        MaxPixelsGuard limit(16);
        EXPECT_EQ(TPicture::loadFromFile(png)->width(), 4);
    }
    // And the scene's budget is charged before the pixels are made.
    {
        TPixelBudget budget(QStringLiteral("scene.sdt"), 15);
        EXPECT_THROW(TPicture::loadFromFile(png), EPixelBudget);
    }

    // Five hundred frames: counted, but only the asked ones are decoded.
    std::vector<tovatest::GifFrame> many(500, tovatest::gifFill(2, 2, 1));
    const QString lots = dir.filePath(QStringLiteral("lots.gif"));
    writeFile(lots, tovatest::gifBytes(2, 2, kGifPalette, many));
    EXPECT_EQ(TPicture::frameCount(lots), 500);
    EXPECT_EQ(TPicture::loadFrames(lots, 10).size(), 10);
}

// Every alpha over one colour: dst = src + dst * (255 - alpha) / 255 rounded to nearest (never a
// tie: 255 is odd), in the vectorised loop and at its edges; only the covered part is touched.
TEST(RasterBlend, EveryAlphaRoundsToNearest)
{
    QImage src(256, 2, QImage::Format_ARGB32_Premultiplied);
    for (int a = 0; a < 256; ++a) {
        src.setPixel(a, 0, qPremultiply(qRgba(255, 128, 0, a)));
        src.setPixel(a, 1, qPremultiply(qRgba(0, 7, 255, a)));
    }
    QImage dst(300, 4, QImage::Format_RGB32);
    dst.fill(qRgb(0x40, 0x80, 0xC0));
    EXPECT_EQ(drawBlended(dst, 10, 1, src), QRect(10, 1, 256, 2));
    const int back[3] = {0x40, 0x80, 0xC0};
    for (int row = 0; row < 2; ++row)
        for (int a = 0; a < 256; ++a) {
            const QRgb s = src.pixel(a, row);
            const int sc[3] = {qRed(s), qGreen(s), qBlue(s)};
            int want[3];
            for (int k = 0; k < 3; ++k)
                want[k] = sc[k] + (back[k] * (255 - a) + 127) / 255;
            ASSERT_EQ(dst.pixel(10 + a, 1 + row), qRgb(want[0], want[1], want[2])) << "alpha " << a << " row " << row;
        }
    EXPECT_EQ(dst.pixel(9, 1), qRgb(0x40, 0x80, 0xC0));
    EXPECT_EQ(dst.pixel(10, 0), qRgb(0x40, 0x80, 0xC0));
    EXPECT_EQ(dst.pixel(266, 2), qRgb(0x40, 0x80, 0xC0));
    // Clipped at the frame's edges, and nothing at all outside it.
    EXPECT_EQ(drawBlended(dst, 200, 3, src), QRect(200, 3, 100, 1));
    EXPECT_EQ(drawBlended(dst, 300, 0, src), QRect());
    EXPECT_EQ(drawBlended(dst, -256, 0, src), QRect());
}

// Scans are a few bytes each but every one passes over the picture's blocks: 883 scans of an
// 8000 x 8000 picture took 14 s of CPU. Their work is bounded (25 million blocks in all), so
// a 16-megapixel picture (262,144 blocks) may have 95 scans.
TEST(PictureJpeg, ProgressiveScansAreBoundedByTheirWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray large = progressiveJpeg(4096, 4096, 0);
    const QByteArray small = progressiveJpeg(256, 256, 0);
    const struct {
        const QByteArray& jpeg;
        int size;
        int extraScans;
        bool decodes;
    } rows[] = {
        {large, 4096, 0, true}, // libjpeg's own progression: six scans
        {large, 4096, 200, false},
        {small, 256, 900, true}, // small pictures may have many scans, up to 1,000
        {small, 256, 1000, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " px, " << row.extraScans << " more scans");
        const QString path = dir.filePath(QStringLiteral("scans.jpg"));
        writeFile(path, tovatest::withLastScanRepeated(row.jpeg, row.extraScans));
        if (row.decodes) {
            EXPECT_EQ(TPicture::loadFromFile(path)->image().size(), QSize(row.size, row.size));
        } else {
            try {
                TPicture::loadFromFile(path);
                ADD_FAILURE() << "decoded";
            } catch (const EInvalidGraphic& e) {
                EXPECT_EQ(e.message(), msg::invalidGraphic(QStringLiteral("scans.jpg")));
            }
        }
    }
}

// Ten 780 KB PNGs of 1 x 1 pixel, each with a hundred zTXt chunks inflating to 8 MB of zeros,
// took 21 s to open and printed a thousand libpng warnings. Chunks that are not drawn are not
// read: the picture decodes with nothing said.
TEST(PicturePng, AncillaryChunksAreNotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray zeros = qCompress(QByteArray(8 * 1024 * 1024, 0), 9).mid(4);
    const QByteArray bomb = QByteArray("Comment\0\0", 9) + zeros;
    const std::pair<const char*, QByteArray> cases[] = {
        {"zTXt", pngChunk("zTXt", bomb)},
        {"iTXt", pngChunk("iTXt", QByteArray("Comment\0\1\0\0\0", 12) + zeros)},
        {"iCCP", pngChunk("iCCP", QByteArray("icc\0\0", 5) + zeros)},
        {"bad CRC", pngChunk("tEXt", "ab").left(10) + QByteArray("\0\0\0\0", 4)},
    };
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { messages.append(m); });
    for (const auto& [name, chunk] : cases) {
        const QString path = dir.filePath(QStringLiteral("bomb.png"));
        writeFile(path, pngWith(qRgb(10, 200, 30), chunk, 100));
        const auto picture = TPicture::loadFromFile(path);
        EXPECT_EQ(picture->image().pixel(0, 0), qRgb(10, 200, 30)) << name;
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}
