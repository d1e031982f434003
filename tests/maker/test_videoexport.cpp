// Video export read back with FFmpeg's own demuxers and decoders: the frame at 1.0 s of each
// format against the composer's tick 10, duration and size from the file, the audio stream
// exactly when the scene has music (looping, cut at the end), and nothing left behind when the
// export is cancelled or refused.
#include "Cplayback.h"
#include "Cvideoexport.h"
#include "Cworkfolder.h"
#include "scenebuilder.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

using namespace tova;
using namespace tovatest;
using tovatest::fixture;

namespace {

// Opaque colours of the square's two pictures; with the background fill they give three clearly
// different colours, so a frame that shows the wrong picture or the square in the wrong place
// loses many dB of PSNR.
constexpr QRgb Red = 0xFFE02020;
constexpr QRgb Yellow = 0xFFF0E040;

// A square that jumps a long way every tick and changes colour every second, over one colour:
// any other tick than the right one shows it elsewhere or in another colour.
void buildScene(TCharactorList& scene, bool music)
{
    scene.getSetting().setBackType(TSetting::BackColorFill);
    scene.getSetting().setBackColor(0x00804020); // 0x00BBGGRR
    // One 40 by 40 character with a Red picture and a Yellow picture; its track is overwritten
    // just below, so the centre position only matters where no move is set.
    TCharactor* c = addStandingCharactor(scene, {0.5, 0.5}, QSize(40, 40), {Red, Yellow});
    // Every tick gets a different spot. For example, tick 9 is (0.78, 0.38), tick 10 is (0.15,
    // 0.42) and tick 11 is (0.22, 0.46). At 320 pixels wide, neighbouring ticks sit at least 22
    // pixels apart.
    for (int t = 0; t < TCharactor::TrackLength; ++t)
        c->setMove(t, 0.15 + 0.07 * (t % 10), 0.3 + 0.04 * (t % 7));
    // Sixty is also what oneLoopSeconds gives a fresh scene, so every clip here, the longest being
    // 15 s, stays inside one loop.
    scene.setLoopTime(60);
    if (music) {
        scene.getSetting().setBGMFile(fixture(QStringLiteral("midi/midi_format0.mid")));
        scene.getSetting().setUseBGM(true);
    }
}

// Composes the frame of tick number tick, counted from 0, on a fresh playback at the given size.
// Tick 10 takes eleven tick() calls, and the last one is returned.
QImage composerFrame(const TCharactorList& scene, QSize size, int tick)
{
    TPlayback playback(scene);
    playback.setup(size);
    for (int i = 0; i < tick; ++i)
        playback.tick();
    // The copy owns its pixels, so the result stays valid after the local playback is destroyed.
    return playback.tick().copy();
}

// Peak signal-to-noise ratio in dB over red, green and blue, ignoring alpha. Identical images give
// 99 instead of infinity. For example, a mean squared error of 1 gives 10·log10(65025) ≈ 48.1 dB,
// and the 35 dB bound allows a mean squared error of about 20.6.
double psnr(const QImage& a, const QImage& b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    // Averaged over three channels of every pixel, so one channel off by 3 everywhere gives 9/3 =
    // 3.
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// What the file itself says, read with libavformat and libavcodec.
struct ReadBack {
    // Taken from the video decoder's context, which is the coded size the file declares.
    QSize size;
    double videoEnd = 0; // end of the last video frame, seconds
    // True as soon as the file has any audio stream, even one with no samples in the loudness
    // window.
    bool hasAudio = false;
    // End of the last audio packet in seconds, computed like videoEnd.
    double audioEnd = 0;
    QImage frame;            // the frame shown at frameTime
    double loudness = 0;     // RMS of the audio between loudFrom and loudTo (full scale 1)
};

// Reads every packet of the file once. Video is decoded to keep the first frame at or after
// frameTime, and audio samples in [loudFrom, loudTo) are summed for an RMS. With the defaults of 0
// and 0 the window is empty and loudness stays 0. It throws std::runtime_error when the file, its
// stream info, its video stream or a decoder cannot be opened.
ReadBack readBack(const QString& path, double frameTime, double loudFrom = 0, double loudTo = 0)
{
    ReadBack r;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open the video");
    // From here on, every throw still closes the input through this deleter.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(fc, [](AVFormatContext* p) { avformat_close_input(&p); });
    if (avformat_find_stream_info(fc, nullptr) < 0)
        throw std::runtime_error("no stream info");
    // A negative index means there is no stream of that type, which is how a silent file shows as
    // hasAudio false.
    const int v = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v < 0)
        throw std::runtime_error("no video stream");
    r.hasAudio = a >= 0;
    // Builds and opens a decoder from the stream's own codec parameters. It throws "no decoder" if
    // allocation, parameter copy or opening fails.
    auto openDecoder = [&](int index) {
        const AVCodecParameters* par = fc->streams[index]->codecpar;
        AVCodecContext* c = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
        if (!c || avcodec_parameters_to_context(c, par) < 0 || avcodec_open2(c, nullptr, nullptr) < 0)
            throw std::runtime_error("no decoder");
        return std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>(c, [](AVCodecContext* p) { avcodec_free_context(&p); });
    };
    auto vc = openDecoder(v);
    r.size = QSize(vc->width, vc->height);
    // Starts empty, so the later if (ac) flushes the audio decoder only when one was opened.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ac(nullptr, [](AVCodecContext* p) { avcodec_free_context(&p); });
    if (r.hasAudio)
        ac = openDecoder(a);
    // One packet and one frame are reused for every read and every receive.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sumSquares = 0;
    qint64 loudSamples = 0;

    // Drains every frame the decoder has ready, so it keeps accepting packets. Only the first
    // frame whose time is at least frameTime minus 1 ms is converted; later ones are skipped. The
    // 1 ms slack covers timestamps rounded down in the stream's time base, such as frame 31 of 30
    // fps at about 1.0333 s.
    auto takeVideo = [&] {
        while (avcodec_receive_frame(vc.get(), frame) >= 0) {
            const double t = double(frame->best_effort_timestamp) * av_q2d(fc->streams[v]->time_base);
            if (!r.frame.isNull() || t < frameTime - 1e-3)
                continue;
            r.frame = QImage(frame->width, frame->height, QImage::Format_RGB32);
            // Converts the decoder's pixel format to RGB32 at the same size, straight into
            // r.frame.
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            // For frames tagged BT.709, swscale gets those coefficients on both sides,
            // limited-range input (0), full-range output (1), brightness 0, and contrast and
            // saturation of 1.0 in 16.16 fixed point. Without this, swscale's default BT.601
            // matrix would shift the colours and lower every PSNR.
            if (frame->colorspace == AVCOL_SPC_BT709) {
                const int* k = sws_getCoefficients(SWS_CS_ITU709);
                sws_setColorspaceDetails(sws, k, 0, k, 1, 0, 1 << 16, 1 << 16);
            }
            uint8_t* dst[1] = {r.frame.bits()};
            // Rows of the QImage can be padded, so the real bytes per line are passed rather than
            // width times four.
            const int stride[1] = {int(r.frame.bytesPerLine())};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            sws_freeContext(sws);
        }
    };
    // Each sample's time is the frame's start plus i over the sample rate. At 44100 Hz, a frame
    // starting at 12.4 s has its sample 4410 at 12.5 s, the first one counted for the window from
    // 12.5 s. Each channel's sample counts separately, so the RMS covers all channels together.
    auto takeAudio = [&] {
        while (avcodec_receive_frame(ac.get(), frame) >= 0) {
            const double start = double(frame->best_effort_timestamp) * av_q2d(fc->streams[a]->time_base);
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                const double t = start + double(i) / frame->sample_rate;
                if (t < loudFrom || t >= loudTo)
                    continue;
                for (int ch = 0; ch < channels; ++ch) {
                    double s = 0;
                    // Planar float keeps each channel in its own plane. Interleaved float keeps
                    // all channels in data[0] at index i·channels+ch. Any other format throws, so
                    // a codec's decoder must output float.
                    if (frame->format == AV_SAMPLE_FMT_FLTP)
                        s = reinterpret_cast<const float*>(frame->extended_data[ch])[i];
                    else if (frame->format == AV_SAMPLE_FMT_FLT)
                        s = reinterpret_cast<const float*>(frame->data[0])[i * channels + ch];
                    else
                        throw std::runtime_error("unexpected sample format");
                    sumSquares += s * s;
                    ++loudSamples;
                }
            }
        }
    };
    // A packet's end is pts plus duration in its stream's time base. For example, pts 19, duration
    // 1 and time base 1/10 give 2.0 s. The maximum is kept because packets need not arrive in
    // presentation order.
    while (av_read_frame(fc, packet) >= 0) {
        const AVStream* st = fc->streams[packet->stream_index];
        const double end = double(packet->pts + packet->duration) * av_q2d(st->time_base);
        if (packet->stream_index == v) {
            r.videoEnd = std::max(r.videoEnd, end);
            avcodec_send_packet(vc.get(), packet);
            takeVideo();
        } else if (packet->stream_index == a) {
            r.audioEnd = std::max(r.audioEnd, end);
            avcodec_send_packet(ac.get(), packet);
            takeAudio();
        }
        // Released before the next read, which fills the same packet again.
        av_packet_unref(packet);
    }
    // A null packet flushes the decoder, so frames it held back are delivered too; the wanted
    // frame can be one of them.
    avcodec_send_packet(vc.get(), nullptr);
    takeVideo();
    if (ac) {
        avcodec_send_packet(ac.get(), nullptr);
        takeAudio();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // With no sample inside the window, loudness is 0 rather than a division by zero.
    r.loudness = loudSamples ? std::sqrt(sumSquares / loudSamples) : 0;
    return r;
}

// Lists hidden and system entries as well, leaving out only . and .., so any leftover temporary
// file is seen.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct FrameCase {
    const char* name;
    const char* suffix;
    int fps;
    double minPsnr; // codec tolerance against the composer's frame
};

