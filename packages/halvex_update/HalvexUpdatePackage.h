#pragma once

#include "update/HalvexUpdateExport.h"

// Start-up and shut-down of the update package. Hosts call these after the core's
// (halvex_core_initialize) and before its end; they create and free the package's global objects
// in a fixed order.
extern "C" {
HALVEX_UPDATE_EXPORT void halvex_update_initialize();
HALVEX_UPDATE_EXPORT void halvex_update_finalize();
}
