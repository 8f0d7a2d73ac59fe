#include "platform/Process.h"

#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace halvex::platform {

namespace {

// readlink without a fixed limit: grows the buffer until the link fits.
std::string readLink(const std::string &link)
{
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

} // namespace

std::string currentExecutablePath()
{
    return readLink("/proc/self/exe");
}

std::string modulePathOf(const void *address)
{
    Dl_info info{};
    link_map *map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    // The main program's link map has no name; its real file is /proc/self/exe.
    if (!map || !map->l_name || !map->l_name[0])
        return currentExecutablePath();
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(map->l_name, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string(map->l_name);
}

} // namespace halvex::platform
