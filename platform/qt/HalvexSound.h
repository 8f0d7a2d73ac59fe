#pragma once

#include "platform/qt/PlatformQtExport.h"

#include <QString>

// The stand-in for the system's wave playback: a player that starts a wave file and returns at
// once. The one player is replaceable in the set-and-return-previous form of the other ports, so
// tests record what would play. The interface is compiled into the main-shell package; the player
// on Qt Multimedia (HalvexSoundEffect.h) is the sound package's, opened on the first sound, so no
// program maps Qt Multimedia before it plays. Main thread only.
class HALVEX_PLATFORM_QT_EXPORT IHalvexSoundPlayer
{
public:
    virtual ~IHalvexSoundPlayer();
    // Starts playing FileName (an absolute path) without waiting; false when the file is missing or
    // unreadable (logged, nothing plays).
    virtual bool Play(const QString &FileName) = 0;
};

// The current player. Until one is set, a player that plays nothing (logged, false).
HALVEX_PLATFORM_QT_EXPORT IHalvexSoundPlayer &SoundPlayer();
// Replaces the current player (not owned) and returns the previous one; null restores the default.
HALVEX_PLATFORM_QT_EXPORT IHalvexSoundPlayer *SetSoundPlayer(IHalvexSoundPlayer *Player);

// Whether FileName is a file that can be read; a missing or unreadable one is logged as a warning.
HALVEX_PLATFORM_QT_EXPORT bool SoundFileReadable(const QString &FileName);
