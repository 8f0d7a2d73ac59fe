#pragma once

#include "platform/ArchiveError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

// Archive extraction confined to its target folder, for every caller that unpacks outside
// input: the core's zip, cabinet and RAR routines and the sealing library.
namespace halvex::platform::archives {

enum class Format
{
    Zip,
    Cab,
    Rar
};

struct ReadArchiveFree
{
    void operator()(archive *a) const;
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;

// Opens an archive file for reading (zip names without the UTF-8 flag read as code page 936);
// raises ArchiveError when it cannot be opened.
ReadArchive openArchiveForReading(const std::string &file, Format format, const std::string &password);
// The entry's name as UTF-8 (a GBK name converted).
std::string archiveEntryName(archive_entry *entry);
// ArchiveError with the file name and libarchive's text.
[[noreturn]] void archiveFailed(archive *a, const std::string &file);

// The names of every entry of the archive as stored (UTF-8, folders end in "/"), read without
// extracting anything; ArchiveError when it cannot be read.
std::vector<std::string> archiveEntryNames(const std::string &archiveFile, Format format);

// The bytes the archive's entries take once unpacked, as its headers tell, read without extracting
// anything; ArchiveError when it cannot be read.
std::int64_t archiveUnpackedBytes(const std::string &archiveFile, Format format);

// Extracts the archive into destDir (made when missing, removed again when the extraction
// made it and failed). Everything is written into a hidden staging folder inside the target,
// ".extract-<pid>-XXXXXX", and moved into place only after the whole archive was read, so a
// refused or damaged archive leaves the target as it was. Links, devices, absolute names,
// names that climb out, two entries on one name and more than limitBytes of data are refused.
// keepFolders keeps the stored folders; without it every file lands in destDir itself.
// Staging folders left in the target by a process that no longer runs are removed first.
// beforeMove, when given, sees the staging folder and the target (both canonical, with a
// trailing "/") once the whole archive was read and its placement checked, before anything
// moves; an exception from it refuses the extraction like any other.
using StagedCheck = std::function<void(const std::string &staged, const std::string &destination)>;
void extractArchive(const std::string &archiveFile, const std::string &destDir, Format format,
                    const std::string &password, bool keepFolders, std::int64_t limitBytes,
                    const StagedCheck &beforeMove = {});

// Removes the staging folders in destDir that a process which no longer runs left behind (the
// sweep an extraction into destDir does first); for a caller that knows a killed extraction's
// target but will not extract there again.
void removeAbandonedStaging(const std::string &destDir);

} // namespace halvex::platform::archives
