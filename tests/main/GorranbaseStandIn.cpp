// A stand-in for the outside product package halvex_Gorranbase: nothing but its start-up.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) void halvex_Gorranbase_initialize()
{
    std::fprintf(stderr, "halvex_Gorranbase started\n");
}
