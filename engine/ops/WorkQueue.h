// A queue of jobs for a pool's threads, taken in the order they were
// queued, until it is closed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zintaro {

// Jobs handed from the threads that queue them to the threads that take
// them, first in first out, until it is closed. Its lock is its own and held only
// inside its calls; a pool that keeps more state under a lock of its own
// takes that one first.
template <typename Job> class WorkQueue {
public:
    // Queues job, waiting first while most jobs are queued (0: no bound).
    void Push(Job job, std::size_t most = 0)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return most == 0 || jobs_.size() < most; });
        jobs_.push_back(std::move(job));
        queued_.notify_one();
    }

    // The next job, waiting for one; none once it is closed and empty.
    std::optional<Job> Take()
    {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
        if (jobs_.empty())
            return std::nullopt;
        std::optional<Job> job(std::move(jobs_.front()));
        jobs_.pop_front();
        room_.notify_one();
        return job;
    }

    // Takes no more jobs: the ones queued are still taken, then none.
    void Close()
    {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        queued_.notify_all();
    }

    // Closes it and hands over the jobs not taken, in order.
    std::deque<Job> Drain()
    {
        std::deque<Job> left;
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            left.swap(jobs_);
        }
        queued_.notify_all();
        room_.notify_all();
        return left;
    }

private:
    std::mutex mutex_;
    std::condition_variable queued_; // a job queued, or closed
    std::condition_variable room_;   // a job taken
    std::deque<Job> jobs_;
    bool closed_ = false;
};

} // namespace zintaro
