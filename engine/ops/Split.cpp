// The split engine.
#include "Split.h"

#include "CopyPool.h"
#include "Errors.h"
#include "FileLayer.h"
#include "Quoting.h"
#include "SplitPlan.h"
#include "WorkQueue.h"
#include "WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace zintaro {
namespace {

bool HoldsNameBreak(const std::string& label)
{
    return label.find_first_of(kPathSeparators) != std::string::npos || label.find('\0') != std::string::npos;
}

// Syncs and closes the parts of a split that is to delete its source, on a
// thread of its own and in the order they were written, while the next parts
// are copied: a part synced before the next one is begun makes the copy wait
// for the disk at every part (measured 1.4 times coreutils' split followed by
// one sync of the parts). A few parts wait at most, so that the descriptors
// held stay few whatever the number of parts: Add waits for room. Parts are
// synced in the order handed over; after a failure, and after a stop
// (Finish(false)), the parts still waiting are closed unsynced. Without a
// thread to be had each part is synced at once on the caller's thread.
// Nothing calls back.
class PartSyncer {
public:
    PartSyncer() = default;
    PartSyncer(const PartSyncer&) = delete;
    PartSyncer& operator=(const PartSyncer&) = delete;
    ~PartSyncer() { (void)Finish(false); }

    // Syncs and closes part: on the thread when it runs, else at once. A
    // failure of this or of an earlier part comes back from Finish.
    void Add(fs::File part, const std::string& path)
    {
        if (!Started()) {
            Sync(part, path);
            return;
        }
        queue_.Push({std::move(part), path}, kMostWaiting);
    }

    // Waits for every part handed over. With sync clear (a split that failed
    // or stopped, whose source stays) the parts still waiting are closed
    // unsynced. The first failure, or an empty one.
    Failure Finish(bool sync)
    {
        if (thread_.Count() > 0) {
            syncing_ = sync;
            queue_.Close();
            thread_.Join();
        }
        return std::move(failure_);
    }

private:
    struct Waiting {
        fs::File file;
        std::string path;
    };
    static constexpr std::size_t kMostWaiting = 16;

    bool Started()
    {
        if (!tried_) {
            tried_ = true;
            thread_.Start(1, [this](unsigned) { Work(); }); // none: each part is synced before the next
        }
        return thread_.Count() > 0;
    }

    void Work()
    {
        while (std::optional<Waiting> part = queue_.Take()) {
            if (syncing_ && !failure_)
                Sync(part->file, part->path);
            else
                (void)part->file.Close();
        }
    }

    // failure_ is written by one thread at a time: the thread while it runs,
    // else the caller.
    void Sync(fs::File& part, const std::string& path)
    {
        Failure synced = fs::Sync(part).FailureOf(Step::Write, path);
        Failure closed = part.Close().FailureOf(Step::Close, path);
        if (!failure_)
            failure_ = synced ? std::move(synced) : std::move(closed);
    }

    bool tried_ = false;
    WorkQueue<Waiting> queue_;
    std::atomic<bool> syncing_{true};
    Failure failure_;
    WorkerThreads thread_; // last: joined before the rest goes
};

// Parts of a few bytes are written from a buffer the source is read into a
// block at a time: one read for many parts and one write for each (what a
// part needs is never split across two reads of the buffer), where the
// kernel's copy costs more than a write. Measured per part, with its open
// and close: 9.0 against 9.7 µs for one byte on tmpfs, 7.3 against 11 µs for
// 4 KiB, 15 against 16-22 µs for 16 KiB; at 60 KiB the two are even.
class SmallParts {
public:
    static constexpr std::int64_t kMostBytes = 16 * 1024;

    explicit SmallParts(const fs::File& source) : source_(source) {}
    SmallParts(const SmallParts&) = delete;
    SmallParts& operator=(const SmallParts&) = delete;

    // Writes the next count bytes of the source into part, as CopyBytes
    // would: the same results, progress told once the part is written.
    fs::CopyResult Write(const fs::File& part, std::int64_t count, fs::CopyProgress* progress)
    {
        fs::CopyResult copy;
        while (copy.copied < count) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - copy.copied, kBlock));
            if (held_ - used_ < want && !Fill(want, copy))
                return copy;
            const std::size_t take = std::min(held_ - used_, static_cast<std::size_t>(count - copy.copied));
            std::size_t written = 0;
            const int error = fs::WriteAll(part, buffer_.get() + used_, take, written);
            used_ += written;
            copy.copied += static_cast<std::int64_t>(written);
            if (error) {
                copy.status = fs::CopyStatus::WriteFailed;
                copy.error = error;
                return copy;
            }
        }
        if (progress) {
            progress->done += count;
            const ProgressObserver* observer = progress->observer;
            if (observer && *observer && !(*observer)(progress->done, progress->total))
                copy.status = fs::CopyStatus::Stopped;
        }
        return copy;
    }

