#pragma once

#include "platform/qt/HalvexSound.h"
#include "platform/qt/PlatformQtExport.h"

// Plays through QSoundEffect; a file the back end cannot decode is logged when it reports it. The
// sound package's player: only that package links Qt Multimedia.
class HALVEX_PLATFORM_QT_EXPORT THalvexSoundEffectPlayer : public IHalvexSoundPlayer
{
public:
    THalvexSoundEffectPlayer();
    ~THalvexSoundEffectPlayer() override;
    bool Play(const QString &FileName) override;

private:
    struct Impl;
    Impl *FImpl;
};
