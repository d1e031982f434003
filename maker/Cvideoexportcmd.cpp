#include "Cvideoexportcmd.h"

#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cfolderops.h"
#include "Cmessagehook.h"
#include "Cvideoexport.h"
#include "Cworkfolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace tova {
namespace {

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

struct TExportRequest {
    QString scene;
    QString out;
    std::optional<QSize> size;
    std::optional<double> seconds;
    std::optional<int> fps;
};

// The command's words; none when they do not follow the usage.
std::optional<TExportRequest> parse(const QStringList& args)
{
    TExportRequest r;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            positional << a;
            continue;
        }
        if (i + 1 >= args.size())
            return std::nullopt;
        const QString value = args[++i];
        bool ok = false;
        if (a == QLatin1String("--size") && !r.size) {
            static const QRegularExpression form(QStringLiteral("^(\\d{1,9})[xX](\\d{1,9})$"));
            const auto m = form.match(value);
            if (!m.hasMatch())
                return std::nullopt;
            r.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        } else if (a == QLatin1String("--seconds") && !r.seconds) {
            r.seconds = value.toDouble(&ok);
            if (!ok)
                return std::nullopt;
        } else if (a == QLatin1String("--fps") && !r.fps) {
            r.fps = value.toInt(&ok);
            if (!ok)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (positional.size() != 2)
        return std::nullopt;
    r.scene = positional[0];
    r.out = positional[1];
    return r;
}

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
        if (done < total && m_shown && now - m_lastShown < 200)
            return;
        m_lastShown = now;
        m_shown = true;
        const int percent = int(done * 100 / total);
        QString line = QStringLiteral("\r書き出し中… %1%").arg(percent, 3);
        // The first second's pace says little about the rest.
        if (done > 0 && done < total && now >= 1000) {
            const qint64 left = (now * (total - done) / done + 999) / 1000;
            line += QStringLiteral("  残り %1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar(u'0'));
        }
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

const char* exportVideoUsage()
{
    return "tovaedit --export-video SCENE OUT [--size WxH] [--seconds N] [--fps N]";
}

int runExportVideo(const QStringList& args)
{
    const auto request = parse(args);
    if (!request) {
        printError(QStringLiteral("使い方: %1").arg(QLatin1String(exportVideoUsage())));
        return 2;
    }
    // Metafile and icon pictures are drawn with QPainter, which needs a Gui application for its
    // fonts; without a display it runs on the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int argc = 3;
        static char arg0[] = "tovaedit", arg1[] = "-platform", arg2[] = "offscreen";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    TMessageHookGuard hook([](const QString& text) { printError(text); });
    // The pictures and music the scene file brought leave with the command.
    struct TWorkFolderCleaner {
        ~TWorkFolderCleaner() { deleteFolderFiles(getWorkPath()); }
    } cleaner;
    try {
        TCharactorList scene;
        loadSceneFile(request->scene, scene);
        TVideoSettings settings;
        settings.size = request->size.value_or(QSize(1280, 720));
        // One loop, but never longer than a video may be (a loop length up to years is in the file's range).
        settings.seconds = request->seconds.value_or(std::min(oneLoopSeconds(scene), videolimits::MaxSeconds));
        settings.fps = request->fps.value_or(10);
        TProgressLine line;
        exportVideo(scene, request->out, settings, [&line](qint64 done, qint64 total) { line.update(done, total); });
        return 0;
    } catch (const std::exception& e) {
        printError(errorText(e));
    }
    return 1;
}

} // namespace tova
