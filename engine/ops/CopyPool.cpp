// The engines' copy streams.
#include "CopyPool.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace zintaro {
namespace {

// A slice, where there are more streams than outputs: long enough that a
// stream's transfers stay whole kernel copies (the file layer moves at most
// 32 MiB per call).
constexpr std::int64_t kDefaultSlice = std::int64_t{32} << 20;

// One output written through mappings: each slice is mapped as one window,
// and larger windows fault in larger pieces (a join of 1 GiB on eight
// streams: 0.35 s with slices of 16 MiB, 0.24 s with 32 MiB on ext4).
// Where the file system reserves the space, a window's faults bring in (and
// map) up to 2 MiB at once, which RSS counts: 13.6 MiB peak on four streams,
// 19.9 MiB on eight (0.31 and 0.24 s for a join of 1 GiB on ext4). tmpfs
// maps page by page: 8.5 MiB on eight streams.
constexpr std::int64_t kMappedSlice = std::int64_t{32} << 20;
constexpr std::int64_t kPage = 4096;

// The most streams chosen on their own (ZINTARO_STREAMS may ask for more):
// a hot split of 1 GiB into 8, each stream in parts of its own, took 1.09 s
// on one stream, 0.18 s on four and 0.10 s on eight on ext4 (0.62, 0.20,
// 0.15 s on tmpfs), at about the same CPU.
constexpr unsigned kMostStreams = 8;
constexpr unsigned kMostForced = 64;

unsigned StreamsFor(const CopyStreams& asked, std::int64_t total, std::int64_t slice, std::int64_t outputs)
{
    unsigned count = asked.count;
    if (count == 0) {
        if (const char* forced = std::getenv("ZINTARO_STREAMS"))
            count = static_cast<unsigned>(std::min<unsigned long>(std::strtoul(forced, nullptr, 10), kMostForced));
    }
    if (count > 0)
        return std::min(count, kMostForced);
    // One output (a join, a cut) takes several streams only when asked for.
    // Through the kernel's copy they gain nothing: it holds the output's lock
    // for each transfer (a join of 8 x 128 MiB took 0.44 s on one stream,
    // 0.52 s on four on ext4). Through mappings every page of a window is
    // zeroed by its fault before the read fills it, so the streams burn about
    // twice the work of one for little: side by side with cat and dd (5
    // rounds, the memory primed before each), a join of 8 x 1 GiB took 0.90
    // of cat's time on ext4 at 2.2 times its CPU, 0.81 at 2.1 on tmpfs; a cut
    // of 300 MiB 0.84 of dd's at 1.6, and 1.00 at 1.9 on tmpfs.
    if (outputs == 1)
        return 1;
    // Work of fewer than two slices gains nothing from a second stream.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::clamp<std::int64_t>(std::min(total / slice, outputs), 1, std::min(cores, kMostStreams)));
}

bool IsFailure(fs::CopyStatus status)
{
    return status != fs::CopyStatus::Complete && status != fs::CopyStatus::Stopped;
}

} // namespace

// What one range's copy tells the pool of its transfers.
class CopyPool::Stream final : public fs::CopyStream {
public:
    Stream(CopyPool& pool, const CopyRange& range) : pool_(pool), owner_(range.owner), watch_(range.watch) {}
    bool Moved(std::int64_t bytes) override
    {
        if (bytes > 0) {
            if (watch_)
                watch_->Copied(bytes);
            pool_.moved_ += bytes;
            { const std::lock_guard lock(pool_.mutex_); } // the waiting thread is either waiting or yet to look
            pool_.changed_.notify_all();
        }
        return !pool_.Stops(owner_);
    }

private:
    CopyPool& pool_;
    std::int64_t owner_;
    CopyWatch* watch_;
};

CopyPool::CopyPool(CopyStreams streams, std::int64_t total, std::int64_t outputs, const ProgressObserver& observer,
                   Describe describe, Completed completed, fs::Mapping mapping)
    : mapping_(outputs == 1 ? mapping : fs::Mapping::None),
      slice_(streams.slice > 0 ? streams.slice : Mapped() ? kMappedSlice : kDefaultSlice), total_(total),
      observer_(observer), describe_(std::move(describe)), completed_(std::move(completed)),
      progress_{observer ? &observer : nullptr, 0, total, nullptr}
{
    streams_ = StreamsFor(streams, total, slice_, outputs);
    if (streams_ < 2)
        return;
    // Two streams in one output through the kernel's copy take turns: with
    // as many outputs as streams each range is a whole output.
    sliced_ = Mapped() || streams_ > outputs;
    // A slice asked for (the tests' small ones) gets four windows, so that
    // ranges meet inside windows.
    window_ = streams.slice > 0 ? std::max(kPage, slice_ / 4 / kPage * kPage) : kMappedSlice;
    threads_.Start(streams_, [this](unsigned) { Work(); });
    streams_ = std::max(1u, threads_.Count());
}

CopyPool::~CopyPool()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        stop_ = true;
    }
    work_.notify_all();
    threads_.Join();
}

std::int64_t CopyPool::SlicesOf(std::int64_t count) const
{
    if (threads_.Count() == 0 || !sliced_ || count <= slice_)
        return 1;
    return count / slice_ + (count % slice_ != 0);
}

const fs::File& CopyPool::Hold(std::int64_t owner, fs::File file)
{
    Owner& held = owners_[owner];
    held.file = std::move(file);
    return held.file;
}

