// The window program's signals. The termination signals go through a pipe
// that the handler writes to (the only thing a signal handler may safely do
// here) and the event loop reads.
#include "Signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The signal that interrupts a worker's blocked call. SIGURG is ignored by
// default, so one that comes from elsewhere harms nothing, and the window
// uses no sockets with out-of-band data.
constexpr int kInterruptSignal = SIGURG;

extern "C" void Interrupted(int) {}

// Without SA_RESTART, so that the blocked call returns EINTR instead of
// going on. Once, before the first interrupt is sent.
void InstallInterruptHandler()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = Interrupted;
        action.sa_flags = 0;
        sigemptyset(&action.sa_mask);
        return ::sigaction(kInterruptSignal, &action, nullptr) == 0;
    }();
    (void)installed;
}

int pipeEnds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void Note(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void Handle(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

} // namespace

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void InterruptBlockedCall(std::thread& thread)
{
    InstallInterruptHandler();
    if (thread.joinable())
        ::pthread_kill(thread.native_handle(), kInterruptSignal);
}

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe the signals keep their default actions
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        if (onSignal_)
            onSignal_();
    });
    // SA_RESETHAND: a second signal finds the default action again.
    // SA_RESTART keeps the signal from failing the call of whichever thread
    // it lands on; a worker blocked in a call is ended by the stop that
    // follows (InterruptBlockedCall), not by this signal.
    Handle(Note, SA_RESETHAND | SA_RESTART);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    Handle(SIG_DFL, 0);
    delete notifier_;
    for (int& end : pipeEnds) {
        ::close(end);
        end = -1;
    }
}