private:
    // 61,440 bytes: the largest transfer buffer the engines may hold.
    static constexpr std::size_t kBlock = 61440;

    // Reads until want bytes are held, after those not yet written. False,
    // with the reason in copy, when nothing is held: the source ended, or a
    // read failed (a failure after some bytes comes again at the next fill,
    // once those are written).
    bool Fill(std::size_t want, fs::CopyResult& copy)
    {
        if (!buffer_)
            buffer_ = fs::NewBuffer(kBlock);
        if (!buffer_) {
            copy.status = fs::CopyStatus::ReadFailed;
            copy.error = ENOMEM;
            return false;
        }
        std::memmove(buffer_.get(), buffer_.get() + used_, held_ - used_);
        held_ -= used_;
        used_ = 0;
        while (held_ < want) {
            std::size_t got = 0;
            const int error = fs::Read(source_, buffer_.get() + held_, kBlock - held_, got);
            held_ += got;
            if (got > 0)
                continue;
            if (held_ > 0)
                return true;
            copy.status = error ? fs::CopyStatus::ReadFailed : fs::CopyStatus::SourceEnded;
            copy.error = error;
            return false;
        }
        return true;
    }

    const fs::File& source_;
    std::unique_ptr<char[]> buffer_;
    std::size_t held_ = 0; // bytes in the buffer
    std::size_t used_ = 0; // of them, written out
};

// One split, in its steps: the source measured, the parts planned, their
// names surveyed, the parts copied (small ones one after another from one
// buffer, else by the copy pool's streams), and the durable tail (the parts
// and their names on the disk, the front end's last step, the source
// deleted). A step returns false once the split has ended, with its end in
// the result.
class Splitter {
public:
    Splitter(const SplitRequest& request, const ProgressObserver& observer, SplitSink& sink)
        : request_(request), sourcePath_(request.SourcePath), observer_(observer), sink_(sink)
    {
    }

    SplitResult Run()
    {
        if (Measure() && PlanTheParts() && SurveyNames() && CopyParts())
            FinishDurably();
        return std::move(result_);
    }

private:
    bool End(SplitOutcome outcome)
    {
        result_.outcome = outcome;
        return false;
    }

    bool Fail(Failure failure)
    {
        result_.failure = std::move(failure);
        return End(SplitOutcome::Failed);
    }

    std::string PartName(std::int64_t k) const { return PartFileName(sourcePath_, request_.LabelText, k); }
    std::int64_t CountOf(std::int64_t k) const
    {
        return k < plan_.parts ? plan_.partSize : atStart_.size - (plan_.parts - 1) * plan_.partSize;
    }
    Failure LeadsToSource(const std::string& partName) const
    {
        return {Step::Create, 0, partName, "leads to the file being split (" + QuotedName(sourcePath_) + ")"};
    }

    // The source opened, locked, and measured.
    bool Measure()
    {
        source_ = fs::OpenInput(sourcePath_, fs::Sharing::Exclusive);
        if (source_.error == ENOENT)
            return End(SplitOutcome::SourceMissing);
        if (!source_)
            return Fail(fs::InputFailure(source_, sourcePath_));
        // What the source was when the split began: it is deleted only if it still is.
        const fs::Expected<fs::FileState> state = fs::StateOf(source_.file);
        if (!state)
            return Fail(state.FailureOf(Step::Read, sourcePath_));
        atStart_ = *state;
        result_.sourceDevice = atStart_.device;
        result_.sourceInode = atStart_.inode;
        return true;
    }

    // How many parts of what size, and whether they can go beside the source.
    bool PlanTheParts()
    {
        if (std::string problem = PlanParts(request_, atStart_.size, plan_); !problem.empty())
            return Fail({Step::Plan, 0, {}, std::move(problem)});
        if (atStart_.size < plan_.parts)
            return End(SplitOutcome::TooSmall);
        result_.partsPlanned = plan_.parts;
        // Before any part exists: a label must never move parts into another folder.
        if (HoldsNameBreak(request_.LabelText) && plan_.parts > 0)
            return Fail({Step::Create, 0, PartName(1), "the label holds a folder separator"});
        // The parts go beside the source: one folder, opened once.
        fs::Expected<fs::Folder> folder = fs::OpenFolderOf(sourcePath_);
        if (!folder && plan_.parts > 0)
            return Fail(folder.FailureOf(Step::Create, PartName(1)));
        if (folder)
            folder_ = std::move(*folder);
        return PartsFit(folder_, plan_, atStart_.size, result_);
    }

