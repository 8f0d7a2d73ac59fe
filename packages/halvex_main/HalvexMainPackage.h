#pragma once

#include "framework/main/HalvexMainExport.h"

// Start-up and shut-down of the main-shell package; hosts call them after halvex_core_initialize()
// and before halvex_core_finalize().
extern "C" {
HALVEX_MAIN_EXPORT void halvex_main_initialize();
HALVEX_MAIN_EXPORT void halvex_main_finalize();
}
