/*
 * Keeps one process-wide sound player behind an atomic pointer, falling back to a silent player
 * that logs and returns false until SetSoundPlayer installs one. SoundFileReadable is the shared
 * check a player runs before starting a file.
 */
#include "platform/qt/HalvexSound.h"

#include "platform/PlatformLog.h"

#include <QFileInfo>
#include <atomic>

namespace {

// Null means none was set; both accessors then resolve to the silent default.
std::atomic<IHalvexSoundPlayer *> g_player{nullptr};

void logWarning(const QString &text)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Warning, text.toStdString());
}

} // namespace

IHalvexSoundPlayer::~IHalvexSoundPlayer() = default;

bool SoundFileReadable(const QString &FileName)
{
    const QFileInfo info(FileName);
    // A blank or whitespace-only name fails here too.
    if (FileName.trimmed().isEmpty() || !info.isFile() || !info.isReadable()) {
        logWarning(QStringLiteral("Sound file missing or unreadable: %1").arg(FileName));
        return false;
    }
    return true;
}

namespace {

class TSilentPlayer : public IHalvexSoundPlayer
{
public:
    bool Play(const QString &FileName) override
    {
        logWarning(QStringLiteral("No sound player: %1 not played").arg(FileName));
        return false;
    }
};

IHalvexSoundPlayer &defaultPlayer()
{
    static TSilentPlayer silent;
    return silent;
}

} // namespace

IHalvexSoundPlayer &SoundPlayer()
{
    IHalvexSoundPlayer *current = g_player.load();
    return current ? *current : defaultPlayer();
}

IHalvexSoundPlayer *SetSoundPlayer(IHalvexSoundPlayer *Player)
{
    IHalvexSoundPlayer *previous = g_player.exchange(Player);
    // Never null, so the result can be passed back to restore the previous player.
    return previous ? previous : &defaultPlayer();
}
