// The optional observer through which a caller watches a long copy and asks
// it to stop.
#pragma once

#include <cstdint>
#include <functional>

namespace zintaro {

// Called between transfers with the bytes done so far and the total the
// operation will move. Returning false asks the operation to stop; it then
// leaves its files as a failure at that point would and reports Stopped.
// An empty observer costs nothing.
using ProgressObserver = std::function<bool(std::int64_t done, std::int64_t total)>;

// How many streams (threads) a long copy runs on and how long the slices are
// that a long output is cut into for them. count 0: chosen from the work and
// the cores, unless the environment's ZINTARO_STREAMS names a count; slice 0:
// the default. For tests and benchmarks: what is written does not depend on it.
struct CopyStreams {
    unsigned count = 0;
    std::int64_t slice = 0;
};

} // namespace zintaro
