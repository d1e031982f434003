// Tova.scr /s leaves nothing of a character behind: a scene as a person makes it in the maker
// (a gradient picture stretched behind, half-transparent PNGs, the frames of a GIF, a bitmap with
// an outline; every character recorded for 6 to 10 s, then unrecorded) is started while the
// machine is busy, and once the characters are gone the screen equals the composer's frame of
// that tick as --export-frames writes it. Smooth motion off and on, one monitor and two.
//
// Regression: the first frame, painted through Qt's own connection to the X server, could reach
// the window after the first frames put through the saver's connection, and stayed there where
// no later frame changed anything (pieces of characters at their first places).
#include "Ccharactor.h"
#include "Ccharactorlist.h"
#include "Cfilemanage.h"
#include "Cregmanage.h"
#include "gifwriter.h"
#include "saverscene.h"
#include "testutil.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

using namespace tova;
using tovatest::Child;
using tovatest::eventually;

namespace {

const QString Saver = QStringLiteral(TOVA_BIN_DIR "/Tova.scr");

// The track: recorded for recordedTicks ticks (a path across the area from a start of its own),
// unrecorded after.
void recordPath(TCharactor& c, int recordedTicks, TPosition from, TPosition step)
{
    for (int t = 0; t < TCharactor::TrackLength; ++t) {
        if (t < recordedTicks)
            c.setMove(t, from.x + step.x * t, from.y + step.y * t);
        else
            c.setMove(t, TCharactor::Unrecorded.x, TCharactor::Unrecorded.y);
    }
}

QImage halfTransparent(QSize size, QRgb rgb, bool star)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour(rgb);
    colour.setAlpha(140);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (star) {
        const double cx = size.width() / 2.0;
        const double cy = size.height() / 2.0;
        QPolygonF poly;
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 ? 0.4 : 1.0) * cx;
            const double a = M_PI / 5 * i - M_PI / 2;
            poly << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        p.drawPolygon(poly);
    } else {
        p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return image;
}

// The scene of the report, saved as dir/trails.sdt; loop of loopSeconds.
QString saveMakersScene(const QDir& dir, int loopSeconds)
{
    TCharactorList scene;
    scene.setLoopTime(loopSeconds);
    // A vertical gradient, stretched.
    QImage gradient(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(40 + y / 2, 60 + x / 4, 200 - y / 3));
    const QString back = dir.filePath("gradient.png");
    if (!gradient.save(back, "PNG"))
        return {};
    scene.getSetting().setBackFile(back);
    scene.getSetting().setBackType(TSetting::BackStretch);

    // Half-transparent PNGs: a green block-ish ellipse and a star.
    const std::pair<QString, QImage> pngs[] = {{"blob.png", halfTransparent({90, 70}, 0xFF00C000, false)},
                                               {"star.png", halfTransparent({80, 80}, 0xFFFFD000, true)}};
    for (int i = 0; i < 2; ++i) {
        const QString file = dir.filePath(pngs[i].first);
        if (!pngs[i].second.save(file, "PNG"))
            return {};
        TCharactor* c = scene.addCharactor();
        c->setGraphicFile(0, file);
        recordPath(*c, 60 + 20 * i, {0.15 + 0.1 * i, 0.2 + 0.5 * i}, {0.008, 0.003 - 0.006 * i});
    }

    // The frames of an animated GIF, one slot each; index 0 transparent.
    const std::array<QRgb, 4> palette = {0xFF000000, 0xFFE00000, 0xFF0000E0, 0xFFFFFFFF};
    TCharactor* gif = scene.addCharactor();
    for (int f = 0; f < 3; ++f) {
        tovatest::GifFrame frame;
        frame.transparent = 0;
        const int w = 48;
        const int h = 40;
        frame.pixels.resize(size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame.pixels[size_t(y * w + x)] = quint8((x + y * (f + 1)) % 7 < 4 ? 1 + (f % 2) : ((x + f * 5) % 9 == 0 ? 3 : 0));
        const QString file = tovatest::writeFile(dir.filePath(QStringLiteral("anim%1.gif").arg(f)),
                                                 tovatest::gifBytes(w, h, palette, {frame}));
        if (file.isEmpty())
            return {};
        gif->setGraphicFile(f, file);
    }
    recordPath(*gif, 90, {0.8, 0.15}, {-0.007, 0.006});

    // A bitmap with an outline: red on a white ground that the outline leaves out.
    QImage outlined(60, 44, QImage::Format_RGB32);
    outlined.fill(0xFFFFFFFF);
    {
        QPainter p(&outlined);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0x10, 0x10));
        p.drawEllipse(QRect(4, 4, 52, 36));
    }
    const QString bmp = dir.filePath("outlined.bmp");
    if (!outlined.save(bmp, "BMP"))
        return {};
    TCharactor* sliver = scene.addCharactor();
    sliver->setTrans(1);
    sliver->setGraphicFile(0, bmp);
    recordPath(*sliver, 100, {0.5, 0.85}, {0.004, -0.007});

    const QString file = dir.filePath("trails.sdt");
    saveSceneFile(file, scene);
    return file;
}

struct Case {
    bool smooth;
    bool twoMonitors;
};

