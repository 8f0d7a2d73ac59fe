#pragma once

// The Qt-bound stand-ins are compiled into the core library, which hides what it does not export
// (-fvisibility=hidden); their own macro keeps this layer free of the framework's headers.
#define HALVEX_PLATFORM_QT_EXPORT __attribute__((visibility("default")))
