// The worst pictures and scenes a file may hold, each read in a child process of its own so that
// its CPU time and peak memory are its own: metafiles that ask for hours of drawing, scenes of
// tiny run-length bitmaps that decode to the scene's pixel limit and past it, JPEGs of many
// scans, PNGs of inflating chunks, and scenes of as many characters as a file may ask for.
//
//   bench_hostile            runs every case and prints one line each
//   bench_hostile CASE       runs one case in this process
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cpicture.h"
#include "Cpicturereaders.h"
#include "Cworkfolder.h"
#include "hostilepictures.h"
#include "rlebitmap.h"

#include <uemf.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tova;
using tovatest::rleBitmap;

namespace {

// ---------------------------------------------------------------- metafiles

class Emf {
public:
    // A square frame of side pixels at 96 pixels per inch; logical units are pixels.
    explicit Emf(int side)
    {
        // The frame is in hundredths of a millimetre: side pixels at 96 per inch, computed in 64
        // bits. For example, a side of 96 gives a frame of 2540, one inch.
        const int frame = int(qint64(side) * 2540 / 96);
        // The device is 960 pixels over 254 mm, that is 96 per inch, so the frame and the bounds
        // agree.
        add(U_EMRHEADER_set(U_RECTL{0, 0, side, side}, U_RECTL{0, 0, frame, frame}, nullptr, 0, nullptr, U_SIZEL{960, 960},
                            U_SIZEL{254, 254}, 0));
        // A solid brush stored as object 1 and selected, so every fill after it uses this brush.
        add(U_EMRCREATEBRUSHINDIRECT_set(1, U_LOGBRUSH{U_BS_SOLID, U_COLORREF{10, 200, 30, 0}, 0}));
        add(U_EMRSELECTOBJECT_set(1));
    }
    // Each libUEMF builder returns a record allocated with malloc, or null when it fails. The
    // record's length sits four bytes in; it is copied and then freed. Returning *this lets calls
    // be chained.
    Emf& add(char* record)
    {
        if (!record)
            std::abort();
        quint32 size;
        std::memcpy(&size, record + 4, 4);
        bytes.append(record, size);
        std::free(record);
        return *this;
    }
    QByteArray bytes;
};

QByteArray rectangles(int side, int count)
{
    Emf e(side);
    for (int i = 0; i < count; ++i)
        e.add(U_EMRRECTANGLE_set(U_RECTL{0, 0, side, side}));
    return e.bytes;
}

// The x values are spread evenly over the frame while y swings between top and bottom, so every
// edge crosses the whole height. For example, 4 points over 2000 give x 0, 500, 1000, 1500 and y
// 0, 2000, 0, 2000.
QByteArray zigzagPolygon(int side, int points)
{
    Emf e(side);
    std::vector<U_POINTL> pts;
    for (int i = 0; i < points; ++i)
        pts.push_back(U_POINTL{int(qint64(i) * side / points), (i % 2) * side});
    e.add(U_EMRPOLYGON_set(U_RECTL{0, 0, side, side}, quint32(pts.size()), pts.data()));
    return e.bytes;
}

QByteArray gradientTriangles(int side, int count)
{
    Emf e(side);
    // Three corners of the frame, each with one colour channel at full strength.
    U_TRIVERTEX v[3] = {{0, 0, 0xFF00, 0, 0, 0}, {side, 0, 0, 0xFF00, 0, 0}, {0, side, 0, 0, 0xFF00, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    for (int i = 0; i < count; ++i)
        e.add(U_EMRGRADIENTFILL_set(U_RECTL{0, 0, side, side}, 3, 1, U_GRADIENT_FILL_TRIANGLE, v, tri));
    return e.bytes;
}

QByteArray patternInverts(int side, int count)
{
    Emf e(side);
    const U_XFORM identity{1, 0, 0, 1, 0, 0};
    for (int i = 0; i < count; ++i)
        e.add(U_EMRBITBLT_set(U_RECTL{0, 0, side, side}, U_POINTL{0, 0}, U_POINTL{side, side}, U_POINTL{0, 0}, identity,
                              U_COLORREF{0, 0, 0, 0}, 0, U_PATINVERT, nullptr, 0, nullptr));
    return e.bytes;
}

// ---------------------------------------------------------------- scenes

// A scene file of characters, each with one picture of the given kind, written byte by byte as
// the writer writes it (the writer itself refuses a scene over the limit).
QByteArray sceneOf(const QByteArray& picture, const QByteArray& ext, int characters)
{
    QByteArray s("TVsd\x00\x00\x00\x83", 8);
    for (int i = 0; i < characters; ++i) {
        s += QByteArray("\x82\x00\x00", 3);
        // The extension's lengths take one byte each, so an extension must be shorter than 255
        // bytes.
        s += QByteArray("\x82\x03", 2) + char(ext.size() + 1) + char(ext.size()) + ext;
        const quint32 n = quint32(picture.size());
        s += QByteArray("\xFF\x01", 2);
        // The picture's length is written most significant byte first. For example, a length of
        // 0x01020304 gives the bytes 01 02 03 04.
        for (int k = 3; k >= 0; --k)
            s += char((n >> (8 * k)) & 0xFF);
        s += picture;
        s += QByteArray("\x82\x7F\x00", 3);
    }
    return s;
}

int loadScene(const QByteArray& bytes)
{
    // The file goes to a temporary folder that is removed when this function returns.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("hostile.sdt"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
    f.close();
    // Sizes go to stderr; only what goes to stdout becomes the outcome column the parent reads
    // through its pipe.
    std::fprintf(stderr, "scene file %lld bytes\n", qint64(bytes.size()));
    TCharactorList scene;
    int code = 0;
    try {
        loadSceneFile(file, scene);
        std::printf("loaded, %lld pixels", scenePixels(scene));
    } catch (const TError& e) {
        std::printf("refused (%s), %lld pixels held", qPrintable(e.detail()), scenePixels(scene));
        // Exit code 3 marks a refusal; the pixels the scene still holds after the refusal are
        // reported with it.
        code = 3;
    }
    // The loader's work folder is emptied whether the scene loaded or not.
    deleteFolderFiles(getWorkPath());
    return code;
}

// A scene file of count characters, each with pictures 1 x 1 bitmaps and a track of 600 points
// or of one (which the reader makes a 600-point track all the same): the worst a count of
// characters costs, whatever the pictures' pixels.
QByteArray charactorScene(int count, int pictures, bool fullTrack)
{
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        one.save(&b, "BMP");
    }
    QByteArray track = fullTrack ? QByteArray("\xFF\x02\x00\x00\x25\x84\x80\x80\x84\x58", 10)
                                 : QByteArray("\xFF\x02\x00\x00\x00\x11\x01", 7);
    // With a full track, x steps through 0.00 to 0.99 six times over while y stays at 0.5.
    for (int t = 0; t < (fullTrack ? 600 : 1); ++t) {
        const double xy[2] = {(t % 100) / 100.0, 0.5};
        track.append(reinterpret_cast<const char*>(xy), 16); // little-endian, as the format
    }
    QByteArray picture("\x82\x03\x05\x04.bmp\xFF\x01", 10);
    for (int k = 3; k >= 0; --k)
        picture += char((quint32(bmp.size()) >> (8 * k)) & 0xFF);
    picture += bmp;
    QByteArray s("TVsd\x00\x00\x00\x83", 8);
    // The reserve is an estimate of each character's bytes, so appending 200,000 characters does
    // not keep reallocating.
    s.reserve(qsizetype(count) * (picture.size() * pictures + track.size() + 16));
    for (int i = 0; i < count; ++i) {
        s += QByteArray("\x82\x00\x00", 3);
        // Repeating zero times leaves a character with no picture at all.
        s += picture.repeated(pictures);
        s += track;
        s += QByteArray("\x82\x7F\x00", 3);
    }
    return s;
}

// A scene of n characters, each with the same picture file of the extension ext.
QByteArray pictureScene(const QByteArray& picture, const QByteArray& ext, int n)
{
    return sceneOf(picture, ext, n);
}

int renderOne(const QByteArray& bytes)
{
    std::fprintf(stderr, "metafile %lld bytes\n", qint64(bytes.size()));
    try {
        // The renderer's limit here is TPicture::maxPixels(). A TError becomes code 3; any other
        // exception ends the child process.
        const QImage image = renderEmf(bytes, QStringLiteral("hostile.emf"), TPicture::maxPixels());
        std::printf("rendered %d x %d", image.width(), image.height());
        return 0;
    } catch (const TError& e) {
        std::printf("refused (%s)", qPrintable(e.detail()));
        return 3;
    }
}

// A case is selected by its name on the command line; its description fills the "what" column; run
// returns the exit code.
struct Case {
    const char* name;
    const char* what;
    std::function<int()> run;
};

const std::vector<Case>& cases()
{
    // The list is built once, and the parent and each child build it in the same order, so a name
    // passed to a child finds the same case.
    static const std::vector<Case> all = {
        {"emf-rects", "20,000 full-frame rectangles, 7997-pixel frame", [] { return renderOne(rectangles(7997, 20000)); }},
        {"emf-polygon", "one polygon of 20,000 points across the frame", [] { return renderOne(zigzagPolygon(7997, 20000)); }},
        {"emf-polygon-small", "one polygon of 20,000 points, 2000-pixel frame", [] { return renderOne(zigzagPolygon(2000, 20000)); }},
        {"emf-gradients", "10,000 full-frame gradient triangles", [] { return renderOne(gradientTriangles(7997, 10000)); }},
        {"emf-patinvert", "20,000 full-frame PATINVERT blits", [] { return renderOne(patternInverts(7997, 20000)); }},
        {"emf-rects-90", "90 full-frame rectangles at the frame cap (under budget)", [] { return renderOne(rectangles(2048, 90)); }},
        {"scene-at-limit", "2 run-length bitmaps of 7999 x 7999 (128 Mpx)",
         [] { return loadScene(sceneOf(rleBitmap(7999, 7999), ".bmp", 2)); }},
        {"scene-over-limit", "10 run-length bitmaps of 7999 x 7999 (20 KB)",
         [] { return loadScene(sceneOf(rleBitmap(7999, 7999), ".bmp", 10)); }},
        {"scene-1000-small", "1,000 run-length bitmaps of 500 x 500",
         [] { return loadScene(sceneOf(rleBitmap(500, 500), ".bmp", 1000)); }},
        {"scene-emf-work", "40 metafiles of 90 full-frame rectangles at the cap",
         [] { return loadScene(sceneOf(rectangles(2048, 90), ".emf", 40)); }},
        {"jpeg-encode-only", "making the 8000 x 8000 JPEG of the next case, not read",
         [] { return int(tovatest::progressiveJpeg(8000, 8000, 877).size() == 0); }},
        {"jpeg-883-scans", "4 progressive 8000 x 8000 JPEGs of 883 scans",
         [] { return loadScene(pictureScene(tovatest::progressiveJpeg(8000, 8000, 877), ".jpg", 4)); }},
        {"jpeg-6-scans", "4 progressive 8000 x 8000 JPEGs of libjpeg's 6 scans",
         [] { return loadScene(pictureScene(tovatest::progressiveJpeg(8000, 8000, 0), ".jpg", 4)); }},
        {"png-ztxt", "10 PNGs of 1 x 1 pixel, 100 zTXt chunks of 8 MB of zeros each",
         [] {
             // qCompress puts a four-byte length in front of the zlib stream; dropping those four
             // bytes leaves the bare stream that a zTXt chunk holds.
             const QByteArray zeros = qCompress(QByteArray(8 * 1024 * 1024, 0), 9).mid(4);
             // The keyword is followed by its terminator and by the compression-method byte that
             // zTXt requires.
             const QByteArray chunk = tovatest::pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zeros);
             return loadScene(pictureScene(tovatest::pngWith(qRgb(1, 2, 3), chunk, 100), ".png", 10));
         }},
        {"scene-4096-chars", "4,096 characters of ten 1 x 1 bitmaps and a full track (the most)",
         [] { return loadScene(charactorScene(4096, 10, true)); }},
        {"scene-200000-chars", "200,000 characters of a one-point track, no picture",
         [] { return loadScene(charactorScene(200000, 0, false)); }},
    };
    return all;
}

int runCase(const char* name, int argc, char** argv)
{
    // Each case runs in its own process, so the Qt application is made here for that one case.
    QGuiApplication app(argc, argv);
    for (const Case& c : cases())
        if (std::strcmp(c.name, name) == 0)
            return c.run();
    std::fprintf(stderr, "no case %s\n", name);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The last argument 1 forces offscreen even when the caller set another platform, for the
    // parent and for every child it starts.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc > 1)
        return runCase(argv[1], argc, argv);
    std::printf("%-18s %-60s %8s %9s  %s\n", "case", "what", "cpu s", "peak MB", "outcome");
    for (const Case& c : cases()) {
        // Flushed so each line appears before the next case, which may run for long, begins.
        std::fflush(stdout);
        int pipeFd[2];
        if (pipe(pipeFd) != 0)
            return 1;
        const pid_t pid = fork();
        if (pid == 0) {
            // Only the child's stdout goes into the pipe; its stderr stays with the terminal.
            dup2(pipeFd[1], STDOUT_FILENO);
            close(pipeFd[0]);
            char* args[] = {argv[0], const_cast<char*>(c.name), nullptr};
            // The same program is started afresh with only the case's name, so its CPU time and
            // peak memory belong to that case alone.
            execv("/proc/self/exe", args);
            _exit(127);
        }
        close(pipeFd[1]);
        std::string outcome;
        char buf[512];
        ssize_t n;
        // Reading stops at end of file, when the child has exited and closed its end of the pipe.
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0)
            outcome.append(buf, size_t(n));
        close(pipeFd[0]);
        int status = 0;
        rusage usage{};
        // wait4 returns the usage of this child only: its user and system CPU, and its peak
        // resident size in kilobytes.
        wait4(pid, &status, 0, &usage);
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // Kilobytes over 1024 give megabytes; for example, 2,097,152 KB prints as 2048. A child
        // that crashed leaves an empty or partial outcome.
        std::printf("%-18s %-60s %8.2f %9.0f  %s\n", c.name, c.what, cpu, double(usage.ru_maxrss) / 1024.0, outcome.c_str());
    }
    return 0;
}
