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

} // namespace zintaro
