// placeholder
#include "Join.h"
namespace zintaro {
JoinOutcome JoinFiles(const JoinRequest&, const ProgressObserver&) { return JoinOutcome::Failed; }
}