std::map<std::int64_t, fs::File> CopyPool::TakeHeld()
{
    std::map<std::int64_t, fs::File> held;
    for (auto& [owner, ranges] : owners_)
        held.emplace(owner, std::move(ranges.file));
    owners_.clear();
    return held;
}

void CopyPool::StopAfter(std::int64_t owner)
{
    std::int64_t now = cutoff_.load();
    while (owner < now && !cutoff_.compare_exchange_weak(now, owner)) {
    }
}

void CopyPool::Fail(std::int64_t owner, std::int64_t at, Failure failure, std::int64_t keep)
{
    if (owner < first_.owner || (owner == first_.owner && at < first_.at))
        first_ = {owner, at, std::move(failure), keep};
    StopAfter(owner);
}

void CopyPool::Finished(const CopyRange& range, const fs::CopyResult& copy)
{
    if (IsFailure(copy.status))
        Fail(range.owner, range.toAt, describe_(range, copy), range.toAt + copy.copied);
    const auto found = owners_.find(range.owner);
    Owner& owner = found->second;
    // An owner the stop came with the last byte of is complete.
    if (copy.copied < range.count)
        owner.whole = false;
    if (--owner.pending > 0 || !owner.whole)
        return;
    fs::File file = std::move(owner.file);
    owners_.erase(found);
    ++completedOwners_;
    if (!completed_)
        return;
    if (Failure failure = completed_(range.owner, std::move(file)))
        Fail(range.owner, 0, std::move(failure));
}

void CopyPool::Noted(const fs::CopyResult& copy, std::int64_t owner)
{
    if (IsFailure(copy.status))
        StopAfter(owner);
    else if (copy.status == fs::CopyStatus::Stopped && threads_.Count() == 0)
        stop_ = true;
}

void CopyPool::Add(const CopyRange& range)
{
    const std::int64_t slices = SlicesOf(range.count);
    owners_[range.owner].pending += slices;
    for (std::int64_t k = 0; k < slices; ++k) {
        CopyRange slice = range;
        slice.fromAt += k * slice_;
        slice.toAt += k * slice_;
        slice.count = k + 1 < slices ? slice_ : range.count - k * slice_;
        slice.endsOutput = range.endsOutput && k + 1 == slices;
        if (slices > 1)
            slice.watch = nullptr; // slices land out of order
        if (threads_.Count() == 0) {
            CopyAtOnce(slice);
            continue;
        }
        std::unique_lock lock(mutex_);
        const std::size_t most = 2 * std::size_t{threads_.Count()};
        Serve(lock, [&] { return queue_.size() < most; });
        queue_.push_back(slice);
        ++unfinished_;
        work_.notify_one();
    }
}

void CopyPool::Wait()
{
    if (threads_.Count() == 0)
        return;
    std::unique_lock lock(mutex_);
    Serve(lock, [&] { return unfinished_ == 0 && done_.empty(); });
}

// One stream: the ranges come in order, so the files' positions are where
// they are to be copied from and to (an output's, and a newly seen input's,
// at its start), but for the first range of a cut.
void CopyPool::CopyAtOnce(const CopyRange& range)
{
    fs::CopyResult copy;
    if (Stops(range.owner)) {
        copy.status = fs::CopyStatus::Stopped;
    } else {
        const std::int64_t at = range.from == lastFrom_ ? fromNext_ : 0;
        if (range.fromAt != at && (copy.error = fs::SeekTo(*range.from, range.fromAt).Error()))
            copy.status = fs::CopyStatus::ReadFailed;
        else
            copy = fs::CopyBytes(*range.from, *range.to, range.count, progress_.observer ? &progress_ : nullptr,
                                 range.holes);
        lastFrom_ = range.from;
        fromNext_ = range.fromAt + copy.copied;
    }
    Noted(copy, range.owner);
    Finished(range, copy);
}

void CopyPool::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const CopyRange range = queue_.front();
        queue_.pop_front();
        changed_.notify_all(); // room for another
        lock.unlock();
        fs::CopyResult copy;
        if (Stops(range.owner)) {
            copy.status = fs::CopyStatus::Stopped;
        } else {
            Stream stream(*this, range);
            fs::CopyProgress progress;
            progress.stream = &stream;
            copy = Mapped() ? fs::CopyBytesMapped(*range.from, range.fromAt, *range.to, range.toAt, range.count,
                                                  window_, mapping_, &progress, range.endsOutput, range.holes)
                           : fs::CopyBytesAt(*range.from, range.fromAt, *range.to, range.toAt, range.count,
                                             &progress, range.endsOutput, range.holes);
        }
        Noted(copy, range.owner);
        lock.lock();
        done_.push_back({range, copy});
        --unfinished_;
        changed_.notify_all();
    }
}

void CopyPool::Serve(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready)
{
    for (;;) {
        if (!done_.empty()) {
            const Done done = done_.front();
            done_.pop_front();
            lock.unlock();
            Finished(done.range, done.copy);
            lock.lock();
            continue;
        }
        if (const std::int64_t moved = moved_.load(); moved != told_ && observer_) {
            told_ = moved;
            lock.unlock();
            const bool goOn = observer_(moved, total_);
            lock.lock();
            if (!goOn)
                stop_ = true;
            continue;
        }
        if (ready())
            return;
        changed_.wait(lock);
    }
}

} // namespace zintaro
