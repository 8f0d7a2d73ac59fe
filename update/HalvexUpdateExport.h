#pragma once

// Symbols of libhalvex_update.so that hosts, the loader and tests may use; everything else stays
// hidden (-fvisibility=hidden).
#define HALVEX_UPDATE_EXPORT __attribute__((visibility("default")))
