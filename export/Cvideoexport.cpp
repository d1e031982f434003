#include "Cvideoexport.h"
#include "Ctranslation.h"

#include "Cmidiplayer.h"
#include "Cplayback.h"
#include "Creplacefile.h"
#include "Cplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <vector>

namespace tova {

EVideoCancelled::EVideoCancelled() : TError(translate("tova::VideoExport", "動画の書き出しを中止しました。")) {}

namespace {

using namespace videolimits;

Q_LOGGING_CATEGORY(lcVideo, "tova.video", QtWarningMsg)

// FFmpeg reports its encoders' statistics on stderr; the export says what went wrong itself,
// so those reports go to a logging category that is quiet unless asked for.
void ffmpegLog(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING || !lcVideo().isInfoEnabled())
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    qCInfo(lcVideo, "ffmpeg: %s", text);
}

void quietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLog); });
}

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

QString cannotWrite(const QString& file)
{
    return translate("tova::VideoExport", "動画ファイル %1 を書き込めません。").arg(QDir::toNativeSeparators(file));
}

QString cannotEncode()
{
    return translate("tova::VideoExport", "動画を作れませんでした。");
}

// Every call into FFmpeg that can fail goes through here, so no failure passes unseen.
int check(int code, const QString& message, const char* what)
{
    if (code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EFBIG))
        throw TError(message + msg::fileReason(QString(), AVUNERROR(code)) + u'。',
                     QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegError(code)));
    if (code < 0)
        throw TError(message, QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegError(code)));
    return code;
}

struct CodecDeleter { void operator()(AVCodecContext* p) const { avcodec_free_context(&p); } };
struct FrameDeleter { void operator()(AVFrame* p) const { av_frame_free(&p); } };
struct PacketDeleter { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct SwsDeleter { void operator()(SwsContext* p) const { sws_freeContext(p); } };
struct SwrDeleter { void operator()(SwrContext* p) const { swr_free(&p); } };
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// The file being written: a TReplaceFile beside the target (a new file, never opened through a
// link), removed unless committed, renamed over the target (or the file a link there points to)
// at the end.
class TPartialFile {
public:
    explicit TPartialFile(const QString& target) : m_target(QFileInfo(target).absoluteFilePath())
    {
        const QFileInfo info(m_target);
        if (info.isDir())
            throw TError(translate("tova::VideoExport", "%1 はフォルダです。動画のファイル名を指定してください。")
                             .arg(QDir::toNativeSeparators(target)));
        const QString folder = info.absolutePath();
        if (!QFileInfo(folder).isDir())
            throw TError(translate("tova::VideoExport", "フォルダ %1 がありません。").arg(QDir::toNativeSeparators(folder)));
        // What an export that was killed left there goes; a running export's file stays.
        sweepStaleTemporaries(folder);
        m_out = std::make_unique<TReplaceFile>(m_target);
    }
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    QFile& file() { return m_out->file(); }
    const QString& target() const { return m_target; }
    void commit() { m_out->commit(); }

private:
    QString m_target;
    std::unique_ptr<TReplaceFile> m_out;
};

// FFmpeg writes through our own file handle, not by name.
int writeToFile(void* opaque, uint8_t* buf, int size)
{
    auto* file = static_cast<QFile*>(opaque);
    errno = 0;
    if (file->write(reinterpret_cast<const char*>(buf), size) == size)
        return size;
    // The system's reason travels on, so a full disk is named as such.
    return AVERROR(errno > 0 ? errno : EIO);
}

int64_t seekInFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<QFile*>(opaque);
    if (whence & AVSEEK_SIZE)
        return file->size();
    qint64 pos = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: pos = offset; break;
    case SEEK_CUR: pos = file->pos() + offset; break;
    case SEEK_END: pos = file->size() + offset; break;
    default: return AVERROR(EINVAL);
    }
    return pos >= 0 && file->seek(pos) ? pos : AVERROR(EIO);
}

