#pragma once
// One interface for the video side of every format the export writes: which encoder and
// container, how a composed frame enters the encoder, which frames are sent and when. The
// writer (Cvideowriter) and the export's loop (Cvideoexport.cpp) know no format by name.
#include "Cffmpeg.h"
#include "Cvideoexport.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

namespace tova::video {

// The clip being exported.
struct TClip {
    QSize size;
    int fps = 10;
    qint64 frames = 1;

    // Above ten frames a second every frame lies at its own place between two ticks.
    bool between() const;
    // The tick the last frame shows.
    qint64 lastTick() const { return tickOfFrame(frames - 1, fps); }
    // The time frame i starts, in hundredths of a second.
    qint64 centiseconds(qint64 frame) const;
};

class TVideoEncoder {
public:
    explicit TVideoEncoder(const TClip& clip) : m_clip(clip) {}
    virtual ~TVideoEncoder() = default;
    TVideoEncoder(const TVideoEncoder&) = delete;
    TVideoEncoder& operator=(const TVideoEncoder&) = delete;

    const TClip& clip() const { return m_clip; }

    // The container's short name for FFmpeg.
    virtual const char* container() const = 0;
    // The video encoder (null when FFmpeg has none) and the pixel format it is given.
    virtual const AVCodec* findVideoCodec() const = 0;
    virtual AVPixelFormat pixelFormat() const = 0;
    // The unit of the frames' times.
    virtual AVRational timeBase() const { return AVRational{1, m_clip.fps}; }
    // The encoder's own fields and options, set before it opens.
    virtual void configure(AVCodecContext* /*codec*/, AVDictionary** /*options*/) const {}
    // The container's options for its header.
    virtual void headerOptions(AVDictionary** /*options*/) const {}
    // Called once the encoder is open.
    virtual void opened() {}

    // Whether the format carries sound; its encoder (null when FFmpeg has none) and bit rate.
    virtual bool takesAudio() const { return false; }
    virtual const AVCodec* findAudioCodec() const { return nullptr; }
    virtual int audioBitRate() const { return 0; }

    // Ticks composed before the first frame for the encoder to learn from (a GIF's palette),
    // given to addSample in this order, then samplesDone.
    virtual std::vector<qint64> sampleTicks() const { return {}; }
    virtual void addSample(const QImage& /*frame*/) {}
    virtual void samplesDone() {}

    // Whether frame i (above 0) shows a newly composed picture; shown is the last frame that
    // did. By default a new tick, or every frame between ticks.
    virtual bool showsFrame(qint64 i, qint64 shown) const;
    // Whether a frame without a new picture is left out, the one before lasting until the next
    // (a GIF); otherwise every frame is sent, repeating the picture.
    virtual bool holdsFrames() const { return false; }
    // The time of frame i, in timeBase().
    virtual qint64 ptsOf(qint64 i) const { return i; }
    // Puts a composed frame (RGB32 at the clip's size) into the encoder's writable frame.
    virtual void fill(AVFrame* frame, const QImage& picture) = 0;

protected:
    TClip m_clip;
};

// The encoder of each format, each in a file of its own.
std::unique_ptr<TVideoEncoder> makeMp4Encoder(const TClip& clip);
std::unique_ptr<TVideoEncoder> makeWebMEncoder(const TClip& clip);
std::unique_ptr<TVideoEncoder> makeGifEncoder(const TClip& clip);
std::unique_ptr<TVideoEncoder> makeVideoEncoder(TVideoFormat format, const TClip& clip);

} // namespace tova::video
