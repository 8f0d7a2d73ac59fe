// Registers an automation server library (its DllRegisterServer) or, with /u, unregisters it
// (DllUnregisterServer), in the registration file HALVEX_AUTOMATION_REGISTRY names. The exit
// codes follow the system's registration command: 0 done, 1 bad arguments, 3 the library
// cannot be loaded, 4 it lacks the entry point, 5 the entry point failed.
#include "platform/LibraryTable.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/ComTypes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace halvex::automation;

namespace {

const char kUsage[] = "usage: halvex_automationreg [/u] <library>\n";

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "%s  registers the automation server library (its DllRegisterServer) in the registration "
                "file;\n  /u unregisters it (DllUnregisterServer)\n",
                kUsage);
            return 0;
        }
    bool unregister = false;
    std::vector<std::string> libraries;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "/u" || arg == "-u")
            unregister = true;
        else
            libraries.push_back(arg);
    }
    if (libraries.size() != 1) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string &library = libraries.front();
    // Loaded by absolute path, never searched for.
    const std::string path = std::filesystem::absolute(library).lexically_normal().string();
    halvex::platform::LibraryTable server(path.c_str());
    if (!server.complete()) {
        std::fprintf(stderr, "halvex_automationreg: %s\n", server.error().c_str());
        return 3;
    }
    const char *entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    DllRegisterServerFunction function = nullptr;
    server.bind(function, entry);
    if (!function) {
        std::fprintf(stderr, "halvex_automationreg: %s\n", server.error().c_str());
        return 4;
    }
    const HRESULT hr = function();
    if (FAILED(hr)) {
        std::fprintf(stderr, "halvex_automationreg: %s in %s failed: 0x%08X\n", entry, path.c_str(),
                     static_cast<unsigned>(hr));
        return 5;
    }
    std::printf("%s in %s succeeded (%s)\n", entry, path.c_str(), registryFilePath().c_str());
    return 0;
}
