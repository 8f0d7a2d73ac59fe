#include "framework/core/xml/unitHalvexXmlLibrary.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/LibraryTable.h"

#include <libxml/xmlversion.h>

#include <atomic>
#include <mutex>
#include <string>

static_assert(LIBXML_VERSION >= 20900 && LIBXML_VERSION < 21400,
              "libxml2 before 2.14 has the soname libxml2.so.2");

namespace {

std::atomic<const char *> g_library{kXmlLibrary};

// Fills the table; false with the reason in error when the library or an entry point is missing.
bool openLibrary(THalvexXmlApi &api, std::string &error)
{
    halvex::platform::LibraryTable lib(g_library.load());
#define HALVEX_XML_BIND(name) lib.bind(api.name, #name);
    HALVEX_XML_FUNCTIONS(HALVEX_XML_BIND)
#undef HALVEX_XML_BIND
    lib.bind(api.FreeFunc, "xmlFree");
    error = lib.error();
    if (!lib.complete())
        return false;
    // Inside the once: every caller waits for the parser's start, from whichever thread came first.
    api.xmlInitParser();
    return true;
}

} // namespace

namespace {

struct TOpened
{
    THalvexXmlApi api;
    std::string error;
    bool opened = false;
};

const TOpened &opened()
{
    static TOpened library;
    static std::once_flag once;
    std::call_once(once, [] { library.opened = openLibrary(library.api, library.error); });
    return library;
}

} // namespace

const THalvexXmlApi &OpenXmlApi()
{
    const TOpened &library = opened();
    if (!library.opened)
        throw EHalvexError(QString::fromStdString(library.error));
    return library.api;
}

QString XmlLibraryError()
{
    const TOpened &library = opened();
    return library.opened ? QString() : QString::fromStdString(library.error);
}

void SetXmlLibraryFile(const char *Soname)
{
    g_library = Soname;
}
