#pragma once

#include <string>

namespace halvex::platform {

// Fills a table of a library's entry points, for libraries opened on first use rather than linked:
// the library is opened for the rest of the run (RTLD_NOW|RTLD_LOCAL|RTLD_NODELETE), and error()
// says why the table is not complete, "Cannot load <soname>: <why>" or "<soname> has no <name>"
// (the first entry point missing).
class LibraryTable
{
public:
    explicit LibraryTable(const char *soname);
    LibraryTable(const LibraryTable &) = delete;
    LibraryTable &operator=(const LibraryTable &) = delete;

    // Sets entry to the named symbol, null when the library or the symbol is missing.
    template <typename T> void bind(T *&entry, const char *name)
    {
        entry = reinterpret_cast<T *>(symbol(name));
    }

    bool complete() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

private:
    void *symbol(const char *name);

    const char *m_soname;
    void *m_lib = nullptr;
    std::string m_error;
};

} // namespace halvex::platform
