#pragma once

// The statuses of a service call and their texts.

#include "HalvexCoreExport.h"

#include <QString>

enum : int
{
    SERVICE_STATUS_SUCCESS = 0,       // the server answered with reply code "0"
    SERVICE_STATUS_REPLY_ERROR = 1,   // the server answered with an error
    SERVICE_STATUS_UNKNOWN = 2,       // no answer, or an exception
    SERVICE_STATUS_NETWORK = 3,       // the transport's HTTP failure
    SERVICE_STATUS_PREPARE = 4,       // the request could not be prepared
    SERVICE_STATUS_REPLY_HANDLING = 5 // the reply could not be read
};

// Indexed by status, 0 to 6.
HALVEX_CORE_EXPORT extern const char *const SERVICE_STATUS_DESCRIPTION[7];