    // Before any part exists: no part name may lead to the source (a link,
    // a bind mount).
    bool SurveyNames()
    {
        names_.emplace(folder_, sourcePath_, request_.LabelText, plan_.parts);
        if (const std::int64_t k = plan_.parts > 0 ? names_->Survey(atStart_) : 0)
            return Fail(LeadsToSource(PartName(k)));
        return true;
    }

    // Part k, made empty under the rules of CreateOutput; refused says why not.
    fs::OpenResult Create(std::int64_t k, const std::string& partName, Failure& refused)
    {
        fs::OpenResult part
            = fs::CreateOutputIn(folder_, names_->Leaf(k), atStart_.permissions, names_->Seen(k), atStart_);
        if (part.avoided)
            refused = LeadsToSource(partName);
        else if (!part)
            refused = fs::OutputFailure(part, partName);
        return part;
    }

    // Part k is complete: handed to the syncer (the only other copy of its
    // bytes is to go) or closed, counted and told.
    Failure Complete(std::int64_t k, fs::File part, const std::string& partName)
    {
        if (request_.DeleteSource)
            syncer_.Add(std::move(part), partName);
        else if (Failure failure = part.Close().FailureOf(Step::Close, partName))
            return failure;
        // Parts in order (always so from one buffer) take no node of the
        // set: no allocation for each of a million one-byte parts.
        if (k == result_.partsCompleted + 1 && completeLater_.empty())
            ++result_.partsCompleted;
        else
            completeLater_.insert(k);
        while (!completeLater_.empty() && *completeLater_.begin() == result_.partsCompleted + 1) {
            completeLater_.erase(completeLater_.begin());
            ++result_.partsCompleted;
        }
        sink_.PartDone(k, partName);
        return {};
    }

    bool CopyParts()
    {
        // Small parts, one after another from one buffer of the source: a
        // stream, or a kernel copy, costs more than the write of a few bytes.
        // Unless streams are asked for by number.
        const bool small = plan_.parts > 0 && plan_.partSize <= SmallParts::kMostBytes
                        && CountOf(plan_.parts) <= SmallParts::kMostBytes;
        return small && request_.Streams.count <= 1 ? CopySmallParts() : CopyByStreams();
    }

    bool CopySmallParts()
    {
        fs::CopyProgress progress{&observer_, 0, atStart_.size};
        fs::CopyProgress* watched = observer_ ? &progress : nullptr;
        SmallParts small(source_.file);
        for (std::int64_t k = 1; k <= plan_.parts; ++k) {
            const std::string partName = PartName(k);
            Failure refused;
            fs::OpenResult part = Create(k, partName, refused);
            if (refused)
                return Fail(std::move(refused));
            const std::int64_t count = CountOf(k);
            const fs::CopyResult copy = small.Write(part.file, count, watched);
            if (Failure failure = fs::CopyFailure(copy, sourcePath_, partName))
                return Fail(std::move(failure));
            // An incomplete part is of no use; the finished ones are, and so
            // is a part the stop came with the last byte of.
            if (copy.status == fs::CopyStatus::Stopped && copy.copied < count) {
                fs::DiscardOutput(part.file, partName);
                return End(SplitOutcome::Stopped);
            }
            if (Failure failure = Complete(k, std::move(part.file), partName))
                return Fail(std::move(failure));
            if (copy.status == fs::CopyStatus::Stopped)
                return End(SplitOutcome::Stopped);
        }
        return true;
    }

