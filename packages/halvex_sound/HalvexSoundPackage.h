#pragma once

#include "packages/halvex_sound/HalvexSoundExport.h"

// Start-up and shut-down of the sound package: it installs the player on Qt Multimedia and puts
// back the one it replaced when it finishes. The main-shell package opens it on the first sound.
extern "C" {
HALVEX_SOUND_EXPORT void halvex_sound_initialize();
HALVEX_SOUND_EXPORT void halvex_sound_finalize();
}
