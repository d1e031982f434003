#pragma once
// The file a video export writes: a partial file renamed into place at the end, the container,
// the video stream an encoder (Cvideoencoder) fills and, with music, the audio stream.
#include "Cffmpeg.h"
#include "Cvideoencoder.h"

#include <QFile>
#include <QString>

#include <memory>

namespace tova {
class TReplaceFile;
}

namespace tova::video {

// The file being written: a TReplaceFile beside the target (a new file, never opened through a
// link), removed unless committed, renamed over the target (or the file a link there points to)
// at the end.
class TPartialFile {
public:
    explicit TPartialFile(const QString& target);
    ~TPartialFile();
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    QFile& file();
    const QString& target() const { return m_target; }
    void commit();

private:
    QString m_target;
    std::unique_ptr<TReplaceFile> m_out;
};

struct FormatDeleter {
    void operator()(AVFormatContext* p) const;
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;

// One clip being encoded: the container, the video stream and, with music, the audio stream.
class TVideoWriter {
public:
    // The encoder outlives the writer.
    TVideoWriter(TVideoEncoder& encoder, TPartialFile& out, bool withAudio);

    // Writes the container's header.
    void start();

    bool hasAudio() const { return m_ac != nullptr; }
    AVFrame* videoFrame() { return m_video.get(); }

    // Makes the video frame writable again: the encoder may still hold the previous one.
    void prepareVideoFrame();
    // Sends the video frame as it stands, at time pts in the encoder's time base.
    void sendVideo(qint64 pts);

    // The time of the next audio sample, in samples.
    qint64 audioNext() const { return m_audioNext; }
    int audioFrameSize() const { return m_audioFrameSize; }
    bool audioSmallLastFrame() const;
    // One audio frame: samples frames of interleaved 16-bit stereo.
    void sendAudio(const qint16* interleaved, int samples);

    // Drains the encoders and writes the container's end.
    void finish();

private:
    void openVideo();
    void openAudio();
    void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);

    TVideoEncoder& m_encoder;
    TPartialFile& m_out;
    FormatPtr m_fc;
    CodecPtr m_vc;
    CodecPtr m_ac;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    FramePtr m_video;
    FramePtr m_spare; // written while the encoder holds m_video
    PacketPtr m_packet;
    SwrPtr m_swr;
    qint64 m_audioNext = 0;
    int m_audioFrameSize = 1024;
};

} // namespace tova::video
