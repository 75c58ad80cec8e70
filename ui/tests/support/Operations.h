// Waiting for the window's operations, and holding one at a transfer.
#pragma once

#include "FaultPlan.h"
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

// Holds the engine before one of its transfers (reads, writes and kernel
// copies, counted from 0) until the test lets it go on, through a fault plan
// without faults: a job as slow as the test needs, without a large file.
// Every transfer moves at most kTransferLimit bytes, so that a part of
// 100,000 bytes takes two.
class Gate {
public:
    static constexpr std::size_t kTransferLimit = 50000;

    explicit Gate(int hold = 0) : hold_(hold)
    {
        plan_.transferLimit = kTransferLimit;
        plan_.beforeTransfer = [this] { Pass(); };
        zintaro::fs::SetFaultPlan(&plan_);
    }
    ~Gate()
    {
        Open();
        zintaro::fs::SetFaultPlan(nullptr);
    }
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

    zintaro::fs::FaultPlan plan_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int hold_;
    int transfers_ = 0;
    bool waiting_ = false;
    bool open_ = false;
};