int readFromFile(void* opaque, uint8_t* buf, int size)
{
    const qint64 n = static_cast<QFile*>(opaque)->read(reinterpret_cast<char*>(buf), size);
    return n < 0 ? AVERROR(EIO) : n == 0 ? AVERROR_EOF : int(n);
}

// The MP4 muxer reads its own output back to move the index to the front (so a player can start
// before the whole file has arrived): it gets a second handle on the file we made, for reading.
int openForMuxer(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**)
{
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM); // no muxer of ours writes other files
    auto file = std::make_unique<QFile>(static_cast<QFile*>(s->opaque)->fileName());
    if (!file->open(QIODevice::ReadOnly))
        return AVERROR(EIO);
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer)
        return AVERROR(ENOMEM);
    *pb = avio_alloc_context(buffer, kBuffer, 0, file.get(), readFromFile, nullptr, seekInFile);
    if (!*pb) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    file.release(); // closeForMuxer deletes it
    return 0;
}

int closeForMuxer(AVFormatContext*, AVIOContext* pb)
{
    if (!pb)
        return 0;
    delete static_cast<QFile*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

struct FormatDeleter {
    void operator()(AVFormatContext* p) const
    {
        if (p->pb) {
            av_freep(&p->pb->buffer);
            avio_context_free(&p->pb);
        }
        avformat_free_context(p);
    }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;

// The frames of the saver, pulled tick by tick from a view of the one player.
class TTickSource {
public:
    // No desktop snapshot: the transparent kind shows black, as frame export does.
    TTickSource(const TCharactorList& scene, QSize size) : m_player(&scene), m_view(m_player.addView(size)) {}

    // The frame of the tick-th tick since playback started.
    const QImage& frameAt(qint64 tick) { return m_player.frameAt(m_view, tick); }

    // The frame at fraction f of the way from the tick-th tick to the next, as smooth motion
    // composes it.
    const QImage& frameBetween(qint64 tick, double f) { return m_player.frameAt(m_view, tick, f); }

private:
    TPlayer m_player;
    int m_view;
};

// A palette of up to 256 colours made for the clip by median cut over a histogram of 5 bits per
// channel, and a nearest-colour lookup at 6 bits per channel filled as colours come.
class TClipPalette {
public:
    TClipPalette() : m_count(kBins, 0), m_sum(kBins * 3, 0), m_lookup(1 << 18, -1) {}

    void addFrame(const QImage& frame)
    {
        // Every second pixel of every second row: colour areas are larger than that.
        for (int y = 0; y < frame.height(); y += 2) {
            const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); x += 2) {
                const QRgb c = row[x];
                const int bin = ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
                ++m_count[bin];
                m_sum[bin * 3] += qRed(c);
                m_sum[bin * 3 + 1] += qGreen(c);
                m_sum[bin * 3 + 2] += qBlue(c);
            }
        }
    }

    void build()
    {
        struct Box {
            int lo[3];
            int hi[3]; // inclusive
            quint64 count;
        };
        auto binOf = [](int r, int g, int b) { return (r << 10) | (g << 5) | b; };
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
            if (n)
                m_palette.push_back(qRgb(int(s[0] / n), int(s[1] / n), int(s[2] / n)));
        }
        if (m_palette.empty())
            m_palette.push_back(qRgb(0, 0, 0));
    }

    const std::vector<QRgb>& colours() const { return m_palette; }

    quint8 indexOf(QRgb c)
    {
        const int key = ((qRed(c) >> 2) << 12) | ((qGreen(c) >> 2) << 6) | (qBlue(c) >> 2);
        qint16& slot = m_lookup[key];
        if (slot < 0) {
            // The middle of the 6-bit cell stands for the colours in it.
            const int r = (qRed(c) & ~3) + 2, g = (qGreen(c) & ~3) + 2, b = (qBlue(c) & ~3) + 2;
            int best = 0, bestDistance = INT_MAX;
            for (int i = 0; i < int(m_palette.size()); ++i) {
                const int dr = qRed(m_palette[i]) - r, dg = qGreen(m_palette[i]) - g, db = qBlue(m_palette[i]) - b;
                const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            slot = qint16(best);
        }
        return quint8(slot);
    }

private:
    static constexpr int kBins = 1 << 15;
    std::vector<quint64> m_count;
    std::vector<quint64> m_sum;
    std::vector<qint16> m_lookup;
    std::vector<QRgb> m_palette;
};

