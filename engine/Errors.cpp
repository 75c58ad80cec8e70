// Messages of the numbered I/O error.
#include "Errors.h"

namespace zintaro {

std::string IoErrorMessage(int number)
{
    switch (number) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    }
    return "I/O error " + std::to_string(number);
}

IoError::IoError(int number) : EngineError(IoErrorMessage(number)), number_(number) {}

} // namespace zintaro
