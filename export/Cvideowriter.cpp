/*
 * Writes an encoded clip into a partial file through FFmpeg with custom I/O: the container's
 * AVIOContext writes and seeks through the QFile of a TPartialFile, and the MP4 muxer can get a
 * second, read-only handle on the same file. TVideoWriter opens the video stream, and with music
 * the audio stream and its sample converter, in its constructor. The caller then calls start,
 * prepares and sends each video frame and audio frame in time order, and calls finish before
 * committing the partial file. Every packet the codecs return goes through encode, which rescales
 * its times to its stream and writes it interleaved.
 */
#include "Cvideowriter.h"
#include "Ctranslation.h"

#include "Creplacefile.h"

#include <QDir>
#include <QFileInfo>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cerrno>

namespace tova::video {

using namespace videolimits;

namespace {

// FFmpeg writes through our own file handle, not by name.
int writeToFile(void* opaque, uint8_t* buf, int size)
{
    auto* file = static_cast<QFile*>(opaque);
    // Cleared first, so a short write that sets no system error reports EIO instead of an errno
    // left over from an earlier call.
    errno = 0;
    if (file->write(reinterpret_cast<const char*>(buf), size) == size)
        return size;
    // The system's reason travels on, so a full disk is named as such.
    return AVERROR(errno > 0 ? errno : EIO);
}

int64_t seekInFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<QFile*>(opaque);
    // AVSEEK_SIZE asks only for the size; the position is left where it is.
    if (whence & AVSEEK_SIZE)
        return file->size();
    qint64 pos = 0;
    // AVSEEK_FORCE is only a hint, so it is masked off to leave the origin: SEEK_CUR|AVSEEK_FORCE
    // with offset -10 at position 100 seeks to 90.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: pos = offset; break;
    case SEEK_CUR: pos = file->pos() + offset; break;
    case SEEK_END: pos = file->size() + offset; break;
    default: return AVERROR(EINVAL);
    }
    // A negative target or a failed seek gives EIO; on success FFmpeg expects the new position
    // back.
    return pos >= 0 && file->seek(pos) ? pos : AVERROR(EIO);
}

int readFromFile(void* opaque, uint8_t* buf, int size)
{
    const qint64 n = static_cast<QFile*>(opaque)->read(reinterpret_cast<char*>(buf), size);
    // FFmpeg needs the end of the file as AVERROR_EOF, not as a read of 0 bytes.
    return n < 0 ? AVERROR(EIO) : n == 0 ? AVERROR_EOF : int(n);
}

// The MP4 muxer reads its own output back to move the index to the front (so a player can start
// before the whole file has arrived): it gets a second handle on the file we made, for reading.
int openForMuxer(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**)
{
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM); // no muxer of ours writes other files
    // A separate QFile on the path of the file being written; s->opaque holds that file, set by
    // the TVideoWriter constructor.
    auto file = std::make_unique<QFile>(static_cast<QFile*>(s->opaque)->fileName());
    if (!file->open(QIODevice::ReadOnly))
        return AVERROR(EIO);
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(kBuffer));
    if (!buffer)
        return AVERROR(ENOMEM);
    *pb = ffmpeg().avio_alloc_context(buffer, kBuffer, 0, file.get(), readFromFile, nullptr, seekInFile);
    if (!*pb) {
        // No context owns the buffer yet, so it is freed here; the unique_ptr closes the file.
        ffmpeg().av_free(buffer);
        return AVERROR(ENOMEM);
    }
    // From here the QFile is owned by the AVIOContext's opaque.
    file.release(); // closeForMuxer deletes it
    return 0;
}

int closeForMuxer(AVFormatContext*, AVIOContext* pb)
{
    if (!pb)
        return 0;
    // Deleting the QFile closes it; the buffer is freed before the context because freeing the
    // context does not free it.
    delete static_cast<QFile*>(pb->opaque);
    ffmpeg().av_freep(&pb->buffer);
    ffmpeg().avio_context_free(&pb);
    return 0;
}

} // namespace

// The target is made absolute once, and the folder checks and the replace file all use that path.
TPartialFile::TPartialFile(const QString& target) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    // Checked before anything is created, so a folder name fails with nothing left on disk.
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

// Defined here, where TReplaceFile is complete, as the unique_ptr's deleter needs the full type.
TPartialFile::~TPartialFile() = default;

QFile& TPartialFile::file()
{
    return m_out->file();
}

void TPartialFile::commit()
{
    m_out->commit();
}

void FormatDeleter::operator()(AVFormatContext* p) const
{
    // The AVIOContext was made by the writer, not by FFmpeg, so the deleter frees its buffer and
    // the context before the format context itself.
    if (p->pb) {
        ffmpeg().av_freep(&p->pb->buffer);
        ffmpeg().avio_context_free(&p->pb);
    }
    ffmpeg().avformat_free_context(p);
}

