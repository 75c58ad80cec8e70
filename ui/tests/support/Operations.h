// Waiting for the window's operations; fault plans that refuse a file, hold
// an operation at a transfer or block it inside one.
#pragma once

#include "FaultPlan.h"
#include "Unit1.h"

#include <QTest>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// True once the form runs no operation and has handled the last one's
// outcome (its boxes are recorded by then).
inline bool OperationEnded(const TForm1& form, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return !form.IsBusy(); }, timeoutMs);
}

// Refuses to open or create one path, as a read-only file, a file without
// permission (which root would open all the same) or a locked one would.
struct DenyOpen : zintaro::fs::FaultPlan {
    std::string path;
    int error = EACCES;
    int Open(const std::string& opened, bool) override { return opened == path ? error : 0; }
};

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
    // The same, with every write from the held transfer on failing as on a
    // full disk.
    void OpenOntoAFullDisk()
    {
        std::lock_guard lock(mutex_);
        plan_.writeBudget = 0;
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

// Blocks the engine inside a real blocking system call, as a stalled device
// or network file would: its nth read, write or kernel copy (counted from 0
// among the calls of that kind) first reads from an empty pipe. A signal that
// interrupts that read fails the transfer with EINTR, as the stalled call
// itself would have failed; without one the transfer waits until the stall is
// destroyed. Every transfer moves at most Gate::kTransferLimit bytes; reads
// and writes go through the buffer (no kernel copy) unless kind is KernelCopy.
class StalledTransfer : public zintaro::fs::FaultPlan {
public:
    enum class Kind { Read, Write, KernelCopy };

    StalledTransfer(Kind kind, int nth) : kind_(kind), nth_(nth)
    {
        transferLimit = Gate::kTransferLimit;
        kernelCopy = kind == Kind::KernelCopy;
        if (::pipe2(pipe_, O_CLOEXEC) != 0)
            qFatal("no pipe for the stall");
        zintaro::fs::SetFaultPlan(this);
    }
    ~StalledTransfer() override
    {
        ::close(pipe_[1]); // a stall never interrupted reads the end and goes on
        while (inside_.load())
            QTest::qWait(10);
        zintaro::fs::SetFaultPlan(nullptr);
        ::close(pipe_[0]);
    }
    StalledTransfer(const StalledTransfer&) = delete;
    StalledTransfer& operator=(const StalledTransfer&) = delete;

    // Waits (running the event loop) until the worker has entered the stall.
    bool Reached(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return reached_.load(); }, timeoutMs);
    }
    // The stalled read ended through a signal (EINTR).
    bool Interrupted() const { return interrupted_.load(); }
    // The thread that is or was stalled; valid once Reached.
    pthread_t Thread() const { return thread_; }

    ssize_t ReadSome(int descriptor, void* buffer, std::size_t size) override
    {
        return Stalls(Kind::Read) ? -1 : FaultPlan::ReadSome(descriptor, buffer, size);
    }
    ssize_t WriteSome(int descriptor, const void* data, std::size_t size) override
    {
        return Stalls(Kind::Write) ? -1 : FaultPlan::WriteSome(descriptor, data, size);
    }
    ssize_t CopyRange(int from, int to, std::size_t size) override
    {
        return Stalls(Kind::KernelCopy) ? -1 : FaultPlan::CopyRange(from, to, size);
    }

private:
    // True when this call stalled and was interrupted: errno is EINTR.
    bool Stalls(Kind kind)
    {
        if (kind != kind_ || calls_++ != nth_)
            return false;
        thread_ = ::pthread_self();
        inside_ = true;
        reached_ = true;
        char byte = 0;
        const ssize_t got = ::read(pipe_[0], &byte, 1);
        const int error = errno;
        interrupted_ = got < 0 && error == EINTR;
        inside_ = false;
        errno = error;
        return got < 0;
    }

    Kind kind_;
    int nth_;
    int calls_ = 0; // the worker's only
    int pipe_[2] = {-1, -1};
    pthread_t thread_{};
    std::atomic<bool> inside_{false};
    std::atomic<bool> reached_{false};
    std::atomic<bool> interrupted_{false};
};
