// placeholder
#include "Split.h"
#include "Errors.h"
namespace zintaro {
SplitOutcome SplitFile(const SplitRequest&, const ProgressObserver&) { throw EngineError("not built yet"); }
std::string PartFileName(std::string_view s, std::string_view, std::int64_t, std::string_view) { return std::string(s); }
}
