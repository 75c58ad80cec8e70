// The cut engine: one range of bytes of a source file into a new file.
#pragma once

#include "Errors.h"
#include "Paths.h"
#include "Progress.h"

#include <cstdint>
#include <string>

namespace zintaro {

// Byte numbers count from 1 and include both ends.
struct CutRequest {
    std::string SourcePath;      // empty while no source has been chosen
    std::int64_t FirstByte = 1;
    std::int64_t LastByte = 1;
    std::int64_t ShownCount = 0; // the count the page shows; only tested for > 0
    std::string OutputPath;
    CopyStreams Streams = {};
    RelativeOutput Relative = RelativeOutput::Given; // how the folder step takes OutputPath: see Paths.h
};

enum class CutOutcome {
    Done,    // the range was written
    Refused, // no source chosen, ShownCount <= 0, or LastByte < FirstByte; nothing touched
    Failed,  // a step failed; CutResult::failure says which
    Stopped, // the observer asked to stop; the incomplete output was removed
};

struct [[nodiscard]] CutResult {
    CutOutcome outcome = CutOutcome::Done;
    // Failed: why. Step Folders or Create: the output could not be created
    // and nothing was written; a later step: the output holds what was copied.
    Failure failure;
};

struct [[nodiscard]] ProbeResult {
    std::uint64_t size = 0;
    Failure failure; // why the file cannot be a cut's source; Number() for the window
};

// The size of a file opened as the cut opens its source: an existing regular
// file, for reading only, no lock.
ProbeResult ProbeSource(const std::string& path);

// Cuts as the request says; raises nothing. The source is looked at before
// anything is created: one that is missing or no regular file fails (step
// Inspect or Open) with no output made, as does an output that names the
// source or a range that passes the source's end (step Read, error 0), and
// an existing output keeps its bytes. The output gets a new file of its own
// (a link at its name is replaced, never written through) and is locked
// while written: an output another Zintaro is writing is refused with
// nothing emptied. After a later
// failure (a source that shrank once the range was checked, a failed write)
// the output holds every byte of the range up to where the source ended or
// the write failed; after a stop it is removed.
CutResult CutRange(const CutRequest& request, const ProgressObserver& observer = {});

} // namespace zintaro
