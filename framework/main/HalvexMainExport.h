#pragma once

// Symbols of libhalvex_main.so that hosts and tests may use; everything else stays hidden.
#define HALVEX_MAIN_EXPORT __attribute__((visibility("default")))
