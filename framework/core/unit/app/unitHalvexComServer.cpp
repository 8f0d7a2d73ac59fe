/*
 * The host's opaque automation server pointer, null until a host sets it.
 */
#include "framework/core/unit/app/unitHalvexComServer.h"

void *ComServer = nullptr;
