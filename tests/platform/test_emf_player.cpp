// The metafile player on small metafiles built here: mapping, fills, clipping, pens and
// brushes, bitmaps, text, and damaged records.
#include <gtest/gtest.h>

#include "Cerrors.h"
#include "Cpicturereaders.h"
#include "test_emf_builder.h"

#include <QFontDatabase>
#include <functional>

using namespace tova;
using namespace tovatest;

namespace {

// Builds small metafiles in memory with EmfBuilder, plays them through renderEmf, and checks the
// resulting QImage by single pixels and by drawnBox, the bounding box of what was drawn.
// Parameterised suites cover coordinate mapping, clipping and bitmap depths, and plain tests cover
// the frame, the work limit, pens, brushes, gradients, text and damaged records. Records act in
// the order they are added, so a pen, brush, mode or transform must be added before the drawing
// record it should affect. Bad headers and overly busy files are expected to raise EInvalidGraphic
// with a message naming the file. A damaged record in the body should only cost its own drawing.
constexpr qint64 kLimit = 4LL * 1000 * 1000;
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255);

// Uses the fixed name "t.emf" and kLimit as the third argument. The name is what appears in error
// messages, as the error tests check against msg functions given the same name.
QImage render(const EmfBuilder& b) { return renderEmf(b.bytes(), QStringLiteral("t.emf"), kLimit); }

// Fields follow U_XFORM's order, so a point (x, y) maps to (x*m11 + y*m21 + dx, x*m12 + y*m22 +
// dy); xform(2, 0, 0, 2, 10, 5) sends (10, 10) to (30, 25).
U_XFORM xform(float m11, float m12, float m21, float m22, float dx, float dy) { return U_XFORM{m11, m12, m21, m22, dx, dy}; }

// ---------------------------------------------------------------------------------------------
// Mapping: a known rectangle lands on known pixels.

struct MappingCase {
    const char* name;
    // Runs after the null pen and red brush are selected and before the polygon is added, so the
    // records it adds set the mapping the polygon is drawn with.
    std::function<void(EmfBuilder&)> setUp;
    QRect polygon; // logical, left/top/right/bottom as x, y, width = right, height = bottom
    // Device-pixel box that drawnBox must equal; its centre pixel must also be the brush's red, so
    // a box drawn in the wrong colour or only outlined fails too.
    QRect expected;
};

// Carries no state of its own; every case comes from GetParam().
class EmfMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(EmfMapping, RectangleLandsOnItsPixels)
{
    EmfBuilder b;
    b.nullPen().solidBrush(1, U_RGB(255, 0, 0));
    GetParam().setUp(b);
    const QRect p = GetParam().polygon;
    // The QRect's four values go to polygon() as left, top, right and bottom, so a case that
    // writes QRect(10, 20, 30, 40) means the logical box from (10, 20) to (30, 40).
    b.polygon(p.x(), p.y(), p.width(), p.height());
    const QImage image = render(b);
    EXPECT_EQ(drawnBox(image), GetParam().expected);
    EXPECT_EQ(image.pixel(GetParam().expected.center()), kRed);
}

