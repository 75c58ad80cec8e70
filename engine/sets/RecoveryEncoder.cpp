// The recovery parts of a split, computed while the split copies.
#include "RecoveryEncoder.h"

#include "ErasureCode.h"
#include "Paths.h"
#include "SetNames.h"

#include <algorithm>
#include <new>

namespace zintaro {
namespace {

// The split's encoder reads and encodes on a few threads beside the copy's
// streams and the hashing pool's: it is what the split waits for last, and
// past five threads the cores are the copy's and the pool's.
constexpr unsigned kEncoderThreads = 5;

} // namespace

// Lays the planned parts end to end over one source file: sizes 100, 100 and 40 give offsets 0,
// 100 and 200, a ShardSize of 100 and a SourceSize of 240. Returns only once Encode is running
// with its memory, or once the attempt has failed and its files are gone.
RecoveryEncoder::RecoveryEncoder(const std::string& sourcePath, const std::vector<std::string>& partPaths,
                                 const std::vector<std::int64_t>& partSizes, std::uint32_t count, unsigned mode)
{
    header_.Count = count;
    header_.SourceName = FileNamePart(sourcePath);
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < partPaths.size(); ++i) {
        // The zero digest holds the place of the real one, which Finish fills in, so the header
        // already has its final length.
        header_.Parts.push_back({FileNamePart(partPaths[i]), partSizes[i], kNoDigest});
        header_.ShardSize = std::max(header_.ShardSize, partSizes[i]);
        inputs_.push_back({static_cast<int>(i), sourcePath, &source_, offset, partSizes[i]});
        offset += partSizes[i];
    }
    header_.SourceSize = offset;
    startFailure_ = Start(sourcePath, mode, outputs_);
    if (!startFailure_ && thread_.Start(1, [this](unsigned) { Encode(); }) == 0)
        startFailure_ = thread_.Short() == WorkerThreads::Shortage::Threads
            ? ThreadNotStarted()
            : Failure{Step::Plan, ENOMEM, {}, "Out of memory"};
    // Encode may still fail before its code has memory. Ending without started_ is such a failure
    // and belongs to StartFailure; one that comes later is told by Finish.
    if (thread_.Count() > 0) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_ || done_; });
        if (!started_)
            startFailure_ = failure_;
    }
    if (!startFailure_)
        return;
    // The thread must be over before failure_ is set without the lock and the files are removed.
    // With done_ set, a later Finish returns this failure at once instead of waiting.
    thread_.Join();
    failure_ = startFailure_;
    done_ = true;
    RemoveParts();
}

void RecoveryEncoder::Encode()
{
    Failure failure;
    try {
        failure = Transcode(
            static_cast<int>(inputs_.size()), static_cast<int>(header_.Count), header_.ShardSize, inputs_, outputs_,
            [this](std::int64_t, std::int64_t) { return !stopped_; }, kEncoderThreads, [this] {
                const std::lock_guard lock(mutex_);
                started_ = true;
                changed_.notify_all();
            });
    } catch (const std::bad_alloc&) {
        failure = {Step::Plan, ENOMEM, {}, "Out of memory"};
    }
    const std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    done_ = true;
    changed_.notify_all();
}

void RecoveryEncoder::RemoveParts()
{
    // files_ has Count entries from the outset, but only the first paths_.size() of them were
    // created. Clearing paths_ makes a second call, from the destructor, do nothing.
    for (std::size_t k = 0; k < paths_.size(); ++k) {
        (void)files_[k].Close();
        (void)fs::DeleteFile(paths_[k]);
    }
    paths_.clear();
}

Failure RecoveryEncoder::Start(const std::string& sourcePath, unsigned mode, std::vector<ShardOutput>& outputs)
{
    if (Failure refused = RecoveryCountRefusal(static_cast<std::int64_t>(header_.Parts.size()), header_.Count))
        return refused;
    fs::OpenResult opened = fs::OpenInput(sourcePath, fs::Sharing::Unlocked);
    if (!opened)
        return fs::InputFailure(opened, sourcePath);
    source_ = std::move(opened.file);
    // Sized once, before the loop: the outputs keep pointers to these entries, and growing the
    // vector later would leave them dangling.
    files_.resize(header_.Count);
    for (std::uint32_t k = 1; k <= header_.Count; ++k) {
        const std::string path = RecoveryPartPath(sourcePath, k);
        fs::OpenResult created = fs::CreateOutput(path, mode);
        if (!created)
            return fs::OutputFailure(created, path);
        // Noted before the header is written, so a failed write still leaves the file to
        // RemoveParts.
        paths_.push_back(path);
        files_[k - 1] = std::move(created.file);
        header_.Index = k;
        const std::string bytes = HeaderBytes(header_);
        if (Failure failure = fs::WriteAll(files_[k - 1], bytes.data(), bytes.size()).FailureOf(Step::Write, path))
            return failure;
        sums_.push_back(std::make_unique<Sha256>());
        // Shards are numbered data first, then recovery: with 4 parts, recovery part 1 is shard 4.
        outputs.push_back({static_cast<int>(header_.Parts.size() + k - 1), path, &files_[k - 1], header_.ShardSize,
                           sums_.back().get()});
    }
    return {};
}

RecoveryEncoder::~RecoveryEncoder()
{
    // Set before the join, so that Encode ends at its next round rather than computing the rest.
    stopped_ = true;
    thread_.Join();
    if (!kept_)
        RemoveParts();
}

Failure RecoveryEncoder::Finish(const std::vector<Digest>& partSums, bool durable, const std::function<bool()>& tick)
{
    for (;;) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }))
            break;
        // tick runs without the mutex, so Encode can report its end meanwhile. A refusal returns
        // without joining; the destructor does that.
        lock.unlock();
        if (!tick()) {
            stopped_ = true;
            return {Step::Write, ECANCELED, {}, {}};
        }
    }
    // From here on the failure, the sums and the files are used by this thread alone, so no lock
    // is needed.
    thread_.Join();
    if (failure_)
        return failure_;
    if (partSums.size() != header_.Parts.size())
        return {Step::Read, 0, {}, "the parts are not the ones planned"};
    for (std::size_t i = 0; i < partSums.size(); ++i)
        header_.Parts[i].Sum = partSums[i];
    for (std::size_t k = 0; k < paths_.size(); ++k) {
        header_.Index = static_cast<std::uint32_t>(k + 1);
        header_.DataSum = sums_[k]->Finish();
        if (Failure failure = PutHeader(files_[k], paths_[k], header_))
            return failure;
        if (durable)
            if (Failure failure = fs::Sync(files_[k]).FailureOf(Step::Write, paths_[k]))
                return failure;
        if (Failure failure = files_[k].Close().FailureOf(Step::Close, paths_[k]))
            return failure;
    }
    // Reached only when every header is written and every file closed; any earlier return leaves
    // the destructor to remove them all.
    kept_ = true;
    return {};
}

} // namespace zintaro