class VideoFrames : public ::testing::TestWithParam<FrameCase> {};

} // namespace

// The square moves every tick, so only tick 10 matches the frame at 1.0 s. That is frame 10 at 10
// fps and frame 25 at 25 fps.
TEST_P(VideoFrames, FrameAtOneSecondIsTheSaversTickTen)
{
    const FrameCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCharactorList scene;
    buildScene(scene, true);
    const QSize size(320, 240);
    const QString out = dir.filePath(QStringLiteral("clip.") + QLatin1String(c.suffix));
    TVideoSettings settings;
    settings.size = size;
    settings.seconds = 2;
    settings.fps = c.fps;
    exportVideo(scene, out, settings);
    // Only the finished clip remains in the folder, with no partial file next to it.
    EXPECT_EQ(entries(dir.path()), QStringList{QFileInfo(out).fileName()});

    const ReadBack r = readBack(out, 1.0);
    EXPECT_EQ(r.size, size);
    // The last video frame ends within 11 ms of the requested 2 s.
    EXPECT_NEAR(r.videoEnd, 2.0, 0.011);
    ASSERT_FALSE(r.frame.isNull());
    const double toTen = psnr(r.frame, composerFrame(scene, size, 10));
    // A gap of 6 dB is about four times the squared error, so tick 10 must match clearly better
    // than ticks 9 and 11, not just pass the codec bound.
    EXPECT_GE(toTen, c.minPsnr);
    // Neighbouring ticks show the square elsewhere: the frame is tick 10 and no other.
    EXPECT_GT(toTen, psnr(r.frame, composerFrame(scene, size, 9)) + 6);
    EXPECT_GT(toTen, psnr(r.frame, composerFrame(scene, size, 11)) + 6);
    // A GIF has no sound; the others carry the scene's music to the clip's end.
    EXPECT_EQ(r.hasAudio, QLatin1String(c.suffix) != QLatin1String("gif"));
    // An MP4 has its index before the media, so players start before the whole file is there.
    if (QLatin1String(c.suffix) == QLatin1String("mp4")) {
        const QByteArray bytes = tovatest::fileBytes(out);
        EXPECT_GE(bytes.indexOf("moov"), 0);
        EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
    }
    if (r.hasAudio) {
        // The audio is cut at the clip's end, within 30 ms, instead of running on to the song's
        // end.
        EXPECT_NEAR(r.audioEnd, 2.0, 0.03);
    }
}

