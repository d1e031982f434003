#include "Cmessagehook.h"

#include <cstdio>

namespace tova {
namespace {
TMessageHook& hookSlot()
{
    static TMessageHook hook;
    return hook;
}
} // namespace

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
