#pragma once
// The mouse cursor hidden for as long as the guard lives (a blank cursor over the application).
#include <QCursor>
#include <QGuiApplication>

namespace tova {

class TCursorGuard {
public:
    TCursorGuard()
        : m_deferred(QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    {
        // Qt 6.4's Wayland plugin takes a blank cursor set before the pointer entered one of
        // our windows for the cursor it already has and never sends it, so the compositor keeps
        // drawing its arrow. There the arrow comes first (sent when the pointer enters) and the
        // blank one replaces it once the pointer is over a window (pointerEntered()).
        QGuiApplication::setOverrideCursor(QCursor(m_deferred ? Qt::ArrowCursor : Qt::BlankCursor));
    }
    ~TCursorGuard() { QGuiApplication::restoreOverrideCursor(); }
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;

    // The pointer entered one of the application's windows.
    void pointerEntered()
    {
        if (!m_deferred)
            return;
        m_deferred = false;
        QGuiApplication::changeOverrideCursor(QCursor(Qt::BlankCursor));
    }

private:
    bool m_deferred;
};

} // namespace tova