// Each case is named after its name field. WebM is held to 30 dB, and the other cases to 35 dB.
INSTANTIATE_TEST_SUITE_P(Formats, VideoFrames,
                         ::testing::Values(FrameCase{"mp4_10fps", "mp4", 10, 35}, FrameCase{"webm_10fps", "webm", 10, 30},
                                           FrameCase{"gif_10fps", "gif", 10, 35}, FrameCase{"mp4_25fps", "mp4", 25, 35},
                                           FrameCase{"gif_30fps", "gif", 30, 35}),
                         [](const auto& info) { return std::string(info.param.name); });

// Above ten frames a second a frame between two ticks is the smooth-motion composition at its
// fraction of the way: at 30 frames a second, frame 31 lies a third of the way from tick 10 to 11
// (the square already moved on, not held at tick 10, not yet at tick 11).
TEST(VideoExport, FramesBetweenTicksAreComposedAsSmoothMotion)
{
    // At 30 fps there is no whole tick at 31/30 s, so the exported frame has to be a composition
    // between ticks.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCharactorList scene;
    buildScene(scene, false);
    const QSize size(320, 240);
    const QString out = dir.filePath(QStringLiteral("smooth.mp4"));
    TVideoSettings settings;
    settings.size = size;
    settings.seconds = 2;
    settings.fps = 30;
    exportVideo(scene, out, settings);

    const ReadBack r = readBack(out, 31.0 / 30);
    ASSERT_FALSE(r.frame.isNull());
    TPlayback playback(scene);
    playback.setup(size);
    // Brings the reference playback to tick 10 without composing, as checked on the next line.
    for (int i = 0; i < 10; ++i)
        playback.advance();
    ASSERT_EQ(playback.currentTick(), 10);
    // One third of the way from tick 10 to tick 11, with the picture step the playback has
    // reached.
    const QImage between = playback.composeBetween(10, 1.0 / 3, playback.pictureStep()).copy();
    const double toBetween = psnr(r.frame, between);
    EXPECT_GE(toBetween, 35);
    EXPECT_GT(toBetween, psnr(r.frame, composerFrame(scene, size, 10)) + 6);
    EXPECT_GT(toBetween, psnr(r.frame, composerFrame(scene, size, 11)) + 6);
}

