#include "Csingleinstance.h"

#include "Cshutdownsignals.h"
#include "Cerrors.h"
#include "Cusertemp.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <QLockFile>

namespace tova {

TSingleInstance::TSingleInstance(std::unique_ptr<QLockFile> lock) : m_lock(std::move(lock)) {}

TSingleInstance::~TSingleInstance() = default; // QLockFile unlocks in its destructor

QString TSingleInstance::lockPath(const QString& className)
{
    // A folder apart from the work folders: their clean-up removes lock files it can take.
    return userTempFolder(QStringLiteral("tova-instances")) + className + QStringLiteral(".lock");
}

std::unique_ptr<TSingleInstance> TSingleInstance::acquire(const QString& className)
{
    const QString path = lockPath(className);
    auto lock = std::make_unique<QLockFile>(path);
    // A saver runs for hours: only a dead owner makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return nullptr;
        // No lock could be made at all (a full or read-only folder): that is no other instance.
        throw EFCreateError(msg::cannotCreate(path, msg::fileReason(path, 0)),
                            lock->error() == QLockFile::PermissionError ? QStringLiteral("permission") : QStringLiteral("unknown"));
    }
    return std::unique_ptr<TSingleInstance>(new TSingleInstance(std::move(lock)));
}

std::unique_ptr<TSingleInstance> TSingleInstance::takeOver(const QString& className, int waitMs)
{
    auto lock = std::make_unique<QLockFile>(lockPath(className));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qint64 pid = 0;
        QString host;
        QString application;
        // The lock's folder is the user's own, and a lock counts as held only while the process
        // it names runs under the name it wrote: a program of ours on this machine is asked.
        if (lock->getLockInfo(&pid, &host, &application) && host == QSysInfo::machineHostName() &&
            pid != QCoreApplication::applicationPid())
            askProcessToEnd(pid);
        if (!lock->tryLock(waitMs))
            return nullptr;
    }
    return std::unique_ptr<TSingleInstance>(new TSingleInstance(std::move(lock)));
}

} // namespace tova
