// The requests to end on Windows: the console's Ctrl+C, Ctrl+Break, close, log-off and shut-down
// events. (WM_CLOSE and WM_ENDSESSION reach the program's windows through Qt itself.) The system
// calls the handler on a thread of its own; the request reaches the loop as a queued call.
#include "Cshutdownsignals.h"

#include "Cerrors.h"
#include "Cusertemp.h"

#include <QSocketNotifier>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tova {
namespace {

std::atomic<TSignalPipe*> g_pipe{nullptr};
HANDLE g_requested = nullptr; // set by the handler: the watchdog starts counting
HANDLE g_ended = nullptr;     // set when the loop is done with us (destructor)
int g_graceMs = 500;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    TSignalPipe* pipe = g_pipe.load();
    if (!pipe)
        return FALSE;
    QMetaObject::invokeMethod(pipe, "received", Qt::QueuedConnection, Q_ARG(int, int(event)));
    SetEvent(g_requested);
    // For close, log-off and shut-down the system ends the process once the handler returns:
    // give the loop its time to end the normal way first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_ended, DWORD(g_graceMs) * 2);
    return TRUE;
}

} // namespace

TSignalPipe::TSignalPipe(QObject* parent, int graceMs) : QObject(parent)
{
    g_requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_requested || !g_ended)
        throw TError(QStringLiteral("CreateEvent failed"));
    g_graceMs = graceMs;
    g_pipe = this;
    m_watchdog = std::thread([this, graceMs] { watch(graceMs); });
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TSignalPipe::~TSignalPipe()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_pipe = nullptr;
    SetEvent(g_ended);
    m_watchdog.join();
    CloseHandle(g_requested);
    CloseHandle(g_ended);
    g_requested = g_ended = nullptr;
}

void TSignalPipe::watch(int graceMs)
{
    const HANDLE both[2] = {g_ended, g_requested};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0)
        return;
    // A request came: the loop has graceMs to end the process its normal way.
    if (WaitForSingleObject(g_ended, DWORD(graceMs)) == WAIT_OBJECT_0)
        return;
    std::fputs("Tovadra: ended by a request while busy\n", stderr);
    releaseProcessTempFolder();
    std::_Exit(0);
}

void TSignalPipe::readPipe()
{
}

// A program of ours with no console gets no console event: it is not asked.
bool askProcessToEnd(qint64)
{
    return false;
}

} // namespace tova