// The fraction is the part after the point of frame·10/fps. For example, 31·10/30 = 10.333 gives
// 1/3, and 7·10/25 = 2.8 gives 0.8. At 4 fps, 3·10/4 = 7.5 would give 0.5, but at ten frames a
// second or fewer the result is 0.
TEST(VideoExport, FractionOfFramesBetweenTicks)
{
    EXPECT_DOUBLE_EQ(fractionOfFrame(31, 30), 1.0 / 3);
    EXPECT_DOUBLE_EQ(fractionOfFrame(30, 30), 0);
    EXPECT_DOUBLE_EQ(fractionOfFrame(3, 60), 0.5);
    EXPECT_DOUBLE_EQ(fractionOfFrame(7, 25), 0.8);
    // Ten frames a second and fewer show whole ticks.
    EXPECT_DOUBLE_EQ(fractionOfFrame(7, 10), 0);
    EXPECT_DOUBLE_EQ(fractionOfFrame(3, 4), 0);
}

// The gradient runs red 40 to 135, green 90 to 153 and blue 250 to 187. The GIF, with no fps set,
// must still come within 33 dB of the composer's tick 10.
TEST(VideoExport, GifPaletteIsMadeForAPictureOfManyColours)
{
    // A stretched picture of smooth gradients, which no fixed palette of 256 colours fits.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage sky(256, 192, QImage::Format_RGB32);
    for (int y = 0; y < sky.height(); ++y)
        for (int x = 0; x < sky.width(); ++x)
            sky.setPixel(x, y, qRgb(40 + y / 2, 90 + x / 4, 250 - y / 3));
    TCharactorList scene;
    buildScene(scene, false);
    scene.getSetting().setBackFile(tovatest::writeImage(dir.path(), QStringLiteral("sky.bmp"), sky));
    scene.getSetting().setBackType(TSetting::BackStretch);
    const QSize size(320, 240);
    TVideoSettings settings;
    settings.size = size;
    settings.seconds = 2;
    const QString out = dir.filePath(QStringLiteral("sky.gif"));
    exportVideo(scene, out, settings);
    const ReadBack r = readBack(out, 1.0);
    ASSERT_FALSE(r.frame.isNull());
    EXPECT_GE(psnr(r.frame, composerFrame(scene, size, 10)), 33);
}

