#pragma once

// The sealing library exports only its four C functions; everything else stays inside.
#define MERROW_EXPORT extern "C" __attribute__((visibility("default")))
