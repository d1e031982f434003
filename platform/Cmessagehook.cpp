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

void printMessage(const QString& text)
{
    QString line = text;
    line.replace(u'\n', u' ');
    std::fprintf(stderr, "%s: %s\n", prefixSlot().toLocal8Bit().constData(), line.toLocal8Bit().constData());
}

TMessageHook setMessageHook(TMessageHook hook)
{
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