// For TextWithWindowOrigin, the window origin (10, 20) is subtracted from logical points, so the
// box from (10, 20) to (30, 40) lands on pixels 0..20. For TextWithViewportOrigin, the viewport
// origin is added, so 0..10 lands at 5..15. Names start with the mode the case runs in; the cases
// without a SETMAPMODE record run in the default mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, EmfMapping,
    ::testing::Values(
        MappingCase{"TextWithWindowOrigin", [](EmfBuilder& b) { b.add(U_EMRSETWINDOWORGEX_set(pointl(10, 20))); },
                    QRect(10, 20, 30, 40), QRect(0, 0, 20, 20)},
        MappingCase{"TextWithViewportOrigin", [](EmfBuilder& b) { b.add(U_EMRSETVIEWPORTORGEX_set(pointl(5, 5))); },
                    QRect(0, 0, 10, 10), QRect(5, 5, 10, 10)},
        MappingCase{"TextIgnoresExtents",
                    [](EmfBuilder& b) {
                        // Without an anisotropic or isotropic map mode, the extents are expected
                        // to have no effect, so the box stays one logical unit per pixel.
                        b.add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{1000, 1000})).add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{96, 96}));
                    },
                    QRect(0, 0, 10, 10), QRect(0, 0, 10, 10)},
        MappingCase{"Anisotropic",
                    [](EmfBuilder& b) {
                        // The scale is viewport over window, 96/1000 = 0.096. The box's left and
                        // top of 250 map to 24, its right of 500 to 48 and its bottom of 750 to
                        // 72, giving QRect(24, 24, 24, 48).
                        b.add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC))
                            .add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{1000, 1000}))
                            .add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{96, 96}));
                    },
                    QRect(250, 250, 500, 750), QRect(24, 24, 24, 48)},
        MappingCase{"AnisotropicSetAgainKeepsExtents",
                    [](EmfBuilder& b) {
                        // Selecting the anisotropic mode a second time must keep the extents
                        // already set, so the result matches the case above.
                        b.add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC))
                            .add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{1000, 1000}))
                            .add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{96, 96}))
                            .add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
                    },
                    QRect(250, 250, 500, 750), QRect(24, 24, 24, 48)},
        MappingCase{"AnisotropicYUp",
                    [](EmfBuilder& b) {
                        // A negative viewport extent flips y. With the scale at ±0.96 and the
                        // viewport origin at 96, y = 0 maps to 96 and y = 25 maps to 96 - 24 = 72,
                        // while x from 0 to 50 maps to 0 to 48.
                        b.add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC))
                            .add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{100, 100}))
                            .add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{96, -96}))
                            .add(U_EMRSETVIEWPORTORGEX_set(pointl(0, 96)));
                    },
                    QRect(0, 0, 50, 25), QRect(0, 72, 48, 24)},
        MappingCase{"IsotropicKeepsAspect",
                    [](EmfBuilder& b) {
                        // Isotropic mode uses one scale for both axes, the smaller of 96/200 and
                        // 96/100, which is 0.48. The 100 x 100 box therefore becomes 48 x 48
                        // rather than 48 x 96.
                        b.add(U_EMRSETMAPMODE_set(U_MM_ISOTROPIC))
                            .add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{200, 100}))
                            .add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{96, 96}));
                    },
                    QRect(0, 0, 100, 100), QRect(0, 0, 48, 48)},
        MappingCase{"HimetricYUp", [](EmfBuilder& b) { b.add(U_EMRSETMAPMODE_set(U_MM_HIMETRIC)); },
                    QRect(0, 0, 2540, -1270), QRect(0, 0, 96, 48)},
        MappingCase{"WorldTransform",
                    [](EmfBuilder& b) { b.add(U_EMRSETWORLDTRANSFORM_set(xform(2, 0, 0, 2, 10, 5))); },
                    QRect(0, 0, 10, 10), QRect(10, 5, 20, 20)},
        MappingCase{"WorldTransformLeftMultiply",
                    [](EmfBuilder& b) {
                        // Left multiply puts the new matrix first, so points are scaled before the
                        // earlier translation: 0..10 becomes 0..20 and then 10..30.
                        b.add(U_EMRSETWORLDTRANSFORM_set(xform(1, 0, 0, 1, 10, 0)))
                            .add(U_EMRMODIFYWORLDTRANSFORM_set(xform(2, 0, 0, 2, 0, 0), U_MWT_LEFTMULTIPLY));
                    },
                    QRect(0, 0, 10, 10), QRect(10, 0, 20, 20)},
        MappingCase{"WorldTransformRightMultiply",
                    [](EmfBuilder& b) {
                        // Right multiply puts the new matrix last, so the translation comes first
                        // and is then doubled: 0..10 becomes 10..20 and then 20..40.
                        b.add(U_EMRSETWORLDTRANSFORM_set(xform(1, 0, 0, 1, 10, 0)))
                            .add(U_EMRMODIFYWORLDTRANSFORM_set(xform(2, 0, 0, 2, 0, 0), U_MWT_RIGHTMULTIPLY));
                    },
                    QRect(0, 0, 10, 10), QRect(20, 0, 20, 20)},
        MappingCase{"RestoreTwoLevelsBack",
                    [](EmfBuilder& b) {
                        // Each SAVEDC is followed by its own translation. The first adds 50 and
                        // the second adds 70, both replacing the transform outright.
                        b.add(U_EMRSAVEDC_set()).add(U_EMRSETWORLDTRANSFORM_set(xform(1, 0, 0, 1, 50, 0)));
                        b.add(U_EMRSAVEDC_set()).add(U_EMRSETWORLDTRANSFORM_set(xform(1, 0, 0, 1, 70, 0)));
                        // Going back two levels lands before the first save, where the transform
                        // is still the identity.
                        b.add(U_EMRRESTOREDC_set(-2));
                    },
                    QRect(0, 0, 10, 10), QRect(0, 0, 10, 10)},
        MappingCase{"RestoreOneLevelBack",
                    [](EmfBuilder& b) {
                        b.add(U_EMRSAVEDC_set()).add(U_EMRSETWORLDTRANSFORM_set(xform(1, 0, 0, 1, 50, 0)));
                        b.add(U_EMRSAVEDC_set()).add(U_EMRSETWORLDTRANSFORM_set(xform(1, 0, 0, 1, 70, 0)));
                        // Going back one level lands on the state saved by the second SAVEDC,
                        // which holds the 50-pixel translation.
                        b.add(U_EMRRESTOREDC_set(-1));
                    },
                    QRect(0, 0, 10, 10), QRect(50, 0, 10, 10)},
        MappingCase{"RestoreBeyondTheStackIsIgnored",
                    [](EmfBuilder& b) {
                        b.add(U_EMRSAVEDC_set()).add(U_EMRSETWORLDTRANSFORM_set(xform(1, 0, 0, 1, 50, 0)));
                        // Only one state is saved, so going back five levels is refused and the
                        // 50-pixel translation stays in force.
                        b.add(U_EMRRESTOREDC_set(-5));
                    },
                    QRect(0, 0, 10, 10), QRect(50, 0, 10, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame is given in 0.01 mm units. 8000 x 6000 is 80 x 60 mm, and at 96 pixels per inch that
// is 80/25.4*96 = 302.4 by 60/25.4*96 = 226.8 pixels, which rounds to 302 x 227.
TEST(EmfFrame, PictureSizeIsTheFrameAt96PixelsPerInch)
{
    // 80 x 60 mm, whatever the reference device: 302 x 227 pixels.
    EmfBuilder b(8000, 6000);
    const QImage image = render(b);
    EXPECT_EQ(image.size(), QSize(302, 227));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // drawnBox returns an empty QRect for an image with no drawn pixels.
    EXPECT_EQ(drawnBox(image), QRect()) << "nothing drawn stays transparent";
}

TEST(EmfFrame, BadHeadersRaiseThePictureFormatError)
{
    const QByteArray good = EmfBuilder().bytes();
    // Copies the valid file and overwrites four bytes at the given header offset in host byte
    // order. Offset 0 is the record type, 4 the record size, 32 the frame's right edge and 40 the
    // signature.
    auto with = [&good](int offset, quint32 value) {
        QByteArray b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    // The frame's left edge is 0, so a right edge of 0 gives a frame with no width, and -2540 puts
    // the right edge to the left of it. 2540 * 1000 units is 1000 inches, or 96,000 pixels wide.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"shorter than a header", good.left(60)},
        {"not a header record", with(0, U_EMR_EOF)},
        {"wrong signature", with(40, 0x20464D45)},
        {"header longer than the file", with(4, 100000)},
        {"empty frame", with(32, 0)},
        {"frame right of its left", with(32, quint32(-2540))},
        {"larger than allowed", with(32, 2540 * 1000)},
    };
    // A case that renders without throwing adds a failure. Any exception other than
    // EInvalidGraphic is not caught here and fails the test.
    for (const auto& [what, bytes] : cases) {
        try {
            renderEmf(bytes, QStringLiteral("bad.emf"), kLimit);
            ADD_FAILURE() << what << ": no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.message(), msg::invalidGraphic(QStringLiteral("bad.emf"))) << what;
        }
    }
}

// A frame larger than the cap is drawn scaled down to it, keeping its proportions and where
// things are on it.
TEST(EmfFrame, LargeFrameIsDrawnScaledToTheCap)
{
    // 8000 x 4000 pixels: 2896 x 1448 at the cap of 2048 x 2048 pixels.
    EmfBuilder b(8000 * 2540 / 96, 4000 * 2540 / 96);
    b.solidBrush(1, U_RGB(255, 0, 0)).nullPen().polygon(4000, 0, 8000, 2000);
    // Passes a larger third argument than kLimit for this large frame; the same value is used by
    // the work-limit test.
    const QImage image = renderEmf(b.bytes(), QStringLiteral("t.emf"), 64LL * 1000 * 1000);
    // 2896 x 1448 is 4,193,408 pixels, just under 2048 * 2048 = 4,194,304.
    EXPECT_LE(qint64(image.width()) * image.height(), 2048 * 2048);
    EXPECT_NEAR(double(image.width()) / image.height(), 2.0, 0.01);
    const QRect box = drawnBox(image);
    EXPECT_NEAR(box.left(), image.width() / 2, 2);
    EXPECT_NEAR(box.bottom() + 1, image.height() / 2, 2);
}

// Small files that ask for hours of drawing are refused within the work budget, naming the
// file: many full-frame shapes, one polygon whose edges all cross the same rows, raster
// operations pixel by pixel, interpolated triangles.
// An EXTSELECTCLIPRGN record with its region data (rectangles in reference-device pixels).
QByteArray regionRecord(quint32 mode, const std::vector<U_RECTL>& rects)
{
    // Produces the record's layout: type and size, the region data size, the combine mode, a
    // 32-byte region header, and then 16 bytes per rectangle. The header holds the rectangle type
    // 1, the count, the byte size and bounds fixed at 0..96. Two rectangles give cb = 64 and a
    // record size of 80.
    QByteArray r;
    auto u32 = [&r](quint32 v) { r.append(reinterpret_cast<const char*>(&v), 4); };
    const quint32 cb = 32 + 16 * quint32(rects.size());
    u32(U_EMR_EXTSELECTCLIPRGN);
    // The 16 bytes before the region data are the type, the size, the data size and the mode.
    u32(16 + cb);
    u32(cb);
    u32(mode);
    u32(32); u32(1); u32(quint32(rects.size())); u32(16 * quint32(rects.size()));
    u32(0); u32(0); u32(96); u32(96);
    for (const U_RECTL& rc : rects) {
        // Signed coordinates are stored by converting them to quint32, which keeps their bit
        // pattern.
        u32(quint32(rc.left)); u32(quint32(rc.top)); u32(quint32(rc.right)); u32(quint32(rc.bottom));
    }
    return r;
}

// Each case has to raise the pictureTooComplex error for "busy.emf". A case that finishes
// rendering is reported with its name.
TEST(EmfWork, FilesAskingForTooMuchDrawingAreRefused)
{
    // 4000 pixels on a side is larger than the 2048 x 2048 cap, so each picture is drawn scaled
    // down.
    const int side = 4000; // drawn at the cap
    auto frame = [&] { return EmfBuilder(side * 2540 / 96, side * 2540 / 96); };
    std::vector<std::pair<const char*, QByteArray>> cases;
    {
        EmfBuilder b = frame();
        b.solidBrush(1, U_RGB(0, 0, 255));
        // Repeats one full-frame rectangle 20,000 times, so the pixel work grows with the record
        // count while the file stays small.
        for (int i = 0; i < 20000; ++i)
            b.add(U_EMRRECTANGLE_set(rectl(0, 0, side, side)));
        cases.emplace_back("full-frame rectangles", b.bytes());
    }
    {
        EmfBuilder b = frame();
        b.solidBrush(1, U_RGB(0, 0, 255));
        std::vector<U_POINTL> pts;
        for (int i = 0; i < 20000; ++i)
            pts.push_back(pointl(i * side / 20000, (i % 2) * side));
        b.add(U_EMRPOLYGON_set(rectl(0, 0, side, side), quint32(pts.size()), pts.data()));
        cases.emplace_back("zigzag polygon", b.bytes());
        // The same polygon as a clip path: its region is built row by row too.
        EmfBuilder c = frame();
        // Records between BEGINPATH and ENDPATH only build the path. SELECTCLIPPATH with COPY then
        // turns that path into the clip region.
        c.add(U_EMRBEGINPATH_set()).add(U_EMRPOLYGON_set(rectl(0, 0, side, side), quint32(pts.size()), pts.data()));
        c.add(U_EMRENDPATH_set()).add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
        cases.emplace_back("zigzag clip path", c.bytes());
    }
    {
        EmfBuilder b = frame();
        for (int i = 0; i < 20000; ++i)
            b.add(U_EMRBITBLT_set(rectl(0, 0, side, side), pointl(0, 0), pointl(side, side), pointl(0, 0),
                                  U_XFORM{1, 0, 0, 1, 0, 0}, U_RGB(0, 0, 0), 0, U_PATINVERT, nullptr, 0, nullptr));
        cases.emplace_back("pattern inverts", b.bytes());
    }
    {
        EmfBuilder b = frame();
        // Each vertex holds x, y and then red, green, blue and alpha as 16-bit values, so 0xFF00
        // is a full channel. The three corners are red, green and blue.
        U_TRIVERTEX v[3] = {{0, 0, 0xFF00, 0, 0, 0}, {side, 0, 0, 0xFF00, 0, 0}, {0, side, 0, 0, 0xFF00, 0}};
        const uint32_t tri[3] = {0, 1, 2};
        for (int i = 0; i < 10000; ++i)
            b.add(U_EMRGRADIENTFILL_set(rectl(0, 0, side, side), 3, 1, U_GRADIENT_FILL_TRIANGLE, v, tri));
        cases.emplace_back("gradient triangles", b.bytes());
    }
    {
        // A clip region of 200,000 small scattered rectangles.
        EmfBuilder b = frame();
        std::vector<U_RECTL> rects;
        for (int i = 0; i < 200000; ++i)
            rects.push_back(rectl((i * 7) % side, (i * 13) % side, (i * 7) % side + 3, (i * 13) % side + 2));
        b.raw(regionRecord(U_RGN_COPY, rects));
        cases.emplace_back("clip region of many rectangles", b.bytes());
    }
    {
        // A clip path of a few hundred zigzag points is a region of many rectangles; cheap
        // records that combine it again or bring it back for each small drawing then cost its
        // size each time.
        const auto clipped = [&] {
            EmfBuilder b = frame();
            std::vector<U_POINTL> zigzag;
            // 600 zigzag points are few, but as a clip region they become many rectangles. Each
            // following cheap record then has to handle that whole region.
            for (int i = 0; i < 600; ++i)
                zigzag.push_back(pointl(i * side / 600, (i % 2) * side));
            b.add(U_EMRBEGINPATH_set()).add(U_EMRPOLYGON_set(rectl(0, 0, side, side), quint32(zigzag.size()), zigzag.data()));
            b.add(U_EMRENDPATH_set()).add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
            b.solidBrush(1, U_RGB(0, 0, 255));
            return b;
        };
        EmfBuilder combined = clipped();
        for (int i = 0; i < 50000; ++i)
            combined.add(U_EMREXCLUDECLIPRECT_set(rectl(i % side, 5, i % side + 1, 6)));
        cases.emplace_back("complex clip combined again and again", combined.bytes());
        EmfBuilder restored = clipped();
        for (int i = 0; i < 50000; ++i)
            restored.add(U_EMRSAVEDC_set()).add(U_EMRRESTOREDC_set(-1)).add(U_EMRRECTANGLE_set(rectl(i % side, 5, i % side + 2, 7)));
        cases.emplace_back("complex clip brought back for each drawing", restored.bytes());
    }
    for (const auto& [what, bytes] : cases) {
        try {
            // The same third argument as the large-frame test, so these cases fail on the amount
            // of drawing and not on the frame size alone.
            renderEmf(bytes, QStringLiteral("busy.emf"), 64LL * 1000 * 1000);
            ADD_FAILURE() << what << ": rendered";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.message(), msg::pictureTooComplex(QStringLiteral("busy.emf"))) << what;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fill modes, clipping, shapes and pens

TEST(EmfFill, PolygonFillModeDecidesOverlaps)
{
    // The two squares overlap in 30..50 on both axes. (15, 15) lies only in the first square and
    // (65, 65) only in the second. (40, 40) lies in both, and the squares are listed in the same
    // direction, so its winding count is 2: alternate mode leaves it empty and winding mode fills
    // it.
    for (const quint32 mode : {U_ALTERNATE, U_WINDING}) {
        EmfBuilder b;
        b.nullPen().solidBrush(1, U_RGB(0, 0, 255)).add(U_EMRSETPOLYFILLMODE_set(mode));
        const U_POINTL pts[8] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {30, 30}, {70, 30}, {70, 70}, {30, 70}};
        const uint32_t counts[2] = {4, 4};
        // Two polygons of four points each, eight points in total.
        b.add(U_EMRPOLYPOLYGON_set(rectl(10, 10, 70, 70), 2, counts, 8, pts));
        const QImage image = render(b);
        EXPECT_EQ(image.pixel(15, 15), kBlue) << mode;
        EXPECT_EQ(image.pixel(65, 65), kBlue) << mode;
        EXPECT_EQ(qAlpha(image.pixel(40, 40)), mode == U_WINDING ? 255 : 0) << mode;
    }
}

struct ClipCase {
    const char* name;
    std::function<void(EmfBuilder&)> setUp;
    // Compared with drawnBox; an empty QRect means the fill must leave no pixel at all.
    QRect expected;   // box of what a full-picture fill leaves
    // The default x of -1 means the case has no hole to check, as the test's x >= 0 test shows.
    QPoint hole{-1, -1}; // a point left undrawn inside it
};

class EmfClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(EmfClip, FullFillIsClipped)
{
    EmfBuilder b;
    b.nullPen().solidBrush(1, U_RGB(0, 255, 0));
    GetParam().setUp(b);
    // Fills 0..96 on both axes, which the ExcludeRect and RestoreDropsClip cases expect to cover
    // the whole QRect(0, 0, 96, 96).
    b.polygon(0, 0, 96, 96);
    const QImage image = render(b);
    EXPECT_EQ(drawnBox(image), GetParam().expected);
    if (GetParam().hole.x() >= 0)
        EXPECT_EQ(qAlpha(image.pixel(GetParam().hole)), 0);
}

// The IntersectRect case clips the fill to 20..40 on both axes. ExcludeRect keeps the full box but
// leaves (30, 30) empty. RegionOfTwoRects gives the union's bounds, 10..70 by 10..50, with (40,
// 15) lying between the two rectangles.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EmfClip,
    ::testing::Values(
        ClipCase{"IntersectRect", [](EmfBuilder& b) { b.add(U_EMRINTERSECTCLIPRECT_set(rectl(20, 20, 40, 40))); },
                 QRect(20, 20, 20, 20)},
        ClipCase{"DisjointIntersectionsDrawNothing",
                 [](EmfBuilder& b) {
                     // Each intersection narrows the clip further. 0..10 and 20..30 have nothing
                     // in common, so nothing is drawn.
                     b.add(U_EMRINTERSECTCLIPRECT_set(rectl(0, 0, 10, 10))).add(U_EMRINTERSECTCLIPRECT_set(rectl(20, 20, 30, 30)));
                 },
                 QRect()},
        ClipCase{"ExcludeRect", [](EmfBuilder& b) { b.add(U_EMREXCLUDECLIPRECT_set(rectl(20, 20, 40, 40))); },
                 QRect(0, 0, 96, 96), QPoint(30, 30)},
        ClipCase{"RegionOfTwoRects",
                 [](EmfBuilder& b) { b.raw(regionRecord(U_RGN_COPY, {rectl(10, 10, 30, 50), rectl(60, 10, 70, 20)})); },
                 QRect(10, 10, 60, 40), QPoint(40, 15)},
        ClipCase{"RegionReset",
                 [](EmfBuilder& b) {
                     b.add(U_EMRINTERSECTCLIPRECT_set(rectl(20, 20, 40, 40)));
                     // regionRecord with no rectangles still carries a 32-byte region header. The
                     // lines below cut the record down to its 16 leading bytes, with the size set
                     // to 16 and the data size set to 0, keeping the COPY mode. The expected full
                     // box shows that this resets the earlier intersection.
                     QByteArray reset = regionRecord(U_RGN_COPY, {});
                     const quint32 zero = 0, size = 16;
                     std::memcpy(reset.data() + 4, &size, 4);
                     std::memcpy(reset.data() + 8, &zero, 4);
                     b.raw(reset.left(16));
                 },
                 QRect(0, 0, 96, 96)},
        ClipCase{"PathAsClip",
                 [](EmfBuilder& b) {
                     b.add(U_EMRBEGINPATH_set());
                     // The hypotenuse runs from (60, 0) to (0, 60). The hole at (50, 50) lies
                     // beyond it, since 50 + 50 > 60, and is left empty.
                     const U_POINTL tri[3] = {{0, 0}, {60, 0}, {0, 60}};
                     b.add(U_EMRPOLYGON_set(rectl(0, 0, 60, 60), 3, tri));
                     b.add(U_EMRENDPATH_set()).add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
                 },
                 QRect(0, 0, 60, 60), QPoint(50, 50)},
        // Reaching millions of pixels past the picture, as a hostile file may: only the part
        // inside counts, and building the region does not walk every row of the rest.
        ClipCase{"PathFarPastThePicture",
                 [](EmfBuilder& b) {
                     b.add(U_EMRBEGINPATH_set());
                     // A band from x 20 to 40 that runs 16 million pixels above and below the
                     // picture. Only rows 0..96 of it should appear.
                     const U_POINTL band[5] = {{20, -16000000}, {40, -16000000}, {40, 0}, {40, 16000000}, {20, 16000000}};
                     b.add(U_EMRPOLYGON_set(rectl(20, -16000000, 40, 16000000), 5, band));
                     b.add(U_EMRENDPATH_set()).add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
                 },
                 QRect(20, 0, 20, 96)},
        ClipCase{"RestoreDropsClip",
                 [](EmfBuilder& b) {
                     // The intersection is made after the save, so restoring one level removes it
                     // and the fill covers the whole picture.
                     b.add(U_EMRSAVEDC_set()).add(U_EMRINTERSECTCLIPRECT_set(rectl(20, 20, 40, 40))).add(U_EMRRESTOREDC_set(-1));
                 },
                 QRect(0, 0, 96, 96)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmfShapes, BoxShapesEndOnePixelShortAsGdiDraws)
{
    // With a pen the rectangle covers left..right-1; without one its fill is a pixel smaller.
    EmfBuilder withPen;
    // No pen is selected here, so the rectangle is outlined with the pen in place at the start.
    // rectl(10, 10, 20, 30) then covers x 10..19 and y 10..29.
    withPen.solidBrush(1, U_RGB(255, 0, 0)).add(U_EMRRECTANGLE_set(rectl(10, 10, 20, 30)));
    EXPECT_EQ(drawnBox(render(withPen)), QRect(10, 10, 10, 20));
    EmfBuilder noPen;
    noPen.nullPen().solidBrush(1, U_RGB(255, 0, 0)).add(U_EMRRECTANGLE_set(rectl(10, 10, 20, 30)));
    // With the null pen, the fill stops one pixel earlier on each far side, at x 18 and y 28,
    // which gives 9 x 19.
    EXPECT_EQ(drawnBox(render(noPen)), QRect(10, 10, 9, 19));
    EmfBuilder ellipse;
    ellipse.solidBrush(1, U_RGB(255, 0, 0)).add(U_EMRELLIPSE_set(rectl(10, 10, 50, 30)));
    const QImage e = render(ellipse);
    // The curve's far side may land a pixel short of the box's.
    EXPECT_EQ(drawnBox(e).topLeft(), QPoint(10, 10));
    // The ellipse's box is 10..50 by 10..30, so its far pixels should be near 49 and 29.
    EXPECT_NEAR(drawnBox(e).right(), 49, 1);
    EXPECT_NEAR(drawnBox(e).bottom(), 29, 1);
    EXPECT_EQ(e.pixel(30, 20), kRed);
    EXPECT_EQ(qAlpha(e.pixel(11, 11)), 0) << "corner outside the ellipse";
}

// The radials run from (88, 48), at 3 o'clock, to (48, 8), at 12 o'clock. The chord joins those
// two points, on the line x - y = 40. (74, 22) has x - y = 52, so it lies between the chord and
// the arc and is filled by the pie and the chord. (52, 44) has x - y = 8, so it lies inside the
// wedge but on the centre's side of the chord, and only the pie fills it.
TEST(EmfShapes, PieAndChordAreClosedArcArcIsOpen)
{
    // Quarter from 3 o'clock counter-clockwise to 12 o'clock of a circle at (48,48) radius 40.
    for (const quint32 type : {U_EMR_PIE, U_EMR_CHORD, U_EMR_ARC}) {
        EmfBuilder b;
        b.solidBrush(1, U_RGB(0, 0, 255));
        const U_RECTL box = rectl(8, 8, 88, 88);
        // All three records share the same box and radials; only the record type differs.
        b.add(type == U_EMR_PIE ? U_EMRPIE_set(box, pointl(88, 48), pointl(48, 8))
              : type == U_EMR_CHORD ? U_EMRCHORD_set(box, pointl(88, 48), pointl(48, 8))
                                    : U_EMRARC_set(box, pointl(88, 48), pointl(48, 8)));
        const QImage image = render(b);
        const QRect drawn = drawnBox(image);
        EXPECT_GE(drawn.left(), 47) << type;
        EXPECT_LE(drawn.bottom(), 49) << type;
        // An arc has no fill even though a brush is selected, so this pixel stays fully
        // transparent (0).
        EXPECT_EQ(image.pixel(74, 22), type == U_EMR_ARC ? 0u : kBlue) << type; // inside the chord
        EXPECT_EQ(qAlpha(image.pixel(52, 44)), type == U_EMR_PIE ? 255 : 0) << type; // near the centre
    }
}

TEST(EmfPens, CosmeticLineLeavesOutItsLastPixel)
{
    EmfBuilder b;
    b.add(U_EMRMOVETOEX_set(pointl(10, 10))).add(U_EMRLINETO_set(pointl(20, 10)));
    // The line from x 10 to x 20 sets pixels 10..19 on row 10: the end point itself is not drawn.
    EXPECT_EQ(drawnBox(render(b)), QRect(10, 10, 10, 1));
}

TEST(EmfPens, GeometricPenHasItsWidthAndCaps)
{
    EmfBuilder b;
    // Value-initialised, so the fields not set below, such as the hatch and style entries, are
    // zero.
    U_EXTLOGPEN elp{};
    elp.elpPenStyle = U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT;
    elp.elpWidth = 6;
    elp.elpBrushStyle = U_BS_SOLID;
    elp.elpColor = U_RGB(255, 0, 0);
    b.add(U_EMREXTCREATEPEN_set(1, nullptr, 0, nullptr, &elp)).add(U_EMRSELECTOBJECT_set(1));
    b.add(U_EMRMOVETOEX_set(pointl(10, 20))).add(U_EMRLINETO_set(pointl(60, 20)));
    // A width-6 line centred on y = 20 covers rows 17..22. The flat caps add nothing past the end
    // points, so x stays 10..59.
    EXPECT_EQ(drawnBox(render(b)), QRect(10, 17, 50, 6));
}

TEST(EmfPens, DashesLeaveGapsAndNullPenDrawsNothing)
{
    EmfBuilder dashed;
    // Width 0 makes this a cosmetic pen, which the dash lengths stated below apply to.
    dashed.add(U_EMRCREATEPEN_set(1, U_LOGPEN{U_PS_DASH, U_POINT{0, 0}, U_RGB(0, 0, 0)})).add(U_EMRSELECTOBJECT_set(1));
    dashed.add(U_EMRMOVETOEX_set(pointl(0, 50))).add(U_EMRLINETO_set(pointl(96, 50)));
    const QImage image = render(dashed);
    // Windows' cosmetic dash: 18 pixels on, 6 off.
    EXPECT_EQ(image.pixel(0, 50), qRgb(0, 0, 0));
    // Pixels 0..17 are the first dash and 18..23 the first gap, so 20 is empty and 25 falls in the
    // second dash.
    EXPECT_EQ(image.pixel(17, 50), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(20, 50)), 0);
    EXPECT_EQ(image.pixel(25, 50), qRgb(0, 0, 0));

    EmfBuilder none;
    none.nullPen().add(U_EMRMOVETOEX_set(pointl(0, 50))).add(U_EMRLINETO_set(pointl(96, 50)));
    EXPECT_EQ(drawnBox(render(none)), QRect());
}

TEST(EmfPens, ObjectsAreSelectedAndDeletedByIndex)
{
    EmfBuilder b;
    b.nullPen();
    // Brushes live at object indices 1 and 2, and SELECTOBJECT refers to them by those numbers.
    b.add(U_EMRCREATEBRUSHINDIRECT_set(1, U_LOGBRUSH{U_BS_SOLID, U_RGB(255, 0, 0), 0}));
    b.add(U_EMRCREATEBRUSHINDIRECT_set(2, U_LOGBRUSH{U_BS_SOLID, U_RGB(0, 255, 0), 0}));
    // Each polygon is a 10-pixel cell: index 2 (green) fills x 0..10 and index 1 (red) fills x
    // 10..20.
    b.add(U_EMRSELECTOBJECT_set(2)).polygon(0, 0, 10, 10);
    b.add(U_EMRSELECTOBJECT_set(1)).polygon(10, 0, 20, 10);
    // Deleting the selected brush keeps it drawing; selecting a deleted index changes nothing.
    b.add(U_EMRDELETEOBJECT_set(1)).polygon(20, 0, 30, 10);
    // Index 2 is gone, so selecting it leaves red in place for x 30..40.
    b.add(U_EMRDELETEOBJECT_set(2)).add(U_EMRSELECTOBJECT_set(2)).polygon(30, 0, 40, 10);
    // Selecting the stock null brush leaves the last cell unfilled.
    b.add(U_EMRSELECTOBJECT_set(U_NULL_BRUSH)).polygon(40, 0, 50, 10);
    const QImage image = render(b);
    EXPECT_EQ(image.pixel(5, 5), kGreen);
    EXPECT_EQ(image.pixel(15, 5), kRed);
    EXPECT_EQ(image.pixel(25, 5), kRed);
    EXPECT_EQ(image.pixel(35, 5), kRed);
    EXPECT_EQ(qAlpha(image.pixel(45, 5)), 0);
}

TEST(EmfBrushes, HatchesShowTheBackgroundOnlyWhenOpaque)
{
    for (const quint32 mode : {U_TRANSPARENT, U_OPAQUE}) {
        EmfBuilder b;
        // The background colour is green. In opaque mode it shows in the gaps of the hatch.
        b.nullPen().add(U_EMRSETBKMODE_set(mode)).add(U_EMRSETBKCOLOR_set(U_RGB(0, 255, 0)));
        b.add(U_EMRCREATEBRUSHINDIRECT_set(1, U_LOGBRUSH{U_BS_HATCHED, U_RGB(255, 0, 0), U_HS_CROSS}));
        b.add(U_EMRSELECTOBJECT_set(1)).polygon(0, 0, 16, 16);
        const QImage image = render(b);
        // The expected pixels put the cross's strokes at column 4 and row 4 of each 8-pixel tile.
        // (12, 9) lies 8 pixels further along the vertical stroke, and (1, 1) lies on neither
        // stroke.
        EXPECT_EQ(image.pixel(4, 0), kRed);  // the vertical stroke of the cross
        EXPECT_EQ(image.pixel(0, 4), kRed);  // the horizontal one
        EXPECT_EQ(image.pixel(12, 9), kRed); // repeats every 8 pixels
        EXPECT_EQ(image.pixel(1, 1), mode == U_OPAQUE ? kGreen : 0u);
    }
}

TEST(EmfBrushes, PathsFillStrokeAndClose)
{
    EmfBuilder b;
    b.solidBrush(1, U_RGB(0, 0, 255));
    // The figure runs along the top edge, then a Bézier curve from (50, 10) through the control
    // points (50, 30) and (50, 50) to (30, 50), then along the bottom edge to (10, 50).
    // CLOSEFIGURE adds the left edge back to (10, 10).
    b.add(U_EMRBEGINPATH_set()).add(U_EMRMOVETOEX_set(pointl(10, 10))).add(U_EMRLINETO_set(pointl(50, 10)));
    const U_POINTL curve[3] = {{50, 30}, {50, 50}, {30, 50}};
    b.add(U_EMRPOLYBEZIERTO_set(rectl(30, 10, 50, 50), 3, curve));
    b.add(U_EMRLINETO_set(pointl(10, 50))).add(U_EMRCLOSEFIGURE_set()).add(U_EMRENDPATH_set());
    b.add(U_EMRSTROKEANDFILLPATH_set(rectl(10, 10, 50, 50)));
    const QImage image = render(b);
    // 41 pixels wide and high: unlike the RECTANGLE record above, the stroked path also covers its
    // far edges at x 50 and y 50.
    EXPECT_EQ(drawnBox(image), QRect(10, 10, 41, 41));
    EXPECT_EQ(image.pixel(30, 30), kBlue);
    EXPECT_EQ(image.pixel(10, 30), qRgb(0, 0, 0)) << "closing edge stroked";
    // The curve cuts the (50, 50) corner off, so (49, 49) is neither filled nor stroked.
    EXPECT_EQ(qAlpha(image.pixel(49, 49)), 0) << "outside the curve";
}

// The horizontal rectangle fades from red at x 0 to blue at x 96 over rows 0..40, so x = 48 should
// be about half red. The triangle has a red corner at (0, 50), a green one at (96, 50) and a blue
// one at (0, 96).
TEST(EmfGradient, RectanglesAndTrianglesInterpolate)
{
    EmfBuilder b;
    const U_TRIVERTEX v[5] = {{0, 0, 0xFF00, 0, 0, 0}, {96, 40, 0, 0, 0xFF00, 0},
                              {0, 50, 0xFF00, 0, 0, 0}, {96, 50, 0, 0xFF00, 0, 0}, {0, 96, 0, 0, 0xFF00, 0}};
    const uint32_t rect[2] = {0, 1};
    b.add(U_EMRGRADIENTFILL_set(rectl(0, 0, 96, 40), 2, 1, U_GRADIENT_FILL_RECT_H, const_cast<U_TRIVERTEX*>(v), rect));
    const uint32_t tri[3] = {0, 1, 2};
    // The triangle's indices 0, 1 and 2 refer to v + 2, that is v[2]..v[4]. (90, 90) lies past the
    // edge from (96, 50) to (0, 96), which at x 90 is near y 53.
    b.add(U_EMRGRADIENTFILL_set(rectl(0, 50, 96, 96), 3, 1, U_GRADIENT_FILL_TRIANGLE, const_cast<U_TRIVERTEX*>(v + 2), tri));
    const QImage image = render(b);
    EXPECT_GT(qRed(image.pixel(1, 20)), 240);
    EXPECT_GT(qBlue(image.pixel(94, 20)), 240);
    EXPECT_NEAR(qRed(image.pixel(48, 20)), 128, 8);
    EXPECT_GT(qRed(image.pixel(1, 52)), 200);
    EXPECT_GT(qGreen(image.pixel(92, 51)), 200);
    EXPECT_GT(qBlue(image.pixel(1, 94)), 200);
    EXPECT_EQ(qAlpha(image.pixel(90, 90)), 0) << "outside the triangle";
}

// ---------------------------------------------------------------------------------------------
// Bitmaps: a 3 x 2 picture in every depth, drawn ten times larger.

struct DibCase {
    const char* name;
    // Bits per pixel, written as the header's bit count.
    int bits;
    // The header's compression value; the cases use 0 for plain rows, 1 and 2 for the RLE cases
    // and 3 for bit masks.
    quint32 compression;
    int height; // negative: top-down
    // Colour-table entries as QRgb. Their alpha byte is cleared when written, so each entry is
    // stored in memory as blue, green, red and then zero.
    std::vector<QRgb> table;
    // Raw pixel rows as the bitmap stores them. With a positive height they run bottom row first.
    std::vector<quint8> data;
    // Written between the header and the colour table; used with compression 3.
    std::vector<quint32> masks;
    QRgb expected[2][3]; // top row, bottom row; 0 for transparent
};

class EmfDib : public ::testing::TestWithParam<DibCase> {};

// Produces a STRETCHDIBITS record with an 80-byte fixed part, a 40-byte bitmap header for a
// 3-pixel-wide image, then the masks, the colour table and the pixel bytes padded to a multiple of
// 4. The 3 x 2 source is stretched to 30 x 20 at (0, 0), so each source pixel covers a 10 x 10
// cell.
QByteArray stretchDibits(const DibCase& c, quint32 rop = U_SRCCOPY)
{
    QByteArray bmi;
    auto u32 = [](QByteArray& a, quint32 v) { a.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](QByteArray& a, quint16 v) { a.append(reinterpret_cast<const char*>(&v), 2); };
    u32(bmi, 40); u32(bmi, 3); u32(bmi, quint32(c.height)); u16(bmi, 1); u16(bmi, quint16(c.bits));
    u32(bmi, c.compression); u32(bmi, quint32(c.data.size())); u32(bmi, 0); u32(bmi, 0);
    // The colour count is the table's length, so an empty table writes 0.
    u32(bmi, quint32(c.table.size())); u32(bmi, 0);
    for (quint32 m : c.masks) u32(bmi, m);
    for (QRgb t : c.table) u32(bmi, t & 0xFFFFFF);
    QByteArray bits(reinterpret_cast<const char*>(c.data.data()), qsizetype(c.data.size()));
    while (bits.size() % 4) bits.append('\0');
    QByteArray r;
    // The header comes straight after the fixed part at offset 80, and the pixels come straight
    // after the header. The damaged tests rely on these offsets: the width at 84, the height at
    // 88, and the pixel offset field at 56.
    const quint32 offBmi = 80, offBits = offBmi + quint32(bmi.size());
    u32(r, U_EMR_STRETCHDIBITS); u32(r, offBits + quint32(bits.size()));
    u32(r, 0); u32(r, 0); u32(r, 30); u32(r, 20);                // bounds
    u32(r, 0); u32(r, 0); u32(r, 0); u32(r, 0); u32(r, 3); u32(r, 2); // dest, source
    u32(r, offBmi); u32(r, quint32(bmi.size())); u32(r, offBits); u32(r, quint32(bits.size()));
    u32(r, U_DIB_RGB_COLORS); u32(r, rop); u32(r, 30); u32(r, 20);
    return r + bmi + bits;
}

TEST_P(EmfDib, EveryDepthDrawsItsColours)
{
    const DibCase& c = GetParam();
    EmfBuilder b;
    b.raw(stretchDibits(c));
    const QImage image = render(b);
    // Samples the centre of each 10-pixel cell, (5 + 10*col, 5 + 10*row), with row 0 at the top.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(image.pixel(5 + 10 * col, 5 + 10 * row), c.expected[row][col]) << "row " << row << " column " << col;
}

// Opaque ARGB values, so they compare equal to pixels read back from an ARGB32_Premultiplied
// image.
const QRgb R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;

// Every case except the last expects the same top row and bottom row, so each depth and encoding
// is tested against one picture. In the last case, a 0 marks a cell that must stay transparent.
INSTANTIATE_TEST_SUITE_P(
    Depths, EmfDib,
    ::testing::Values(
        DibCase{"Mono", 1, 0, 2, {R, B}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}, {}, {{R, B, R}, {B, R, B}}},
        DibCase{"Four", 4, 0, 2, {R, G, B, W}, {0x30, 0x10, 0, 0, 0x01, 0x20, 0, 0}, {}, {{R, G, B}, {W, R, G}}},
        DibCase{"Eight", 8, 0, 2, {R, G, B, W}, {3, 0, 1, 0, 0, 1, 2, 0}, {}, {{R, G, B}, {W, R, G}}},
        DibCase{"EightTopDown", 8, 0, -2, {R, G, B, W}, {0, 1, 2, 0, 3, 0, 1, 0}, {}, {{R, G, B}, {W, R, G}}},
        DibCase{"Sixteen555", 16, 0, 2, {}, {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0, 0, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}, {},
                {{R, G, B}, {W, R, G}}},
        DibCase{"Sixteen565", 16, 3, 2, {}, {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0, 0, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0},
                {0xF800, 0x07E0, 0x001F}, {{R, G, B}, {W, R, G}}},
        DibCase{"TwentyFour", 24, 0, 2, {},
                {0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0}, {},
                {{R, G, B}, {W, R, G}}},
        DibCase{"ThirtyTwo", 32, 0, 2, {},
                {0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}, {},
                {{R, G, B}, {W, R, G}}},
        DibCase{"Rle8", 8, 1, 2, {R, G, B, W}, {1, 3, 1, 0, 1, 1, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}, {}, {{R, G, B}, {W, R, G}}},
        DibCase{"Rle4", 4, 2, 2, {R, G, B, W}, {1, 0x30, 1, 0x00, 1, 0x10, 0, 0, 0, 3, 0x01, 0x20, 0, 1}, {},
                {{R, G, B}, {W, R, G}}},
        DibCase{"Rle8DeltaLeavesPixelsUndrawn", 8, 1, 2, {R, G, B, W}, {0, 2, 1, 0, 1, 1, 0, 0, 0, 1}, {},
                {{0, 0, 0}, {0, G, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmfDibRop, MaskAndImageBlitsKeepTransparency)
{
    // The usual transparent-bitmap pair: a mask ORed in (white where transparent), then the
    // image ANDed (white where transparent). Only the image's own pixels are drawn.
    const DibCase mask{"", 8, 0, 2, {qRgb(0, 0, 0), W}, {1, 0, 1, 0, 0, 1, 0, 0}, {}, {}};
    const DibCase image{"", 8, 0, 2, {R, W}, {1, 0, 1, 0, 0, 1, 0, 0}, {}, {}};
    EmfBuilder b;
    // 0x00EE0086 is the OR raster operation and 0x008800C6 the AND, applied in that order. Mask
    // and image share one index pattern, so the mask's white cells sit exactly where the image has
    // white.
    b.raw(stretchDibits(mask, 0x00EE0086)).raw(stretchDibits(image, 0x008800C6));
    const QImage out = render(b);
    EXPECT_EQ(out.pixel(5, 5), R);
    EXPECT_EQ(qAlpha(out.pixel(15, 5)), 0);
    EXPECT_EQ(out.pixel(25, 5), R);
    EXPECT_EQ(qAlpha(out.pixel(5, 15)), 0);
    EXPECT_EQ(out.pixel(15, 15), R);
}

// ---------------------------------------------------------------------------------------------
// Text

struct TextSetup {
    // Top-left alignment, so x and y give the top-left of the text cell.
    quint32 align = U_TA_TOP | U_TA_LEFT;
    int x = 20, y = 40;
    QString text = QStringLiteral("H");
    // Tenths of a degree, used for both the font's escapement and its orientation.
    int escapement = 0;
    // Advances in pixels. When empty, renderText uses 16 per character for wide text and 8 per
    // byte for ANSI text.
    std::vector<uint32_t> dx;
    bool ansi = false;
    quint32 bkMode = U_TRANSPARENT;
    // When set, a MOVETOEX to (x, y) is added before the text, for the tests that place text at
    // the current position.
    bool moveFirst = false;
};

// Selects a 20-pixel Arial font as object 1 and sets the alignment, background mode, black text
// and green background. It then adds repeat text records, each at the same reference point.
QImage renderText(const TextSetup& s, int repeat = 1)
{
    EmfBuilder b;
    // A zero-filled UTF-16 face name, so the name ends at the first unused slot.
    uint16_t face[32] = {};
    const QString name = QStringLiteral("Arial");
    for (int i = 0; i < name.size(); ++i) face[i] = name[i].unicode();
    const U_LOGFONT lf = logfont_set(-20, 0, s.escapement, s.escapement, 400, 0, 0, 0, 1, 0, 0, 0, 0, face);
    b.add(U_EMREXTCREATEFONTINDIRECTW_set(1, reinterpret_cast<const char*>(&lf), nullptr)).add(U_EMRSELECTOBJECT_set(1));
    b.add(U_EMRSETTEXTALIGN_set(s.align)).add(U_EMRSETBKMODE_set(s.bkMode)).add(U_EMRSETTEXTCOLOR_set(U_RGB(0, 0, 0)));
    b.add(U_EMRSETBKCOLOR_set(U_RGB(0, 255, 0)));
    if (s.moveFirst)
        b.add(U_EMRMOVETOEX_set(pointl(s.x, s.y)));
    for (int i = 0; i < repeat; ++i) {
        // Recorded text always carries its advances: 16 pixels a character unless given.
        std::vector<uint32_t> dx = s.dx;
        if (s.ansi) {
            const QByteArray bytes = QByteArray::fromHex("93fa967b"); // 日本 in code page 932
            // Four bytes at 8 pixels each give the same 32 pixels of advance as two wide
            // characters at 16 each, which lets AnsiTextIsCodePage932 compare the two images.
            if (dx.empty()) dx.assign(4, 8);
            char* text = emrtext_set(pointl(s.x, s.y), 4, 1, const_cast<char*>(bytes.constData()), U_ETO_NONE, rectl(0, 0, 0, 0),
                                     dx.data());
            // The bounds (0, 0, -1, -1) are empty.
            b.add(U_EMREXTTEXTOUTA_set(rectl(0, 0, -1, -1), U_GM_COMPATIBLE, 1, 1, reinterpret_cast<PU_EMRTEXT>(text)));
            std::free(text);
        } else {
            std::vector<uint16_t> units(s.text.size());
            for (int k = 0; k < s.text.size(); ++k) units[std::size_t(k)] = s.text[k].unicode();
            if (dx.empty()) dx.assign(units.size(), 16);
            char* text = emrtext_set(pointl(s.x, s.y), uint32_t(units.size()), 2, units.data(), U_ETO_NONE, rectl(0, 0, 0, 0),
                                     dx.data());
            b.add(U_EMREXTTEXTOUTW_set(rectl(0, 0, -1, -1), U_GM_COMPATIBLE, 1, 1, reinterpret_cast<PU_EMRTEXT>(text)));
            std::free(text);
        }
    }
    return render(b);
}

TEST(EmfText, AlignmentPlacesTheReferencePoint)
{
    // The reference point is (20, 40). The glyph may start a few pixels right of x, and the top of
    // the cell lies above the top of the capital.
    const QRect top = drawnBox(renderText({}));
    ASSERT_FALSE(top.isEmpty());
    EXPECT_GE(top.left(), 20);
    EXPECT_LE(top.left(), 24);
    EXPECT_GT(top.top(), 40) << "the cell's top is above the capital";

    TextSetup base;
    base.align = U_TA_BASELINE | U_TA_LEFT;
    const QRect onBaseline = drawnBox(renderText(base));
    // With baseline alignment the capital's lowest row is just above y = 40.
    EXPECT_EQ(onBaseline.bottom(), 39) << "a capital sits on the baseline";
    EXPECT_EQ(onBaseline.left(), top.left());

    TextSetup bottom;
    bottom.align = U_TA_BOTTOM | U_TA_LEFT;
    EXPECT_LT(drawnBox(renderText(bottom)).bottom(), 39) << "the descent is below the capital";

    TextSetup right;
    right.align = U_TA_TOP | U_TA_RIGHT;
    right.x = 60;
    const QRect r = drawnBox(renderText(right));
    // With right alignment at x = 60, the text ends at pixel 59 or a few pixels before it.
    EXPECT_LE(r.right(), 59);
    EXPECT_GE(r.right(), 54);

    TextSetup centre;
    centre.align = U_TA_TOP | U_TA_CENTER;
    centre.x = 48;
    EXPECT_NEAR(drawnBox(renderText(centre)).center().x(), 48, 2);
}

TEST(EmfText, UpdateCpAdvancesAndDxSpaces)
{
    // The reference point is ignored: the text starts at the current position and moves it.
    TextSetup moved;
    // With UPDATECP the text is placed at the current position, (10, 50) from MOVETOEX, and each
    // record moves that position on by its advances.
    moved.align = U_TA_UPDATECP | U_TA_BASELINE;
    moved.moveFirst = true;
    moved.x = 10;
    moved.y = 50;
    const QRect once = drawnBox(renderText(moved, 1));
    const QRect twice = drawnBox(renderText(moved, 2));
    EXPECT_EQ(once.bottom(), 49);
    EXPECT_EQ(twice.bottom(), 49);
    // The second H starts 16 pixels after the first, leaving a gap, so the pair is wider than
    // twice one glyph.
    EXPECT_GT(twice.width(), once.width() * 2) << "the second capital follows the first";

    TextSetup spaced;
    spaced.text = QStringLiteral("HH");
    // The first advance is 40, so the second H starts 40 pixels to the right and the right edge
    // moves out by exactly 40 compared with a single H.
    spaced.dx = {40, 0};
    const QRect wide = drawnBox(renderText(spaced));
    TextSetup single;
    EXPECT_EQ(wide.right() - drawnBox(renderText(single)).right(), 40);
}

TEST(EmfText, AnsiTextIsCodePage932)
{
    TextSetup wide;
    wide.text = QString::fromUtf8("日本");
    TextSetup ansi = wide;
    ansi.ansi = true;
    const QImage w = renderText(wide), a = renderText(ansi);
    EXPECT_FALSE(drawnBox(w).isEmpty());
    // Compares the images pixel for pixel, so decoding the four ANSI bytes must give exactly the
    // two wide characters, at the same advances.
    EXPECT_EQ(w, a);
}

TEST(EmfText, EscapementTurnsTheBaselineAndOpaqueModeFillsTheCell)
{
    TextSetup turned;
    turned.text = QStringLiteral("HHHH");
    // 900 tenths is 90 degrees, so the four capitals run upward from (20, 90) rather than to the
    // right.
    turned.escapement = 900;
    turned.x = 20;
    turned.y = 90;
    const QRect t = drawnBox(renderText(turned));
    EXPECT_GT(t.height(), 2 * t.width()) << "runs upwards";
    EXPECT_LE(t.bottom(), 90);

    TextSetup opaque;
    opaque.bkMode = U_OPAQUE;
    const QImage image = renderText(opaque);
    // In opaque mode the cell is filled from its top-left corner at the reference point (20, 40).
    EXPECT_EQ(image.pixel(20, 40), kGreen) << "the cell's corner in the background colour";
}

// ---------------------------------------------------------------------------------------------
// Damaged records: drawn what can be drawn, never crash or read outside the record.

QByteArray polygonWithCount(quint32 count)
{
    // A POLYGON record sized for three points, with its count field taken from the argument. All
    // three points are (5, 90), so even when read in full it draws nothing.
    QByteArray r;
    auto u32 = [&r](quint32 v) { r.append(reinterpret_cast<const char*>(&v), 4); };
    // 28 bytes cover the type, size, bounds and count; each point adds 8 more.
    u32(U_EMR_POLYGON); u32(28 + 3 * 8);
    u32(0); u32(0); u32(96); u32(96);
    u32(count);
    for (int i = 0; i < 6; ++i) u32(i % 2 ? 90 : 5);
    return r;
}

TEST(EmfDamaged, BadRecordsAreSkippedAndLaterOnesDraw)
{
    std::vector<std::pair<const char*, QByteArray>> damaged;
    // 0x20000000 points would need far more bytes than the 52 the record holds.
    damaged.push_back({"polygon count past the record", polygonWithCount(0x20000000)});
    {
        // A polypolygon whose per-polygon counts add up to more than its point total.
        const U_POINTL pts[4] = {{0, 0}, {90, 0}, {90, 90}, {0, 90}};
        const uint32_t counts[2] = {4, 4};
        // The record's size is read from its second word so the whole record can be copied into r.
        char* rec = U_EMRPOLYPOLYGON_set(rectl(0, 0, 90, 90), 2, counts, 4, pts);
        quint32 size;
        std::memcpy(&size, rec + 4, 4);
        QByteArray r(rec, size);
        std::free(rec);
        const quint32 huge = 0x40000000;
        // Offset 32 is the first per-polygon count, after the type, size, 16-byte bounds, polygon
        // count and point total.
        std::memcpy(r.data() + 32, &huge, 4);
        damaged.push_back({"polypolygon counts beyond its points", r});
    }
    {
        DibCase big{"", 8, 0, 2, {R}, {0, 0, 0, 0, 0, 0, 0, 0}, {}, {}};
        QByteArray r = stretchDibits(big);
        const qint32 width = 100000, height = 100000;
        // Overwrites the bitmap header's width and height, so the header claims 100000 x 100000
        // pixels while the record holds only 8 bytes of pixels.
        std::memcpy(r.data() + 80 + 4, &width, 4);
        std::memcpy(r.data() + 80 + 8, &height, 4);
        damaged.push_back({"bitmap larger than its bits", r});
        QByteArray rle = stretchDibits(DibCase{"", 8, 1, 2, {R}, {0, 1}, {}, {}});
        std::memcpy(rle.data() + 80 + 4, &width, 4);
        std::memcpy(rle.data() + 80 + 8, &height, 4);
        damaged.push_back({"RLE bitmap of a huge size", rle});
        QByteArray offsets = stretchDibits(big);
        const quint32 far = 0x7FFFFFF0;
        // Offset 56 holds the pixel data's offset within the record; 0x7FFFFFF0 is far outside it.
        std::memcpy(offsets.data() + 56, &far, 4);
        damaged.push_back({"bits offset outside the record", offsets});
    }
    {
        QByteArray text;
        auto u32 = [&text](quint32 v) { text.append(reinterpret_cast<const char*>(&v), 4); };
        // 76 bytes in total: the 8-byte header, 16 bytes of bounds, the mode and two scales, then
        // the text block.
        u32(U_EMR_EXTTEXTOUTW); u32(76);
        for (int i = 0; i < 4; ++i) u32(0);
        u32(1); u32(0); u32(0);                  // graphics mode, scales
        // 0x10000000 characters starting at offset 76, which is the record's end, so none of the
        // text lies inside the record.
        u32(10); u32(10); u32(0x10000000); u32(76); u32(0); // reference, chars, string offset, options
        for (int i = 0; i < 4; ++i) u32(0);
        u32(0);
        damaged.push_back({"text longer than the record", text});
    }
    {
        QByteArray g;
        auto u32 = [&g](quint32 v) { g.append(reinterpret_cast<const char*>(&v), 4); };
        // 36 bytes of fixed fields, one 16-byte vertex and one 12-byte triangle.
        u32(U_EMR_GRADIENTFILL); u32(36 + 16 + 12);
        for (int i = 0; i < 4; ++i) u32(0);
        u32(1); u32(1); u32(U_GRADIENT_FILL_TRIANGLE);
        u32(0); u32(0); u32(0); u32(0);
        // Only vertex 0 exists, so the indices 5 and 0x7FFFFFFF point past it.
        u32(0); u32(5); u32(0x7FFFFFFF);
        damaged.push_back({"gradient vertex index out of range", g});
    }
    {
        QByteArray restore;
        for (int i = 0; i < 10000; ++i) {
            const quint32 save[2] = {U_EMR_SAVEDC, 8};
            restore.append(reinterpret_cast<const char*>(save), 8);
        }
        // RESTOREDC(-100000) reaches far past the 10,000 saved states.
        const quint32 back[3] = {U_EMR_RESTOREDC, 12, quint32(-100000)};
        restore.append(reinterpret_cast<const char*>(back), 12);
        damaged.push_back({"deep saves and a restore past them", restore});
    }

    for (const auto& [what, record] : damaged) {
        EmfBuilder b;
        b.nullPen().solidBrush(1, U_RGB(255, 0, 0));
        // The damaged record comes before a good red polygon. The polygon must still be drawn and
        // the damaged record must add nothing, so the box must be exactly 10..20.
        b.raw(record).polygon(10, 10, 20, 20);
        const QImage image = render(b);
        EXPECT_EQ(drawnBox(image), QRect(10, 10, 10, 10)) << what;
    }
}

TEST(EmfDamaged, RecordPastTheEndStopsThePicture)
{
    EmfBuilder b;
    b.nullPen().solidBrush(1, U_RGB(255, 0, 0)).polygon(10, 10, 20, 20);
    QByteArray bytes = b.bytes();
    QByteArray cut = bytes;
    const quint32 huge = 0x7FFFFFF0;
    // The last 20 bytes are the EOF record, and offset 4 in it is its size field. Setting that
    // size far past the file must still leave the polygon before it drawn, with no exception.
    std::memcpy(cut.data() + cut.size() - 20 + 4, &huge, 4); // the EOF record claims too much
    const QImage image = renderEmf(cut, QStringLiteral("t.emf"), kLimit);
    EXPECT_EQ(drawnBox(image), QRect(10, 10, 10, 10));
    // 13 is not a multiple of 4, so it cannot be a valid record size.
    const quint32 odd = 13;
    std::memcpy(cut.data() + cut.size() - 20 + 4, &odd, 4);
    EXPECT_EQ(drawnBox(renderEmf(cut, QStringLiteral("t.emf"), kLimit)), QRect(10, 10, 10, 10));
}

TEST(EmfUnknown, CommentsAndUnknownRecordsAreSkipped)
{
    EmfBuilder b;
    // An "EMF+" comment whose payload is junk after its first bytes; the comment must be skipped
    // without drawing.
    const char plus[20] = "EMF+\x01\x40\x00\x00garbage!!!";
    b.add(U_EMRCOMMENT_set(sizeof plus, plus));
    // Type 200 with a size of 16 and two data words. As an unknown type it is passed over by its
    // size.
    const quint32 unknown[4] = {200, 16, 1, 2};
    b.raw(QByteArray(reinterpret_cast<const char*>(unknown), sizeof unknown));
    b.nullPen().solidBrush(1, U_RGB(255, 0, 0)).polygon(10, 10, 20, 20);
    EXPECT_EQ(drawnBox(render(b)), QRect(10, 10, 10, 10));
}

} // namespace

namespace {

TEST(EmfPoints, SixteenBitRecordsDrawAsTheirThirtyTwoBitTwins)
{
    // Every coordinate is within int16 range, so converting the points to 16 bits loses nothing
    // and the twin records carry the same points.
    const U_POINTL p32[7] = {{10, 10}, {80, 15}, {70, 80}, {15, 70}, {40, 40}, {60, 30}, {30, 60}};
    U_POINT16 p16[7];
    for (int i = 0; i < 7; ++i)
        p16[i] = U_POINT16{int16_t(p32[i].x), int16_t(p32[i].y)};
    const uint32_t counts[2] = {4, 3};
    const U_RECTL box = rectl(0, 0, 96, 96);
    using Pair = std::pair<std::function<char*()>, std::function<char*()>>;
    const std::vector<std::pair<const char*, Pair>> twins = {
        {"polygon", {[&] { return U_EMRPOLYGON_set(box, 4, p32); }, [&] { return U_EMRPOLYGON16_set(box, 4, p16); }}},
        {"polyline", {[&] { return U_EMRPOLYLINE_set(box, 4, p32); }, [&] { return U_EMRPOLYLINE16_set(box, 4, p16); }}},
        {"polylineto", {[&] { return U_EMRPOLYLINETO_set(box, 4, p32); }, [&] { return U_EMRPOLYLINETO16_set(box, 4, p16); }}},
        {"polybezier", {[&] { return U_EMRPOLYBEZIER_set(box, 4, p32); }, [&] { return U_EMRPOLYBEZIER16_set(box, 4, p16); }}},
        {"polybezierto", {[&] { return U_EMRPOLYBEZIERTO_set(box, 3, p32); }, [&] { return U_EMRPOLYBEZIERTO16_set(box, 3, p16); }}},
        {"polypolygon", {[&] { return U_EMRPOLYPOLYGON_set(box, 2, counts, 7, p32); },
                         [&] { return U_EMRPOLYPOLYGON16_set(box, 2, counts, 7, p16); }}},
        {"polypolyline", {[&] { return U_EMRPOLYPOLYLINE_set(box, 2, counts, 7, p32); },
                          [&] { return U_EMRPOLYPOLYLINE16_set(box, 2, counts, 7, p16); }}},
    };
    for (const auto& [what, pair] : twins) {
        EmfBuilder wide, narrow;
        for (EmfBuilder* b : {&wide, &narrow})
            b->solidBrush(1, U_RGB(0, 0, 255)).add(U_EMRMOVETOEX_set(pointl(5, 90)));
        wide.add(pair.first());
        narrow.add(pair.second());
        const QImage a = render(wide), b = render(narrow);
        EXPECT_FALSE(drawnBox(a).isEmpty()) << what;
        EXPECT_EQ(a, b) << what;
    }
}

TEST(EmfBitmaps, BitBltAlphaBlendAndPatternBrush)
{
    // A 2 x 2 bitmap, 24 bits: red, green / blue, white (top row first).
    const U_BITMAPINFOHEADER bih = bitmapinfoheader_set(2, 2, 1, 24, U_BI_RGB, 16, 0, 0, 0, 0);
    PU_BITMAPINFO bmi = bitmapinfo_set(bih, nullptr);
    char px[16] = {'\xff', 0, 0, '\xff', '\xff', '\xff', 0, 0, 0, 0, '\xff', 0, '\xff', 0, 0, 0};
    const U_XFORM identity{1, 0, 0, 1, 0, 0};

    EmfBuilder blt;
    // Copies the 2 x 2 source unscaled to (10, 10), so the four pixels land on 10..11 and nothing
    // else is drawn.
    blt.add(U_EMRBITBLT_set(rectl(0, 0, 2, 2), pointl(10, 10), pointl(2, 2), pointl(0, 0), identity, U_RGB(0, 0, 0),
                            U_DIB_RGB_COLORS, U_SRCCOPY, bmi, sizeof px, px));
    const QImage b = render(blt);
    EXPECT_EQ(b.pixel(10, 10), kRed);
    EXPECT_EQ(b.pixel(11, 10), kGreen);
    EXPECT_EQ(b.pixel(10, 11), kBlue);
    EXPECT_EQ(b.pixel(11, 11), kWhite);
    EXPECT_EQ(drawnBox(b), QRect(10, 10, 2, 2));

    // Half the source's weight over nothing: half-transparent red.
    EmfBuilder alpha;
    // Stretches the 2 x 2 source over 20 x 20, so (2, 2) falls in the red top-left cell. The
    // blend's third field is the constant alpha 128, drawn over a transparent image.
    alpha.add(U_EMRALPHABLEND_set(rectl(0, 0, 20, 20), pointl(0, 0), pointl(20, 20), pointl(0, 0), pointl(2, 2), identity,
                                  U_RGB(0, 0, 0), U_DIB_RGB_COLORS, U_BLEND{0, 0, 128, 0}, bmi, sizeof px, px));
    const QImage a = render(alpha);
    const QRgb half = qUnpremultiply(a.pixel(2, 2)); // pixel() keeps the premultiplied form
    EXPECT_NEAR(qAlpha(half), 128, 2);
    EXPECT_GE(qRed(half), 253);
    EXPECT_EQ(qGreen(half), 0);

    // The bitmap as a brush tiles from the picture's origin.
    EmfBuilder brush;
    // Creates a pattern brush from the same bitmap as object 1 and selects it, with the null pen
    // so only the fill shows.
    brush.nullPen().add(U_EMRCREATEDIBPATTERNBRUSHPT_set(1, U_DIB_RGB_COLORS, bmi, sizeof px, px)).add(U_EMRSELECTOBJECT_set(1));
    brush.polygon(0, 0, 8, 8);
    const QImage p = render(brush);
    EXPECT_EQ(p.pixel(0, 0), kRed);
    EXPECT_EQ(p.pixel(1, 0), kGreen);
    // The 2-pixel tile repeats from (0, 0), so (2, 0) repeats (0, 0) and (3, 3) repeats (1, 1).
    EXPECT_EQ(p.pixel(2, 0), kRed);
    EXPECT_EQ(p.pixel(3, 3), kWhite);
    // bmi was allocated by bitmapinfo_set and is freed here, after the last record that uses it
    // has been built.
    std::free(bmi);
}

} // namespace
