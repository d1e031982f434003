// Metafiles written by other programs, rendered and measured against a render by another GDI.
#include <gtest/gtest.h>

#include "Cerrors.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"

#include <QFile>
#include <QImage>
#include <QPainter>

using namespace tova;

namespace {

QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(TOVA_FIXTURES "/emf/") + name);
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return f.readAll();
}

QImage onWhite(const QImage& image)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

QImage white(QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    return out;
}

// Share of pixels where some channel differs by more than 32.
double differingShare(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (std::abs(qRed(p[col]) - qRed(q[col])) > 32 || std::abs(qGreen(p[col]) - qGreen(q[col])) > 32 ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > 32)
                ++differ;
    }
    return double(differ) / (double(x.width()) * x.height());
}

struct FixtureCase {
    const char* name;
    // Share of differing pixels allowed. The reference renderer leaves out every stroke drawn
    // with an extended pen (EXTCREATEPEN), which Windows draws: the Inkscape and libEMF files
    // differ by those strokes.
    double limit;
};

class EmfFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(EmfFixture, MatchesTheOtherGdiWithinTolerance)
{
    const QString name = QString::fromLatin1(GetParam().name);
    const QImage image = renderEmf(fixture(name + QStringLiteral(".emf")), name, 64LL * 1000 * 1000);
    const QImage reference(QStringLiteral(TOVA_FIXTURES "/emf/") + name + QStringLiteral(".reference.png"));
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(image.size(), reference.size());
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    const double share = differingShare(onWhite(image), onWhite(reference));
    std::cout << "[ share    ] " << name.toStdString() << " " << share * 100 << " %\n";
    RecordProperty("differing_share", std::to_string(share));
    EXPECT_LE(share, GetParam().limit);
    // Not vacuous: the picture draws something.
    EXPECT_GT(differingShare(onWhite(image), white(image.size())), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Writers, EmfFixture,
                         ::testing::Values(FixtureCase{"emf_inkscape_character", 0.09}, FixtureCase{"emf_inkscape_scene", 0.04},
                                           FixtureCase{"emf_libemf_gdi", 0.06}, FixtureCase{"emf_lo_scene", 0.025},
                                           FixtureCase{"emf_pstoedit_fixedheader", 0.012}),
                         [](const auto& info) { return std::string(info.param.name).substr(4); });

TEST(EmfFixtureDamaged, BrokenHeaderBoundsDrawNothingAndDoNotCrash)
{
    // pstoedit wrote its bounds and frame in logical units: the frame is huge and everything
    // lands outside it, as every GDI draws it. The 7087 x 5197 frame is drawn scaled down to
    // the cap of 2048 x 2048 pixels.
    const QImage image = renderEmf(fixture(QStringLiteral("emf_pstoedit.emf")), QStringLiteral("emf_pstoedit.emf"), 64LL * 1000 * 1000);
    ASSERT_EQ(image.size(), QSize(2391, 1753));
    const QImage small = image.scaled(800, 587, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            ASSERT_EQ(qAlpha(small.pixel(x, y)), 0) << x << "," << y;
}

TEST(EmfFixtureDamaged, TruncatedFilesDrawWhatTheyHold)
{
    const QByteArray whole = fixture(QStringLiteral("emf_lo_scene.emf"));
    const QImage full = renderEmf(whole, QStringLiteral("a.emf"), 64LL * 1000 * 1000);
    // Cut in the middle of a record: the records before it are drawn, the rest is not.
    const QImage half = renderEmf(whole.left(whole.size() / 2 + 3), QStringLiteral("a.emf"), 64LL * 1000 * 1000);
    ASSERT_EQ(half.size(), full.size());
    EXPECT_NE(half, full);
    EXPECT_GT(differingShare(onWhite(half), white(full.size())), 0.0); // something drawn
}

TEST(EmfPictureContainer, LoadsMetafilesByExtensionOntoWhite)
{
    const QString path = QStringLiteral(TOVA_FIXTURES "/emf/emf_inkscape_character.emf");
    const auto picture = TPicture::loadFromFile(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->kind(), TPictureKind::Metafile);
    EXPECT_EQ(picture->width(), 200);
    EXPECT_EQ(picture->height(), 242);
    EXPECT_EQ(picture->image().pixel(0, 0), 0u) << "undrawn parts stay transparent";
    EXPECT_EQ(picture->bitmap().pixel(0, 0), qRgb(255, 255, 255)) << "and come out white on the bitmap";
}

} // namespace
