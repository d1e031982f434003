// The per-user lock that stands for "a window of this class exists".
#include "Csingleinstance.h"

#include <gtest/gtest.h>

#include "Cerrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/wait.h>
#include <unistd.h>

using namespace tova;

TEST(SingleInstance, OneHolderPerClassUntilReleased)
{
    auto first = TSingleInstance::acquire("TTVMainFormAA");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TSingleInstance::acquire("TTVMainFormAA"), nullptr);
    // The other class is a lock of its own.
    auto dialog = TSingleInstance::acquire("TSettingForm");
    EXPECT_NE(dialog, nullptr);
    first.reset();
    EXPECT_NE(TSingleInstance::acquire("TTVMainFormAA"), nullptr);
}

TEST(SingleInstance, ALockLeftByADeadProcessIsTakenOver)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    QFile lock(TSingleInstance::lockPath("TTVMainFormAA"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // QLockFile's own layout: pid, application name, host name.
    lock.write(QByteArray::number(qint64(child)) + "\nTova.scr\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    EXPECT_NE(TSingleInstance::acquire("TTVMainFormAA"), nullptr);
}

// No lock can be made at all (here the locks' folder is a file; a full or read-only folder
// alike): an error, never "another one is running", which would end the saver without a word.
TEST(SingleInstance, ALockThatCannotBeMadeIsAnErrorNotAnotherInstance)
{
    const QString folder = QFileInfo(TSingleInstance::lockPath("TBlockedForm")).absolutePath();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(TSingleInstance::acquire("TBlockedForm"), TError);
    QFile::remove(folder);
}
