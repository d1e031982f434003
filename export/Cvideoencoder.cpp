/*
 * Holds the clip's time arithmetic and the default choice of shown frames that every format
 * shares, and makes each format's encoder.
 */
#include "Cvideoencoder.h"

#include "Cplayback.h"

#include <cmath>

namespace tova::video {

bool TClip::between() const
{
    return fps > 1000 / TPlayback::TimerInterval;
}

qint64 TClip::centiseconds(qint64 frame) const
{
    // Rounded to the nearest hundredth: at 30 fps, frame 7 starts at llround(700 / 30.0) = 23.
    return std::llround(double(frame) * 100 / fps);
}

bool TVideoEncoder::showsFrame(qint64 i, qint64 shown) const
{
    return m_clip.between() || tickOfFrame(i, m_clip.fps) != tickOfFrame(shown, m_clip.fps);
}

std::unique_ptr<TVideoEncoder> makeVideoEncoder(TVideoFormat format, const TClip& clip)
{
    switch (format) {
    case TVideoFormat::Mp4: return makeMp4Encoder(clip);
    case TVideoFormat::WebM: return makeWebMEncoder(clip);
    case TVideoFormat::Gif: return makeGifEncoder(clip);
    }
    // Reached only for a value outside the enum; the caller gets null.
    return nullptr;
}

} // namespace tova::video
