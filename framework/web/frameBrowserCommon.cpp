/*
 * Registers TBrowserCommonFrame by name; activation sets the module's current URL before the base
 * activation runs.
 */
#include "frameBrowserCommon.h"

namespace {
const THalvexClassRegistrar<TBrowserCommonFrame> g_registerBrowserCommonFrame("TBrowserCommonFrame");
}

void TBrowserCommonFrame::SetActive(bool Value)
{
    if (Value && Module())
        SetURL(Module()->URL);
    THalvexBrowserFrame::SetActive(Value);
}
