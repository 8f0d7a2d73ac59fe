#pragma once

// Symbols of libhalvex_sound.so (the sound package's start-up) that hosts and tests may use;
// everything else stays hidden (-fvisibility=hidden).
#define HALVEX_SOUND_EXPORT __attribute__((visibility("default")))
