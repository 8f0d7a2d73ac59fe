#pragma once

#include "framework/web/HalvexWebExport.h"

// Start-up and shut-down of the browser package: it fills the core's browser hook and the HTTP
// invoker's cookie sink, and puts back what was there before when it finishes. Hosts call these
// after the core's, on the main thread.
extern "C" {
HALVEX_WEB_EXPORT void halvex_web_initialize();
HALVEX_WEB_EXPORT void halvex_web_finalize();
}
