// Waiting for the window's operations, and holding one at a transfer.
#pragma once

#include "Unit1.h"

#include <QTest>

#include <condition_variable>
#include <cstdint>
#include <mutex>

// True once the form runs no operation and has handled the last one's
// outcome (its boxes are recorded by then).
inline bool OperationEnded(const TForm1& form, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return !form.IsBusy(); }, timeoutMs);
}

// Holds the worker at a transfer of the engine until the test lets it go on:
// installed as the job's transfer hook, it makes a job as slow as the test
// needs without a large file. Reports from stop transfers onwards pass freely
// (-1: none passes).
class Gate {
public:
    explicit Gate(TForm1& form, int hold = 0) : hold_(hold)
    {
        form.Worker.SetTransferHook([this](std::int64_t, std::int64_t) { Pass(); });
    }
    ~Gate() { Open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Lets every held and later transfer through.
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (running the event loop) until the worker holds at the gate.
    bool Reached(int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex_);
                return waiting_;
            },
            timeoutMs);
    }
    int Transfers()
    {
        std::lock_guard lock(mutex_);
        return transfers_;
    }

private:
    void Pass()
    {
        std::unique_lock lock(mutex_);
        const bool held = transfers_++ == hold_;
        if (!held)
            return;
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        waiting_ = false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int hold_;
    int transfers_ = 0;
    bool waiting_ = false;
    bool open_ = false;
};
