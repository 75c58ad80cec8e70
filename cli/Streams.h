// The commands whose input or output is a stream (standard input or output,
// a pipe): the engines work on files, so these copy by plain reads and
// writes, which every kind of descriptor takes.
#pragma once

#include "Errors.h"
#include "Progress.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zintaro::cli {

enum class StreamOutcome {
    Done,
    Failed,     // failure says why; what was written before it stays
    Stopped,    // the observer asked to stop
    ClosedPipe, // the reader of standard output went away (EPIPE)
};

struct StreamResult {
    StreamOutcome outcome = StreamOutcome::Done;
    Failure failure;          // Failed: why; the path "" stands for the stream itself
    std::int64_t partsCompleted = 0; // SplitStream: parts written in full
};

// A range of one input: length -1 for all of it.
struct Piece {
    std::string path;
    std::int64_t offset = 0;
    std::int64_t length = -1;
};

// Writes the pieces, end to end, to standard output. Every input is opened
// and measured (and a range checked against its file, as the cut checks it)
// before the first byte goes out.
StreamResult CopyToStandardOutput(const std::vector<Piece>& pieces, const ProgressObserver& observer);

// Reads standard input into parts of partBytes each, part k named
// partName(k); the last one takes what is left, and an empty input makes
// no part. After a failure the finished parts stay and the part being
// written stays as far as it was written; after a stop it is removed.
// partDone is told of each part once it is complete; the observer gets a
// total of -1, the size being unknown.
StreamResult SplitStandardInput(std::int64_t partBytes, const std::function<std::string(std::int64_t)>& partName,
                                const ProgressObserver& observer,
                                const std::function<void(std::int64_t, const std::string&)>& partDone);

// Reads all of standard input, up to limit bytes; false (and failure) when
// it cannot be read or holds more.
bool ReadStandardInput(std::string& text, std::int64_t limit, Failure& failure);

} // namespace zintaro::cli
