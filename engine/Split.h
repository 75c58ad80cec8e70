// The split engine: one source file into N numbered part files beside it.
#pragma once

#include "Paths.h"
#include "Progress.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zintaro {

struct SplitRequest {
    std::string SourcePath;
    bool BySize = false;        // set: PartSizeText gives the size; clear: PartCount
    std::string PartSizeText;   // decimal, as typed; read only when BySize
    std::string UnitText;       // "байт", "Кб" (1,024) or "Мб" (1,048,576); anything else is bytes
    std::int32_t PartCount = 2; // parts when splitting by count
    std::string LabelText;      // put in front of the part number; empty for none
    bool DeleteSource = false;  // delete the source after a successful split
};

enum class SplitOutcome {
    SourceMissing, // no file at SourcePath (a folder does not count); nothing touched
    TooSmall,      // fewer bytes than parts; nothing written or deleted
    Done,          // every part written, the source deleted if asked
    Stopped,       // the observer asked to stop; files as after a failure
};

// Splits as the request says. Failures are raised as EngineError with the
// message the user sees: "Cannot open file %s", "Cannot create file %s",
// "Stream read error", "Stream write error", "'%s' is not a valid integer
// value", "Floating point division by zero", "Invalid floating point
// operation". Parts finished before a failure stay; the source is then kept.
SplitOutcome SplitFile(const SplitRequest& request, const ProgressObserver& observer = {});

// Name of part k: the label text and k in decimal inserted in front of the
// last four characters of the file name (the text after the last separator),
// or at the start of a file name shorter than that.
std::string PartFileName(std::string_view sourcePath, std::string_view labelText, std::int64_t k,
                         std::string_view separators = kPathSeparators);

} // namespace zintaro
