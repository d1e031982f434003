/*
 * Provides the command-line video export. readVideoOptions turns the raw --size, --seconds and
 * --fps strings into optional fields, stopping at the first one that fails to read.
 * exportVideoWithProgress fills export settings from those fields, using defaults for unset ones,
 * and runs exportVideo with a callback that redraws one progress line on stderr. The line is drawn
 * only when stderr is a terminal, and it is ended with a newline on destruction if anything was
 * shown.
 */
#include "Cvideoexportcmd.h"
#include "Ctranslation.h"

#include "Ccharactorlist.h"
#include "Cfolderops.h"
#include "Cvideoexport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace tova {
namespace {

// One line on a terminal, written over as the export goes on: percent and the time left.
class TProgressLine {
public:
    TProgressLine() : m_terminal(standardErrorIsTerminal()) { m_clock.start(); }
    ~TProgressLine()
    {
        if (m_shown)
            std::fputc('\n', stderr);
    }

    void update(qint64 done, qint64 total)
    {
        if (!m_terminal || total <= 0)
            return;
        const qint64 now = m_clock.elapsed();
        // Redraws at most every 200 ms, but the first update and the final one (done == total)
        // always show.
        if (done < total && m_shown && now - m_lastShown < 200)
            return;
        m_lastShown = now;
        m_shown = true;
        // Integer division: 37 of 200 gives 18.
        const int percent = int(done * 100 / total);
        QString line = u'\r' + translate("tova::VideoExport", "書き出し中… %1%").arg(percent, 3);
        // The first second's pace says little about the rest.
        if (done > 0 && done < total && now >= 1000) {
            // Time per finished frame times frames left, rounded up to whole seconds: 4000 ms for
            // 50 of 200 gives 4000*150/50 = 12000 ms, which becomes 12 s and shows as "0:12".
            const qint64 left = (now * (total - done) / done + 999) / 1000;
            line += translate("tova::VideoExport", "  残り %1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar(u'0'));
        }
        // The trailing spaces cover what a longer earlier line left behind, for example when the
        // time-left part stops showing.
        line += QStringLiteral("    ");
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }

private:
    bool m_terminal;
    bool m_shown = false;
    qint64 m_lastShown = 0;
    QElapsedTimer m_clock;
};

} // namespace

std::optional<TVideoOptions> readVideoOptions(const QHash<QString, QString>& options, QString* wrong)
{
    TVideoOptions r;
    bool ok = true;
    if (const auto it = options.constFind(QStringLiteral("--size")); it != options.cend()) {
        // Accepts "640x480" or "640X480"; nine digits at most keep each number within int range.
        static const QRegularExpression form(QStringLiteral("^(\\d{1,9})[xX](\\d{1,9})$"));
        const auto m = form.match(*it);
        ok = m.hasMatch();
        if (ok)
            r.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        else
            *wrong = QStringLiteral("--size: ") + *it;
    }
    // Each later option is read only while ok holds, so wrong names the first bad value.
    if (const auto it = options.constFind(QStringLiteral("--seconds")); ok && it != options.cend()) {
        r.seconds = it->toDouble(&ok);
        if (!ok)
            *wrong = QStringLiteral("--seconds: ") + *it;
    }
    if (const auto it = options.constFind(QStringLiteral("--fps")); ok && it != options.cend()) {
        r.fps = it->toInt(&ok);
        if (!ok)
            *wrong = QStringLiteral("--fps: ") + *it;
    }
    // wrong is written without a check, so it must point to a string whenever a value may fail to
    // read.
    if (!ok)
        return std::nullopt;
    return r;
}

void exportVideoWithProgress(const TCharactorList& scene, const QString& sceneFile, const QString& out,
                             const TVideoOptions& options, const std::function<void(const QString&)>& warning)
{
    TVideoSettings settings;
    settings.warning = warning;
    settings.inputs = QStringList{sceneFile};
    settings.size = options.size.value_or(QSize(1280, 720));
    // One loop, but never longer than a video may be (a loop length up to years is in the file's range).
    settings.seconds = options.seconds.value_or(std::min(oneLoopSeconds(scene), videolimits::MaxSeconds));
    settings.fps = options.fps.value_or(10);
    TProgressLine line;
    // The progress line's newline is written when this function returns or exportVideo throws.
    exportVideo(scene, out, settings, [&line](qint64 done, qint64 total) { line.update(done, total); });
}

} // namespace tova
