// The cut engine: one range of bytes of a source file into a new file.
#pragma once

#include "Progress.h"

#include <cstdint>
#include <string>

namespace zintaro {

// Byte numbers count from 1 and include both ends.
struct CutRequest {
    std::string SourcePath;      // "Файл" while no source has been chosen
    std::int64_t FirstByte = 1;
    std::int64_t LastByte = 1;
    std::int64_t ShownCount = 0; // the count the page shows; only tested for > 0
    std::string OutputPath;
};

enum class CutOutcome {
    Done,    // the range was written
    Refused, // no source chosen, or ShownCount <= 0; nothing touched
    Failed,  // the folder step or the copy step failed
    Stopped, // the observer asked to stop; files as after a failure
};

// The size of a file opened as the cut opens its source (an existing file,
// for reading and writing, no lock). Raises IoError on failure.
std::uint64_t ProbeSource(const std::string& path);

// Cuts as the request says. Raises nothing. After a failure the output holds
// every byte of the range up to where the source ended or the write failed.
CutOutcome CutRange(const CutRequest& request, const ProgressObserver& observer = {});

inline constexpr const char* kNoSourceChosen = "Файл";

} // namespace zintaro
