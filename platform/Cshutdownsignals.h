#pragma once
// The requests of the system or of a screen-saver daemon to end the program, delivered as an
// event of the loop. One file per system implements it (a self-pipe on POSIX).
#include <QObject>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace tova {

// SIGTERM, SIGINT and SIGHUP (on POSIX), delivered as the signal received() on the event loop.
// One per process; the handlers stay installed until it is destroyed.
// A saver must end within a second of the signal at any moment, also while the loop is not
// running (the scene still loading): a watchdog thread then removes the work folder and ends the
// process itself when the loop has not ended it (destroyed this object) within graceMs.
class TSignalPipe : public QObject {
    Q_OBJECT
public:
    explicit TSignalPipe(QObject* parent = nullptr, int graceMs = 500);
    ~TSignalPipe() override;

signals:
    void received(int signal);

private:
    void readPipe();
    void watch(int graceMs);
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::thread m_watchdog;
};

// Asks the process pid of this user to end as the system would (SIGTERM on POSIX); false when
// it cannot be asked.
bool askProcessToEnd(qint64 pid);

} // namespace tova
