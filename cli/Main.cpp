// zintaro-cli: the command-line front end on Zintaro's engines.
#include "Run.h"
#include "Terminal.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

namespace {

constexpr const char* kOutOfMemory = "zintaro-cli: Out of memory\n";

// The initialisers of the argument parser allocate before main, where a
// refusal can only end the program by std::terminate. This one runs before
// all of them: when not even this much can be had, the program says so and
// fails instead.
struct RoomToStart {
    static constexpr std::size_t kBytes = std::size_t{1} << 20;
    RoomToStart()
    {
        void* volatile room = std::malloc(kBytes);
        if (!room) {
            std::fputs(kOutOfMemory, stderr); // unbuffered: nothing more to allocate
            std::_Exit(zintaro::cli::kExitFailed);
        }
        std::free(room);
    }
};
__attribute__((init_priority(101))) const RoomToStart roomToStart;

} // namespace

int main(int argc, char** argv)
{
    using namespace zintaro::cli;
    try {
        IgnoreFileSizeSignal();
        const Console console{std::cout, std::cerr, StandardErrorIsTerminal()};
        return Run(std::vector<std::string>(argv + 1, argv + argc), console);
    } catch (const std::bad_alloc&) { // the arguments, before Run catches for itself
        std::fputs(kOutOfMemory, stderr);
        return kExitFailed;
    }
}
