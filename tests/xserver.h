#pragma once
// A private X server for end-to-end tests: Xvfb picks a free display itself (-displayfd) and
// keeps running between clients (-noreset); it ends with the object.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

namespace tovatest {

class XServer {
public:
    // screen as Xvfb takes it, "1024x768x24". display() is empty when the server did not start
    // within 30 s.
    explicit XServer(const QString& screen)
    {
        if (!m_dir.isValid())
            return;
        const QString numberFile = m_dir.filePath(QStringLiteral("display"));
        m_process.start(QStringLiteral("sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("exec Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 %1 3>'%2'").arg(screen, numberFile)});
        if (!m_process.waitForStarted())
            return;
        // The number is written, with a newline, once the server accepts clients.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QFile f(numberFile);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray n = f.readAll();
                if (n.endsWith('\n')) {
                    m_display = QStringLiteral(":") + QString::fromLatin1(n.trimmed());
                    return;
                }
            }
            m_process.waitForFinished(50); // returns early only if Xvfb died
        }
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const QString& display() const { return m_display; }
    // The server's process (sh execs Xvfb), for tests that starve it.
    qint64 processId() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_display;
};

} // namespace tovatest