    // Parts are made here in order and copied by the streams; the pool holds
    // those not yet complete.
    bool CopyByStreams()
    {
        const auto describe = [this](const CopyRange& range, const fs::CopyResult& copy) {
            return fs::CopyFailure(copy, sourcePath_, PartName(range.owner));
        };
        const auto completed = [this](std::int64_t k, fs::File part) {
            return Complete(k, std::move(part), PartName(k));
        };
        CopyPool pool(request_.Streams, atStart_.size, plan_.parts, observer_, describe, completed);
        // One look for holes in the whole source, not one per part.
        const bool holes = fs::HoleWithin(source_.file, 0, atStart_.size);
        for (std::int64_t k = 1; k <= plan_.parts && !pool.Ending(); ++k) {
            const std::string partName = PartName(k);
            Failure refused;
            fs::OpenResult part = Create(k, partName, refused);
            if (refused) {
                pool.Fail(k, 0, std::move(refused));
                break;
            }
            const std::int64_t count = CountOf(k);
            const fs::File& held = pool.Hold(k, std::move(part.file));
            CopyWatch* watch = sink_.PartStarted(k, partName, count);
            pool.Add({&source_.file, (k - 1) * plan_.partSize, &held, 0, count, true, k, holes, watch});
        }
        pool.Wait();

        std::map<std::int64_t, fs::File> open = pool.TakeHeld();
        if (const FirstFailure& first = pool.First()) {
            // The failed part stays as far as it was copied; no later part stays.
            (void)syncer_.Finish(false);
            for (auto& [k, part] : open) {
                if (k == first.owner && first.keep >= 0)
                    (void)fs::SetSize(part, first.keep);
                else
                    fs::DiscardOutput(part, PartName(k));
            }
            for (const std::int64_t k : completeLater_)
                if (k > first.owner)
                    (void)fs::DeleteFile(PartName(k));
            return Fail(first.failure);
        }
        // Stopped, also with the last byte of the last part: a stopped split
        // never deletes its source. Incomplete parts are of no use; the
        // complete ones are.
        if (pool.StopAsked() || !open.empty()) {
            for (auto& [k, part] : open)
                fs::DiscardOutput(part, PartName(k));
            result_.partsCompletedAfter.assign(completeLater_.begin(), completeLater_.end());
            return End(SplitOutcome::Stopped);
        }
        return true;
    }

    // Every part is complete: on the disk with its name when the source is
    // to go, then the front end's last step, then the source deleted.
    void FinishDurably()
    {
        if (Failure failure = syncer_.Finish(true)) {
            Fail(std::move(failure));
            return;
        }
        // The parts' names, too: a synced part whose name is lost is lost.
        if (request_.DeleteSource && plan_.parts > 0) {
            const std::string lastPart = PartName(plan_.parts);
            if (Failure failure = fs::SyncFolderOf(lastPart).FailureOf(Step::Write, lastPart)) {
                Fail(std::move(failure));
                return;
            }
        }
        if (request_.LastStep && !request_.LastStep()) {
            (void)source_.file.Close();
            return;
        }
        if (request_.DeleteSource) {
            const fs::Expected<fs::FileState> now = fs::StateOf(source_.file); // the file that was split
            if (!now || *now != atStart_)
                result_.source = SourceFate::Changed;
            else
                DeleteSplitSource(sourcePath_, atStart_, result_);
        }
        // Only read: a failed close loses nothing.
        (void)source_.file.Close();
    }

    const SplitRequest& request_;
    const std::string& sourcePath_;
    const ProgressObserver& observer_;
    SplitSink& sink_;
    SplitResult result_;
    fs::OpenResult source_;
    fs::FileState atStart_;
    Plan plan_;
    fs::Folder folder_;
    std::optional<PartNames> names_;
    // The only other copy of the parts' bytes is to go: on the disk first.
    PartSyncer syncer_;
    std::set<std::int64_t> completeLater_; // complete, after the first incomplete part
};

} // namespace

bool SplitSink::Progress(std::int64_t, std::int64_t)
{
    return true;
}

CopyWatch* SplitSink::PartStarted(std::int64_t, const std::string&, std::int64_t)
{
    return nullptr;
}

void SplitSink::PartDone(std::int64_t, const std::string& partPath)
{
    OutputDone(partPath);
}

void SplitSink::OutputDone(const std::string&) {}

SplitResult SplitFile(const SplitRequest& request, SplitSink& sink)
{
    const ProgressObserver observer = [&sink](std::int64_t done, std::int64_t total) {
        return sink.Progress(done, total);
    };
    return Splitter(request, observer, sink).Run();
}

SplitResult SplitFile(const SplitRequest& request, const ProgressObserver& observer)
{
    SplitSink quiet;
    return Splitter(request, observer, quiet).Run();
}

void DeleteSplitSource(const std::string& sourcePath, const fs::FileState& atStart, SplitResult& result)
{
    // Nothing holds the source's bytes but the source (an empty file split by size).
    if (result.partsCompleted == 0) {
        result.source = SourceFate::NoParts;
        return;
    }
    if (const fs::Expected<fs::FileState> named = fs::StateAt(sourcePath); !named || *named != atStart) {
        result.source = SourceFate::Changed;
        return;
    }
    if (Failure failure = fs::DeleteFile(sourcePath).FailureOf(Step::Delete, sourcePath)) {
        result.source = SourceFate::Undeleted;
        result.failure = std::move(failure);
        return;
    }
    result.source = SourceFate::Deleted;
    // The parts are on the disk already: a deletion a power cut undoes
    // leaves the source beside them, which loses nothing.
    (void)fs::SyncFolderOf(sourcePath);
}

} // namespace zintaro
