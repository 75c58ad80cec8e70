// One long operation at a time on a worker thread, so that the window keeps
// repainting and answering while an engine copies.
#pragma once

#include "JobProgress.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <thread>

class QEvent;

// What a job fails with when memory runs short: on the worker, or when no
// worker thread can be had. Its text is the general error box's.
struct OutOfMemory : std::bad_alloc {
    const char* what() const noexcept override { return "Out of memory"; }
};

class JobRunner : public QObject {
    Q_OBJECT

public:
    // Runs on the worker with the observer to hand to the engine.
    using Work = std::function<void(const zintaro::ProgressObserver& observer)>;
    // Runs on this object's thread once the work has returned, with what the
    // work raised (null when nothing; an OutOfMemory for any std::bad_alloc).
    using Finished = std::function<void(std::exception_ptr failure)>;
    // Makes the worker thread running body; std::thread's own unless a test
    // put another in place (nullptr puts std::thread's back).
    using ThreadMaker = std::thread (*)(std::function<void()> body);
    static void SetThreadMaker(ThreadMaker maker);

    explicit JobRunner(QObject* parent = nullptr);
    // A job still running is asked to stop, and the destructor waits for its
    // engine to return: the program never ends with an engine writing.
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts work unless a job runs already (then returns false and does
    // nothing). finished runs through the event loop even when the work
    // returns at once, and when no thread could be made for it (then with
    // an OutOfMemory, the work never run).
    bool Start(Work work, Finished finished);

    // The engine stops at its next transfer; a read or write the worker is
    // blocked in is interrupted (until the worker has returned), so that a
    // stalled device does not hold the stop.
    void Stop();
    bool StopRequested() const { return progress_.StopRequested(); }
    std::int64_t Done() const { return progress_.Done(); }
    std::int64_t Total() const { return progress_.Total(); }

protected:
    bool event(QEvent* event) override;

private:
    static constexpr int kInterruptIntervalMs = 100;
    // How often the window's thread looks for a worker that has returned
    // without the word it posts at its end (memory too short even for that).
    static constexpr int kReturnWatchMs = 1000;

    void Finish();

    JobProgress progress_;
    std::thread worker_;
    bool running_ = false;
    Finished finished_;
    std::exception_ptr failure_;        // what the work raised; written before returned_
    std::atomic<bool> returned_{false}; // the work has returned on the worker
    std::unique_ptr<QEvent> returnedWord_; // made at the start, posted by the worker at its end
    QTimer interrupter_;                   // repeats the interrupt after a stop
    QTimer returnWatch_;
};
