// The job runner.
#include "JobRunner.h"

#include "Signals.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <system_error>

namespace {

std::thread MakeStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

JobRunner::ThreadMaker threadMaker = MakeStdThread;

// Made once, while memory is to be had: a failure for a job short of it
// needs no allocation then.
const std::exception_ptr& OutOfMemoryFailure()
{
    static const std::exception_ptr failure = std::make_exception_ptr(OutOfMemory());
    return failure;
}

const QEvent::Type kReturned = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

void JobRunner::SetThreadMaker(ThreadMaker maker) { threadMaker = maker ? maker : MakeStdThread; }

JobRunner::JobRunner(QObject* parent) : QObject(parent)
{
    (void)OutOfMemoryFailure();
    interrupter_.setInterval(kInterruptIntervalMs);
    connect(&interrupter_, &QTimer::timeout, this, [this] { InterruptBlockedCall(worker_); });
    returnWatch_.setInterval(kReturnWatchMs);
    connect(&returnWatch_, &QTimer::timeout, this, [this] {
        if (returned_.load())
            Finish();
    });
}

JobRunner::~JobRunner()
{
    if (!worker_.joinable())
        return;
    progress_.RequestStop();
    while (!returned_.load()) {
        InterruptBlockedCall(worker_);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker_.join();
}

void JobRunner::Stop()
{
    progress_.RequestStop();
    if (!worker_.joinable())
        return;
    InterruptBlockedCall(worker_);
    interrupter_.start();
}

bool JobRunner::Start(Work work, Finished finished)
{
    if (running_)
        return false;
    progress_.Reset();
    // All that the worker needs to end is made here, on the window's
    // thread: the worker allocates nothing after its work, and its one word
    // back (the event) cannot be refused.
    returnedWord_ = std::make_unique<QEvent>(kReturned);
    finished_ = std::move(finished);
    failure_ = nullptr;
    returned_.store(false);
    running_ = true;
    zintaro::ProgressObserver observer = progress_.Observer();
    try {
        worker_ = threadMaker([this, work = std::move(work), observer = std::move(observer)] {
            try {
                work(observer);
            } catch (const std::bad_alloc&) {
                failure_ = OutOfMemoryFailure();
            } catch (...) {
                failure_ = std::current_exception();
            }
            QEvent* const word = returnedWord_.release();
            returned_.store(true);
            // The last thing the worker does: the word is handled on this
            // object's thread, which joins the worker (already returning)
            // first. Should even the event queue find no room, the watch
            // timer finds the job returned.
            try {
                QCoreApplication::postEvent(this, word);
            } catch (...) {
            }
        });
    } catch (const std::system_error&) { // no thread to be had
        failure_ = OutOfMemoryFailure();
        returned_.store(true);
    } catch (const std::bad_alloc&) {
        failure_ = OutOfMemoryFailure();
        returned_.store(true);
    }
    returnWatch_.start();
    if (!worker_.joinable()) {
        try {
            QCoreApplication::postEvent(this, returnedWord_.release());
        } catch (...) { // the watch finishes the job
        }
    }
    return true;
}

bool JobRunner::event(QEvent* event)
{
    if (event->type() != kReturned)
        return QObject::event(event);
    Finish();
    return true;
}

void JobRunner::Finish()
{
    // The word and the watch can both find the same job returned; a job
    // that is started meanwhile has returned_ clear again.
    if (!running_ || !returned_.load())
        return;
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    interrupter_.stop();
    returnWatch_.stop();
    const Finished finished = std::move(finished_);
    finished_ = nullptr;
    const std::exception_ptr failure = std::move(failure_);
    failure_ = nullptr;
    finished(failure);
}
