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
        // Qt 6.4's Wayland plugin keeps drawing the arrow when a blank cursor is the first
        // cursor the application sets: there an arrow comes first and the blank one replaces
        // it once a window shows (windowShown()).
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