// One clip being encoded: the container, the video stream and, with music, the audio stream.
class TVideoWriter {
public:
    TVideoWriter(TVideoFormat format, const TVideoSettings& settings, TPartialFile& out, bool withAudio)
        : m_format(format), m_settings(settings), m_out(out)
    {
        const char* container = format == TVideoFormat::Mp4 ? "mp4" : format == TVideoFormat::WebM ? "webm" : "gif";
        AVFormatContext* fc = nullptr;
        check(avformat_alloc_output_context2(&fc, nullptr, container, nullptr), cannotEncode(), "avformat_alloc_output_context2");
        m_fc.reset(fc);
        constexpr int kBuffer = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
        if (!buffer)
            throw std::bad_alloc();
        m_fc->pb = avio_alloc_context(buffer, kBuffer, 1, &out.file(), nullptr, writeToFile, seekInFile);
        if (!m_fc->pb) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        m_fc->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_fc->opaque = &out.file();
        m_fc->io_open = openForMuxer;
        m_fc->io_close2 = closeForMuxer;
        m_packet.reset(av_packet_alloc());
        if (!m_packet)
            throw std::bad_alloc();
        openVideo();
        if (withAudio)
            openAudio();
    }

    ~TVideoWriter() = default;

    void start()
    {
        AVDictionary* options = nullptr;
        if (m_format == TVideoFormat::Gif)
            av_dict_set_int(&options, "final_delay", m_gifFinalDelay, 0);
        if (m_format == TVideoFormat::Mp4)
            av_dict_set(&options, "movflags", "+faststart", 0);
        const int code = avformat_write_header(m_fc.get(), &options);
        av_dict_free(&options);
        check(code, cannotWrite(m_out.target()), "avformat_write_header");
    }

    bool hasAudio() const { return m_ac != nullptr; }
    AVFrame* videoFrame() { return m_video.get(); }

    // How long a GIF shows its last frame (hundredths of a second); set before start().
    void setGifFinalDelay(int centiseconds) { m_gifFinalDelay = centiseconds; }

    // Makes the video frame writable again: the encoder may still hold the previous one.
    void prepareVideoFrame() { check(av_frame_make_writable(m_video.get()), cannotEncode(), "av_frame_make_writable"); }

    void convertToVideoFrame(const QImage& rgb)
    {
        const uint8_t* src[1] = {rgb.constBits()};
        const int stride[1] = {int(rgb.bytesPerLine())};
        sws_scale(m_sws.get(), src, stride, 0, rgb.height(), m_video->data, m_video->linesize);
    }

    void sendVideo(qint64 pts)
    {
        m_video->pts = pts;
        encode(m_vc.get(), m_videoStream, m_video.get());
    }

    // The time of the next audio sample, in samples.
    qint64 audioNext() const { return m_audioNext; }
    int audioFrameSize() const { return m_audioFrameSize; }
    bool audioSmallLastFrame() const
    {
        return m_ac->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    }

    // One audio frame: samples frames of interleaved 16-bit stereo.
    void sendAudio(const qint16* interleaved, int samples)
    {
        FramePtr frame(av_frame_alloc());
        if (!frame)
            throw std::bad_alloc();
        frame->format = m_ac->sample_fmt;
        check(av_channel_layout_copy(&frame->ch_layout, &m_ac->ch_layout), cannotEncode(), "av_channel_layout_copy");
        frame->sample_rate = m_ac->sample_rate;
        frame->nb_samples = samples;
        check(av_frame_get_buffer(frame.get(), 0), cannotEncode(), "av_frame_get_buffer");
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
        check(swr_convert(m_swr.get(), frame->data, samples, in, samples), cannotEncode(), "swr_convert");
        frame->pts = m_audioNext;
        m_audioNext += samples;
        encode(m_ac.get(), m_audioStream, frame.get());
    }

