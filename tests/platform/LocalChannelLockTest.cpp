// The channel's lock: held while its holder runs, taken over once the holder is killed, and naming
// nobody once its holder is killed or releases it.
#include "platform/qt/HalvexLocalChannel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <optional>
#include <unistd.h>

using halvex::channel::THalvexLocalChannel;

namespace {

const char kHoldVariable[] = "HALVEX_TEST_HOLD_CHANNEL";

// Run again as its own child with the channel's name set, the test is the holder: it takes the channel,
// says so and waits to be killed.
void holdTheChannel()
{
    THalvexLocalChannel channel(qEnvironmentVariable(kHoldVariable));
    ASSERT_TRUE(channel.Acquire());
    std::printf("held\n");
    std::fflush(stdout);
    QThread::sleep(60);
}

TEST(LocalChannelLock, KilledHoldersLockIsTakenOverAndAReleasedOneNamesNobody)
{
    if (!qEnvironmentVariableIsEmpty(kHoldVariable)) {
        holdTheChannel();
        return;
    }
    const QString name = QStringLiteral("locktest%1").arg(::getpid());
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHoldVariable), name);
    holder.setProcessEnvironment(environment);
    holder.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral(
            "--gtest_filter=LocalChannelLock.KilledHoldersLockIsTakenOverAndAReleasedOneNamesNobody")});
    QByteArray said;
    while (!said.contains("held\n") && holder.waitForReadyRead(20000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held\n")) << said.toStdString();

    std::optional<THalvexLocalChannel> second(std::in_place, name);
    EXPECT_FALSE(second->Acquire()) << "the holder runs";
    const qint64 holderPid = holder.processId();
    EXPECT_EQ(THalvexLocalChannel::HolderPid(name), holderPid);
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(20000));
    EXPECT_EQ(THalvexLocalChannel::HolderPid(name), 0) << "a killed holder names nobody";
    ASSERT_TRUE(second->Acquire());
    EXPECT_EQ(THalvexLocalChannel::HolderPid(name), qint64(::getpid()));
    THalvexLocalChannel third(name);
    EXPECT_FALSE(third.Acquire()) << "held in this process too";
    second.reset();
    EXPECT_EQ(THalvexLocalChannel::HolderPid(name), 0) << "released";
    EXPECT_TRUE(third.Acquire());
}

} // namespace
