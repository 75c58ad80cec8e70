// What the engine's fuzz targets share: a scratch folder of the process's own
// (in memory where /dev/shm exists, since every input touches it).
#pragma once

#include "FuzzPromise.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zintaro::fuzz {

// A folder made once per process and removed at its end, emptied by Clear()
// between inputs.
class Scratch {
public:
    Scratch()
    {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
        std::string pattern = (base / "zintaro-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            Broken("a scratch folder can be made");
        path_ = pattern;
    }
    ~Scratch()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    void Clear() const
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path_, error))
            std::filesystem::remove_all(entry.path(), error);
    }

private:
    std::filesystem::path path_;
};

// One scratch folder for the whole run: libFuzzer ends the process with
// exit(), which runs this destructor.
inline const Scratch& TheScratch()
{
    static const Scratch scratch;
    return scratch;
}

} // namespace zintaro::fuzz
