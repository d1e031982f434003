#include "Csingleinstance.h"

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
    auto lock = std::make_unique<QLockFile>(lockPath(className));
    // A saver runs for hours: only a dead owner makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return std::unique_ptr<TSingleInstance>(new TSingleInstance(std::move(lock)));
}

} // namespace tova
