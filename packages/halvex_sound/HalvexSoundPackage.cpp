/*
 * Installs a static sound player as the process-wide player when the package starts, and adds a
 * step to the named lifecycle that restores the player it replaced when Stop runs.
 */
#include "packages/halvex_sound/HalvexSoundPackage.h"

#include "framework/core/unit/app/unitHalvexLifecycle.h"
#include "platform/qt/HalvexSoundEffect.h"

namespace {

THalvexPackageLifecycle &soundLifecycle()
{
    static THalvexPackageLifecycle life(QStringLiteral("halvex_sound"));
    return life;
}

void buildSound(THalvexPackageLifecycle &p)
{
    static THalvexSoundEffectPlayer player;
    IHalvexSoundPlayer *previous = SetSoundPlayer(&player);
    // Only its own player is taken back: a player set later stays.
    p.Add(QStringLiteral("sound player"), [previous] {
        // The addresses are compared so that the previous player comes back only while this
        // package's player is still the current one.
        if (&SoundPlayer() == &player)
            SetSoundPlayer(previous);
    });
}

} // namespace

extern "C" {

void halvex_sound_initialize()
{
    soundLifecycle().Start(buildSound);
}

void halvex_sound_finalize()
{
    soundLifecycle().Stop();
}
}
