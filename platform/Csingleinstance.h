#pragma once
// The single-instance test of the runtime's windows: a per-user lock named after the window's
// class ("TTVMainFormAA", "TSettingForm"). A look-up of existing windows lets two programs
// started at the same moment both pass; taking a lock does not.
#include <QString>
#include <memory>

class QLockFile;

namespace tova {

class TSingleInstance {
public:
    // Takes the lock named className for this user, or gives nothing when another live process
    // holds it. A lock left behind by a process that no longer runs is taken over. Raises
    // EFCreateError with the reason when no lock can be made at all (a full or read-only folder).
    static std::unique_ptr<TSingleInstance> acquire(const QString& className);
    // Takes the lock named className, first asking the live process of ours that holds it to end
    // (it lets go of the lock as it ends) and waiting up to waitMs for that; nothing when it did
    // not end in time.
    static std::unique_ptr<TSingleInstance> takeOver(const QString& className, int waitMs);
    ~TSingleInstance(); // releases the lock

    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // The file that holds the lock (tests look at it).
    static QString lockPath(const QString& className);

private:
    explicit TSingleInstance(std::unique_ptr<QLockFile> lock);
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace tova