TVideoWriter::TVideoWriter(TVideoEncoder& encoder, TPartialFile& out, bool withAudio)
    : m_encoder(encoder), m_out(out)
{
    AVFormatContext* fc = nullptr;
    // The encoder's container name chooses the muxer, for example "webm" for the WebM encoder.
    check(ffmpeg().avformat_alloc_output_context2(&fc, nullptr, encoder.container(), nullptr), cannotEncode(), "avformat_alloc_output_context2");
    // Handed to m_fc at once, so every later throw in the constructor frees it.
    m_fc.reset(fc);
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(kBuffer));
    if (!buffer)
        throw std::bad_alloc();
    // Write flag 1, no read callback; opaque is the partial file's QFile.
    m_fc->pb = ffmpeg().avio_alloc_context(buffer, kBuffer, 1, &out.file(), nullptr, writeToFile, seekInFile);
    if (!m_fc->pb) {
        ffmpeg().av_free(buffer);
        throw std::bad_alloc();
    }
    // Tells libavformat that pb belongs to the caller, so it does not open or close it.
    m_fc->flags |= AVFMT_FLAG_CUSTOM_IO;
    // openForMuxer reads this pointer back to learn the file's name.
    m_fc->opaque = &out.file();
    m_fc->io_open = openForMuxer;
    m_fc->io_close2 = closeForMuxer;
    m_packet.reset(ffmpeg().av_packet_alloc());
    if (!m_packet)
        throw std::bad_alloc();
    // Video is opened before audio, so the video stream is added first.
    openVideo();
    if (withAudio)
        openAudio();
}

void TVideoWriter::start()
{
    AVDictionary* options = nullptr;
    m_encoder.headerOptions(&options);
    const int code = ffmpeg().avformat_write_header(m_fc.get(), &options);
    // The dictionary is freed before the result is checked, so a failed header leaks nothing.
    ffmpeg().av_dict_free(&options);
    check(code, cannotWrite(m_out.target()), "avformat_write_header");
}

void TVideoWriter::prepareVideoFrame()
{
    // An encoder that compares each frame with the one before (GIF's) still holds the frame sent
    // last: the other of two frames is written instead, rather than fresh memory and a copy of
    // what is about to be overwritten.
    if (!ffmpeg().av_frame_is_writable(m_video.get()))
        std::swap(m_video, m_spare);
    // Allocates a new buffer only when the frame's buffer is still shared.
    check(ffmpeg().av_frame_make_writable(m_video.get()), cannotEncode(), "av_frame_make_writable");
}

void TVideoWriter::sendVideo(qint64 pts)
{
    // pts is in the codec's time base; encode rescales each packet to the stream's.
    m_video->pts = pts;
    encode(m_vc.get(), m_videoStream, m_video.get());
}

bool TVideoWriter::audioSmallLastFrame() const
{
    // With either capability the last audio frame may be shorter than frame_size; without them
    // exportVideo pads it with silence to a full frame.
    return m_ac->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
}

