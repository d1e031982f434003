#include "Cvideoexport.h"
#include "Cfilemanage.h"
#include "Csamefile.h"
#include "Ctranslation.h"

#include "Cmidiplayer.h"
#include "Cplayback.h"
#include "Cpicture.h"
#include "Cplayer.h"
#include "Cvideoencoder.h"
#include "Cvideowriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tova {

EVideoCancelled::EVideoCancelled() : TError(translate("tova::VideoExport", "動画の書き出しを中止しました。")) {}

namespace {

using namespace videolimits;
using namespace video;

// The frames of the saver, pulled tick by tick from a view of the one player.
class TTickSource {
public:
    // No desktop snapshot: the transparent kind shows black, as frame export does.
    TTickSource(const TCharactorList& scene, QSize size) : m_player(&scene), m_view(m_player.addView(size)) {}

    // The frame of the tick-th tick since playback started.
    const QImage& frameAt(qint64 tick) { return checked(m_player.frameAt(m_view, tick)); }

    // The frame at fraction f of the way from the tick-th tick to the next, as smooth motion
    // composes it.
    const QImage& frameBetween(qint64 tick, double f) { return checked(m_player.frameAt(m_view, tick, f)); }

private:
    // A frame without a picture that could not be decoded (memory ran out) is no frame of the
    // scene: the export fails naming it, as the saver does.
    const QImage& checked(const QImage& frame) const
    {
        TPicture::checkHeldDecodes(m_failures);
        return frame;
    }
    const int m_failures = TPicture::heldDecodeFailures();
    TPlayer m_player;
    int m_view;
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
    // Whether the scene has music, not whether it can be written out yet: music that cannot be
    // written (a full work folder) is left out with the warning of the export.
    const TSetting& setting = scene.getSetting();
    return setting.getUseBGM() && setting.getBGMSource() != nullptr;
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
    refuseOutputThatIsInput(outFile, settings.inputs + sceneInputFiles(scene));
    ffmpeg(); // the libraries before anything is written
    const int fps = settings.fps;
    const TClip clip{settings.size, fps, std::max<qint64>(1, std::llround(settings.seconds * fps))};
    const qint64 frames = clip.frames;
    const std::unique_ptr<TVideoEncoder> encoder = makeVideoEncoder(format, clip);
    bool withAudio = encoder->takesAudio() && sceneHasMusic(scene);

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
                settings.warning(translate("tova::VideoExport", "BGM「%1」を再生できないため、音なしで書き出します")
                                     .arg(scene.getSetting().getBGMName()));
        }
    }

    TPartialFile out(outFile);
    TTickSource ticks(scene, settings.size);

    // What the encoder learns from before the first frame (a GIF's palette).
    const std::vector<qint64> samples = encoder->sampleTicks();
    const qint64 total = qint64(samples.size()) + frames;
    for (size_t i = 0; i < samples.size(); ++i) {
        checkCancel(cancel);
        encoder->addSample(ticks.frameAt(samples[i]));
        if (progress)
            progress(qint64(i) + 1, total);
    }
    encoder->samplesDone();

    TVideoWriter writer(*encoder, out, withAudio);
    writer.start();

    const bool between = clip.between();
    const qint64 audioEnd = std::llround(double(frames) * SampleRate / fps);
    std::vector<qint16> pcm(size_t(writer.hasAudio() ? writer.audioFrameSize() * 2 : 0));
    qint64 shownFrame = 0;
    for (qint64 i = 0; i < frames; ++i) {
        checkCancel(cancel);
        const bool shows = i == 0 || encoder->showsFrame(i, shownFrame);
        if (shows) {
            const qint64 tick = tickOfFrame(i, fps);
            const QImage& frame = between ? ticks.frameBetween(tick, fractionOfFrame(i, fps)) : ticks.frameAt(tick);
            writer.prepareVideoFrame();
            encoder->fill(writer.videoFrame(), frame);
            shownFrame = i;
        }
        if (shows || !encoder->holdsFrames())
            writer.sendVideo(encoder->ptsOf(i));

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
            progress(qint64(samples.size()) + i + 1, total);
    }
    checkCancel(cancel);
    writer.finish();
    out.commit();
}

} // namespace tova