// No music at all and music switched on with its file gone must both give a video without an audio
// stream, in both formats that can carry sound.
TEST(VideoExport, AudioStreamOnlyWhenTheSceneHasMusic)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TVideoSettings settings;
    settings.size = QSize(160, 120);
    settings.seconds = 1;
    for (const char* suffix : {"mp4", "webm"}) {
        SCOPED_TRACE(suffix);
        TCharactorList silent;
        buildScene(silent, false);
        const QString out = dir.filePath(QStringLiteral("silent.") + QLatin1String(suffix));
        exportVideo(silent, out, settings);
        EXPECT_FALSE(readBack(out, 0).hasAudio);

        // The music flag on, but its file gone: playback plays no music, nor does the video.
        TCharactorList lost;
        buildScene(lost, true);
        // The removal has to succeed so that the export really sees the file missing.
        ASSERT_TRUE(QFile::remove(lost.getSetting().getBGMFile()));
        const QString out2 = dir.filePath(QStringLiteral("lost.") + QLatin1String(suffix));
        exportVideo(lost, out2, settings);
        EXPECT_FALSE(readBack(out2, 0).hasAudio);
    }
}

TEST(VideoExport, MusicLoopsPastTheSongsEndAndStopsAtTheClipsEnd)
{
    // The song lasts about 11 s: a 15 s clip hears it again from 12 s on.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCharactorList scene;
    buildScene(scene, true);
    TVideoSettings settings;
    settings.size = QSize(160, 120);
    settings.seconds = 15;
    const QString out = dir.filePath(QStringLiteral("long.mp4"));
    exportVideo(scene, out, settings);
    // The window from 12.5 s to 14.5 s lies after the song has started again, and away from the
    // cut at 15 s.
    const ReadBack r = readBack(out, 0, 12.5, 14.5);
    ASSERT_TRUE(r.hasAudio);
    // An RMS above 0.005 is about −46 dB of full scale, which silence would not reach.
    EXPECT_GT(r.loudness, 0.005);
    EXPECT_NEAR(r.audioEnd, 15.0, 0.03);
    EXPECT_NEAR(r.videoEnd, 15.0, 0.011);
}

TEST(VideoExport, OneLoopIsTheLengthTheSaverPlays)
{
    TCharactorList scene;
    // A fresh scene loops over 60 s.
    EXPECT_EQ(oneLoopSeconds(scene), 60);
    scene.setLoopTime(30);
    EXPECT_EQ(oneLoopSeconds(scene), 30);
    // A loop time of 0 falls back to the whole track, so the result is 60 again.
    scene.setLoopTime(0); // a damaged file: the whole track
    EXPECT_EQ(oneLoopSeconds(scene), 60);
}

