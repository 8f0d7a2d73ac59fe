#pragma once

// A private temporary folder for a fuzz target's run, removed again when the program ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TFuzzWorkFolder
{
public:
    TFuzzWorkFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "halvex-fuzz-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            std::abort();
        FPath = name;
    }
    ~TFuzzWorkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TFuzzWorkFolder(const TFuzzWorkFolder &) = delete;
    TFuzzWorkFolder &operator=(const TFuzzWorkFolder &) = delete;
    const std::filesystem::path &Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};
