// The join engine: a list of files, end to end, into one output file.
#pragma once

#include "Errors.h"
#include "Paths.h"
#include "Progress.h"

#include <string>
#include <vector>

namespace zintaro {

struct JoinRequest {
    std::vector<std::string> InputPaths; // first to last; repeats are copied again
    std::string OutputPath;              // as typed: may be relative, bare or empty
    CopyStreams Streams = {};
    RelativeOutput Relative = RelativeOutput::Given; // how the folder step takes it: see Paths.h
};

enum class JoinOutcome {
    Done,    // the output holds every input
    Failed,  // a step failed; JoinResult::failure says which
    Stopped, // the observer asked to stop; the incomplete output was removed
};

struct [[nodiscard]] JoinResult {
    JoinOutcome outcome = JoinOutcome::Done;
    // Failed: why. Step Folders or Create: the output could not be created
    // and nothing was written; a later step: the output holds the inputs
    // before the one that failed and what of it was copied.
    Failure failure;
};

// Joins the inputs into the output; raises nothing. Before anything is
// created: a refused output name (no folder part, "*.*", empty) fails (step
// Folders), every input must be an existing regular file (step Inspect), and
// an output that is one of the inputs fails (step Create). The output gets a
// new file of its own (a link at its name is replaced, never written through)
// and is locked while written: one another Zintaro is writing is refused with
// nothing emptied. After a stop the incomplete output is removed.
JoinResult JoinFiles(const JoinRequest& request, const ProgressObserver& observer = {});

} // namespace zintaro
