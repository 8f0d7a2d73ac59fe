#include "platform/qt/HalvexLocalChannel.h"

#include "platform/PlatformLog.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace halvex::channel {

namespace {

constexpr char kPrefix[] = "halvex-";

// Names come from programs and configuration: only letters, digits, '-', '_' and '.' reach a
// file name.
QString safeName(const QString &name)
{
    QString out;
    for (QChar c : name)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' || c == u'.'
                   ? c
                   : QChar(u'_');
    return out;
}

QString channelBase(const QString &name)
{
    return QString::fromLatin1(kPrefix) + safeName(name) + u'-' + QString::number(getuid());
}

// Atoms carry the user too, so two users never share one even in a shared folder.
QString atomPath(const QString &name)
{
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QString::fromLatin1(kPrefix) + QStringLiteral("atom-") + safeName(name) +
                                 u'-' + QString::number(getuid()));
}

// A folder only this user can reach: a real directory (no link), owned by the user, with no
// rights for group or others. Our own folder with wider rights is narrowed, as Qt's runtime
// location does; anything else is refused.
bool isPrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

// Without a runtime folder of the session, the shared temporary folder would let anyone plant a
// lock or a socket under our names: the channel uses a folder of its own inside it.
QString fallbackFolder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("halvex-runtime-") + QString::number(getuid()));
}

// Another user can plant the temporary folder's name before us (a folder of theirs, a link): then the
// channel's folder goes below the home folder, where only this user can make it.
QString homeFolder()
{
    const QString home = QDir::homePath();
    struct stat st
    {
    };
    if (!QDir::isAbsolutePath(home) || ::stat(QFile::encodeName(home).constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
        return QString();
    return QDir(home).filePath(QStringLiteral(".halvex-runtime"));
}

// The folder made (0700) or found, when it is private.
bool madePrivate(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(folder);
    return (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) && isPrivateFolder(folder);
}

// Asks the holder of whichever channel lock names this PID to quit.
bool requestQuit(pid_t pid)
{
    const QString folder = RuntimeFolder();
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    const QString suffix = u'-' + QString::number(getuid()) + QStringLiteral(".lock");
    for (const QString &file : dir.entryList({QString::fromLatin1(kPrefix) + u'*' + suffix}, QDir::Files)) {
        const QString name =
            file.mid(int(sizeof(kPrefix)) - 1, file.size() - suffix.size() - int(sizeof(kPrefix)) + 1);
        if (THalvexLocalChannel::HolderPid(name) == pid)
            return THalvexLocalChannel::Send(name, kQuitRequest);
    }
    return false;
}

} // namespace

QString RuntimeFolder()
{
    const QString runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    const QString own = fallbackFolder();
    if (madePrivate(own))
        return own;
    const QString home = homeFolder();
    if (madePrivate(home))
        return home;
    halvex::platform::logMessage(
        halvex::platform::LogLevel::Error,
        "No private runtime folder: " + QFile::encodeName(own).toStdString() + " and " +
            (home.isEmpty() ? std::string("the home folder") : QFile::encodeName(home).toStdString()) +
            " cannot be made, are no folders or belong to another user");
    return QString();
}

QString THalvexLocalChannel::LockFilePath(const QString &Name)
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(channelBase(Name) + QStringLiteral(".lock"));
}

QString THalvexLocalChannel::ServerName(const QString &Name)
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(channelBase(Name) + QStringLiteral(".sock"));
}