    void finish()
    {
        encode(m_vc.get(), m_videoStream, nullptr);
        if (m_ac)
            encode(m_ac.get(), m_audioStream, nullptr);
        check(av_write_trailer(m_fc.get()), cannotWrite(m_out.target()), "av_write_trailer");
        avio_flush(m_fc->pb);
        if (m_fc->pb->error < 0)
            check(m_fc->pb->error, cannotWrite(m_out.target()), "avio_flush");
    }

private:
    void openVideo()
    {
        const QSize size = m_settings.size;
        const AVCodec* codec = nullptr;
        AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
        switch (m_format) {
        case TVideoFormat::Mp4:
            codec = avcodec_find_encoder_by_name("libx264");
            if (!codec)
                codec = avcodec_find_encoder(AV_CODEC_ID_H264);
            break;
        case TVideoFormat::WebM:
            codec = avcodec_find_encoder_by_name("libvpx-vp9");
            break;
        case TVideoFormat::Gif:
            codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
            pixels = AV_PIX_FMT_PAL8;
            break;
        }
        if (!codec)
            throw TError(cannotEncode(), QStringLiteral("no video encoder"));
        m_vc.reset(avcodec_alloc_context3(codec));
        if (!m_vc)
            throw std::bad_alloc();
        m_vc->width = size.width();
        m_vc->height = size.height();
        m_vc->pix_fmt = pixels;
        m_vc->sample_aspect_ratio = AVRational{1, 1};
        // GIF counts its delays in hundredths of a second.
        m_vc->time_base = m_format == TVideoFormat::Gif ? AVRational{1, 100} : AVRational{1, m_settings.fps};
        m_vc->framerate = AVRational{m_settings.fps, 1};
        if (m_format != TVideoFormat::Gif) {
            m_vc->color_range = AVCOL_RANGE_MPEG;
            m_vc->colorspace = AVCOL_SPC_BT709;
            m_vc->color_primaries = AVCOL_PRI_BT709;
            m_vc->color_trc = AVCOL_TRC_BT709;
            // A keyframe every ten seconds keeps seeking quick.
            m_vc->gop_size = 10 * m_settings.fps;
        }
        AVDictionary* options = nullptr;
        if (m_format == TVideoFormat::Mp4) {
            av_dict_set(&options, "preset", "veryfast", 0);
            av_dict_set(&options, "crf", "20", 0);
        } else if (m_format == TVideoFormat::WebM) {
            // libvpx's best quality takes minutes per second of 720p; real-time mode with
            // constant quality keeps the export faster than the clip.
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "crf", "30", 0);
            av_dict_set(&options, "b", "0", 0);
            m_vc->thread_count = 0;
        }
        if (m_fc->oformat->flags & AVFMT_GLOBALHEADER)
            m_vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int code = avcodec_open2(m_vc.get(), codec, &options);
        av_dict_free(&options);
        check(code, cannotEncode(), "avcodec_open2 (video)");

        m_videoStream = avformat_new_stream(m_fc.get(), nullptr);
        if (!m_videoStream)
            throw std::bad_alloc();
        m_videoStream->time_base = m_vc->time_base;
        m_videoStream->avg_frame_rate = m_vc->framerate;
        check(avcodec_parameters_from_context(m_videoStream->codecpar, m_vc.get()), cannotEncode(), "parameters (video)");

