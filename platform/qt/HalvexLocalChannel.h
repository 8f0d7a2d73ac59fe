#pragma once

// The local channel: what named mutexes, window lookup across processes and global atoms did.
// A running program holds a lock file (with its PID) named after the channel name and the user
// id, and listens on a local socket of the same name. A second start finds the lock held and
// sends its request (26264, "show yourself") over the socket instead of starting again. A lock
// left behind by a killed program is taken over, because the kernel's lock ended with it. A quit
// request travels the same way; the channel installs it for platform::stopProcess.

#include "platform/qt/PlatformQtExport.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace halvex::channel {

class HALVEX_PLATFORM_QT_EXPORT THalvexLocalChannel : public QObject
{
    Q_OBJECT
public:
    explicit THalvexLocalChannel(const QString &Name, QObject *parent = nullptr);
    ~THalvexLocalChannel() override;

    // Takes the lock and listens; false when another running process holds it (HeldElsewhere) or
    // the lock or socket cannot be made (Failure says why, naming the file and the system's error).
    bool Acquire();
    bool Acquired() const { return FListening; }
    bool HeldElsewhere() const { return FHeldElsewhere; }
    QString Failure() const { return FFailure; }

    // Sends a message number to the process holding the channel; true when it was delivered.
    static bool Send(const QString &Name, quint32 Msg, int TimeoutMs = 3000);
    // Sends a text (what WM_COPYDATA carried); true when the holder took it. A text whose UTF-8
    // form is longer than kMaxTextBytes is not sent.
    static bool SendText(const QString &Name, const QString &Text, int TimeoutMs = 3000);
    // The PID of the process holding the channel's lock; 0 when none is held.
    static qint64 HolderPid(const QString &Name);

    // Called in the main thread for every message received (the quit request is handled here).
    std::function<void(quint32 Msg)> OnMessage;
    // Called in the main thread for every text received.
    std::function<void(const QString &Text)> OnText;

    // "<runtime dir>/halvex-<name>-<uid>.lock" and the socket "<runtime dir>/halvex-<name>-<uid>.sock";
    // empty without a runtime folder.
    static QString LockFilePath(const QString &Name);
    static QString ServerName(const QString &Name);
    // False when no socket address can reach ServerName(Name). A path longer than an address holds
    // (a long runtime, temporary or home folder) is reached through its opened folder; only a channel
    // name too long for that form does not fit.
    static bool ServerNameFits(const QString &Name);
    // The longest path a socket address holds, in bytes.
    static int MaxSocketPathBytes();
    // Why a program could not hold the channel here, without taking it (for a program that starts
    // another): no private runtime folder, a socket path that does not fit, a lock file that cannot
    // be opened for writing. Empty when nothing stands in the way.
    static QString Unusable(const QString &Name);

private:
    class TConnection;

    void onConnection();
    // Takes the complete messages at the front of Buffer, answering each on the peer's socket;
    // false when the peer sent something refused (a text over the cap or not UTF-8), and the
    // connection is then dropped.
    bool takeMessages(QByteArray &Buffer, int PeerFd);
    void stopListening();
    bool takeLock(const QString &File);
    void releaseLock();

    QString FName;
    int FLockFd = -1; // the lock file, held with flock
    // A Unix-domain socket listening at ServerName(FName), watched by FServerNotifier.
    int FServerFd = -1;
    QSocketNotifier *FServerNotifier = nullptr;
    bool FListening = false;
    bool FHeldElsewhere = false;
    QString FFailure;
};

// The message a quit request carries over the channel.
inline constexpr quint32 kQuitRequest = 0xFFFF0001u;
// A text follows: its length in bytes (four bytes, big-endian) and its UTF-8 bytes.
inline constexpr quint32 kTextMessage = 0xFFFF0002u;
// The longest text the channel takes, in UTF-8 bytes.
inline constexpr quint32 kMaxTextBytes = 4096;

// Global atoms: named tokens "halvex-atom-<name>-<uid>" in the runtime folder, visible to every
// process of the user.
HALVEX_PLATFORM_QT_EXPORT bool GlobalAddAtom(const QString &Name);
HALVEX_PLATFORM_QT_EXPORT bool GlobalFindAtom(const QString &Name);
HALVEX_PLATFORM_QT_EXPORT void GlobalDeleteAtom(const QString &Name);

// The runtime folder, private to the user: $XDG_RUNTIME_DIR when it is a folder of the user that
// no one else can reach, else "<temporary folder>/halvex-runtime-<uid>" (made 0700 and checked), else
// (that name planted by someone else) "<home>/.halvex-runtime" below a home folder only the user can
// write; empty (logged) when none can be had, and then no lock, socket or atom is made.
HALVEX_PLATFORM_QT_EXPORT QString RuntimeFolder();

} // namespace halvex::channel
