#include "Ccommandline.h"

#include "Cdistribution.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cmessagehook.h"
#include "Cvideoexportcmd.h"
#include "Cworkfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

namespace tova {
namespace {

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// The model draws metafiles and icons with QPainter, which needs a Gui application for its fonts;
// a windowless command runs on the offscreen platform so that no display is needed.
std::unique_ptr<QCoreApplication> windowlessApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    static int argc = 3;
    static char arg0[] = "tovaedit";
    static char arg1[] = "-platform";
    static char arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The pictures and music a command extracted leave with it.
struct TWorkFolderCleaner {
    ~TWorkFolderCleaner() { deleteFolderFiles(getWorkPath()); }
};

// --resave IN OUT: reads a scene file of any version and writes it in the current one.
int runResave(const QStringList& args)
{
    const QString& in = args[0];
    const QString& out = args[1];
    const auto app = windowlessApplication();
    // Messages of the model (a file of a newer version) go to the error output, not a window.
    TMessageHookGuard hook([](const QString& text) { printError(text); });
    TWorkFolderCleaner cleaner;
    try {
        TCharactorList scene;
        if (!loadSceneFile(in, scene)) {
            printError(QStringLiteral("シーンファイル %1 を読み込めませんでした").arg(in));
            return 1;
        }
        saveSceneFile(out, scene);
        return 0;
    } catch (const TError& e) {
        printError(e.detail().isEmpty() ? e.message() : e.message() + QStringLiteral(" (") + e.detail() + u')');
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}

// --distribute SCENE: builds the distribution of a saved scene file into the folder "dist" beside
// it, as the menu command does after its Save step.
int runDistribute(const QStringList& args)
{
    const auto app = windowlessApplication();
    TMessageHookGuard hook([](const QString& text) { printError(text); });
    try {
        const QString scene = QFileInfo(args[0]).absoluteFilePath();
        const QString folder = distributionFolder(scene);
        if (!MakeDistributionFile(scene, folder)) {
            printError(QStringLiteral("シーンファイル %1 がありません").arg(args[0]));
            return 1;
        }
        std::fputs((QDir::toNativeSeparators(folder) + QStringLiteral("に配布ファイルを作成しました。\n")).toLocal8Bit().constData(),
                   stdout);
        return 0;
    } catch (const TError& e) {
        printError(e.detail().isEmpty() ? e.message() : e.message() + QStringLiteral(" (") + e.detail() + u')');
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}

struct TCommand {
    const char* name;
    int argumentCount;
    const char* usage;
    int (*run)(const QStringList& args);
};

// Each windowless command: its option, how many arguments it takes, and what runs it.
const TCommand kCommands[] = {
    {"--resave", 2, "tovaedit --resave IN OUT", runResave},
    {"--distribute", 1, "tovaedit --distribute SCENE", runDistribute},
};

} // namespace

std::optional<int> runCommandLine(const QStringList& args)
{
    if (args.isEmpty())
        return std::nullopt;
    if (args[0] == QLatin1String("--export-video"))
        return runExportVideo(args.mid(1));
    for (const TCommand& c : kCommands) {
        if (args[0] != QLatin1String(c.name))
            continue;
        if (args.size() - 1 != c.argumentCount) {
            printError(QStringLiteral("使い方: %1").arg(QLatin1String(c.usage)));
            return 2;
        }
        return c.run(args.mid(1));
    }
    // Anything else is a scene file to open, or an option of Qt's own.
    return std::nullopt;
}

} // namespace tova
