/*
 * Opens the library once, in the constructor, and looks up entry points on request; the error
 * holds only the first failure, whether the open or a lookup.
 */
#include "platform/LibraryTable.h"

#include <dlfcn.h>

namespace halvex::platform {

LibraryTable::LibraryTable(const char *soname) : m_soname(soname)
{
    m_lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_lib) {
        const char *why = ::dlerror();
        m_error = std::string("Cannot load ") + soname + ": " + (why ? why : "unknown error");
    }
}

void *LibraryTable::symbol(const char *name)
{
    if (!m_lib)
        return nullptr;
    void *entry = ::dlsym(m_lib, name);
    // Later missing symbols keep the first error.
    if (!entry && m_error.empty())
        m_error = std::string(m_soname) + " has no " + name;
    return entry;
}

} // namespace halvex::platform
