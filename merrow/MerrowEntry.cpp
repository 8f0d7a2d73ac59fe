// The library's entry and exit: the utility object is made on load under the application name
// "Merrow" and freed on unload. Nothing may raise into the host here.
#include "merrow/unitMrwPubObj.h"

namespace {

__attribute__((constructor)) void merrowLoaded()
{
    try {
        GetMrwPubObj(0, true)->SetAppName("Merrow");
    } catch (...) {
        // The exports still answer; the object is made again on first use when it is missing.
    }
}

__attribute__((destructor)) void merrowUnloaded()
{
    FreeMrwPubObj();
}

} // namespace
