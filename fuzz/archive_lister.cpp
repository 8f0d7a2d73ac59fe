// Archive reading as extraction does it (zip, cabinet or RAR by the first byte), with the promise
// that a refused archive leaves the target folder as it was (here: empty).
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "fuzz/FuzzWorkFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

const std::filesystem::path &workFolder()
{
    static const TFuzzWorkFolder folder;
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::filesystem::path input = workFolder() / "input.bin";
    const std::filesystem::path target = workFolder() / "target";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
    }
    std::filesystem::create_directories(target);
    const QString file = QString::fromStdString(input.string());
    const QString dest = QString::fromStdString(target.string());
    constexpr qint64 limit = 4 * 1024 * 1024;
    bool refused = false;
    try {
        switch (data[0] % 3) {
        case 0:
            UnZipfile(file, dest, QByteArray(), limit);
            break;
        case 1:
            UnCabfile(file, dest, limit);
            break;
        default:
            UnCompressByRAR(file, dest, limit);
            break;
        }
    } catch (const EHalvexError &) {
        refused = true;
    }
    if (refused && !std::filesystem::is_empty(target))
        std::abort();
    for (const auto &e : std::filesystem::directory_iterator(target))
        if (e.path().filename().string().rfind(".extract-", 0) == 0)
            std::abort(); // a staging folder stayed behind
    std::filesystem::remove_all(target);
    return 0;
}
