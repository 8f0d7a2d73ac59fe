#pragma once

// One running host per channel name: the first start holds the channel, a second one asks the holder to
// show itself and ends. Without a private runtime folder there is no channel to hold or ask, which is told
// as such (never as "already running"), and so is a socket path longer than the system allows.
#include "platform/PlatformLog.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <sys/un.h>

// The exit code of a start that found no private runtime folder, or one whose socket path is too long.
inline constexpr int kNoPrivateRuntimeFolderExit = 2;

// Acquires Channel for Program; nullopt when this start goes on, else the code it ends with.
inline std::optional<int> ClaimSingleInstance(halvex::channel::THalvexLocalChannel &Channel,
                                              const QString &Name, const char *Program)
{
    using halvex::channel::THalvexLocalChannel;
    if (halvex::channel::RuntimeFolder().isEmpty()) {
        const std::string text = std::string(Program) +
                                 ": no private runtime folder (XDG_RUNTIME_DIR is unset or not private, and "
                                 "neither the temporary folder's nor the home folder's can be made); set "
                                 "XDG_RUNTIME_DIR to a folder only you can use.";
        std::fprintf(stderr, "%s\n", text.c_str());
        halvex::platform::logMessage(halvex::platform::LogLevel::Error, text);
        return kNoPrivateRuntimeFolderExit;
    }
    // Checked before the lock is taken: a holder that cannot listen would be told as one that does not
    // answer.
    if (!THalvexLocalChannel::ServerNameFits(Name)) {
        const QByteArray socket = QFile::encodeName(THalvexLocalChannel::ServerName(Name));
        const std::string text = std::string(Program) + ": the runtime socket path " + socket.toStdString() +
                                 " (" + std::to_string(socket.size()) +
                                 " bytes) is longer than the system allows (" +
                                 std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                                 " bytes); set XDG_RUNTIME_DIR to a "
                                 "shorter folder only you can use.";
        std::fprintf(stderr, "%s\n", text.c_str());
        halvex::platform::logMessage(halvex::platform::LogLevel::Error, text);
        return kNoPrivateRuntimeFolderExit;
    }
    if (Channel.Acquire())
        return std::nullopt;
    if (!THalvexLocalChannel::Send(Name, halvex::msg::WM_RESTOREREQUEST))
        std::fprintf(stderr, "%s is already running but does not answer.\n", Program);
    return 0;
}
