#pragma once

// Symbols of libhalvex_core.so that hosts, packages and tests may use; everything else stays
// hidden (-fvisibility=hidden).
#define HALVEX_CORE_EXPORT __attribute__((visibility("default")))