        m_video.reset(av_frame_alloc());
        if (!m_video)
            throw std::bad_alloc();
        m_video->format = pixels;
        m_video->width = size.width();
        m_video->height = size.height();
        check(av_frame_get_buffer(m_video.get(), 0), cannotEncode(), "av_frame_get_buffer (video)");
        if (m_format != TVideoFormat::Gif) {
            m_sws.reset(sws_getContext(size.width(), size.height(), AV_PIX_FMT_RGB32, size.width(), size.height(), pixels,
                                       SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
            if (!m_sws)
                throw TError(cannotEncode(), QStringLiteral("sws_getContext"));
            // The stream says BT.709, so the conversion uses it too.
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(m_sws.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        }
    }

    void openAudio()
    {
        const AVCodec* codec = m_format == TVideoFormat::Mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                             : avcodec_find_encoder_by_name("libopus");
        if (!codec)
            throw TError(cannotEncode(), QStringLiteral("no audio encoder"));
        m_ac.reset(avcodec_alloc_context3(codec));
        if (!m_ac)
            throw std::bad_alloc();
        m_ac->sample_rate = SampleRate;
        av_channel_layout_default(&m_ac->ch_layout, 2);
        // The encoder's first sample format; the converter turns FluidSynth's 16-bit samples into it.
        m_ac->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        m_ac->bit_rate = m_format == TVideoFormat::Mp4 ? 160000 : 128000;
        m_ac->time_base = AVRational{1, SampleRate};
        if (m_fc->oformat->flags & AVFMT_GLOBALHEADER)
            m_ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(m_ac.get(), codec, nullptr), cannotEncode(), "avcodec_open2 (audio)");
        m_audioFrameSize = m_ac->frame_size > 0 ? m_ac->frame_size : 1024;

        m_audioStream = avformat_new_stream(m_fc.get(), nullptr);
        if (!m_audioStream)
            throw std::bad_alloc();
        m_audioStream->time_base = m_ac->time_base;
        check(avcodec_parameters_from_context(m_audioStream->codecpar, m_ac.get()), cannotEncode(), "parameters (audio)");

        AVChannelLayout stereo{};
        av_channel_layout_default(&stereo, 2);
        SwrContext* swr = nullptr;
        check(swr_alloc_set_opts2(&swr, &m_ac->ch_layout, m_ac->sample_fmt, SampleRate, &stereo, AV_SAMPLE_FMT_S16,
                                  SampleRate, 0, nullptr),
              cannotEncode(), "swr_alloc_set_opts2");
        m_swr.reset(swr);
        check(swr_init(m_swr.get()), cannotEncode(), "swr_init");
    }

    void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
    {
        check(avcodec_send_frame(codec, frame), cannotEncode(), "avcodec_send_frame");
        for (;;) {
            const int code = avcodec_receive_packet(codec, m_packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            check(code, cannotEncode(), "avcodec_receive_packet");
            av_packet_rescale_ts(m_packet.get(), codec->time_base, stream->time_base);
            m_packet->stream_index = stream->index;
            // Interleaving is ours: the frames come in time order, so nothing piles up here.
            check(av_interleaved_write_frame(m_fc.get(), m_packet.get()), cannotWrite(m_out.target()), "write_frame");
        }
    }

    TVideoFormat m_format;
    TVideoSettings m_settings;
    TPartialFile& m_out;
    FormatPtr m_fc;
    CodecPtr m_vc;
    CodecPtr m_ac;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    FramePtr m_video;
    PacketPtr m_packet;
    SwsPtr m_sws;
    SwrPtr m_swr;
    qint64 m_audioNext = 0;
    int m_audioFrameSize = 1024;
    int m_gifFinalDelay = 10;
};

void checkCancel(const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw EVideoCancelled();
}

} // namespace

std::optional<TVideoFormat> videoFormatOf(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("mp4"))
        return TVideoFormat::Mp4;
    if (suffix == QLatin1String("webm"))
        return TVideoFormat::WebM;
    if (suffix == QLatin1String("gif"))
        return TVideoFormat::Gif;
    return std::nullopt;
}

QString videoSuffix(TVideoFormat format)
{
    switch (format) {
    case TVideoFormat::Mp4: return QStringLiteral("mp4");
    case TVideoFormat::WebM: return QStringLiteral("webm");
    case TVideoFormat::Gif: return QStringLiteral("gif");
    }
    return {};
}

