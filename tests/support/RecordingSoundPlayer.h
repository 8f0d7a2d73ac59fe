#pragma once

#include "platform/qt/HalvexSound.h"

#include <QStringList>

namespace halvex::test {

// A sound player for tests (link halvex_main): installs itself while it lives and records the files
// it was asked to play, after the same readability check as the real player.
class RecordingSoundPlayer : public IHalvexSoundPlayer
{
public:
    RecordingSoundPlayer() : m_previous(SetSoundPlayer(this)) {}
    ~RecordingSoundPlayer() override { SetSoundPlayer(m_previous); }
    RecordingSoundPlayer(const RecordingSoundPlayer &) = delete;
    RecordingSoundPlayer &operator=(const RecordingSoundPlayer &) = delete;

    bool Play(const QString &FileName) override
    {
        if (!SoundFileReadable(FileName))
            return false;
        played.append(FileName);
        return true;
    }
    QStringList played;

private:
    IHalvexSoundPlayer *m_previous;
};

} // namespace halvex::test
