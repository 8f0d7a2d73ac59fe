#pragma once

// One running host per channel name: the first start holds the channel, a second one asks the holder to
// show itself and ends. Only a live holder is "already running": a start that has no private runtime
// folder, or cannot make its lock or socket there (a read-only folder, no inodes left), says so, naming
// the folder and the error, and ends non-zero.
#include "packages/halvex_core/HalvexStartup.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>

// The exit code of a start that cannot hold its channel: no private runtime folder, a socket path that
// cannot be reached, a lock or socket that cannot be made.
inline constexpr int kNoPrivateRuntimeFolderExit = 2;

// Acquires Channel for Program; nullopt when this start goes on, else the code it ends with.
inline std::optional<int> ClaimSingleInstance(halvex::channel::THalvexLocalChannel &Channel,
                                              const QString &Name, const char *Program)
{
    using halvex::channel::THalvexLocalChannel;
    const QString folder = halvex::channel::RuntimeFolder();
    if (folder.isEmpty()) {
        ReportStartFailure(
            QStringLiteral("no private runtime folder (XDG_RUNTIME_DIR is unset or not private, and neither "
                           "the temporary folder's nor the home folder's can be made); set XDG_RUNTIME_DIR "
                           "to a folder only you can use."),
            QStringLiteral("没有只供当前用户使用的运行文件夹，原因已写入日志。"));
        return kNoPrivateRuntimeFolderExit;
    }
    // Checked before the lock is taken: a holder that cannot listen would be told as one that does not
    // answer.
    if (!THalvexLocalChannel::ServerNameFits(Name)) {
        const QByteArray socket = QFile::encodeName(THalvexLocalChannel::ServerName(Name));
        ReportStartFailure(QStringLiteral("the runtime socket path %1 (%2 bytes) is longer than the system "
                                          "allows (%3 bytes)")
                               .arg(QString::fromLocal8Bit(socket))
                               .arg(socket.size())
                               .arg(THalvexLocalChannel::MaxSocketPathBytes()),
                           QStringLiteral("运行文件夹中的通道名称过长，原因已写入日志。"));
        return kNoPrivateRuntimeFolderExit;
    }
    if (Channel.Acquire())
        return std::nullopt;
    if (!Channel.HeldElsewhere()) {
        ReportStartFailure(
            QStringLiteral("cannot use the runtime folder %1: %2").arg(folder, Channel.Failure()),
            QStringLiteral("运行文件夹 %1 无法使用，原因已写入日志。").arg(folder));
        return kNoPrivateRuntimeFolderExit;
    }
    if (!THalvexLocalChannel::Send(Name, halvex::msg::WM_RESTOREREQUEST))
        std::fprintf(stderr, "%s is already running but does not answer.\n", Program);
    return 0;
}
