#include "Ccommandline.h"

#include "Cdistribution.h"
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cmessagehook.h"
#include "Creplacefile.h"
#include "Ctranslation.h"
#include "Cusage.h"
#ifndef TOVA_NO_VIDEO_EXPORT
#include "Cvideoexport.h"
#include "Cvideoexportcmd.h"
#endif
#include "Cworkfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <memory>
#include <vector>

namespace tova {
namespace {

const QString kProgram = QStringLiteral("tovaedit");

void printError(const QString& text)
{
    printErr(oneLine(text) + u'\n');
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
    ~TWorkFolderCleaner()
    {
        try {
            deleteFolderFiles(getWorkPath());
        } catch (const std::exception&) {
            // No work folder could be made (no home, no private runtime folder): nothing to
            // empty, and the command has said why it failed.
        }
    }
};

struct TCommand;

// A command's arguments once its line has been checked against the table.
struct TCommandArgs {
    const TCommand* command = nullptr;
    QStringList positional;        // exactly as many as the command names
    QHash<QString, QString> options; // its "--name value" options that were given
    // For a value the command itself finds wrong: the reason and the command's usage line.
    int usageError(const QString& reason) const;
};

// An option of a command that takes one value, "--size WxH"; byDefault says what an option left
// out stands for.
struct TCommandOption {
    const char* name;
    const char* value;
    const char* text; // for the catalogue's context "tova::Usage"
    QString (*byDefault)() = nullptr;
};

// One windowless command: its option, its arguments, its own options, its help line, what runs it.
// A new command is one more row in commands(); parsing, --help and usage errors follow from it.
struct TCommand {
    const char* name;
    QStringList arguments; // names of the positional arguments, all required
    std::vector<TCommandOption> options;
    const char* text; // for the catalogue's context "tova::Usage"
    int (*run)(const TCommandArgs& args);

