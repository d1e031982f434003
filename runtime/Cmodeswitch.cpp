/*
 * Turns the runtime's argument list into one TRuntimeCommand: the Windows-style mode switch from
 * the first plain argument, the program's own "--" options, and the XScreenSaver window from the
 * environment. parseCommandLine walks the arguments once, setting flags and values and keeping
 * every argument without "--" aside. It then checks which options may go together, keeping only
 * the first error, settles which window to draw into, and classifies the kept arguments through
 * modeSwitch and classifyMode. usageLines and helpText build the --help text.
 */
#include "Cmodeswitch.h"

#include "Ctranslation.h"
#include "Cusage.h"

#include <QRegularExpression>
#include <array>

namespace tova {

QString modeSwitch(const QStringList& args)
{
    if (args.isEmpty())
        return {};
    // left(2) takes the switch even when a handle is glued to it: "/p1234" gives "/p", "/c:1234"
    // gives "/c"; an argument of one character comes back whole.
    return args.first().left(2);
}

TMode classifyMode(const QString& sw)
{
    // "/l" and its variants count as preview too; since matching is case-sensitive against these
    // exact lists, "/s", "/S" or an unknown switch such as "/x" all fall through to Run.
    static const std::array<std::pair<TMode, QStringList>, 3> table{{
        {TMode::Preview, {"/p", "/P", "-p", "-P", "/l", "/L", "-l", "-L"}},
        {TMode::Password, {"/a", "/A", "-a", "-A"}},
        {TMode::Configuration, {"/c", "/C", "-c", "-C"}},
    }};
    for (const auto& [mode, switches] : table)
        if (switches.contains(sw, Qt::CaseSensitive))
            return mode;
    return TMode::Run;
}

std::optional<quint64> parseWindowId(const QString& text)
{
    // Surrounding blanks are dropped first, so " 0x1A " parses as 26 in hexadecimal and " 42 " as
    // 42; "0x" alone leaves nothing to convert and is refused.
    const QString t = text.trimmed();
    bool ok = false;
    quint64 id = 0;
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        id = t.mid(2).toULongLong(&ok, 16);
    else
        id = t.toULongLong(&ok, 10);
    // X resource ids are 29 bits wide; 0 is None.
    if (!ok || id == 0 || id > 0x1FFFFFFFu)
        return std::nullopt;
    return id;
}

namespace {

std::optional<QSize> parseSize(const QString& text)
{
    // At most five digits a side keeps toInt from overflowing; "1920x1080" and "640X480" match,
    // while "1920 x 1080" fails the anchors and "0x10" passes the pattern but fails the lower
    // bound.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int w = m.captured(1).toInt();
    const int h = m.captured(2).toInt();
    // Larger frames than 16384 on a side are no screen, only an allocation to refuse.
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return std::nullopt;
    return QSize(w, h);
}

} // namespace

QStringList usageLines()
{
    return {QStringLiteral("Tova.scr [/s | /c | /p | /a]"),
            QStringLiteral("Tova.scr [--root] [--window-id ID]"),
            QStringLiteral("Tova.scr --set-scene FILE"),
            QStringLiteral("Tova.scr --unset-scene"),
            QStringLiteral("Tova.scr --export-frames DIR --size WxH --ticks N [--scene FILE]"),
            QStringLiteral("Tova.scr --wallpaper [--scene FILE] | --wallpaper --stop"),
            QStringLiteral("Tova.scr --help | --version")};
}

QString helpText()
{
    THelp help{usageLines(),
               translate("tova::Usage", "スクリーンセーバ: このコピーに登録されたシーンを全画面で繰り返し再生します。\n"
               "Windows のスイッチは最初の引数の先頭 2 文字だけで判定します。"),
               {},
               translate("tova::Usage", "終了コード: 0 終了 (スクリーンセーバとして)、1 コマンドの失敗 (理由は標準エラー出力)、\n"
               "2 コマンドラインの誤り。詳しくは man Tova.scr。")};
    // Indented names mark options that belong to the unindented option above them, so "  --scene
    // FILE" appears twice, once under --export-frames and once under --wallpaper.
    help.lines = {
        {QStringLiteral("/s"), translate("tova::Usage", "全画面で再生する (他のスイッチや引数なしでも同じ)")},
        {QStringLiteral("/c"), translate("tova::Usage", "設定ダイアログを開く")},
        {QStringLiteral("/p ID, /l"), translate("tova::Usage", "何もせずに終了する (プレビューは表示しない)")},
        {QStringLiteral("/a"), translate("tova::Usage", "何もせずに終了する (パスワードは扱わない)")},
        {QStringLiteral("--root"), translate("tova::Usage", "XScreenSaver のルートウィンドウに描く (XSCREENSAVER_WINDOW も同じ)")},
        {QStringLiteral("--window-id ID"), translate("tova::Usage", "ウィンドウ ID のウィンドウに描く (--root より優先)")},
        {QStringLiteral("--set-scene FILE"), translate("tova::Usage", "FILE をこのコピーのシーンとして登録する")},
        {QStringLiteral("--unset-scene"), translate("tova::Usage", "このコピーのシーンの登録を消す")},
        {QStringLiteral("--export-frames DIR"), translate("tova::Usage", "コマを DIR/frame-0000.png から順に書き出す")},
        {QStringLiteral("  --size WxH"), translate("tova::Usage", "コマの幅と高さ (画素)")},
        {QStringLiteral("  --ticks N"), translate("tova::Usage", "書き出すコマの数 (1 コマ 100 ミリ秒)")},
        {QStringLiteral("  --scene FILE"), translate("tova::Usage", "登録されたシーンの代わりに FILE を書き出す")},
        {QStringLiteral("--wallpaper"), translate("tova::Usage", "シーンをデスクトップの壁紙として、すべてのウィンドウの後ろで再生する")},
        {QStringLiteral("  --scene FILE"), translate("tova::Usage", "登録されたシーンの代わりに FILE を壁紙にする")},
        {QStringLiteral("  --stop"), translate("tova::Usage", "再生中の壁紙を止める")},
        {QStringLiteral("--help"), translate("tova::Usage", "この説明を表示して終了する")},
        {QStringLiteral("--version"), translate("tova::Usage", "版を表示して終了する")},
    };
    return tova::helpText(help);
}

TRuntimeCommand parseCommandLine(const QStringList& args, const QString& xscreensaverWindow)
{
    TRuntimeCommand cmd;
    QStringList rest;
    bool sizeGiven = false;
    bool ticksGiven = false;
    // Only the first message is kept: several checks below may all trip, but the user sees the
    // earliest.
    auto fail = [&cmd](const QString& text) {
        if (cmd.error.isEmpty())
            cmd.error = text;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Single-dash and slash switches ("-p", "/s") and bare numbers all go to rest, where the
        // Windows switch and handle are read after the loop.
        if (!a.startsWith(QStringLiteral("--"))) {
            rest << a;
            continue;
        }
        // Every "--" option but --root and --unset-scene takes one value.
        auto value = [&]() -> std::optional<QString> {
            // The next argument is consumed whatever it is, so in "--size --ticks 5" the size's
            // value is "--ticks" and "5" lands in rest; at the end of the list the field stays
            // unset and an error is recorded.
            if (i + 1 >= args.size()) {
                fail(translate("tova::CommandLine", "%1 には値が必要です").arg(a));
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == u"--help") {
            cmd.help = true;
        } else if (a == u"--version") {
            cmd.version = true;
        } else if (a == u"--root") {
            cmd.root = true;
        } else if (a == u"--unset-scene") {
            cmd.unsetScene = true;
        } else if (a == u"--wallpaper") {
            cmd.wallpaper = true;
        } else if (a == u"--stop") {
            cmd.stopWallpaper = true;
        } else if (a == u"--window-id") {
            if (const auto v = value()) {
                // A bad id leaves windowId empty, so XSCREENSAVER_WINDOW may still fill it below,
                // though the error already stands.
                cmd.windowId = parseWindowId(*v);
                if (!cmd.windowId)
                    fail(translate("tova::CommandLine", "--window-id: ウィンドウ ID ではありません: %1").arg(*v));
            }
        } else if (a == u"--set-scene") {
            if (const auto v = value())
                cmd.setScene = *v;
        } else if (a == u"--export-frames") {
            if (const auto v = value())
                cmd.exportDir = *v;
        } else if (a == u"--size") {
            if (const auto v = value()) {
                const auto s = parseSize(*v);
                if (!s)
                    fail(translate("tova::CommandLine", "--size: 幅x高さ (それぞれ 1 から 16384) で指定してください: %1")
                             .arg(*v));
                else
                    cmd.exportSize = *s;
                // The option counts as given even with a malformed value, so the combination
                // checks below judge it as present.
                sizeGiven = true;
            }
        } else if (a == u"--ticks") {
            if (const auto v = value()) {
                bool ok = false;
                // "abc" fails conversion and "0" or "-3" fail the lower bound; both give the same
                // message.
                cmd.exportTicks = v->toInt(&ok);
                if (!ok || cmd.exportTicks < 1)
                    fail(translate("tova::CommandLine", "--ticks: 正の整数で指定してください: %1").arg(*v));
                ticksGiven = true;
            }
        } else if (a == u"--scene") {
            if (const auto v = value())
                cmd.exportScene = *v;
        } else {
            fail(translate("tova::CommandLine", "不明なオプションです: %1").arg(a));
        }
    }
    // With --wallpaper only --scene is allowed among the export options, as it names the
    // wallpaper's scene.
    if (cmd.wallpaper && (sizeGiven || ticksGiven))
        fail(translate("tova::CommandLine", "--size、--ticks、--scene は --export-frames と共に使います"));
    if (cmd.exportDir && (!sizeGiven || !ticksGiven))
        fail(translate("tova::CommandLine", "--export-frames には --size と --ticks が必要です"));
    if (cmd.stopWallpaper && !cmd.wallpaper)
        fail(translate("tova::CommandLine", "--stop は --wallpaper と共に使います"));
    // embedded() is true for --root, --window-id, or a window taken from an earlier option.
    if (cmd.wallpaper && (cmd.exportDir || cmd.setScene || cmd.unsetScene || cmd.embedded()))
        fail(translate("tova::CommandLine", "--wallpaper は他のコマンドと同時に使えません"));
    if (cmd.wallpaper && cmd.stopWallpaper && !cmd.exportScene.isEmpty())
        fail(translate("tova::CommandLine", "--wallpaper --stop には --scene を付けません"));
    // Outside both export and wallpaper, any leftover export option is an error.
    if (!cmd.exportDir && !cmd.wallpaper && (sizeGiven || ticksGiven || !cmd.exportScene.isEmpty()))
        fail(translate("tova::CommandLine", "--size、--ticks、--scene は --export-frames と共に使います"));
    if (cmd.unsetScene && (cmd.setScene || cmd.exportDir))
        fail(translate("tova::CommandLine", "--unset-scene は --set-scene や --export-frames と同時に使えません"));
    if (cmd.exportDir && cmd.setScene)
        fail(translate("tova::CommandLine", "--export-frames と --set-scene は同時に使えません"));
    // XScreenSaver's settings program adds --window-id for its preview to the entry's own command
    // line, which has --root: the named window wins, as with XScreenSaver's own programs.
    if (cmd.root && cmd.windowId)
        cmd.root = false;
    // The system passes a switch and at most a window handle ("/p 1234"); the commands take none.
    const bool command = cmd.setScene || cmd.unsetScene || cmd.exportDir || cmd.wallpaper;
    // Without a command, "/p 1234" fills the two allowed places and a third argument is reported;
    // with a command, "--set-scene a.scn /s" reports "/s".
    if (rest.size() > (command ? 0 : 2))
        fail(translate("tova::CommandLine", "余分な引数です: %1").arg(rest[command ? 0 : 2]));

    // XScreenSaver's window stands for the root window (its virtual root), so it counts unless
    // the command line names a window itself.
    if (!cmd.windowId && !xscreensaverWindow.isEmpty()) {
        // An unreadable environment value is ignored without error and --root keeps its effect.
        if (const auto id = parseWindowId(xscreensaverWindow)) {
            cmd.windowId = id;
            cmd.root = false;
        }
    }

    // An empty rest gives an empty switch, which classifyMode turns into Run.
    cmd.mode = classifyMode(modeSwitch(rest));
    if (!rest.isEmpty()) {
        // The handle follows the switch in the same argument or in the next: "/c:1234" gives
        // "1234" after the colon is dropped, "/p 1234" takes rest[1]; zero, values above 32 bits
        // or text that does not convert leave systemWindow empty without an error.
        QString handle = rest[0].mid(2);
        if (handle.startsWith(u':'))
            handle = handle.mid(1);
        if (handle.isEmpty() && rest.size() > 1)
            handle = rest[1];
        bool ok = false;
        const quint64 h = handle.toULongLong(&ok, 10);
        if (ok && h != 0 && h <= 0xFFFFFFFFu)
            cmd.systemWindow = h;
    }
    return cmd;
}

} // namespace tova
