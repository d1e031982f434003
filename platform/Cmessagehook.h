#pragma once
// The model never includes QtWidgets; where it must tell the user something (a range error,
// a too-new file) it calls this hook. Each program installs a message box; tests install a
// collector. Without a hook the text goes to stderr.
#include <QString>
#include <functional>

namespace tova {

using TMessageHook = std::function<void(const QString& text)>;

// Installs the hook and returns the previous one.
TMessageHook setMessageHook(TMessageHook hook);
// Shows an information message through the installed hook.
void showMessage(const QString& text);

// One line on standard error, every program's messages alike: "PREFIX: text", newlines folded,
// in the system's encoding. The prefix is the program's name (setMessagePrefix; "Tovadra" until
// set).
void printMessage(const QString& text);
// text as one line for the error output: line breaks and other control characters (a file or
// character name may hold them) written as \n, \r, \xHH, so no name can forge another line.
QString oneLine(const QString& text);
void setMessagePrefix(const QString& prefix);

// Restores the previous hook when it goes out of scope (tests use it to collect messages).
class TMessageHookGuard {
public:
    explicit TMessageHookGuard(TMessageHook hook) : m_previous(setMessageHook(std::move(hook))) {}
    ~TMessageHookGuard() { setMessageHook(std::move(m_previous)); }
    TMessageHookGuard(const TMessageHookGuard&) = delete;
    TMessageHookGuard& operator=(const TMessageHookGuard&) = delete;

private:
    TMessageHook m_previous;
};

} // namespace tova
