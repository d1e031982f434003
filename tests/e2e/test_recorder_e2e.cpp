// The motion recorder end to end: under Xvfb, xdotool selects the character and drags across the
// drawing area; the recorded track must hold the pointer's fractions of the area, and the scene
// saved afterwards must play that path in Tova.scr (exported frames compared pixel for pixel).
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Csceneerror.h"
#include "testutil.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>

using namespace tova;

using tovatest::eventually;

namespace {

const QString BinDir = QStringLiteral(TOVA_BIN_DIR);
const QRgb Blue = qRgb(0, 0, 255);
const QRgb Green = qRgb(0, 255, 0);

// A process that is ended when the test ends, however it ends.
struct Child {
    QProcess process;
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

class RecorderEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    tovatest::XServer xvfb{QStringLiteral("1024x768x24")};
    QString display;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        display = xvfb.display();
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return e;
    }

    void xdotool(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    QImage screenshot()
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
        if (!p.waitForFinished(20000))
            return {};
        return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    }

    static QRect boundingBox(const QImage& shot, QRgb color)
    {
        QRect box;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == color)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
};

// A 21 x 21 picture: a black border (its top-left colour, the outline colour: see-through)
// around a green square.
QImage picture()
{
    QImage image(21, 21, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    for (int y = 3; y < 18; ++y)
        for (int x = 3; x < 18; ++x)
            image.setPixel(x, y, Green);
    return image;
}

} // namespace