double oneLoopSeconds(const TCharactorList& scene)
{
    return double(TPlayback::loopTicks(scene.getLoopTime())) * TPlayback::TimerInterval / 1000.0;
}

bool sceneHasMusic(const TCharactorList& scene)
{
    const TSetting& setting = scene.getSetting();
    return setting.getUseBGM() && QFileInfo(setting.getBGMFile()).isFile();
}

qint64 tickOfFrame(qint64 frame, int fps)
{
    return frame * (1000 / TPlayback::TimerInterval) / fps;
}

double fractionOfFrame(qint64 frame, int fps)
{
    constexpr int ticksPerSecond = 1000 / TPlayback::TimerInterval;
    if (fps <= ticksPerSecond)
        return 0;
    return double(frame * ticksPerSecond % fps) / fps;
}

TVideoFormat checkVideoRequest(const QString& outFile, const TVideoSettings& settings)
{
    const auto format = videoFormatOf(outFile);
    if (!format)
        throw TError(translate("tova::VideoExport", "ファイル名 %1 の拡張子では書き出せません。.mp4、.webm、.gif のどれかにしてください。")
                         .arg(QDir::toNativeSeparators(outFile)));
    const QSize size = settings.size;
    if (size.width() < 1 || size.height() < 1 || size.width() > MaxWidth || size.height() > MaxHeight)
        throw TError(translate("tova::VideoExport", "動画の大きさ %1x%2 では書き出せません。幅は 1 から %3、高さは 1 から %4 までです。")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(MaxWidth)
                         .arg(MaxHeight));
    // H.264 in the form every player reads halves the colour resolution in both directions.
    if (*format == TVideoFormat::Mp4 && (size.width() % 2 || size.height() % 2))
        throw TError(translate("tova::VideoExport", "MP4 の動画の幅と高さは偶数にしてください (%1x%2)。").arg(size.width()).arg(size.height()));
    if (!(settings.seconds > 0) || settings.seconds > MaxSeconds)
        throw TError(translate("tova::VideoExport", "動画の長さは 0 秒より長く %1 秒 (10 分) 以下にしてください。").arg(MaxSeconds));
    if (settings.fps < MinFps || settings.fps > MaxFps)
        throw TError(translate("tova::VideoExport", "フレームレートは %1 から %2 までにしてください。").arg(MinFps).arg(MaxFps));
    return *format;
}

