// The job runner.
#include "Job.h"

#include "Signals.h"

#include <QMetaObject>

#include <chrono>

// Runs one piece of work on a worker thread and reports its end on this object's thread. The
// joinable state of worker_ marks a job as running, from Start until the queued call joins it.
// Stop only sets a flag that the observer returns to the work, and interrupts blocked calls until
// that join.
Job::Job(QObject* parent) : QObject(parent)
{
    interrupter_.setInterval(kInterruptIntervalMs);
    connect(&interrupter_, &QTimer::timeout, this, [this] { InterruptBlockedCall(worker_); });
}

Job::~Job()
{
    if (!worker_.joinable())
        return;
    progress_.RequestStop();
    // The wait holds up this thread's event loop, so interrupter_ cannot fire and the loop repeats
    // the interrupt itself.
    while (!returned_.load()) {
        InterruptBlockedCall(worker_);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker_.join();
}

void Job::Stop()
{
    progress_.RequestStop();
    if (!worker_.joinable())
        return;
    InterruptBlockedCall(worker_);
    interrupter_.start();
}

bool Job::Start(Work work, Finished finished)
{
    if (worker_.joinable())
        return false;
    // Cleared before the thread exists, or a stop asked of the previous job would end this one at
    // its first report.
    progress_.Reset();
    returned_.store(false);
    zintaro::ProgressObserver observer = progress_.Observer();
    worker_ = std::thread([this, work = std::move(work), finished = std::move(finished),
                           observer = std::move(observer)]() mutable {
        std::exception_ptr failure;
        try {
            work(observer);
        } catch (...) {
            failure = std::current_exception();
        }
        returned_.store(true);
        // The last thing the worker does: the call is queued to this
        // object's thread, which joins the worker (already returning) first.
        // A job destroyed meanwhile drops the call.
        QMetaObject::invokeMethod(
            this,
            [this, finished = std::move(finished), failure] {
                // Joined before finished runs, so finished may itself call Start.
                worker_.join();
                interrupter_.stop();
                finished(failure);
            },
            Qt::QueuedConnection);
    });
    return true;
}