class Trails : public ::testing::TestWithParam<Case> {
protected:
    QTemporaryDir dir;
    std::optional<tovatest::XServer> xvfb;
    QString runtimeDir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        xvfb.emplace(GetParam().twoMonitors ? QStringLiteral("1280x480x24") : QStringLiteral("640x480x24"));
        ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
        runtimeDir = dir.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtimeDir));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        tovatest::clearRuntimeSections();
        if (GetParam().smooth)
            TData().RegManage().writeInteger("Tova", "smoothMotion", 1);
        if (GetParam().twoMonitors) {
            ASSERT_EQ(run("xrandr", {"--setmonitor", "L", "640/169x480/127+0+0", "screen"}), 0);
            ASSERT_EQ(run("xrandr", {"--setmonitor", "R", "640/169x480/127+640+0", "none"}), 0);
        }
    }
    void TearDown() override { TData().RegManage().delValue("Tova", "smoothMotion"); }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", xvfb->display());
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("XDG_RUNTIME_DIR", runtimeDir);
        e.remove("XSCREENSAVER_WINDOW");
        e.remove("TOVA_QT_PAINT");
        return e;
    }

    int run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    QImage screenshot() { return tovatest::xScreenshot(env()); }
};

// Pixels whose colours differ (the unused top byte aside).
int differing(const QImage& shot, QPoint origin, const QImage& frame)
{
    int n = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if ((shot.pixel(origin + QPoint(x, y)) ^ frame.pixel(x, y)) & 0xFFFFFFu)
                ++n;
    return n;
}

// Busy loops for the machine's every core while the saver starts, and clients that keep the X
// server itself busy (it then takes its clients' requests late, in bunches); they end with the
// object.
struct BusyMachine {
    std::vector<std::unique_ptr<QProcess>> loops;
    BusyMachine(int count, const QProcessEnvironment& display)
    {
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            if (i < 2) {
                p->setProcessEnvironment(display);
                p->start("sh", {"-c", "while :; do import -window root bmp:- >/dev/null 2>&1; done"});
            } else {
                p->start("sh", {"-c", "while :; do :; done"});
            }
            p->waitForStarted();
            loops.push_back(std::move(p));
        }
    }
    ~BusyMachine()
    {
        for (auto& p : loops) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
};

} // namespace

TEST_P(Trails, OnceTheCharactersAreGoneTheScreenIsTheComposersFrame)
{
    const QString scene = saveMakersScene(QDir(dir.path()), 40);
    ASSERT_FALSE(scene.isEmpty());
    ASSERT_EQ(run(Saver, {"--set-scene", scene}), 0);
    // Every character is unrecorded from tick 100 on; tick 150 is the frame of the rest of the loop.
    constexpr int Gone = 150;
    const QString frames = dir.filePath("frames");
    ASSERT_EQ(run(Saver, {"--export-frames", frames, "--size", "640x480", "--ticks", QString::number(Gone + 1), "--scene", scene}), 0);
    const QImage expected(QDir(frames).filePath(QStringLiteral("frame-%1.png").arg(Gone, 4, 10, QChar(u'0'))));
    ASSERT_FALSE(expected.isNull());
    const QImage first(QDir(frames).filePath("frame-0000.png"));
    // A check of the check: the characters show at first.
    ASSERT_GT(differing(first, {0, 0}, expected.convertToFormat(QImage::Format_RGB32)), 1000);
    const QImage want = expected.convertToFormat(QImage::Format_RGB32);

    Child saver;
    {
        const BusyMachine busy(2 + 2 * QThread::idealThreadCount(), env());
        saver.process.setProcessEnvironment(env());
        saver.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.process.start(Saver, {"/s"});
        ASSERT_TRUE(saver.process.waitForStarted());
        // The load lasts through the start and the first seconds of frames; now and then the X
        // server gets no time at all, as on a machine that swaps, and then meets the requests of
        // all its clients at once.
        for (int i = 0; i < 12; ++i) {
            QThread::msleep(60 + 40 * (i % 4));
            ::kill(pid_t(xvfb->processId()), SIGSTOP);
            QThread::msleep(150);
            ::kill(pid_t(xvfb->processId()), SIGCONT);
        }
    }
    const std::vector<QPoint> monitors = GetParam().twoMonitors ? std::vector<QPoint>{{0, 0}, {640, 0}} : std::vector<QPoint>{{0, 0}};
    std::vector<int> diff(monitors.size(), -1);
    const bool clean = eventually([&] {
        const QImage shot = screenshot();
        if (shot.isNull())
            return false;
        bool all = true;
        for (size_t i = 0; i < monitors.size(); ++i) {
            diff[i] = differing(shot, monitors[i], want);
            all = all && diff[i] == 0;
        }
        return all;
    }, 30000);
    for (size_t i = 0; i < monitors.size(); ++i)
        EXPECT_EQ(diff[i], 0) << "monitor " << i << ": pixels left unlike the composer's frame";
    EXPECT_TRUE(clean);
    EXPECT_EQ(saver.process.state(), QProcess::Running);
    ::kill(pid_t(saver.process.processId()), SIGTERM);
    ASSERT_TRUE(saver.process.waitForFinished(30000));
}

INSTANTIATE_TEST_SUITE_P(Saver, Trails,
                         ::testing::Values(Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.smooth ? "Smooth" : "Ticks") + (info.param.twoMonitors ? "TwoMonitors" : "OneMonitor");
                         });
