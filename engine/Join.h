// The join engine: a list of files, end to end, into one output file.
#pragma once

#include "Progress.h"

#include <string>
#include <vector>

namespace zintaro {

struct JoinRequest {
    std::vector<std::string> InputPaths; // first to last; repeats are copied again
    std::string OutputPath;              // as typed: may be relative, bare or empty
};

enum class JoinOutcome {
    Done,    // the output holds every input
    Failed,  // the folder step or the copy step failed
    Stopped, // the observer asked to stop; files as after a failure
};

// Joins the inputs into the output. Raises nothing. A refused output name (no
// folder part, "*.*", empty) and an output that is one of the inputs fail
// before any file is created or opened. After a later failure the output
// keeps what was written to it.
JoinOutcome JoinFiles(const JoinRequest& request, const ProgressObserver& observer = {});

} // namespace zintaro
