/*
 * Test helpers over files and threads: TempDir makes a uniquely named folder and removes it with
 * its contents when destroyed, writeFile and readFile move whole files as raw bytes, waitUntil
 * polls a condition against a steady-clock deadline, and SocketPath reaches a socket whose path is
 * too long through an open descriptor of its folder.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvex::test {

TempDir::TempDir(const std::filesystem::path &Base)
{
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, null-terminated copy
    // of the template.
    std::string tmpl = (Base / "halvex-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::filesystem::path &file, const std::string &bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool waitUntil(const std::function<bool()> &done, int boundMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        // At the deadline done is asked once more, so a condition that came true during the last
        // yield still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::yield();
    }
    return true;
}

SocketPath::SocketPath(const std::string &path)
{
    // Strictly less than sun_path's size leaves room for the terminating null.
    if (path.size() < sizeof(sockaddr_un::sun_path)) {
        m_path = path;
        return;
    }
    const std::string::size_type slash = path.rfind('/');
    // Without a folder part, or with the file directly under the root, m_path stays empty.
    if (slash == std::string::npos || slash == 0)
        return;
    m_folder = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return;
    // For descriptor 7 and "/very/long/dir/sock" this gives "/proc/self/fd/7/sock".
    const std::string reached = "/proc/self/fd/" + std::to_string(m_folder) + path.substr(slash);
    if (reached.size() < sizeof(sockaddr_un::sun_path))
        m_path = reached;
}

SocketPath::~SocketPath()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

} // namespace halvex::test
