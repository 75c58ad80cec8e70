// The restorer's dialogue on a console that types the fuzzer's bytes: the
// output name, then input names and answers until the bytes run out or the
// answer is no. Whatever is typed, a name holds no control character and
// fits its line, the screen gets no control character but the line break
// and the rubout, and a rubout never takes back more than the line showed.
#include "Dialogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace roveri {
namespace {

const std::uint8_t* typed = nullptr;
std::size_t typedSize = 0;
std::size_t echoedOnLine = 0; // characters the current line shows

constexpr int kNoMoreKeys = 1;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

int ConsoleWrite(const char* text, Size size)
{
    if (size == 3 && std::memcmp(text, "\b \b", 3) == 0) {
        Check(echoedOnLine > 0);
        --echoedOnLine;
        return 0;
    }
    if (size >= 2 && text[size - 2] == '\r' && text[size - 1] == '\n') {
        echoedOnLine = 0;
        size -= 2;
    } else if (size > 0 && static_cast<unsigned char>(text[0]) >= 0x20) {
        ++echoedOnLine; // one key's character
    }
    for (Size at = 0; at < size; ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        Check(byte >= 0x20 && byte != 0x7F);
    }
    return 0;
}

int ConsoleRead(unsigned char& byte)
{
    if (typedSize == 0)
        return kNoMoreKeys;
    byte = *typed++;
    --typedSize;
    return 0;
}

bool ConsolePeek(unsigned char& byte, int)
{
    if (typedSize == 0)
        return false;
    byte = *typed;
    return true;
}

} // namespace roveri

namespace {

char name[roveri::kMaxName + 1];

void CheckName()
{
    const std::size_t length = std::strlen(name);
    roveri::Check(length <= roveri::kMaxName);
    for (std::size_t at = 0; at < length; ++at) {
        const auto byte = static_cast<unsigned char>(name[at]);
        roveri::Check(byte >= 0x20 && byte != 0x7F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    roveri::typed = data;
    roveri::typedSize = size;
    roveri::echoedOnLine = 0;
    if (roveri::ReadLine(name) != 0)
        return 0;
    CheckName();
    for (int fileNumber = 1;; ++fileNumber) {
        if (roveri::ReadLine(name) != 0)
            return 0;
        CheckName();
        bool more = false;
        if (roveri::AskForMore("Question: ", more) != 0 || !more)
            return 0;
    }
}