// Above ten frames a second, the tick is frame·10/fps rounded down, so 29·10/30 = 9.67 gives 9 and
// ticks are held over several frames. At 5 fps, frame 5 gives tick 10, so every frame skips a
// tick.
TEST(VideoExport, TicksOfFramesHoldAboveTenAndSkipBelow)
{
    EXPECT_EQ(tickOfFrame(10, 10), 10);
    EXPECT_EQ(tickOfFrame(30, 30), 10);
    EXPECT_EQ(tickOfFrame(29, 30), 9);
    EXPECT_EQ(tickOfFrame(25, 25), 10);
    EXPECT_EQ(tickOfFrame(24, 25), 9);
    EXPECT_EQ(tickOfFrame(5, 5), 10);
    EXPECT_EQ(tickOfFrame(60, 60), 10);
}

TEST(VideoExport, CancelLeavesNothing)
{
    for (const char* suffix : {"mp4", "webm", "gif"}) {
        SCOPED_TRACE(suffix);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        TCharactorList scene;
        buildScene(scene, true);
        TVideoSettings settings;
        settings.size = QSize(320, 240);
        settings.seconds = 5;
        std::atomic<bool> cancel{false};
        bool sawPartial = false;
        const QString out = dir.filePath(QStringLiteral("clip.") + QLatin1String(suffix));
        // The progress callback gets frames done and total. At the first call at or past half, it
        // checks once, guarded by !cancel, that exactly one partial entry exists under another
        // name than out, and then asks to cancel.
        EXPECT_THROW(exportVideo(scene, out, settings,
                                 [&](qint64 done, qint64 total) {
                                     if (done * 2 >= total && !cancel) {
                                         // Halfway, the partial file exists under a name of ours.
                                         sawPartial = entries(dir.path()).size() == 1 && !QFileInfo::exists(out);
                                         cancel = true;
                                     }
                                 },
                                 &cancel),
                     EVideoCancelled);
        EXPECT_TRUE(sawPartial);
        // After EVideoCancelled the folder is empty again, partial file included.
        EXPECT_EQ(entries(dir.path()), QStringList());
    }
}

TEST(VideoExport, AnExistingFileIsReplacedOnlyAtTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("clip.mp4"));
    tovatest::writeFile(out, "old");
    TCharactorList scene;
    buildScene(scene, false);
    TVideoSettings settings;
    settings.size = QSize(160, 120);
    settings.seconds = 2;
    std::atomic<bool> cancel{false};
    // Cancelling at the first progress call must leave the old bytes untouched.
    EXPECT_THROW(exportVideo(scene, out, settings, [&](qint64, qint64) { cancel = true; }, &cancel), EVideoCancelled);
    EXPECT_EQ(tovatest::fileBytes(out), QByteArray("old"));
    exportVideo(scene, out, settings);
    EXPECT_EQ(readBack(out, 0).size, QSize(160, 120));
    // The successful export replaced the old file in place, with no second file left.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("clip.mp4")});
}

namespace {

struct BadCase {
    const char* name;
    const char* file; // inside the test folder
    QSize size;
    double seconds;
    int fps;
    const char* message; // a part of the message the user reads
};

class VideoBadInput : public ::testing::TestWithParam<BadCase> {};

} // namespace

// The folder starts with a directory called folder.mp4 and a file called plain. Every refused
// export must leave exactly these two entries and throw a TError whose message contains the case's
// fragment.
TEST_P(VideoBadInput, RefusedWithAMessageAndNothingLeft)
{
    const BadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.mp4")));
    tovatest::writeFile(dir.filePath(QStringLiteral("plain")), "x");
    TCharactorList scene;
    buildScene(scene, false);
    TVideoSettings settings;
    settings.size = c.size;
    settings.seconds = c.seconds;
    settings.fps = c.fps;
    try {
        exportVideo(scene, dir.filePath(QLatin1String(c.file)), settings);
        FAIL() << "accepted";
    } catch (const TError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
    }
    QStringList left = entries(dir.path());
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("folder.mp4"), QStringLiteral("plain")}));
}

