#pragma once

#include "HalvexCoreExport.h"

// Start-up and shut-down of the core package. Hosts call these in link order; they create the
// package's global objects in a fixed order and free them in the reverse order
// (THalvexPackageLifecycle). A start-up that fails part-way frees what it made, leaves the package
// uninitialised and raises EHalvexError naming the step that failed.
extern "C" {
HALVEX_CORE_EXPORT void halvex_core_initialize();
HALVEX_CORE_EXPORT void halvex_core_finalize();
}
