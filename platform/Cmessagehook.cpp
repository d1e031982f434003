/*
 * Keeps one process-wide message hook and program prefix in function-local statics, created on
 * first use. showMessage hands text to the hook when one is set, else writes it raw to stderr;
 * printMessage always writes "prefix: text" after oneLine escapes control characters.
 */
#include "Cmessagehook.h"

#include <cstdio>

namespace tova {
namespace {
TMessageHook& hookSlot()
{
    static TMessageHook hook;
    return hook;
}
QString& prefixSlot()
{
    static QString prefix = QStringLiteral("Tovadra");
    return prefix;
}
} // namespace

void setMessagePrefix(const QString& prefix)
{
    prefixSlot() = prefix;
}

QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            line += QStringLiteral("\\n");
        else if (c == u'\r')
            line += QStringLiteral("\\r");
        else if (c.unicode() < 0x20 && c != u'\t')
            line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

void printMessage(const QString& text)
{
    const QString line = oneLine(text);
    std::fprintf(stderr, "%s: %s\n", prefixSlot().toLocal8Bit().constData(), line.toLocal8Bit().constData());
}

TMessageHook setMessageHook(TMessageHook hook)
{
    // The old hook is moved out before the new one goes in, so it can be returned for restoring.
    TMessageHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

void showMessage(const QString& text)
{
    if (hookSlot())
        hookSlot()(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace tova
