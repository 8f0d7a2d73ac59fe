#include "platform/ArchiveLibrary.h"

#include "platform/ArchiveError.h"
#include "platform/LibraryTable.h"

#include <mutex>
#include <string>

static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000,
              "libarchive 3 has the soname libarchive.so.13");

namespace halvex::platform::archives {

namespace {

// Fills the table; false with the reason in error when the library or an entry point is missing.
bool openLibrary(ArchiveApi &api, std::string &error)
{
    LibraryTable lib(kArchiveLibrary);
#define HALVEX_ARCHIVE_BIND(name) lib.bind(api.name, #name);
    HALVEX_ARCHIVE_FUNCTIONS(HALVEX_ARCHIVE_BIND)
#undef HALVEX_ARCHIVE_BIND
    error = lib.error();
    return lib.complete();
}

} // namespace

const ArchiveApi &archiveApi()
{
    static ArchiveApi api;
    static std::string error;
    static bool opened = false;
    static std::once_flag once;
    std::call_once(once, [] { opened = openLibrary(api, error); });
    if (!opened)
        throw ArchiveError(error);
    return api;
}

} // namespace halvex::platform::archives
