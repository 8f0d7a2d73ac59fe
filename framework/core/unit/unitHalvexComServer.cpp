/*
 * Defines the global ComServer pointer, which starts out null.
 */
#include "framework/core/unit/unitHalvexComServer.h"

void *ComServer = nullptr;
