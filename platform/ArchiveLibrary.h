#pragma once

// libarchive and the libraries it brings (ACL, bzip2, nettle ...) are opened with the first archive
// routine, not at start-up: a start that shows the login window reads no archive. The headers give
// the types and constants; every call goes through this table.
#include <archive.h>
#include <archive_entry.h>

#define HALVEX_ARCHIVE_FUNCTIONS(X)                                                                          \
    X(archive_error_string)                                                                                  \
    X(archive_read_new)                                                                                      \
    X(archive_read_free)                                                                                     \
    X(archive_read_support_format_zip)                                                                       \
    X(archive_read_support_format_cab)                                                                       \
    X(archive_read_support_format_rar)                                                                       \
    X(archive_read_support_format_rar5)                                                                      \
    X(archive_read_set_format_option)                                                                        \
    X(archive_read_add_passphrase)                                                                           \
    X(archive_read_open_filename)                                                                            \
    X(archive_read_next_header)                                                                              \
    X(archive_read_data_block)                                                                               \
    X(archive_write_new)                                                                                     \
    X(archive_write_free)                                                                                    \
    X(archive_write_set_format_zip)                                                                          \
    X(archive_write_set_options)                                                                             \
    X(archive_write_set_passphrase)                                                                          \
    X(archive_write_open_fd)                                                                                 \
    X(archive_write_header)                                                                                  \
    X(archive_write_data)                                                                                    \
    X(archive_write_close)                                                                                   \
    X(archive_entry_new)                                                                                     \
    X(archive_entry_free)                                                                                    \
    X(archive_entry_pathname)                                                                                \
    X(archive_entry_pathname_utf8)                                                                           \
    X(archive_entry_set_pathname_utf8)                                                                       \
    X(archive_entry_filetype)                                                                                \
    X(archive_entry_set_filetype)                                                                            \
    X(archive_entry_perm)                                                                                    \
    X(archive_entry_set_perm)                                                                                \
    X(archive_entry_size)                                                                                    \
    X(archive_entry_set_size)                                                                                \
    X(archive_entry_mtime)                                                                                   \
    X(archive_entry_set_mtime)                                                                               \
    X(archive_entry_symlink)                                                                                 \
    X(archive_entry_hardlink)

namespace halvex::platform::archives {

// The entry points, named as the library names them.
struct ArchiveApi
{
#define HALVEX_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    HALVEX_ARCHIVE_FUNCTIONS(HALVEX_ARCHIVE_MEMBER)
#undef HALVEX_ARCHIVE_MEMBER
};

// The library's soname, the one the headers describe.
inline constexpr char kArchiveLibrary[] = "libarchive.so.13";

// Opens the library once and keeps it for the rest of the run; raises ArchiveError naming the
// library (and the missing entry point) when it cannot be opened.
const ArchiveApi &archiveApi();

} // namespace halvex::platform::archives
