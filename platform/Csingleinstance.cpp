#include "Csingleinstance.h"

#include "Cerrors.h"
#include "Cusertemp.h"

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

} // namespace tova
