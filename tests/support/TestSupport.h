#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace halvex::test {

// A temporary folder removed (with everything in it) when the object goes; made in Base, by default the
// temporary folder.
class TempDir
{
public:
    explicit TempDir(const std::filesystem::path &Base = std::filesystem::temp_directory_path());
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

// Where a peer connects to a Unix socket file, also when its path is longer than a socket address holds (a
// long temporary folder): then "/proc/self/fd/<n>/<file>" through the socket's folder, held open as long as
// the object. Empty when even that does not fit.
class SocketPath
{
public:
    explicit SocketPath(const std::string &path);
    ~SocketPath();
    SocketPath(const SocketPath &) = delete;
    SocketPath &operator=(const SocketPath &) = delete;

    const std::string &str() const { return m_path; }

private:
    int m_folder = -1;
    std::string m_path;
};

} // namespace halvex::test