namespace {

// A descriptor that is closed when it goes out of scope.
class SocketFd
{
public:
    explicit SocketFd(int fd = -1) : m_fd(fd) {}
    ~SocketFd() { reset(); }
    SocketFd(const SocketFd &) = delete;
    SocketFd &operator=(const SocketFd &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Where a socket path longer than an address holds is reached: its folder, opened, through this
// process's descriptor table. The folder's own rights still apply, as for the plain path.
constexpr char kFolderThroughFd[] = "/proc/self/fd/";

// The address of a socket file: the path itself when it fits, else "/proc/self/fd/<n>/<file>" with
// Folder holding the opened folder until the caller is done with the address; false when neither fits
// or the folder cannot be opened.
bool socketAddress(const QString &path, sockaddr_un &address, SocketFd &Folder)
{
    QByteArray native = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (native.isEmpty())
        return false;
    if (size_t(native.size()) >= sizeof address.sun_path) {
        const qsizetype slash = native.lastIndexOf('/');
        Folder.reset(
            ::open(native.left(std::max<qsizetype>(slash, 1)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (Folder.get() < 0)
            return false;
        native = kFolderThroughFd + QByteArray::number(Folder.get()) + native.mid(slash);
        if (size_t(native.size()) >= sizeof address.sun_path)
            return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return true;
}

} // namespace

bool THalvexLocalChannel::ServerNameFits(const QString &Name)
{
    const QByteArray native = QFile::encodeName(ServerName(Name));
    // The longest form: through a descriptor of ten digits.
    const qsizetype file = native.size() - native.lastIndexOf('/');
    return !native.isEmpty() &&
           (size_t(native.size()) < sizeof(sockaddr_un::sun_path) ||
            size_t(sizeof kFolderThroughFd - 1 + 10 + file) < sizeof(sockaddr_un::sun_path));
}

int THalvexLocalChannel::MaxSocketPathBytes()
{
    return int(sizeof(sockaddr_un::sun_path) - 1); // the rest of the address is its terminating NUL
}

QString THalvexLocalChannel::Unusable(const QString &Name)
{
    const QString lock = LockFilePath(Name);
    if (lock.isEmpty())
        return QStringLiteral(
            "no private runtime folder (XDG_RUNTIME_DIR is unset or not private, and neither "
            "the temporary folder's nor the home folder's can be made)");
    if (!ServerNameFits(Name))
        return QStringLiteral("the runtime socket path %1 is longer than the system allows")
            .arg(ServerName(Name));
    // Opened as the holder opens it, but not locked: a lock taken for a moment could turn a program
    // starting just then away.
    const int fd =
        ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QStringLiteral("cannot open the lock file %1: %2")
            .arg(lock, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return QString();
}

namespace {

// A socket listening at path, its file reachable by the user only (inside a private folder in any
// case); -1 when it cannot be made.
int listenAt(const QString &path)
{
    sockaddr_un address;
    SocketFd folder;
    if (!socketAddress(path, address, folder)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    SocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return -1;
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        const int error = errno;
        ::unlink(address.sun_path);
        errno = error;
        return -1;
    }
    return fd.release();
}

// Waits until the socket is ready for events or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    pollfd p{fd, events, 0};
    int r;
    do
        r = ::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())));
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events);
}

// A one-byte answer to a peer; never raises SIGPIPE when the peer has gone.
void answer(int fd, char c)
{
    while (::send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

// Only this user's processes may talk to the channel, whatever the socket file's rights say.
bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

// One accepted peer: reads what it sends and hands the complete messages to the channel.
class THalvexLocalChannel::TConnection : public QObject
{
public:
    TConnection(THalvexLocalChannel &Channel, int Fd)
        : QObject(&Channel), FChannel(Channel), FFd(Fd), FNotifier(Fd, QSocketNotifier::Read, this)
    {
        connect(&FNotifier, &QSocketNotifier::activated, this, &TConnection::onReadable);
    }
    ~TConnection() override { ::close(FFd); }

private:
    // At most this much is read before the messages read so far are handled.
    static constexpr qsizetype kReadBatch = 64 * 1024;

    // Reads what has arrived; false once the peer has closed its side or the socket failed.
    bool readAvailable()
    {
        char chunk[4096];
        for (qsizetype taken = 0; taken < kReadBatch;) {
            const ssize_t n = ::recv(FFd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                FBuffer.append(chunk, n);
                taken += n;
            } else if (n == 0) {
                return false;
            } else if (errno != EINTR) {
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
        }
        return true;
    }

    void onReadable()
    {
        // A handler may run a nested event loop: this peer is not read again meanwhile.
        FNotifier.setEnabled(false);
        const bool open = readAvailable();
        const QPointer<TConnection> alive(this);
        QByteArray buffer = std::exchange(FBuffer, QByteArray());
        const bool accepted = FChannel.takeMessages(buffer, FFd);
        if (!alive)
            return;
        FBuffer = std::move(buffer);
        if (!accepted)
            answer(FFd, 'N');
        if (!accepted || !open)
            deleteLater();
        else
            FNotifier.setEnabled(true);
    }

    THalvexLocalChannel &FChannel;
    const int FFd;
    QSocketNotifier FNotifier;
    QByteArray FBuffer;
};

THalvexLocalChannel::THalvexLocalChannel(const QString &Name, QObject *parent) : QObject(parent), FName(Name)
{
}

THalvexLocalChannel::~THalvexLocalChannel()
{
    stopListening();
    releaseLock();
}

// The lock is the kernel's lock on the open file (flock), which ends with the process however it
// ends, so a killed holder's file is taken over without asking whether its PID still runs; the file
// only tells the PID. Nothing is synced: a lock that holds a PID is worth nothing after a reboot.
bool THalvexLocalChannel::takeLock(const QString &File)
{
    const auto failed = [this, &File](const char *what) {
        FFailure = QStringLiteral("%1 %2: %3")
                       .arg(QLatin1String(what), File, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    const int fd =
        ::open(QFile::encodeName(File).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failed("cannot open the lock file");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only a lock held by a live process is another instance; any other refusal is a failure.
        FHeldElsewhere = error == EWOULDBLOCK;
        errno = error;
        return FHeldElsewhere ? false : failed("cannot lock the lock file");
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    errno = 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
        // A short write sets no error: the disk is full.
        if (errno == 0)
            errno = ENOSPC;
        const int error = errno;
        ::close(fd);
        errno = error;
        return failed("cannot write the lock file");
    }
    FLockFd = fd;
    return true;
}

// Emptied while still held, so HolderPid reads 0 once the channel is released; the file stays (removing
// it could let a second process lock a file that a third one no longer sees).
void THalvexLocalChannel::releaseLock()
{
    if (FLockFd < 0)
        return;
    if (::ftruncate(FLockFd, 0) != 0)
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     "Local channel: the lock file was not emptied");
    ::close(FLockFd);
    FLockFd = -1;
}

void THalvexLocalChannel::stopListening()
{
    delete FServerNotifier;
    FServerNotifier = nullptr;
    if (FServerFd >= 0) {
        ::close(FServerFd);
        FServerFd = -1;
        // The lock is still ours, so the socket file is too.
        ::unlink(QFile::encodeName(ServerName(FName)).constData());
    }
    FListening = false;
}

bool THalvexLocalChannel::Acquire()
{
    if (FListening)
        return true;
    FHeldElsewhere = false;
    FFailure.clear();
    const QString lockFile = LockFilePath(FName);
    if (lockFile.isEmpty()) {
        FFailure = QStringLiteral("no private runtime folder");
        return false;
    }
    if (!takeLock(lockFile))
        return false;
    // The lock is ours, so a socket file left by a killed holder can go.
    const QString server = ServerName(FName);
    ::unlink(QFile::encodeName(server).constData());
    FServerFd = listenAt(server);
    if (FServerFd < 0) {
        FFailure = QStringLiteral("cannot listen on the socket %1: %2")
                       .arg(server, QString::fromLocal8Bit(std::strerror(errno)));
        releaseLock();
        return false;
    }
    FServerNotifier = new QSocketNotifier(FServerFd, QSocketNotifier::Read, this);
    connect(FServerNotifier, &QSocketNotifier::activated, this, &THalvexLocalChannel::onConnection);
    FListening = true;
    halvex::platform::setQuitRequester(&requestQuit);
    return true;
}

void THalvexLocalChannel::onConnection()
{
    for (;;) {
        const int fd = ::accept4(FServerFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                         "Local channel: a peer of another user was refused");
            continue;
        }
        new TConnection(*this, fd);
    }
}

namespace {

quint32 readNumber(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

QByteArray number(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Connects to the channel's socket, sends Data and waits for the holder's answer.
bool sendBytes(const QString &Name, const QByteArray &Data, int TimeoutMs)
{
    sockaddr_un address;
    SocketFd folder;
    if (!socketAddress(THalvexLocalChannel::ServerName(Name), address, folder))
        return false;
    QDeadlineTimer deadline(TimeoutMs);
    SocketFd socket;
    // The holder takes the lock a moment before it listens: try again until the time is up.
    for (;;) {
        socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.get() < 0)
            return false;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    for (qsizetype sent = 0; sent < Data.size();) {
        const ssize_t n =
            ::send(socket.get(), Data.constData() + sent, size_t(Data.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
                 !waitFor(socket.get(), POLLOUT, deadline))
            return false;
    }
    // The holder answers once it has taken the message.
    char reply = 0;
    ssize_t n;
    do {
        if (!waitFor(socket.get(), POLLIN, deadline))
            return false;
        n = ::recv(socket.get(), &reply, 1, 0);
    } while (n < 0 && (errno == EINTR || errno == EAGAIN));
    return n == 1 && reply == 'K';
}

} // namespace

bool THalvexLocalChannel::takeMessages(QByteArray &Buffer, int PeerFd)
{
    const QPointer<THalvexLocalChannel> alive(this);
    while (Buffer.size() >= 4 && alive) {
        const quint32 msg = readNumber(Buffer, 0);
        if (msg != kTextMessage) {
            Buffer.remove(0, 4);
            // Sent at once: a quit request ends the loop that would send it later.
            answer(PeerFd, 'K');
            if (msg == kQuitRequest)
                QCoreApplication::quit();
            else if (OnMessage)
                OnMessage(msg);
            continue;
        }
        if (Buffer.size() < 8)
            return true;
        // The stated length is checked before anything waits for it.
        const quint32 length = readNumber(Buffer, 4);
        if (length > kMaxTextBytes) {
            halvex::platform::logMessage(halvex::platform::LogLevel::Warning, "Local channel: a text of " +
                                                                                  std::to_string(length) +
                                                                                  " bytes was refused");
            return false;
        }
        if (Buffer.size() < 8 + qsizetype(length))
            return true;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(Buffer).sliced(8, length));
        if (decoder.hasError()) {
            halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                         "Local channel: a text that is not UTF-8 was refused");
            return false;
        }
        Buffer.remove(0, 8 + qsizetype(length));
        answer(PeerFd, 'K');
        if (OnText)
            OnText(text);
    }
    return true;
}

bool THalvexLocalChannel::Send(const QString &Name, quint32 Msg, int TimeoutMs)
{
    return sendBytes(Name, number(Msg), TimeoutMs);
}

bool THalvexLocalChannel::SendText(const QString &Name, const QString &Text, int TimeoutMs)
{
    const QByteArray utf8 = Text.toUtf8();
    if (utf8.size() > qsizetype(kMaxTextBytes))
        return false;
    return sendBytes(Name, number(kTextMessage) + number(quint32(utf8.size())) + utf8, TimeoutMs);
}

qint64 THalvexLocalChannel::HolderPid(const QString &Name)
{
    const QString path = LockFilePath(Name);
    if (path.isEmpty())
        return 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    // Read without taking the lock (a probe that took it for a moment could make a program starting
    // just then believe it is already running); a PID left by a killed holder names nobody.
    char text[32] = {};
    const bool read = ::pread(fd, text, sizeof text - 1, 0) > 0;
    ::close(fd);
    const qint64 pid = read ? QByteArray(text).trimmed().toLongLong() : 0;
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM) ? pid : 0;
}

bool GlobalAddAtom(const QString &Name)
{
    const QString path = atomPath(Name);
    QFile token(path);
    return !path.isEmpty() && token.open(QIODevice::WriteOnly);
}

bool GlobalFindAtom(const QString &Name)
{
    const QString path = atomPath(Name);
    return !path.isEmpty() && QFile::exists(path);
}

void GlobalDeleteAtom(const QString &Name)
{
    const QString path = atomPath(Name);
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace halvex::channel
