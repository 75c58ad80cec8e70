// The engines' copies on several threads at once: a copy's work as
// independent ranges (a part, or a slice of a long part or of a cut), each
// copied at its own offsets by one of a few streams. The pool keeps what
// every engine over it needs of them: each owner's file until its ranges are
// done, whether they all came whole, and the earliest failure among them.
#pragma once

#include "FileLayer.h"
#include "Progress.h"
#include "WorkerThreads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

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

// The failure of the earliest owner, and of its earliest range, that failed:
// what one stream copying the ranges in order would have met first.
struct FirstFailure {
    std::int64_t owner = std::numeric_limits<std::int64_t>::max();
    std::int64_t at = 0; // the range's offset in its output
    Failure failure;
    // The bytes that stay of the file the failure concerns (a failed copy:
    // the output up to the range's copied bytes); -1 for none.
    std::int64_t keep = -1;
    explicit operator bool() const { return bool(failure); }
};

// What the pool guarantees. Order: ranges are begun in the order they are
// added, each by one stream; an owner is completed once all its ranges
// are, in whatever order they finish. Callbacks: the observer, Describe and
// Completed run on the thread that adds the ranges (inside Add and Wait),
// never two at once; a range's CopyWatch on the stream that copies it. A
// stop (the observer's false, or a failure: no output after the failed
// owner gets another byte) ends each copy under way at its next transfer,
// and ranges not begun finish without a byte, as Stopped. Threads: it
// starts up to its streams and works with those it gets; with none every
// range is copied at once on the adding thread. Memory: the queue holds at
// most two ranges per stream; a copy refused its buffer fails as a read
// (ENOMEM), which is a failure like any other.
class CopyPool {
public:
    // Why a range's copy failed (fs::CopyFailure, with the files' paths).
    using Describe = std::function<Failure(const CopyRange&, const fs::CopyResult&)>;
    // Told once every range of owner is finished, all of them whole, on the
    // thread that added them, with the file held for owner (or none). A
    // failure it returns is owner's, as Fail notes it. May be empty.
    using Completed = std::function<Failure(std::int64_t owner, fs::File file)>;

    // Copies of total bytes into outputs files, watched by observer (called
    // on this thread only). mapping: how several streams may write the one
    // output (fs::MappingFor).
    // With one stream every range is copied at once on this thread through
    // the files' positions, one output after the other.
    CopyPool(CopyStreams streams, std::int64_t total, std::int64_t outputs, const ProgressObserver& observer,
             Describe describe, Completed completed, fs::Mapping mapping = fs::Mapping::None);
    ~CopyPool();
    CopyPool(const CopyPool&) = delete;
    CopyPool& operator=(const CopyPool&) = delete;

    // Keeps the file of owner (a part being written, an input being read)
    // until owner's ranges are finished; they refer to the file returned.
    const fs::File& Hold(std::int64_t owner, fs::File file);
    // Whether an owner is not completed: its ranges not all finished, or
    // one of them not whole; its file, if any, is still held.
    bool Holding() const { return !owners_.empty(); }
    // Hands over the files still held, of the owners not completed; once
    // Wait has returned.
    std::map<std::int64_t, fs::File> TakeHeld();

    // Adds range in slices (see SlicesOf), the last of them ending the
    // output when range.endsOutput. Waits while many
    // ranges are waiting, so that the outputs open at once stay few;
    // meanwhile the observer hears of progress and finished ranges are told.
    void Add(const CopyRange& range);

    // Waits for every range added.
    void Wait();

    // A failure of owner at byte at of its output (a range's, or the
    // caller's: a part not created, an input not opened): kept when it
    // comes before the one kept; no output after owner gets another byte.
    void Fail(std::int64_t owner, std::int64_t at, Failure failure, std::int64_t keep = -1);
    const FirstFailure& First() const { return first_; }
    // The owners completed (see Completed).
    std::int64_t CompletedOwners() const { return completedOwners_; }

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
    // An owner's ranges being copied, and its file; touched only on the
    // thread that adds the ranges.
    struct Owner {
        fs::File file;
        std::int64_t pending = 0; // ranges not yet finished
        bool whole = true;
    };
    class Stream;

    // The ranges that an output of count bytes is copied in.
    std::int64_t SlicesOf(std::int64_t count) const;
    // No output after owner gets another byte: what a failure does.
    void StopAfter(std::int64_t owner);
    bool Mapped() const { return mapping_ != fs::Mapping::None; }
    bool Stops(std::int64_t owner) const { return stop_.load() || owner > cutoff_.load(); }
    void Noted(const fs::CopyResult& copy, std::int64_t owner);
    void CopyAtOnce(const CopyRange& range);
    void Finished(const CopyRange& range, const fs::CopyResult& copy);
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
    Describe describe_;
    Completed completed_;
    std::map<std::int64_t, Owner> owners_;
    FirstFailure first_;
    std::int64_t completedOwners_ = 0;
    fs::CopyProgress progress_; // one stream's
    const fs::File* lastFrom_ = nullptr;
    std::int64_t fromNext_ = 0;

    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> cutoff_{kNoCutoff};
    std::atomic<std::int64_t> moved_{0};
    std::int64_t told_ = 0;

    // A queue of its own, not a WorkQueue: the adding thread, while it
    // waits for room, also tells finished ranges and progress, and one
    // condition under one lock wakes it for all three.
    std::mutex mutex_;
    std::condition_variable work_;    // a range queued, or the end
    std::condition_variable changed_; // a range finished, or bytes moved
    std::deque<CopyRange> queue_;
    std::deque<Done> done_;
    std::size_t unfinished_ = 0; // queued or being copied
    bool ending_ = false;
    WorkerThreads threads_; // last: joined before the rest goes
};

} // namespace zintaro