    QString usage() const
    {
        QString line = kProgram + u' ' + QLatin1String(name);
        for (const QString& a : arguments)
            line += u' ' + a;
        for (const TCommandOption& o : options)
            line += QStringLiteral(" [%1 %2]").arg(QLatin1String(o.name), QLatin1String(o.value));
        return line;
    }
    const TCommandOption* option(const QString& text) const
    {
        for (const TCommandOption& o : options)
            if (text == QLatin1String(o.name))
                return &o;
        return nullptr;
    }
};

int TCommandArgs::usageError(const QString& reason) const
{
    return reportUsageError(kProgram, reason, {command->usage()});
}

// --resave IN OUT: reads a scene file of any version and writes it in the current one.
int runResave(const TCommandArgs& a)
{
    const QString& in = a.positional[0];
    const QString& out = a.positional[1];
    const auto app = windowlessApplication();
    // Messages of the model (a file of a newer version) go to the error output, not a window.
    TMessageHookGuard hook([](const QString& text) { printError(text); });
    TWorkFolderCleaner cleaner;
    // A signal ends the command without leaving a half-written file.
    TRemoveTemporariesOnSignals onSignals;
    try {
        TCharactorList scene;
        loadSceneFile(in, scene, TSceneUse::Resave);
        saveSceneFile(out, scene);
        return 0;
    } catch (const std::exception& e) {
        printError(errorText(e));
    }
    return 1;
}

// --distribute SCENE: builds the distribution of a saved scene file into its folder under "dist"
// beside it (dist/NAME), as the menu command does after its Save step.
int runDistribute(const TCommandArgs& a)
{
    const auto app = windowlessApplication();
    TMessageHookGuard hook([](const QString& text) { printError(text); });
    // A signal ends the command without leaving its half-built folder.
    TRemoveTemporariesOnSignals onSignals;
    try {
        const QString scene = QFileInfo(a.positional[0]).absoluteFilePath();
        const QString folder = distributionFolder(scene);
        if (!MakeDistributionFile(scene, folder)) {
            printError(translate("tova::CommandLine", "シーンファイル %1 がありません").arg(a.positional[0]));
            return 1;
        }
        printOut(translate("tova::TfrmMain", "%1に配布ファイルを作成しました。").arg(QDir::toNativeSeparators(folder)) + u'\n'
                 + translate("tova::TfrmMain", "このフォルダをそのまま渡してください。受け取った人は、Linux では install.sh を実行し、"
                                               "Windows では setup.inf を右クリックして「インストール」を選びます。")
                 + u'\n');
        return 0;
    } catch (const std::exception& e) {
        printError(errorText(e));
    }
    return 1;
}

#ifndef TOVA_NO_VIDEO_EXPORT
// --export-video SCENE OUT [--size WxH] [--seconds N] [--fps N]: a scene file as a video.
int runExportVideoCommand(const TCommandArgs& a)
{
    QString wrong;
    const std::optional<TVideoOptions> options = readVideoOptions(a.options, &wrong);
    if (!options)
        return a.usageError(translate("tova::CommandLine", "値を読めません: ") + wrong);
    const auto app = windowlessApplication();
    TMessageHookGuard hook([](const QString& text) { printError(text); });
    TWorkFolderCleaner cleaner;
    // A signal ends the export without leaving its partial file.
    TRemoveTemporariesOnSignals onSignals;
    try {
        TCharactorList scene;
        const QString& sceneFile = a.positional[0];
        // Read to play, as the saver reads it: the scene is never saved here, so each picture's
        // file bytes go once it is decoded instead of staying beside its pixels.
        loadSceneFile(sceneFile, scene, TSceneUse::Play);
        exportVideoWithProgress(scene, sceneFile, a.positional[1], *options,
                                [&sceneFile](const QString& text) { printError(sceneFile + QStringLiteral(": ") + text); });
        return 0;
    } catch (const std::exception& e) {
        printError(errorText(e));
    }
    return 1;
}
#endif

const std::vector<TCommand>& commands()
{
    static const std::vector<TCommand> table{
        {"--resave", {"IN", "OUT"}, {},
         QT_TRANSLATE_NOOP("tova::Usage", "シーンファイル IN を読み、現在の形式で OUT に保存する"),
         runResave},
        {"--distribute", {"SCENE"}, {},
         QT_TRANSLATE_NOOP("tova::Usage", "SCENE の隣のフォルダ dist/名前 に配布ファイルを作成する"),
         runDistribute},
#ifndef TOVA_NO_VIDEO_EXPORT
        {"--export-video", {"SCENE", "OUT"},
         {{"--size", "WxH", QT_TRANSLATE_NOOP("tova::Usage", "動画の幅と高さ (画素)"),
           [] {
               const QSize s = TVideoSettings{}.size;
               return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
           }},
          {"--seconds", "N", QT_TRANSLATE_NOOP("tova::Usage", "動画の長さ (秒)"),
           [] { return translate("tova::Usage", "シーンの 1 ループ、最長 %1 秒").arg(videolimits::MaxSeconds); }},
          {"--fps", "N", QT_TRANSLATE_NOOP("tova::Usage", "1 秒あたりのコマ数"),
           [] { return QString::number(TVideoSettings{}.fps); }}},
         QT_TRANSLATE_NOOP("tova::Usage",
                           "SCENE を動画ファイル OUT に書き出す (形式は拡張子 .mp4 .webm .gif で決まる。OUT が既にあれば置き換える)"),
         runExportVideoCommand},
#endif
    };
    return table;
}

QStringList allUsage()
{
    QStringList usage{kProgram + QStringLiteral(" [SCENE]")};
    for (const TCommand& c : commands())
        usage << c.usage();
    usage << kProgram + QStringLiteral(" --help | --version");
    return usage;
}

QString helpText()
{
    THelp help{allUsage(),
               translate("tova::Usage", "アニメーションするスクリーンセーバのシーンを作ります。SCENE を指定すると、そのシーンファイルを開きます。"),
               {},
#ifdef Q_OS_WIN
               translate("tova::Usage", "終了コード: 0 成功、1 失敗 (理由は標準エラー出力)、2 コマンドラインの誤り。\n"
               "設定: レジストリの HKEY_CURRENT_USER\\Software\\Velmora\\tovaedit。")};
#else
               translate("tova::Usage", "終了コード: 0 成功、1 失敗 (理由は標準エラー出力)、2 コマンドラインの誤り。\n"
               "設定ファイル: $XDG_CONFIG_HOME/Velmora/tovaedit.reg。詳しくは man tovaedit。")};
#endif
    help.lines.push_back({QStringLiteral("SCENE"), translate("tova::Usage", "開くシーンファイル (.sdt)")});
    for (const TCommand& c : commands()) {
        QString option = QLatin1String(c.name);
        for (const QString& a : c.arguments)
            option += u' ' + a;
        help.lines.push_back({option, translate("tova::Usage", c.text)});
        for (const TCommandOption& o : c.options) {
            THelpLine line{QStringLiteral("  %1 %2").arg(QLatin1String(o.name), QLatin1String(o.value)),
                           translate("tova::Usage", o.text)};
            if (o.byDefault)
                line.defaultText = o.byDefault();
            help.lines.push_back(line);
        }
    }
    help.lines.push_back({QStringLiteral("-h, --help"), translate("tova::Usage", "この説明を表示して終了する")});
    help.lines.push_back({QStringLiteral("--version"), translate("tova::Usage", "版を表示して終了する")});
    return tova::helpText(help);
}

QString unknownOption(const QString& a)
{
    return translate("tova::CommandLine", "不明なオプションです: ") + a;
}

bool isOption(const QString& a)
{
    return a.size() > 1 && a.startsWith(u'-');
}

// Options Qt's application object takes out of the command line itself (with one dash or two).
int qtOptionArity(const QString& a)
{
    static const QStringList withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-style",
                                       "-stylesheet", "-display", "-qwindowgeometry", "-qwindowtitle",
                                       "-qwindowicon", "-session"};
    static const QStringList flags{"-reverse"};
    const QString one = a.startsWith(QStringLiteral("--")) ? a.mid(1) : a;
    if (withValue.contains(one))
        return 1;
    if (flags.contains(one))
        return 0;
    return -1;
}

