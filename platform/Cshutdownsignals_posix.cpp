#include "Cshutdownsignals.h"

#include "Cmessagehook.h"

#include "Cerrors.h"
#include "Cusertemp.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tova {

namespace {

int g_signalPipe[2] = {-1, -1};
// The watchdog's: a signal byte wakes it; closing the write end (the loop ended) stops it.
int g_watchPipe[2] = {-1, -1};
int g_stopPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    n = ::write(g_watchPipe[1], &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

TSignalPipe::TSignalPipe(QObject* parent, int graceMs) : QObject(parent)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(g_watchPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
        ::pipe2(g_stopPipe, O_CLOEXEC) != 0)
        throw TError(QStringLiteral("pipe2 failed"));
    m_watchdog = std::thread([this, graceMs] { watch(graceMs); });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TSignalPipe::readPipe);
}

TSignalPipe::~TSignalPipe()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
    m_notifier.reset();
    ::close(g_stopPipe[1]); // the watchdog's poll ends
    m_watchdog.join();
    for (int* fds : {g_signalPipe, g_watchPipe, g_stopPipe}) {
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0 && !(fds == g_stopPipe && i == 1))
                ::close(fds[i]);
        fds[0] = fds[1] = -1;
    }
}

void TSignalPipe::watch(int graceMs)
{
    pollfd fds[2] = {{g_stopPipe[0], POLLIN, 0}, {g_watchPipe[0], POLLIN, 0}};
    // Until the first signal (or the end of the loop).
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[0].revents)
        return;
    // A signal came: the loop has graceMs to end the process its normal way.
    int left = graceMs;
    while (left > 0) {
        const auto start = std::chrono::steady_clock::now();
        const int r = ::poll(fds, 1, left);
        if (r > 0)
            return;
        left -= int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (r == 0)
            break;
    }
    // Still busy (loading a scene, say): end here. The work folder goes now; anything written
    // into it meanwhile goes with the next start's clean-up, since the lock dies with us.
    printMessage(QStringLiteral("ended by a signal while busy"));
    releaseProcessTempFolder();
    std::_Exit(0);
}

void TSignalPipe::readPipe()
{
    unsigned char byte = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1)
        emit received(int(byte));
}

bool askProcessToEnd(qint64 pid)
{
    return pid > 1 && ::kill(pid_t(pid), SIGTERM) == 0;
}

} // namespace tova