// Each case breaks one rule and keeps the others valid. For example, 7682 is even, so too_wide is
// refused for its size, not by the even-width rule that odd_mp4 tests with 321.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoBadInput,
    ::testing::Values(
        BadCase{"unknown_extension", "clip.avi", {320, 240}, 2, 10, "拡張子"},
        BadCase{"no_extension", "clip", {320, 240}, 2, 10, "拡張子"},
        BadCase{"zero_size", "clip.mp4", {0, 0}, 2, 10, "大きさ 0x0"},
        BadCase{"zero_height", "clip.webm", {320, 0}, 2, 10, "大きさ"},
        BadCase{"too_wide", "clip.mp4", {7682, 4320}, 2, 10, "大きさ"},
        BadCase{"too_high", "clip.gif", {7680, 4321}, 2, 10, "大きさ"},
        BadCase{"odd_mp4", "clip.mp4", {321, 240}, 2, 10, "偶数"},
        BadCase{"zero_seconds", "clip.mp4", {320, 240}, 0, 10, "長さ"},
        BadCase{"over_ten_minutes", "clip.mp4", {320, 240}, 600.5, 10, "長さ"},
        BadCase{"zero_fps", "clip.mp4", {320, 240}, 2, 0, "フレームレート"},
        BadCase{"fps_61", "clip.mp4", {320, 240}, 2, 61, "フレームレート"},
        BadCase{"missing_folder", "nowhere/clip.mp4", {320, 240}, 2, 10, "フォルダ"},
        BadCase{"folder_is_a_file", "plain/clip.mp4", {320, 240}, 2, 10, "フォルダ"},
        BadCase{"target_is_a_folder", "folder.mp4", {320, 240}, 2, 10, "フォルダです"}),
    [](const auto& info) { return std::string(info.param.name); });

// Music that does not play leaves the video silent, as the saver plays on without it: the clip
// is written and the caller hears one warning that names the music as the user named it.
TEST(VideoExport, MusicThatDoesNotPlayGivesASilentVideoAndOneWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notMidi = dir.filePath(QStringLiteral("song.mid"));
    // Text under a .mid name, which cannot play as music.
    tovatest::writeFile(notMidi, "not a song");
    TCharactorList scene;
    buildScene(scene, false);
    scene.getSetting().setBGMFile(notMidi);
    // The name the user knows the music by, which differs from the file's path.
    scene.getSetting().setBGMName(QStringLiteral("歌.mid"));
    scene.getSetting().setUseBGM(true);
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    TVideoSettings settings;
    settings.size = QSize(160, 120);
    settings.seconds = 1;
    QStringList warnings;
    settings.warning = [&warnings](const QString& text) { warnings << text; };
    exportVideo(scene, dir.filePath(QStringLiteral("out/clip.mp4")), settings);
    // The export still succeeds, and it reports the bad music exactly once.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("歌.mid"))) << warnings[0].toStdString();
    EXPECT_FALSE(warnings[0].contains(getWorkPath())) << "the work folder's copy means nothing to the user";
    // Only the clip is written in the output folder.
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("clip.mp4")});
}

TEST(VideoExport, DesktopBackgroundIsBlack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCharactorList scene;
    buildScene(scene, false);
    scene.getSetting().setBackType(TSetting::BackDesktop);
    TVideoSettings settings;
    settings.size = QSize(160, 120);
    settings.seconds = 1;
    const QString out = dir.filePath(QStringLiteral("clip.gif"));
    exportVideo(scene, out, settings);
    // The frame at 0 s of the GIF.
    const QImage frame = readBack(out, 0).frame;
    ASSERT_FALSE(frame.isNull());
    // Alpha is masked off, so only the colour must be black, at two opposite corners away from the
    // square.
    EXPECT_EQ(frame.pixel(1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(frame.pixel(158, 118) & 0xFFFFFF, 0u);
}
