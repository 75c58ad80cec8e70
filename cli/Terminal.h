// The few system calls of zintaro-cli: the terminal test and the break key.
// The only file of the front end that includes POSIX headers.
#pragma once

namespace zintaro::cli {

bool StandardErrorIsTerminal();

// Under a file-size limit (ulimit -f) a write past it would kill the process
// with SIGXFSZ and no word; ignored, the write fails with EFBIG and is
// reported like any other write failure.
void IgnoreFileSizeSignal();

// While one exists, SIGINT (Ctrl+C), SIGTERM and SIGHUP no longer end the
// process but raise a flag that the running operation's observer reads. System calls are not
// restarted: a read or write blocked on a slow file returns EINTR, and the
// engine asks the observer, which then says stop. The previous handling
// comes back when it goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool Interrupted();
    // The exit status of a run stopped so, as shells report the signal:
    // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
    static int StoppedStatus();
};

} // namespace zintaro::cli
