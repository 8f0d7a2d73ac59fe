#pragma once

#include "HalvexCoreExport.h"

// Start-up and shut-down of the core package. Hosts call these in link order; they create and
// free the package's global objects in a fixed order.
extern "C" {
HALVEX_CORE_EXPORT void halvex_core_initialize();
HALVEX_CORE_EXPORT void halvex_core_finalize();
}
