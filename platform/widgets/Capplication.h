#pragma once
// The application object both programs use: the title, the look (IPAPGothic standing in for
// "ＭＳ Ｐゴシック"), the model's message hook shown as a message box, and the one handler that shows an exception as the standard error box, so that no
// exception ever crosses Qt's event loop.
#include <QApplication>
#include <exception>

namespace tova {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error display: a message box with the error's text, titled with the
    // application title ("Tovadra").
    static void showException(const std::exception& e);
    static void showCurrentException();

    // In a saver mode nobody may have to answer a box: errors and the model's messages go to
    // standard error, one line each, and the program goes on.
    static void setMessagesToStandardError(bool on);
    // Whether the screen has colours enough to draw on (15 bits or more). On one with fewer (an
    // 8-bit X screen) Qt warns many times a second for ever: this says once, on the error output,
    // that the depth is not supported, and the program ends instead.
    static bool screenDepthSupported();
    static bool messagesToStandardError();
};

// Runs f and shows any error it raises in the standard error display. Every slot and event
// handler that can fail goes through it, so that no exception crosses Qt's event dispatch.
template <class F> void guarded(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
        TApplication::showCurrentException();
    }
}

// A member slot wrapped by guarded, for connect() and QMenu::addAction().
template <class T> auto guardedSlot(T* object, void (T::*slot)())
{
    return [object, slot] { guarded([&] { (object->*slot)(); }); };
}

// Sets the font substitution and the 9-point "ＭＳ Ｐゴシック" application font. The texts'
// language comes with every application object (Ctranslation.h).
void setupLook(QApplication& app);

// Installs a message box (information, OK) as the model's message hook.
void installMessageBoxHook();

} // namespace tova
