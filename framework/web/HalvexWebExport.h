#pragma once

// Symbols of libhalvex_web.so (the browser frames and windows) that hosts, module packages and
// tests may use; everything else stays hidden (-fvisibility=hidden).
#define HALVEX_WEB_EXPORT __attribute__((visibility("default")))
