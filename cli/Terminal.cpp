// POSIX side of zintaro-cli.
#include "Terminal.h"

#include <atomic>
#include <csignal>
#include <iterator>

#include <unistd.h>

namespace zintaro::cli {
namespace {

// Ctrl+C, kill's default and a closed terminal all ask for the same orderly
// stop: the incomplete file removed, the source kept.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal that came, or 0. Atomic, not just volatile: the handler may run
// on any of the engines' threads while the observer reads it on another.
std::atomic<int> interrupted = 0;
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");
struct sigaction previous[std::size(kStopSignals)] {};

void OnInterrupt(int signal) { interrupted = signal; }

} // namespace

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

InterruptGuard::InterruptGuard()
{
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write must end
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard()
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &previous[i], nullptr);
}

bool InterruptGuard::Interrupted() { return interrupted != 0; }

int InterruptGuard::StoppedStatus() { return 128 + (interrupted != 0 ? interrupted.load() : SIGINT); }

} // namespace zintaro::cli
