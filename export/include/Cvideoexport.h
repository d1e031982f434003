#pragma once
// Video export: a scene as an MP4 (H.264 and AAC), WebM (VP9 and Opus) or animated GIF file,
// its frames from the frame composer the saver plays with and its music rendered offline.
// No QtWidgets here: the maker's dialog and its windowless command both run it.
#include "Ccharactorlist.h"
#include "Cerrors.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace tova {

enum class TVideoFormat { Mp4, WebM, Gif };

struct TVideoSettings {
    QSize size{1280, 720};
    double seconds = 60; // the clip's length
    int fps = 10;        // frames per second; the scene moves in 100 ms ticks
    // Told, from the exporting thread, what the export went on without (music that does not play).
    std::function<void(const QString&)> warning;
    // Files the scene was read from (its scene file), besides the scene's own work-folder files:
    // the video never replaces one of them.
    QStringList inputs;
};

// Limits of what can be asked for.
namespace videolimits {
constexpr int MaxWidth = 7680;
constexpr int MaxHeight = 4320;
constexpr double MaxSeconds = 600;
constexpr int MinFps = 1;
constexpr int MaxFps = 60;
constexpr int SampleRate = 48000; // Opus encodes at 48 kHz only; AAC takes it too
} // namespace videolimits

// Raised when the caller cancels; the partial file is gone by then.
class EVideoCancelled : public TError {
public:
    EVideoCancelled();
};

// The format a file name asks for by its extension (case ignored); none for any other.
std::optional<TVideoFormat> videoFormatOf(const QString& fileName);
// The extension of a format, without the dot.
QString videoSuffix(TVideoFormat format);

// The length of one loop of the scene in seconds, as the saver plays it.
double oneLoopSeconds(const TCharactorList& scene);
// The scene has music when its flag is set and the music file exists, as in playback.
bool sceneHasMusic(const TCharactorList& scene);

// Checks a request before any work: the extension, the size, the length and the frame rate.
// Raises TError with the message for the user; returns the format.
TVideoFormat checkVideoRequest(const QString& outFile, const TVideoSettings& settings);

// done and total count units of work (frames); called from the exporting thread.
using TVideoProgress = std::function<void(qint64 done, qint64 total)>;

// Writes the video to a temporary file beside outFile and renames it to outFile at the end, so
// a failed or cancelled export leaves nothing behind. The frame at second s is the saver's tick
// 10 x s at that size; frame rates above 10 show the frames between ticks as smooth motion does
// (positions interpolated, pictures changing every tenth tick); the desktop kind shows black.
// Reads the scene only; the caller keeps it unchanged while this runs. cancel may be set from
// another thread. Raises TError (EVideoCancelled when cancelled).
void exportVideo(const TCharactorList& scene, const QString& outFile, const TVideoSettings& settings,
                 const TVideoProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The tick the frame at index frame of a clip at fps frames per second shows: trunc(10 x frame / fps).
qint64 tickOfFrame(qint64 frame, int fps);
// How far that frame lies past its tick, towards the next (0 to below 1); always 0 at 10 frames a
// second or fewer, where frames show whole ticks.
double fractionOfFrame(qint64 frame, int fps);

} // namespace tova
