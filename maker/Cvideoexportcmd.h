#pragma once
// The video command's own pieces: its option values read and checked, and an export that shows
// its progress on the error output. The command line itself is parsed by the maker's table.
#include <QHash>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace tova {

class TCharactorList;

// What --size, --seconds and --fps asked for; unset ones take the defaults.
struct TVideoOptions {
    std::optional<QSize> size;
    std::optional<double> seconds;
    std::optional<int> fps;
};

// Reads the options' values ("--size" → "WxH" and so on); none, with the reason in wrong, when
// one does not read as its kind.
std::optional<TVideoOptions> readVideoOptions(const QHash<QString, QString>& options, QString* wrong);

// Writes scene as the video file out (the defaults: 1280x720, one loop of at most ten minutes,
// ten frames a second), with one updating progress line on the error output when it is a
// terminal. Throws with the reason when the video cannot be made; warning hears what the export
// went on without (music that does not play).
void exportVideoWithProgress(const TCharactorList& scene, const QString& sceneFile, const QString& out, const TVideoOptions& options,
                             const std::function<void(const QString&)>& warning = {});

} // namespace tova
