/*
 * Keeps the one registered main-window port in a file-local pointer. Registering returns the
 * previous port, so a caller can put it back.
 */
#include "framework/main/unitMainFormPort.h"

namespace {
IHalvexMainFormPort *g_port = nullptr;
} // namespace

IHalvexMainFormPort::~IHalvexMainFormPort() = default;

IHalvexMainFormPort *HalvexMainFormPort()
{
    return g_port;
}

IHalvexMainFormPort *SetHalvexMainFormPort(IHalvexMainFormPort *Port)
{
    IHalvexMainFormPort *previous = g_port;
    g_port = Port;
    return previous;
}
