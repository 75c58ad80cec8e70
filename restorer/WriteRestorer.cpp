// Placeholder until the restorer is built.
#include "WriteRestorer.h"
#include "Errors.h"
namespace zintaro {
void WriteRestorer() { throw IoError(5); }
}
