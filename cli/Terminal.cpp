// POSIX side of zintaro-cli.
#include "Terminal.h"

#include <csignal>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace zintaro::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction previous {};

void OnInterrupt(int) { interrupted = 1; }

} // namespace

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string WorkingFolder()
{
    // getcwd(nullptr, 0) allocates a buffer as long as the path needs.
    const std::unique_ptr<char, decltype(&::free)> folder(::getcwd(nullptr, 0), &::free);
    return folder ? std::string(folder.get()) : std::string();
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

InterruptGuard::InterruptGuard()
{
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write must end
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous);
}

InterruptGuard::~InterruptGuard() { ::sigaction(SIGINT, &previous, nullptr); }

bool InterruptGuard::Interrupted() { return interrupted != 0; }

} // namespace zintaro::cli
