#pragma once

// Zip archives of regular files built in memory with libarchive: entries stored (so a test can
// damage one by offset), names as given (so a test can write names that climb out of a folder),
// each with its permission bits. Header-only, for test programs that do not link the support library.

#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace halvex::test {

struct ZipEntry
{
    std::string path, bytes;
    int mode = 0644;
};

// A zip writer that appends to out.
inline archive *zipWriterInto(std::string &out)
{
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
    return w;
}

inline std::string zipOfEntries(const std::vector<ZipEntry> &entries)
{
    std::string out;
    archive *w = zipWriterInto(out);
    for (const ZipEntry &entry : entries) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, entry.path.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, mode_t(entry.mode));
        archive_entry_set_size(e, la_int64_t(entry.bytes.size()));
        archive_write_header(w, e);
        archive_write_data(w, entry.bytes.data(), entry.bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
    return out;
}

// The archive as Windows archivers write it: every entry made on MS-DOS with the archive
// attribute only, so none carries Unix permission bits. Stored entries with known sizes, as
// zipOfEntries makes them (no ZIP64 records, no archive comment).
inline std::string withoutUnixModes(std::string zip)
{
    const auto u16 = [&zip](size_t at) {
        return size_t(uint8_t(zip[at])) | size_t(uint8_t(zip[at + 1])) << 8;
    };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos)
        return zip;
    size_t at = u32(end + 16);
    for (size_t n = u16(end + 10); n > 0 && zip.compare(at, 4, "PK\x01\x02") == 0; --n) {
        zip[at + 4] = char(20); // version made by: 2.0 on MS-DOS
        zip[at + 5] = char(0);
        zip.replace(at + 38, 4, std::string("\x20\0\0\0", 4)); // external attributes: archive
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return zip;
}

// An archive whose one member is a hard link to a name it does not hold (so it has no data).
inline std::string zipOfHardLink(const std::string &path, const std::string &target)
{
    std::string out;
    archive *w = zipWriterInto(out);
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_hardlink(e, target.c_str());
    archive_write_header(w, e);
    archive_entry_free(e);
    archive_write_close(w);
    archive_write_free(w);
    return out;
}

inline std::string zipBytes(const std::vector<std::pair<std::string, std::string>> &entries)
{
    std::vector<ZipEntry> all;
    for (const auto &[name, data] : entries)
        all.push_back({name, data});
    return zipOfEntries(all);
}

} // namespace halvex::test
