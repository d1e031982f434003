#pragma once
// The mouse cursor hidden for as long as the guard lives (a blank cursor over the application).
#include <QCursor>
#include <QGuiApplication>

namespace tova {

class TCursorGuard {
public:
    TCursorGuard() { QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor)); }
    ~TCursorGuard() { QGuiApplication::restoreOverrideCursor(); }
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;
};

} // namespace tova
