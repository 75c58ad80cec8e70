// The engines' copies on several threads at once: a copy's work as
// independent ranges (a part, or a slice of a long part or of a cut), each
// copied at its own offsets by one of a few streams.
#pragma once

#include "FileLayer.h"
#include "Progress.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace zintaro {

// Told, on a stream's thread, of each transfer of a range as it lands in
// the output, in order from the range's start (holes left unwritten count).
class CopyWatch {
public:
    virtual void Copied(std::int64_t bytes) = 0;

protected:
    ~CopyWatch() = default;
};

// count bytes of from at fromAt into to at toAt. owner numbers the output
// (a part, an input of a join) and grows in the order ranges are added.
struct CopyRange {
    const fs::File* from = nullptr;
    std::int64_t fromAt = 0;
    const fs::File* to = nullptr;
    std::int64_t toAt = 0;
    std::int64_t count = 0;
    bool endsOutput = false; // the range ends its output: see fs::CopyBytesAt
    std::int64_t owner = 0;
    bool holes = true; // false: the caller found none in the source's range (fs::HoleWithin)
    CopyWatch* watch = nullptr; // of a range copied by a stream in one slice; else never told
};

class CopyPool {
public:
    // Told of every range once it is finished, on the thread that added it.
    using Finished = std::function<void(const CopyRange&, const fs::CopyResult&)>;

    // Copies of total bytes into outputs files, watched by observer (called
    // on this thread only). mapping: how several streams may write the one
    // output (fs::MappingFor).
    // With one stream every range is copied at once on this thread through
    // the files' positions, one output after the other.
    CopyPool(CopyStreams streams, std::int64_t total, std::int64_t outputs, const ProgressObserver& observer,
             Finished finished, fs::Mapping mapping = fs::Mapping::None);
    ~CopyPool();
    CopyPool(const CopyPool&) = delete;
    CopyPool& operator=(const CopyPool&) = delete;

    // The ranges that an output of count bytes is copied in.
    std::int64_t SlicesOf(std::int64_t count) const;

    // Adds range in slices (their count is SlicesOf(range.count)), the last
    // of them ending the output when range.endsOutput. Waits while many
    // ranges are waiting, so that the outputs open at once stay few;
    // meanwhile the observer hears of progress and finished ranges are told.
    void Add(const CopyRange& range);

    // Waits for every range added.
    void Wait();

    // No output after owner gets another byte: what a stream's failure does
    // on its own, and what a failure of the caller's asks.
    void StopAfter(std::int64_t owner);

    // The observer asked to stop, or a call was interrupted and it agreed.
    bool StopAsked() const { return stop_.load(); }
    // Stopped or failed: no more ranges are worth adding.
    bool Ending() const { return StopAsked() || cutoff_.load() != kNoCutoff; }

    unsigned Streams() const { return streams_; }

private:
    static constexpr std::int64_t kNoCutoff = std::numeric_limits<std::int64_t>::max();
    struct Done {
        CopyRange range;
        fs::CopyResult copy;
    };
    class Stream;

    bool Mapped() const { return mapping_ != fs::Mapping::None; }
    bool Stops(std::int64_t owner) const { return stop_.load() || owner > cutoff_.load(); }
    void Noted(const fs::CopyResult& copy, std::int64_t owner);
    void CopyAtOnce(const CopyRange& range);
    void Work();
    // Tells finished ranges and progress until ready() holds; lock held.
    void Serve(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

    unsigned streams_ = 1;
    fs::Mapping mapping_ = fs::Mapping::None; // None unless one output
    bool sliced_ = false; // outputs are cut in slices of slice_ bytes
    std::int64_t slice_ = 0;
    std::int64_t window_ = 0; // of a mapping, when Mapped()
    std::int64_t total_ = 0;
    const ProgressObserver& observer_;
    Finished finished_;
    fs::CopyProgress progress_; // one stream's
    const fs::File* lastFrom_ = nullptr;
    std::int64_t fromNext_ = 0;

    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> cutoff_{kNoCutoff};
    std::atomic<std::int64_t> moved_{0};
    std::int64_t told_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;    // a range queued, or the end
    std::condition_variable changed_; // a range finished, or bytes moved
    std::deque<CopyRange> queue_;
    std::deque<Done> done_;
    std::size_t unfinished_ = 0; // queued or being copied
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zintaro
