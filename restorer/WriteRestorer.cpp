// Placeholder until the restorer is built.
#include "WriteRestorer.h"
#include "Errors.h"
namespace zintaro {
const unsigned char RestorerImage[] = {0};
const std::size_t RestorerImageSize = 0;
void WriteRestorer() { throw IoError(5); }
}
