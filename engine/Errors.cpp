// Messages of the numbered I/O error.
#include "Errors.h"

#include "IoErrorNumbers.h"

namespace zintaro {

std::string IoErrorMessage(int number)
{
    if (const char* text = io::IoErrorText(number))
        return text;
    return "I/O error " + std::to_string(number);
}

IoError::IoError(int number) : EngineError(IoErrorMessage(number)), number_(number) {}

} // namespace zintaro
