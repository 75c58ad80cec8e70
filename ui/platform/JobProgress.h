// What a running job shares between its worker thread and the window's
// thread: the bytes done and the total as the engine last reported them, and
// the request to stop. Free of Qt, so that the benchmark measures the very
// observer the window attaches.
#pragma once

#include "Progress.h"

#include <atomic>
#include <cstdint>

class JobProgress {
public:
    // The engines' observer. It only stores the two numbers and reads the
    // stop request (relaxed atomics: no lock, no event, no clock), so that
    // an engine calling it for every transfer of a one-byte part pays
    // nothing measurable. The window samples the numbers on its own timer.
    zintaro::ProgressObserver Observer()
    {
        return [this](std::int64_t done, std::int64_t total) {
            done_.store(done, std::memory_order_relaxed);
            total_.store(total, std::memory_order_relaxed);
            return !stop_.load(std::memory_order_relaxed);
        };
    }

    void Reset()
    {
        done_.store(0);
        total_.store(0);
        stop_.store(false);
    }
    // From any thread: the engine stops at its next transfer.
    void RequestStop() { stop_.store(true); }
    bool StopRequested() const { return stop_.load(); }
    std::int64_t Done() const { return done_.load(std::memory_order_relaxed); }
    std::int64_t Total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> stop_{false};
};
