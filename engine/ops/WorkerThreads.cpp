// The engines' threads, started and joined.
#include "WorkerThreads.h"

#include <new>
#include <system_error>

namespace zintaro {

unsigned WorkerThreads::Start(unsigned count, const std::function<void(unsigned number)>& body)
{
    shortage_ = Shortage::None;
    const std::size_t before = threads_.size();
    try {
        threads_.reserve(before + count);
        for (unsigned k = 0; k < count; ++k) {
            threads_.emplace_back(body, numbered_);
            // Counted only once the thread exists, so a refusal uses up no number: after threads 0
            // to 2 and a refused fourth, the next Start begins at 3.
            ++numbered_;
        }
    } catch (const std::system_error&) {
        shortage_ = Shortage::Threads;
    } catch (const std::bad_alloc&) {
        shortage_ = Shortage::Memory;
    }
    return static_cast<unsigned>(threads_.size() - before);
}

void WorkerThreads::Join()
{
    for (std::thread& thread : threads_)
        thread.join();
    // Emptied so that a later Join, the destructor's included, joins no thread twice; numbered_
    // keeps counting.
    threads_.clear();
}

} // namespace zintaro
