// placeholder
#include "Cut.h"
#include "Errors.h"
namespace zintaro {
std::uint64_t ProbeSource(const std::string&) { throw IoError(2); }
CutOutcome CutRange(const CutRequest&, const ProgressObserver&) { return CutOutcome::Failed; }
}
