#include "platform/qt/HalvexLocalChannel.h"
#include "support/Guards.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using halvex::channel::THalvexLocalChannel;
using halvex::test::processUntil;

namespace {

mode_t statOf(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A peer that writes raw bytes to the channel's socket, in pieces, and reads what comes back until the
// channel closes the connection or the peer stops waiting.
QByteArray rawPeer(const QString &server, const QList<QByteArray> &pieces, bool closeEarly)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Also from a long temporary folder, as the channel itself reaches it.
    const halvex::test::SocketPath path(QFile::encodeName(server).toStdString());
    path.str().copy(address.sun_path, sizeof address.sun_path - 1);
    QByteArray answers;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        for (const QByteArray &piece : pieces) {
            (void)!::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
            // Each piece on its own read of the holder, as far as the peer can tell it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!closeEarly) {
            timeval wait{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ::shutdown(fd, SHUT_WR);
            char c;
            while (::recv(fd, &c, 1, 0) == 1)
                answers.append(c);
        }
    }
    ::close(fd);
    return answers;
}

QByteArray number(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The channel's socket: a file reachable by the user only, in place of whatever a killed holder left,
// assembling messages that arrive in pieces, outliving a peer that leaves half-way, and gone with the
// channel.
TEST(LocalChannelSocket, ServesPeersThatWriteInPiecesOrLeaveAndEndsWithTheChannel)
{
    halvex::test::TempDir runtime;
    ::chmod(runtime.str().c_str(), 0700);
    const halvex::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.str().c_str());
    const QString name = QStringLiteral("socket-test");
    const QString server = THalvexLocalChannel::ServerName(name);
    {
        QFile stale(server); // what a killed holder leaves behind
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    {
        THalvexLocalChannel channel(name);
        ASSERT_TRUE(channel.Acquire());
        EXPECT_TRUE(S_ISSOCK(statOf(server)));
        EXPECT_EQ(statOf(server) & 0777, 0600u);
        QList<quint32> messages;
        QStringList texts;
        channel.OnMessage = [&](quint32 msg) { messages.append(msg); };
        channel.OnText = [&](const QString &text) { texts.append(text); };

        const QByteArray text = QStringLiteral("张三").toUtf8();
        const QByteArray framed = number(halvex::channel::kTextMessage) + number(quint32(text.size())) + text;
        struct Case
        {
            const char *what;
            QList<QByteArray> pieces;
            bool closeEarly;
            QByteArray answers;
        } cases[] = {
            {"a text byte by byte, then a message",
             [&] {
                 QList<QByteArray> bytes;
                 for (char c : framed)
                     bytes.append(QByteArray(1, c));
                 bytes.append(number(26264));
                 return bytes;
             }(),
             false, "KK"},
            {"two messages in one write", {number(1) + number(2)}, false, "KK"},
            {"half a text, then gone", {framed.left(9)}, true, ""},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            std::atomic<bool> done{false};
            QByteArray answers;
            std::thread peer([&] {
                answers = rawPeer(server, c.pieces, c.closeEarly);
                done = true;
            });
            EXPECT_TRUE(processUntil([&] { return done.load(); }));
            peer.join();
            EXPECT_EQ(answers, c.answers);
        }
        EXPECT_EQ(texts, QStringList{QStringLiteral("张三")});
        EXPECT_EQ(messages, (QList<quint32>{26264, 1, 2}));

        // The channel still serves after the peer that left.
        std::atomic<int> delivered{-1};
        std::thread sender([&] { delivered = THalvexLocalChannel::Send(name, 7) ? 1 : 0; });
        EXPECT_TRUE(processUntil([&] { return delivered >= 0; }));
        sender.join();
        EXPECT_EQ(delivered, 1);
        EXPECT_EQ(messages.last(), 7u);
    }
    EXPECT_EQ(statOf(server), 0u) << "the socket file goes with the channel";
    EXPECT_FALSE(THalvexLocalChannel::Send(name, 7, 200)) << "no holder, no delivery";
}

// A runtime folder of any length holds the channel: the socket is made and reached through the opened
// folder when its path is longer than a socket address, and it goes with the channel.
TEST(LocalChannelSocket, AFolderOfAnyLengthHoldsTheChannelAndIsReached)
{
    halvex::test::TempDir scratch;
    const std::string deep = scratch.str() + "/" + std::string(150, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    const halvex::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", deep);
    const QString name = QStringLiteral("long-folder");
    const QString server = THalvexLocalChannel::ServerName(name);
    ASSERT_GT(QFile::encodeName(server).size(), qsizetype(sizeof(sockaddr_un::sun_path)));
    EXPECT_TRUE(THalvexLocalChannel::ServerNameFits(name));
    EXPECT_TRUE(THalvexLocalChannel::Unusable(name).isEmpty())
        << THalvexLocalChannel::Unusable(name).toStdString();
    {
        THalvexLocalChannel channel(name);
        ASSERT_TRUE(channel.Acquire()) << channel.Failure().toStdString();
        EXPECT_TRUE(S_ISSOCK(statOf(server)));
        EXPECT_EQ(statOf(server) & 0777, 0600u);
        QList<quint32> messages;
        channel.OnMessage = [&](quint32 msg) { messages.append(msg); };
        std::atomic<int> delivered{-1};
        std::thread sender([&] { delivered = THalvexLocalChannel::Send(name, 26264) ? 1 : 0; });
        EXPECT_TRUE(processUntil([&] { return delivered >= 0; }));
        sender.join();
        EXPECT_EQ(delivered, 1);
        EXPECT_EQ(messages, QList<quint32>{26264});
    }
    EXPECT_EQ(statOf(server), 0u);
    // Only a channel name too long for the short form does not fit.
    EXPECT_FALSE(THalvexLocalChannel::ServerNameFits(QString(100, u'n')));
}

// Only a live holder is "held elsewhere"; a lock or socket that cannot be made is a failure that names
// the file and the system's error, and is said before anything is taken.
TEST(LocalChannelSocket, AFailureToMakeTheLockIsNoHolder)
{
    halvex::test::TempDir runtime;
    ::chmod(runtime.str().c_str(), 0700);
    const halvex::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.str());
    const QString name = QStringLiteral("blocked");
    {
        THalvexLocalChannel holder(name);
        ASSERT_TRUE(holder.Acquire());
        THalvexLocalChannel second(name);
        EXPECT_FALSE(second.Acquire());
        EXPECT_TRUE(second.HeldElsewhere());
        EXPECT_TRUE(THalvexLocalChannel::Unusable(name).isEmpty()) << "a running holder is no fault";
    }
    // A folder in the lock file's place: it cannot be opened.
    const QString lock = THalvexLocalChannel::LockFilePath(name);
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_EQ(::mkdir(QFile::encodeName(lock).constData(), 0700), 0);
    THalvexLocalChannel channel(name);
    EXPECT_FALSE(channel.Acquire());
    EXPECT_FALSE(channel.HeldElsewhere());
    EXPECT_TRUE(channel.Failure().contains(lock)) << channel.Failure().toStdString();
    EXPECT_TRUE(channel.Failure().contains(QString::fromLocal8Bit(std::strerror(EISDIR))))
        << channel.Failure().toStdString();
    EXPECT_TRUE(THalvexLocalChannel::Unusable(name).contains(lock));
    EXPECT_FALSE(QFile::exists(THalvexLocalChannel::ServerName(name)));
}

} // namespace
