// The window program's signals: the file-size limit's signal ignored, a
// worker's blocked call interrupted on a stop, and the termination signals
// (SIGTERM, SIGINT, SIGHUP) turned into a call on the window's thread, so
// that a running job is stopped, and its incomplete file removed, before the
// program ends.
#pragma once

#include <QObject>

#include <functional>
#include <thread>

// Once at start (the application object does it). Under a file-size limit
// (ulimit -f) a write past it would end the program with SIGXFSZ and no word;
// ignored, the write fails with EFBIG and the window reports it as any other
// failed write, the source kept.
void IgnoreFileSizeSignal();

// Ends a read, write or kernel copy that thread is blocked in (a stalled
// device, a network file): the call fails with EINTR, which the engines'
// file layer answers by asking its observer whether to stop. A thread not
// inside such a call is not disturbed. A signal may come just before the
// thread enters its call and then wakes nothing: repeat it until the thread
// has returned.
void InterruptBlockedCall(std::thread& thread);

class QSocketNotifier;

// The first termination signal of each kind is taken; a second one ends the
// program at once, as it would without this.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // One at a time; onSignal runs on this object's thread.
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override; // the default actions again

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};
