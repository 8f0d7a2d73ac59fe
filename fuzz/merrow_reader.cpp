// The sealing library's readers of outside files: a sealed file opened with a fixed private key
// (first byte even), or a key file used to open a fixed sealed file (first byte odd). Every input
// ends in one of the opening codes, and only success writes the destination.
#include "fuzz/FuzzWorkFolder.h"
#include "merrow/Merrow.h"
#include "merrow/MerrowTestKeys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct Workspace
{
    Workspace() : folder(work.Path())
    {
        // The library writes its folders into the user's hive when first used.
        ::setenv("HALVEX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
        writeBytes(folder / "private.key", merrow_test::privateKeyFile(merrow_test::kFixedKey));
        writeBytes(folder / "known.tq", merrow_test::fromHex(merrow_test::kKnownSealedHex));
    }
    TFuzzWorkFolder work;
    fs::path folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Workspace work;
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    const bool sealedInput = data[0] % 2 == 0;
    const fs::path sealed = work.folder / (sealedInput ? "input.tq" : "known.tq");
    const fs::path key = work.folder / (sealedInput ? "private.key" : "input.key");
    writeBytes(sealedInput ? sealed : key, input);
    const fs::path out = work.folder / "out.bin";
    fs::remove(out);

    const int code = TW_DatFile(sealed.c_str(), out.c_str(), key.c_str());
    static const std::set<int> openingCodes{0, -23, -24, -25, -26, -27, -28};
    if (!openingCodes.count(code) || (code == 0) != fs::exists(out))
        std::abort();
    return 0;
}
