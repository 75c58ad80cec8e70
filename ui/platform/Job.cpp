// The job runner.
#include "Job.h"

#include <QMetaObject>

Job::Job(QObject* parent) : QObject(parent) {}

Job::~Job()
{
    if (worker_.joinable()) {
        progress_.RequestStop();
        worker_.join();
    }
}

bool Job::Start(Work work, Finished finished)
{
    if (worker_.joinable())
        return false;
    progress_.Reset();
    zintaro::ProgressObserver observer = progress_.Observer();
    worker_ = std::thread([this, work = std::move(work), finished = std::move(finished),
                           observer = std::move(observer)]() mutable {
        std::exception_ptr failure;
        try {
            work(observer);
        } catch (...) {
            failure = std::current_exception();
        }
        // The last thing the worker does: the call is queued to this
        // object's thread, which joins the worker (already returning) first.
        // A job destroyed meanwhile drops the call.
        QMetaObject::invokeMethod(
            this,
            [this, finished = std::move(finished), failure] {
                worker_.join();
                finished(failure);
            },
            Qt::QueuedConnection);
    });
    return true;
}