std::optional<int> runCommand(const TCommand& c, const QStringList& rest)
{
    TCommandArgs a;
    a.command = &c;
    QStringList extra;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& arg = rest[i];
        if (!optionsEnd && arg == u"--") {
            optionsEnd = true;
        } else if (!optionsEnd && isOption(arg)) {
            const TCommandOption* o = c.option(arg);
            if (!o)
                return a.usageError(unknownOption(arg));
            if (a.options.contains(arg))
                return a.usageError(translate("tova::CommandLine", "%1 が二回指定されています").arg(arg));
            if (i + 1 >= rest.size())
                return a.usageError(translate("tova::CommandLine", "%1 には値が必要です").arg(arg));
            a.options.insert(arg, rest[++i]);
        } else if (a.positional.size() < c.arguments.size()) {
            a.positional << arg;
        } else {
            return a.usageError(translate("tova::CommandLine", "余分な引数です: ") + arg);
        }
    }
    if (a.positional.size() < c.arguments.size())
        return a.usageError(translate("tova::CommandLine", "%1 がありません").arg(c.arguments[a.positional.size()]));
    return c.run(a);
}

} // namespace

TMakerStart runCommandLine(const QStringList& args)
{
    // --help and --version answer whatever else is on the line.
    for (const QString& a : args) {
        if (a == u"--")
            break;
        if (a == u"--help" || a == u"-h") {
            printOut(helpText());
            return {0, {}};
        }
        if (a == u"--version") {
            printOut(versionText() + u'\n');
            return {0, {}};
        }
    }

    // A command anywhere on the line takes the whole line.
    for (qsizetype i = 0; i < args.size() && args[i] != u"--"; ++i) {
        for (const TCommand& c : commands()) {
            if (args[i] != QLatin1String(c.name))
                continue;
            QStringList rest = args;
            rest.removeAt(i);
            for (const QString& r : rest)
                for (const TCommand& other : commands())
                    if (r == QLatin1String(other.name))
                        return {reportUsageError(kProgram,
                                                 translate("tova::CommandLine", "%1 と %2 は同時に使えません")
                                                     .arg(QLatin1String(c.name), r),
                                                 allUsage()),
                                {}};
            return {runCommand(c, rest), {}};
        }
    }

    // The window: at most one scene file, and the options Qt takes itself.
    TMakerStart start;
    bool sceneGiven = false;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!optionsEnd && a == u"--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && isOption(a)) {
            const int arity = qtOptionArity(a);
            if (arity < 0)
                return {reportUsageError(kProgram, unknownOption(a), allUsage()), {}};
            if (arity == 1 && ++i >= args.size())
                return {reportUsageError(kProgram, translate("tova::CommandLine", "%1 には値が必要です").arg(a), allUsage()), {}};
            continue;
        }
        if (sceneGiven)
            return {reportUsageError(kProgram, translate("tova::CommandLine", "余分な引数です: ") + a, allUsage()), {}};
        start.sceneFile = a;
        sceneGiven = true;
    }
    return start;
}

} // namespace tova
