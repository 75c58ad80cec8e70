// Threads started as many as can be had, and joined once: what every pool
// of the engines starts its threads with.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace zintaro {

// Up to a number of threads, each running a body of its own number. Room
// for every thread is made before the first starts: a vector that grew
// while threads ran would, short of memory, throw with them unjoined and end
// the program. A thread refused (std::system_error: a limit on threads, or
// no memory for its stack) or refused the memory of its state
// (std::bad_alloc) ends the starting; the ones started run on, and their
// owner does the work with those. The threads are joined when it goes, if
// not before: an owner whose threads wait for it tells them to end first.
class WorkerThreads {
public:
    // Why a Start had fewer threads than it asked for.
    enum class Shortage { None, Threads, Memory };

    WorkerThreads() = default;
    ~WorkerThreads() { Join(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts up to count threads more, numbered on from those started
    // before (from 0), each running body(its number): how many started.
    unsigned Start(unsigned count, const std::function<void(unsigned number)>& body);
    // Of the last Start.
    Shortage Short() const { return shortage_; }
    // The threads started and not yet joined.
    unsigned Count() const { return static_cast<unsigned>(threads_.size()); }
    // Waits for every thread started.
    void Join();

private:
    std::vector<std::thread> threads_;
    unsigned numbered_ = 0;
    Shortage shortage_ = Shortage::None;
};

} // namespace zintaro
