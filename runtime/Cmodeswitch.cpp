#include "Cmodeswitch.h"

#include <QRegularExpression>
#include <array>

namespace tova {

QString modeSwitch(const QStringList& args)
{
    if (args.isEmpty())
        return {};
    return args.first().left(2);
}

TMode classifyMode(const QString& sw)
{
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

QString usageText()
{
    return QStringLiteral(
        "使い方: Tova.scr [/s | /c | /p | /a]\n"
        "        Tova.scr [--root | --window-id ID]\n"
        "        Tova.scr --set-scene FILE\n"
        "        Tova.scr --unset-scene\n"
        "        Tova.scr --export-frames DIR --size WxH --ticks N [--scene FILE]\n");
}

TRuntimeCommand parseCommandLine(const QStringList& args, const QString& xscreensaverWindow)
{
    TRuntimeCommand cmd;
    QStringList rest;
    bool sizeGiven = false;
    bool ticksGiven = false;
    auto fail = [&cmd](const QString& text) {
        if (cmd.error.isEmpty())
            cmd.error = text;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QStringLiteral("--"))) {
            rest << a;
            continue;
        }
        // Every "--" option but --root and --unset-scene takes one value.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                fail(QStringLiteral("%1 には値が必要です").arg(a));
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == u"--root") {
            cmd.root = true;
        } else if (a == u"--unset-scene") {
            cmd.unsetScene = true;
        } else if (a == u"--window-id") {
            if (const auto v = value()) {
                cmd.windowId = parseWindowId(*v);
                if (!cmd.windowId)
                    fail(QStringLiteral("--window-id: ウィンドウ ID ではありません: %1").arg(*v));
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
                    fail(QStringLiteral("--size: 幅x高さ (それぞれ 1 から 16384) で指定してください: %1").arg(*v));
                else
                    cmd.exportSize = *s;
                sizeGiven = true;
            }
        } else if (a == u"--ticks") {
            if (const auto v = value()) {
                bool ok = false;
                cmd.exportTicks = v->toInt(&ok);
                if (!ok || cmd.exportTicks < 1)
                    fail(QStringLiteral("--ticks: 正の整数で指定してください: %1").arg(*v));
                ticksGiven = true;
            }
        } else if (a == u"--scene") {
            if (const auto v = value())
                cmd.exportScene = *v;
        } else {
            fail(QStringLiteral("不明なオプションです: %1").arg(a));
        }
    }
    if (cmd.exportDir && (!sizeGiven || !ticksGiven))
        fail(QStringLiteral("--export-frames には --size と --ticks が必要です"));
    if (!cmd.exportDir && (sizeGiven || ticksGiven || !cmd.exportScene.isEmpty()))
        fail(QStringLiteral("--size、--ticks、--scene は --export-frames と共に使います"));
    if (cmd.unsetScene && (cmd.setScene || cmd.exportDir))
        fail(QStringLiteral("--unset-scene は --set-scene や --export-frames と同時に使えません"));
    if (cmd.exportDir && cmd.setScene)
        fail(QStringLiteral("--export-frames と --set-scene は同時に使えません"));
    if (cmd.root && cmd.windowId)
        fail(QStringLiteral("--root と --window-id は同時に使えません"));

    // XScreenSaver's window stands for the root window (its virtual root), so it counts unless
    // the command line names a window itself.
    if (!cmd.windowId && !xscreensaverWindow.isEmpty()) {
        if (const auto id = parseWindowId(xscreensaverWindow)) {
            cmd.windowId = id;
            cmd.root = false;
        }
    }

    cmd.mode = classifyMode(modeSwitch(rest));
    return cmd;
}

} // namespace tova
