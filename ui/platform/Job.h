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
#include <thread>

class Job : public QObject {
    Q_OBJECT

public:
    // Runs on the worker with the observer to hand to the engine.
    using Work = std::function<void(const zintaro::ProgressObserver& observer)>;
    // Runs on this object's thread once the work has returned, with what the
    // work raised (null when nothing).
    using Finished = std::function<void(std::exception_ptr failure)>;

    explicit Job(QObject* parent = nullptr);
    // A job still running is asked to stop, and the destructor waits for its
    // engine to return: the program never ends with an engine writing.
    ~Job() override;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Starts work unless a job runs already (then returns false and does
    // nothing). finished runs through the event loop even when the work
    // returns at once.
    bool Start(Work work, Finished finished);
    // From the start until the worker has returned and finished has begun.
    bool IsRunning() const { return worker_.joinable(); }

    // The engine stops at its next transfer; a read or write the worker is
    // blocked in is interrupted (until the worker has returned), so that a
    // stalled device does not hold the stop.
    void Stop();
    bool StopRequested() const { return progress_.StopRequested(); }
    std::int64_t Done() const { return progress_.Done(); }
    std::int64_t Total() const { return progress_.Total(); }

private:
    static constexpr int kInterruptIntervalMs = 100;

    JobProgress progress_;
    std::thread worker_;
    std::atomic<bool> returned_{false}; // the work has returned on the worker
    QTimer interrupter_;                // repeats the interrupt after a stop
};
