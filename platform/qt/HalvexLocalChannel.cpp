#include "platform/qt/HalvexLocalChannel.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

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

QString atomPath(const QString &name)
{
    return QDir(RuntimeFolder())
        .filePath(QString::fromLatin1(kPrefix) + QStringLiteral("atom-") + safeName(name));
}

// Asks the holder of whichever channel lock names this PID to quit.
bool requestQuit(pid_t pid)
{
    const QDir dir(RuntimeFolder());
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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(runtime) && QDir(runtime).exists() ? runtime : QDir::tempPath();
}

QString THalvexLocalChannel::LockFilePath(const QString &Name)
{
    return QDir(RuntimeFolder()).filePath(channelBase(Name) + QStringLiteral(".lock"));
}

QString THalvexLocalChannel::ServerName(const QString &Name)
{
    return QDir(RuntimeFolder()).filePath(channelBase(Name) + QStringLiteral(".sock"));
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
    FLock = std::make_unique<QLockFile>(LockFilePath(FName));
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->bytesAvailable() >= 4) {
                quint32 msg = 0;
                QDataStream in(socket);
                in >> msg;
                socket->write("K");
                socket->flush();
                if (msg == kQuitRequest)
                    QCoreApplication::quit();
                else if (OnMessage)
                    OnMessage(msg);
            }
        });
    }
}

bool THalvexLocalChannel::Send(const QString &Name, quint32 Msg, int TimeoutMs)
{
    QDeadlineTimer deadline(TimeoutMs);
    QLocalSocket socket;
    // The holder takes the lock a moment before it listens: try again until the time is up.
    for (;;) {
        socket.connectToServer(ServerName(Name));
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << Msg;
    socket.write(data);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    // The holder answers once it has taken the message.
    return socket.waitForReadyRead(int(deadline.remainingTime())) && socket.read(1) == "K";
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
    QFile token(atomPath(Name));
    return token.open(QIODevice::WriteOnly);
}

bool GlobalFindAtom(const QString &Name)
{
    return QFile::exists(atomPath(Name));
}

void GlobalDeleteAtom(const QString &Name)
{
    QFile::remove(atomPath(Name));
}

} // namespace halvex::channel
