#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace halvex::test {

// A temporary folder removed (with everything in it) when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Writes bytes to a file, creating its folders.
void writeFile(const std::filesystem::path &file, const std::string &bytes);
std::string readFile(const std::filesystem::path &file);

// Polls done, yielding the thread between polls, until it holds or boundMs pass; whether it held.
// For waits on other threads where no event loop runs (processUntil is the widget tests' form).
bool waitUntil(const std::function<bool()> &done, int boundMs = 30000);

} // namespace halvex::test