void TVideoWriter::sendAudio(const qint16* interleaved, int samples)
{
    // A new frame for each call, freed by FramePtr when the call ends.
    FramePtr frame(ffmpeg().av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    frame->format = m_ac->sample_fmt;
    check(ffmpeg().av_channel_layout_copy(&frame->ch_layout, &m_ac->ch_layout), cannotEncode(), "av_channel_layout_copy");
    frame->sample_rate = m_ac->sample_rate;
    frame->nb_samples = samples;
    check(ffmpeg().av_frame_get_buffer(frame.get(), 0), cannotEncode(), "av_frame_get_buffer");
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
    // Both sides run at SampleRate, so only the sample format and channel layout change.
    check(ffmpeg().swr_convert(m_swr.get(), frame->data, samples, in, samples), cannotEncode(), "swr_convert");
    // The time base is 1/SampleRate, so pts counts samples: after two 1024-sample frames the next
    // pts is 2048.
    frame->pts = m_audioNext;
    m_audioNext += samples;
    encode(m_ac.get(), m_audioStream, frame.get());
}

void TVideoWriter::finish()
{
    // A null frame starts draining; encode then loops until EOF, writing every packet the codec
    // still holds.
    encode(m_vc.get(), m_videoStream, nullptr);
    if (m_ac)
        encode(m_ac.get(), m_audioStream, nullptr);
    check(ffmpeg().av_write_trailer(m_fc.get()), cannotWrite(m_out.target()), "av_write_trailer");
    // Buffered bytes are flushed to the QFile; pb->error then catches a write failure the trailer
    // call did not report.
    ffmpeg().avio_flush(m_fc->pb);
    if (m_fc->pb->error < 0)
        check(m_fc->pb->error, cannotWrite(m_out.target()), "avio_flush");
}

void TVideoWriter::openVideo()
{
    const QSize size = m_encoder.clip().size;
    const AVCodec* codec = m_encoder.findVideoCodec();
    const AVPixelFormat pixels = m_encoder.pixelFormat();
    if (!codec)
        throw TError(cannotEncode(), QStringLiteral("no video encoder"));
    m_vc.reset(ffmpeg().avcodec_alloc_context3(codec));
    if (!m_vc)
        throw std::bad_alloc();
    m_vc->width = size.width();
    m_vc->height = size.height();
    m_vc->pix_fmt = pixels;
    // Square pixels: the frame size is the picture size.
    m_vc->sample_aspect_ratio = AVRational{1, 1};
    m_vc->time_base = m_encoder.timeBase();
    m_vc->framerate = AVRational{m_encoder.clip().fps, 1};
    AVDictionary* options = nullptr;
    // The encoder sets colour, GOP and codec options before the codec opens; avcodec_open2
    // consumes the options.
    m_encoder.configure(m_vc.get(), &options);
    // Muxers that want codec headers in the stream parameters get them as extradata rather than in
    // the bitstream.
    if (m_fc->oformat->flags & AVFMT_GLOBALHEADER)
        m_vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int code = ffmpeg().avcodec_open2(m_vc.get(), codec, &options);
    ffmpeg().av_dict_free(&options);
    check(code, cannotEncode(), "avcodec_open2 (video)");

    m_videoStream = ffmpeg().avformat_new_stream(m_fc.get(), nullptr);
    if (!m_videoStream)
        throw std::bad_alloc();
    // The muxer may change the stream's time base in avformat_write_header, so encode rescales
    // every packet instead of relying on this value.
    m_videoStream->time_base = m_vc->time_base;
    m_videoStream->avg_frame_rate = m_vc->framerate;
    // Copied after the codec opens, so the parameters include any extradata it produced.
    check(ffmpeg().avcodec_parameters_from_context(m_videoStream->codecpar, m_vc.get()), cannotEncode(), "parameters (video)");

    // Two frames of the same format and size, for the swap in prepareVideoFrame.
    for (FramePtr* frame : {&m_video, &m_spare}) {
        frame->reset(ffmpeg().av_frame_alloc());
        if (!*frame)
            throw std::bad_alloc();
        (*frame)->format = pixels;
        (*frame)->width = size.width();
        (*frame)->height = size.height();
        check(ffmpeg().av_frame_get_buffer(frame->get(), 0), cannotEncode(), "av_frame_get_buffer (video)");
    }
    // Tells the encoder the codec is open; TYuvEncoder builds its converter here.
    m_encoder.opened();
}

void TVideoWriter::openAudio()
{
    const AVCodec* codec = m_encoder.findAudioCodec();
    if (!codec)
        throw TError(cannotEncode(), QStringLiteral("no audio encoder"));
    m_ac.reset(ffmpeg().avcodec_alloc_context3(codec));
    if (!m_ac)
        throw std::bad_alloc();
    m_ac->sample_rate = SampleRate;
    ffmpeg().av_channel_layout_default(&m_ac->ch_layout, 2);
    // The encoder's first sample format; the converter turns FluidSynth's 16-bit samples into it.
    m_ac->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    m_ac->bit_rate = m_encoder.audioBitRate();
    m_ac->time_base = AVRational{1, SampleRate};
    if (m_fc->oformat->flags & AVFMT_GLOBALHEADER)
        m_ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(ffmpeg().avcodec_open2(m_ac.get(), codec, nullptr), cannotEncode(), "avcodec_open2 (audio)");
    // Codecs with variable frame size report 0; 1024 samples are then used as the chunk size.
    m_audioFrameSize = m_ac->frame_size > 0 ? m_ac->frame_size : 1024;

    m_audioStream = ffmpeg().avformat_new_stream(m_fc.get(), nullptr);
    if (!m_audioStream)
        throw std::bad_alloc();
    m_audioStream->time_base = m_ac->time_base;
    check(ffmpeg().avcodec_parameters_from_context(m_audioStream->codecpar, m_ac.get()), cannotEncode(), "parameters (audio)");

    AVChannelLayout stereo{};
    ffmpeg().av_channel_layout_default(&stereo, 2);
    SwrContext* swr = nullptr;
    // From interleaved 16-bit stereo at SampleRate to the encoder's layout and sample format at
    // the same rate.
    check(ffmpeg().swr_alloc_set_opts2(&swr, &m_ac->ch_layout, m_ac->sample_fmt, SampleRate, &stereo, AV_SAMPLE_FMT_S16,
                              SampleRate, 0, nullptr),
          cannotEncode(), "swr_alloc_set_opts2");
    m_swr.reset(swr);
    // swr_convert works only after swr_init.
    check(ffmpeg().swr_init(m_swr.get()), cannotEncode(), "swr_init");
}

void TVideoWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    check(ffmpeg().avcodec_send_frame(codec, frame), cannotEncode(), "avcodec_send_frame");
    for (;;) {
        const int code = ffmpeg().avcodec_receive_packet(codec, m_packet.get());
        // EAGAIN means the codec needs more input; EOF comes only after a null frame has drained
        // it.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return;
        check(code, cannotEncode(), "avcodec_receive_packet");
        // Packets come out in the codec's time base and must be in the stream's before writing.
        ffmpeg().av_packet_rescale_ts(m_packet.get(), codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        // Interleaving is ours: the frames come in time order, so nothing piles up here.
        check(ffmpeg().av_interleaved_write_frame(m_fc.get(), m_packet.get()), cannotWrite(m_out.target()), "write_frame");
    }
}

} // namespace tova::video