TEST_F(RecorderEndToEnd, DragRecordsThePointerFractionsAndTheRuntimePlaysThatPath)
{
    const QString pictureFile = dir.filePath(QStringLiteral("figure.bmp"));
    ASSERT_TRUE(picture().save(pictureFile, "BMP"));
    const QString sceneFile = dir.filePath(QStringLiteral("recorded.sdt"));

    Child host;
    host.process.setProcessEnvironment(env());
    host.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.process.start(BinDir + QStringLiteral("/recorder_host"), {pictureFile, sceneFile});
    ASSERT_TRUE(host.process.waitForStarted());

    // The drawing area is the blue part of the screen once the window is up.
    QRect area;
    eventually([&] { return (area = boundingBox(screenshot(), Blue)).width() >= 400; }, 60000);
    ASSERT_GE(area.width(), 400) << "the recorder did not show its drawing area";
    ASSERT_GE(area.height(), 300);
    const QPoint window = area.topLeft() - QPoint(105, 0); // the character column is 105 wide

    // No choice first: the recorder opens with its first character selected.

    // Hold the button and rest at each point for several ticks; the last lies below the area.
    const QList<QPoint> points{{area.width() / 5, area.height() / 4},
                               {area.width() / 2, area.height() / 2},
                               {area.width() * 4 / 5, area.height() * 3 / 4},
                               {area.width() / 2, area.height() + 20}};
    auto moveTo = [&](QPoint p) {
        xdotool({QStringLiteral("mousemove"), QString::number(area.x() + p.x()), QString::number(area.y() + p.y())});
    };
    moveTo(points[0]);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QImage during;
    // The time bar moves with the recording ticks: once the picture is at a point, two changes of
    // the bar mean the timer has sampled the pointer there. The picture follows moves only, so
    // the first point (where the button went down) and the last (outside the area) show none
    // and the bar alone tells.
    // Its left part: the bar spans the window, its start near the caption "時間経過".
    const QRect timeBar(window.x() + 100, area.bottom() + 1 + 11, 201, 16);
    for (qsizetype i = 0; i < points.size(); ++i) {
        moveTo(points[i]);
        const bool drawn = i > 0 && area.contains(area.topLeft() + points[i]);
        QImage shot;
        ASSERT_TRUE(eventually([&] {
            shot = screenshot();
            return !drawn || shot.pixel(area.topLeft() + points[i]) == Green;
        })) << "the picture did not follow to point " << i;
        for (int change = 0; change < 2; ++change) {
            const QImage before = shot.copy(timeBar);
            ASSERT_TRUE(eventually([&] {
                shot = screenshot();
                return shot.copy(timeBar) != before;
            })) << "the time bar stood still at point " << i;
        }
        if (i == 2)
            during = shot;
    }
    // While the button is down the picture follows the pointer inside the area.
    EXPECT_EQ(during.pixel(area.topLeft() + points[2]), Green);
    // The earlier picture was erased; the path recorded so far runs through its place.
    EXPECT_EQ(during.pixel(area.topLeft() + points[0]), qRgb(255, 255, 255));
    int pathNearMiddle = 0;
    const QPoint middle = area.topLeft() + (points[0] + points[1]) / 2;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            pathNearMiddle += during.pixel(middle + QPoint(dx, dy)) == qRgb(255, 255, 255);
    EXPECT_GT(pathNearMiddle, 0) << "the step between the first two points is drawn while recording";
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    // OK in the bottom panel (at its right end, left of Help) closes the recorder; the host
    // then saves the scene.
    xdotool({QStringLiteral("mousemove"), QString::number(area.right() + 1 - 16 - 75 - 8 - 37),
             QString::number(area.bottom() + 1 + 19), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(host.process.waitForFinished(30000));
    ASSERT_EQ(host.process.exitCode(), 0);

    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(sceneFile, scene));
    ASSERT_EQ(scene.getCount(), 1);
    const TCharactor& c = *scene.getCharactor(0);

    // Every recorded tick holds one of the points as fractions of the area, in the order of the
    // drag, from tick 0 without a gap.
    QList<TPosition> expected;
    for (const QPoint p : points)
        expected << TPosition{double(p.x()) / area.width(), double(p.y()) / area.height()};
    int recorded = 0;
    while (recorded < c.getMoveCount() && c.getMove(recorded) != TCharactor::Unrecorded)
        ++recorded;
    for (int t = recorded; t < c.getMoveCount(); ++t)
        ASSERT_EQ(c.getMove(t), TCharactor::Unrecorded) << "gap before tick " << t;
    ASSERT_GT(recorded, 8);
    QList<int> firstTick(points.size(), -1);
    qsizetype last = 0;
    for (int t = 0; t < recorded; ++t) {
        const qsizetype i = expected.indexOf(*c.getMove(t));
        ASSERT_GE(i, 0) << "tick " << t << " holds (" << c.getMove(t)->x << ", " << c.getMove(t)->y
                        << "), no pointer position";
        ASSERT_GE(i, last) << "tick " << t << " goes back along the path";
        last = i;
        if (firstTick[i] < 0)
            firstTick[i] = int(t);
    }
    for (qsizetype i = 0; i < points.size(); ++i)
        ASSERT_GE(firstTick[i], 0) << "point " << i << " never sampled";
    EXPECT_GT(expected.back().y, 1.0);

    // The runtime plays that path: each point's first tick, exported at another size, shows the
    // picture centred at the same fractions on the blue background, and nothing else.
    const QString frames = dir.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(frames));
    const QSize size(640, 480);
    QProcess runtime;
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    runtime.setProcessEnvironment(offscreen);
    runtime.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runtime.start(BinDir + QStringLiteral("/Tova.scr"),
                  {QStringLiteral("--export-frames"), frames, QStringLiteral("--size"), QStringLiteral("640x480"),
                   QStringLiteral("--ticks"), QString::number(recorded), QStringLiteral("--scene"), sceneFile});
    ASSERT_TRUE(runtime.waitForFinished(60000));
    ASSERT_EQ(runtime.exitCode(), 0);
    const QImage figure = picture();
    for (qsizetype i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage frame(QStringLiteral("%1/frame-%2.png").arg(frames).arg(firstTick[i], 4, 10, QLatin1Char('0')));
        ASSERT_EQ(frame.size(), size);
        QImage want(size, QImage::Format_RGB32);
        want.fill(Blue);
        const QPoint at(int(std::trunc(size.width() * expected[i].x - 10)),
                        int(std::trunc(size.height() * expected[i].y - 10)));
        // Its black outline colour is see-through: only the green square covers the blue.
        for (int y = 0; y < figure.height(); ++y)
            for (int x = 0; x < figure.width(); ++x)
                if (figure.pixel(x, y) != qRgb(0, 0, 0) && want.rect().contains(at + QPoint(x, y)))
                    want.setPixel(at + QPoint(x, y), figure.pixel(x, y));
        EXPECT_EQ(frame.convertToFormat(QImage::Format_RGB32), want);
    }
}