void exportVideo(const TCharactorList& scene, const QString& outFile, const TVideoSettings& settings,
                 const TVideoProgress& progress, const std::atomic<bool>* cancel)
{
    const TVideoFormat format = checkVideoRequest(outFile, settings);
    quietFfmpeg();
    const int fps = settings.fps;
    const qint64 frames = std::max<qint64>(1, std::llround(settings.seconds * fps));
    const bool gif = format == TVideoFormat::Gif;
    bool withAudio = !gif && sceneHasMusic(scene);

    // The music first. A song that does not play leaves the video silent, as the saver plays on
    // without it: one warning, and the clip is written all the same.
    std::unique_ptr<TMidiRenderer> music;
    if (withAudio) {
        try {
            music = std::make_unique<TMidiRenderer>(scene.getSetting().getBGMFile(), SampleRate, true);
        } catch (const TError&) {
            // Its reason names the work folder's copy, which means nothing to the user.
            withAudio = false;
            if (settings.warning)
                settings.warning(QStringLiteral("BGM「%1」を再生できないため、音なしで書き出します")
                                     .arg(scene.getSetting().getBGMName()));
        }
    }

    TPartialFile out(outFile);
    TTickSource ticks(scene, settings.size);
    const qint64 lastTick = tickOfFrame(frames - 1, fps);

    // A GIF's palette comes from the clip itself: up to 100 ticks spread over it.
    TClipPalette palette;
    const qint64 samples = gif ? std::min<qint64>(100, lastTick + 1) : 0;
    const qint64 total = samples + frames;
    if (gif) {
        for (qint64 i = 0; i < samples; ++i) {
            checkCancel(cancel);
            palette.addFrame(ticks.frameAt(samples > 1 ? i * lastTick / (samples - 1) : 0));
            if (progress)
                progress(i + 1, total);
        }
        palette.build();
    }

    TVideoWriter writer(format, settings, out, withAudio);
    const qint64 clipCentiseconds = std::llround(double(frames) * 100 / fps);
    // Above ten frames a second every frame lies at its own place between two ticks.
    const bool between = fps > 1000 / TPlayback::TimerInterval;
    auto centiseconds = [fps](qint64 i) { return std::llround(double(i) * 100 / fps); };
    // A GIF counts time in hundredths of a second and viewers stretch a delay of one to ten:
    // frames between ticks closer than two hundredths to the last frame shown are left out.
    constexpr qint64 MinGifDelay = 2;
    auto gifShows = [&](qint64 i, qint64 lastShown) {
        return i == 0 || (between ? centiseconds(i) - centiseconds(lastShown) >= MinGifDelay
                                  : tickOfFrame(i, fps) != tickOfFrame(lastShown, fps));
    };
    if (gif) {
        // A GIF shows each frame once for as long as it lasts; the last one until the clip ends.
        qint64 lastStart = 0;
        for (qint64 i = 1; i < frames; ++i)
            if (gifShows(i, lastStart))
                lastStart = i;
        writer.setGifFinalDelay(int(std::max<qint64>(1, clipCentiseconds - centiseconds(lastStart))));
    }
    writer.start();

    const qint64 audioEnd = std::llround(double(frames) * SampleRate / fps);
    std::vector<qint16> pcm(size_t(writer.hasAudio() ? writer.audioFrameSize() * 2 : 0));
    qint64 shownTick = -1;
    qint64 shownFrame = 0;
    for (qint64 i = 0; i < frames; ++i) {
        checkCancel(cancel);
        const qint64 tick = tickOfFrame(i, fps);
        if (gif ? gifShows(i, shownFrame) : between || tick != shownTick) {
            const QImage& frame = between ? ticks.frameBetween(tick, fractionOfFrame(i, fps)) : ticks.frameAt(tick);
            writer.prepareVideoFrame();
            AVFrame* f = writer.videoFrame();
            if (gif) {
                auto* colours = reinterpret_cast<uint32_t*>(f->data[1]);
                std::fill(colours, colours + 256, 0xFF000000u);
                const auto& list = palette.colours();
                for (size_t c = 0; c < list.size(); ++c)
                    colours[c] = 0xFF000000u | list[c];
                for (int y = 0; y < frame.height(); ++y) {
                    const auto* src = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                    uint8_t* dst = f->data[0] + qint64(y) * f->linesize[0];
                    for (int x = 0; x < frame.width(); ++x)
                        dst[x] = palette.indexOf(src[x]);
                }
            } else {
                writer.convertToVideoFrame(frame);
            }
            shownTick = tick;
            shownFrame = i;
            if (gif)
                writer.sendVideo(centiseconds(i));
        }
        if (!gif)
            writer.sendVideo(i);

        // The sound up to the end of this frame, in whole encoder frames; the last one is cut at
        // the clip's end.
        if (writer.hasAudio()) {
            const qint64 until = std::min(audioEnd, (i + 1) * SampleRate / fps);
            while (writer.audioNext() < until) {
                const int n = int(std::min<qint64>(writer.audioFrameSize(), audioEnd - writer.audioNext()));
                if (n < writer.audioFrameSize() && !writer.audioSmallLastFrame()) {
                    std::fill(pcm.begin(), pcm.end(), 0);
                    music->render(pcm.data(), n);
                    writer.sendAudio(pcm.data(), writer.audioFrameSize());
                    break;
                }
                music->render(pcm.data(), n);
                writer.sendAudio(pcm.data(), n);
                if (n < writer.audioFrameSize())
                    break;
            }
        }
        if (progress)
            progress(samples + i + 1, total);
    }
    checkCancel(cancel);
    writer.finish();
    out.commit();
}

} // namespace tova
