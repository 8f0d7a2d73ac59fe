#pragma once

// A zip archive of regular files built in memory with libarchive (entries stored, names as given,
// so a test can write names that climb out of a folder).

#include <archive.h>
#include <archive_entry.h>
#include <string>
#include <utility>
#include <vector>

namespace halvex::test {

inline std::string zipBytes(const std::vector<std::pair<std::string, std::string>> &entries)
{
    std::string out;
    archive *w = archive_write_new();
    archive_write_set_format_zip(w);
    archive_write_set_format_option(w, "zip", "compression", "store");
    archive_write_open(
        w, &out, nullptr,
        [](archive *, void *user, const void *data, size_t size) -> la_ssize_t {
            static_cast<std::string *>(user)->append(static_cast<const char *>(data), size);
            return la_ssize_t(size);
        },
        nullptr);
    for (const auto &[name, data] : entries) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_write_header(w, e);
        archive_write_data(w, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
    return out;
}

} // namespace halvex::test
