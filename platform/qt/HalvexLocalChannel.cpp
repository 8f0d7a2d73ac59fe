#include "platform/qt/HalvexLocalChannel.h"

#include "platform/PlatformLog.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

THalvexLocalChannel::THalvexLocalChannel(const QString &Name, QObject *parent) : QObject(parent), FName(Name)
{
}

THalvexLocalChannel::~THalvexLocalChannel()
{
    if (FServer)
        FServer->close();
    if (FLock)
        FLock->unlock();
}

bool THalvexLocalChannel::Acquire()
{
    if (FListening)
        return true;
    const QString lockFile = LockFilePath(FName);
    if (lockFile.isEmpty())
        return false;
    FLock = std::make_unique<QLockFile>(lockFile);
    // Never stale by age: a holder that still runs keeps it; a dead holder's lock is taken over.
    FLock->setStaleLockTime(0);
    if (!FLock->tryLock(0)) {
        FLock.reset();
        return false;
    }
    // The lock is ours, so a socket file left by a killed holder can go.
    QLocalServer::removeServer(ServerName(FName));
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(ServerName(FName))) {
        delete FServer;
        FServer = nullptr;
        FLock->unlock();
        FLock.reset();
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &THalvexLocalChannel::onConnection);
    FListening = true;
    halvex::platform::setQuitRequester(&requestQuit);
    return true;
}

void THalvexLocalChannel::onConnection()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!takeMessages(*buffer, *socket)) {
                buffer->clear();
                socket->write("N");
                socket->flush();
                socket->disconnectFromServer();
            }
        });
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

bool sendBytes(const QString &Name, const QByteArray &Data, int TimeoutMs)
{
    const QString server = THalvexLocalChannel::ServerName(Name);
    if (server.isEmpty())
        return false;
    QDeadlineTimer deadline(TimeoutMs);
    QLocalSocket socket;
    // The holder takes the lock a moment before it listens: try again until the time is up.
    for (;;) {
        socket.connectToServer(server);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(Data);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    // The holder answers once it has taken the message.
    return socket.waitForReadyRead(int(deadline.remainingTime())) && socket.read(1) == "K";
}

} // namespace

bool THalvexLocalChannel::takeMessages(QByteArray &Buffer, QIODevice &Socket)
{
    // Sent at once: a quit request ends the loop that would send it later.
    const auto taken = [&Socket] {
        Socket.write("K");
        if (auto *local = qobject_cast<QLocalSocket *>(&Socket))
            local->flush();
    };
    while (Buffer.size() >= 4) {
        const quint32 msg = readNumber(Buffer, 0);
        if (msg != kTextMessage) {
            Buffer.remove(0, 4);
            taken();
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
        taken();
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
    QFile file(LockFilePath(Name));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().trimmed().toLongLong();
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
