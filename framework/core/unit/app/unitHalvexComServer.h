#pragma once

#include "HalvexCoreExport.h"

// The host program's automation server object, handed to the core so that core and module code can
// reach it. Opaque to the core until the automation layer gives it a type; the core never frees it.
// Null from the core's start until a host sets it.
extern HALVEX_CORE_EXPORT void *ComServer;
