#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The recording child program (ArgRecorderMain.cpp): where it is and what it recorded.
namespace halvex::test {

// The built recorder program.
std::string argRecorderPath();

struct ArgRecord
{
    std::string workDir;
    std::vector<std::string> args; // argv[0] first
};

// Reads a record file; nullopt when it does not exist (yet).
std::optional<ArgRecord> readArgRecord(const std::filesystem::path &file);
// Waits (bounded) for the record file to appear: for children that run on their own.
std::optional<ArgRecord> waitForArgRecord(const std::filesystem::path &file,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace halvex::test
