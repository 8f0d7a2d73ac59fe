/*
 * Reads back the file the recorder child writes: NUL-separated fields, the working folder first
 * and then argv. waitForArgRecord polls readArgRecord every 5 ms until the file exists or the time
 * runs out; the child writes under another name and renames it, so a file that exists is whole.
 */
#include "support/ArgRecorder.h"

#include "support/TestSupport.h"

#include <thread>

namespace halvex::test {

std::string argRecorderPath()
{
    return HALVEX_ARG_RECORDER;
}

std::optional<ArgRecord> readArgRecord(const std::filesystem::path &file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    const std::string bytes = readFile(file);
    ArgRecord record;
    size_t pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        const size_t end = bytes.find('\0', pos);
        // The child ends each field with a NUL, so "/w\0a\0" gives workDir "/w" and args {"a"},
        // with no empty field after the last NUL.
        const std::string field = bytes.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (first)
            record.workDir = field;
        else
            record.args.push_back(field);
        first = false;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return record;
}

std::optional<ArgRecord> waitForArgRecord(const std::filesystem::path &file,
                                          std::chrono::milliseconds timeout)
{
    // A bounded poll: the child is another process and tells us nothing else.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto record = readArgRecord(file))
            return record;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace halvex::test
