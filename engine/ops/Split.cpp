// The split engine.
#include "Split.h"

#include "CopyPool.h"
#include "Errors.h"
#include "FileLayer.h"
#include "Quoting.h"
#include "SetNames.h"
#include "SplitPlan.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zintaro {
namespace {

} // namespace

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
// held stay few whatever the number of parts.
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
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kMostWaiting; });
        queue_.push_back({std::move(part), path});
        changed_.notify_all();
    }

    // Waits for every part handed over. With sync clear (a split that failed
    // or stopped, whose source stays) the parts still waiting are closed
    // unsynced. The first failure, or an empty one.
    Failure Finish(bool sync)
    {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                finishing_ = true;
                syncing_ = sync;
                changed_.notify_all();
            }
            thread_.join();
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
            try {
                thread_ = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
                // No thread to be had: each part is synced before the next.
            }
        }
        return thread_.joinable();
    }

    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Waiting part = std::move(queue_.front());
            queue_.pop_front();
            const bool sync = syncing_ && !failure_;
            changed_.notify_all();
            lock.unlock();
            if (sync)
                Sync(part.file, part.path);
            else
                (void)part.file.Close();
            lock.lock();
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

    std::thread thread_;
    bool tried_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> queue_;
    bool finishing_ = false;
    bool syncing_ = true;
    Failure failure_;
};

// What stood at the part names before the first part was made, as one look
// at the folder tells: the part numbers whose names were taken, in order,
// and by what. Every other name was free. A look that fails leaves a name
// Unknown: the part's creation then looks again.
class PartNames {
public:
    // Up to this many parts each name is looked at; beyond, the folder is
    // listed once (a few calls for thousands of names) and only the names
    // found taken are looked at.
    static constexpr std::int64_t kLookedAtOneByOne = 64;

    PartNames(const fs::Folder& folder, const std::string& sourcePath, const std::string& label, std::int64_t parts)
        : folder_(folder), parts_(parts)
    {
        const std::size_t leafStart = folder.Prefix().size();
        const std::size_t at = NumberAt(sourcePath, kPathSeparators);
        head_ = sourcePath.substr(leafStart, at - leafStart) + label;
        tail_ = sourcePath.substr(at);
    }

    // The name in the folder of part k.
    std::string Leaf(std::int64_t k) const { return head_ + std::to_string(k) + tail_; }

    // The first part whose name leads to the file source (a link, a second
    // hard link, a file bound over it), or 0.
    std::int64_t Survey(const fs::FileState& source)
    {
        if (parts_ <= kLookedAtOneByOne || !Listed())
            for (std::int64_t k = 1; k <= parts_; ++k)
                taken_.push_back({k, fs::EntryKind::Unknown, 0, fs::NameSeen::Unknown});
        for (Taken& name : taken_) {
            // The listing's inode tells a second hard link of the source
            // where the folder is on the source's device; anything else is
            // looked at.
            if (name.kind == fs::EntryKind::Regular && folder_.Device() == source.device) {
                if (name.inode == source.inode)
                    return name.k;
                name.seen = fs::NameSeen::Regular;
                continue;
            }
            const std::string leaf = Leaf(name.k);
            fs::Expected<fs::NameLook> looked = fs::LookIn(folder_, leaf, false);
            if (looked.Error() == ENOENT)
                name.seen = fs::NameSeen::Absent;
            else if (looked && looked->kind == fs::EntryKind::Regular)
                name.seen = fs::NameSeen::Regular;
            if (looked && looked->kind == fs::EntryKind::Link)
                looked = fs::LookIn(folder_, leaf, true);
            if (looked && looked->state.SameFileAs(source))
                return name.k;
        }
        return 0;
    }

    // What part k's creation may take for granted; asked in the parts' order.
    fs::NameSeen Seen(std::int64_t k)
    {
        while (next_ < taken_.size() && taken_[next_].k < k)
            ++next_;
        return next_ < taken_.size() && taken_[next_].k == k ? taken_[next_].seen : fs::NameSeen::Absent;
    }

private:
    struct Taken {
        std::int64_t k;
        fs::EntryKind kind; // as the listing tells
        std::uint64_t inode;
        fs::NameSeen seen = fs::NameSeen::Unknown;
    };

    // The part number a name of the folder is, or 0: the head, a number
    // without leading zeros from 1 to parts_, the tail.
    std::int64_t PartNumberOf(std::string_view name) const
    {
        if (name.size() <= head_.size() + tail_.size() || !name.starts_with(head_) || !name.ends_with(tail_))
            return 0;
        const auto k = ReadPartNumber(name.substr(head_.size(), name.size() - head_.size() - tail_.size()));
        return k && *k <= parts_ ? *k : 0;
    }

    bool Listed()
    {
        const fs::Expected<void> listed = fs::ListFolder(folder_, [this](const fs::FolderEntry& entry) {
            if (const std::int64_t k = PartNumberOf(entry.name))
                taken_.push_back({k, entry.kind, entry.inode, fs::NameSeen::Unknown});
        });
        if (!listed) {
            taken_.clear();
            return false;
        }
        std::sort(taken_.begin(), taken_.end(), [](const Taken& a, const Taken& b) { return a.k < b.k; });
        return true;
    }

    const fs::Folder& folder_;
    std::int64_t parts_;
    std::string head_;
    std::string tail_;
    std::vector<Taken> taken_;
    std::size_t next_ = 0;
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

} // namespace

SplitResult SplitFile(const SplitRequest& request, const ProgressObserver& observer, const PartObserver& partDone,
                      const PartWatch& partStarted)
{
    SplitResult result;
    const auto fail = [&result](Failure failure) {
        result.outcome = SplitOutcome::Failed;
        result.failure = std::move(failure);
        return result;
    };
    const std::string& sourcePath = request.SourcePath;

    fs::OpenResult source = fs::OpenInput(sourcePath, fs::Sharing::Exclusive);
    if (source.error == ENOENT) {
        result.outcome = SplitOutcome::SourceMissing;
        return result;
    }
    if (!source)
        return fail(fs::InputFailure(source, sourcePath));
    // What the source was when the split began: it is deleted only if it still is.
    const fs::Expected<fs::FileState> measured = fs::StateOf(source.file);
    if (!measured)
        return fail(measured.FailureOf(Step::Read, sourcePath));
    const fs::FileState& atStart = *measured;
    const std::int64_t sourceSize = atStart.size;
    result.sourceDevice = atStart.device;
    result.sourceInode = atStart.inode;

    Plan plan;
    if (std::string problem = PlanParts(request, sourceSize, plan); !problem.empty())
        return fail({Step::Plan, 0, {}, std::move(problem)});
    if (sourceSize < plan.parts) {
        result.outcome = SplitOutcome::TooSmall;
        return result;
    }
    result.partsPlanned = plan.parts;

    // Before any part exists: a label must never move parts into another
    // folder, and no part name may lead to the source (a link, a bind mount).
    if (HoldsNameBreak(request.LabelText) && plan.parts > 0)
        return fail({Step::Create, 0, PartFileName(sourcePath, request.LabelText, 1),
                     "the label holds a folder separator"});
    const auto leadsToSource = [&](const std::string& partName) {
        return Failure{Step::Create, 0, partName, "leads to the file being split (" + QuotedName(sourcePath) + ")"};
    };
    // The parts go beside the source: one folder, opened once.
    fs::Expected<fs::Folder> opened = fs::OpenFolderOf(sourcePath);
    if (!opened && plan.parts > 0)
        return fail(opened.FailureOf(Step::Create, PartFileName(sourcePath, request.LabelText, 1)));
    const fs::Folder folder = opened ? std::move(*opened) : fs::Folder();
    if (!PartsFit(folder, plan, sourceSize, result))
        return result;
    PartNames names(folder, sourcePath, request.LabelText, plan.parts);
    if (const std::int64_t k = plan.parts > 0 ? names.Survey(atStart) : 0)
        return fail(leadsToSource(PartFileName(sourcePath, request.LabelText, k)));
    const auto create = [&](std::int64_t k, const std::string& partName, Failure& failure) {
        fs::OpenResult part
            = fs::CreateOutputIn(folder, names.Leaf(k), atStart.permissions, names.Seen(k), atStart);
        if (part.avoided)
            failure = leadsToSource(partName);
        else if (!part)
            failure = fs::OutputFailure(part, partName);
        return part;
    };

    // The only other copy of the parts' bytes is to go: on the disk first.
    PartSyncer syncer;
    const std::int64_t lastCount = sourceSize - (plan.parts - 1) * plan.partSize;
    // Small parts, one after another from one buffer of the source: a
    // stream, or a kernel copy, costs more than the write of a few bytes.
    // Unless streams are asked for by number.
    const bool small = plan.parts > 0 && plan.partSize <= SmallParts::kMostBytes && lastCount <= SmallParts::kMostBytes;
    if (small && request.Streams.count <= 1) {
        fs::CopyProgress progress{&observer, 0, sourceSize};
        fs::CopyProgress* watched = observer ? &progress : nullptr;
        SmallParts small(source.file);
        for (std::int64_t k = 1; k <= plan.parts; ++k) {
            const std::string partName = PartFileName(sourcePath, request.LabelText, k);
            Failure refused;
            fs::OpenResult part = create(k, partName, refused);
            if (refused)
                return fail(std::move(refused));
            const std::int64_t count = k < plan.parts ? plan.partSize : lastCount;
            const fs::CopyResult copy = small.Write(part.file, count, watched);
            if (Failure failure = fs::CopyFailure(copy, sourcePath, partName))
                return fail(std::move(failure));
            // An incomplete part is of no use; the finished ones are, and so
            // is a part the stop came with the last byte of.
            if (copy.status == fs::CopyStatus::Stopped && copy.copied < count) {
                fs::DiscardOutput(part.file, partName);
                result.outcome = SplitOutcome::Stopped;
                return result;
            }
            if (request.DeleteSource)
                syncer.Add(std::move(part.file), partName);
            else if (Failure failure = part.file.Close().FailureOf(Step::Close, partName))
                return fail(std::move(failure));
            result.partsCompleted = k;
            if (partDone)
                partDone(k, partName);
            if (copy.status == fs::CopyStatus::Stopped) {
                result.outcome = SplitOutcome::Stopped;
                return result;
            }
        }
    } else {
        // Parts are made here in order and copied by the streams; those not yet
        // complete stay open here.
        struct Open {
            fs::File file;
            std::string name;
            std::int64_t pending = 0; // ranges not yet finished
            bool whole = true;
        };
        std::map<std::int64_t, Open> open;
        std::set<std::int64_t> completeLater; // complete, after the first incomplete part
        // The failure of the earliest part (and range) that failed: what one
        // stream would have met first. keep: the bytes of that part that stay.
        struct FirstFailure {
            std::int64_t part = std::numeric_limits<std::int64_t>::max();
            std::int64_t at = 0;
            Failure failure;
            std::int64_t keep = -1;
        } first;
        const auto failed = [&](std::int64_t k, std::int64_t at, Failure failure, std::int64_t keep) {
            if (k < first.part || (k == first.part && at < first.at))
                first = {k, at, std::move(failure), keep};
        };
        const auto complete = [&](std::int64_t k, Open& part) {
            if (request.DeleteSource)
                syncer.Add(std::move(part.file), part.name);
            else if (Failure failure = part.file.Close().FailureOf(Step::Close, part.name))
                return failed(k, 0, std::move(failure), -1);
            completeLater.insert(k);
            while (!completeLater.empty() && *completeLater.begin() == result.partsCompleted + 1) {
                completeLater.erase(completeLater.begin());
                ++result.partsCompleted;
            }
            if (partDone)
                partDone(k, part.name);
        };
        CopyPool pool(request.Streams, sourceSize, plan.parts, observer, [&](const CopyRange& range, const fs::CopyResult& copy) {
            const auto found = open.find(range.owner);
            Open& part = found->second;
            if (Failure failure = fs::CopyFailure(copy, sourcePath, part.name))
                failed(range.owner, range.toAt, std::move(failure), range.toAt + copy.copied);
            // A part the stop came with the last byte of is complete.
            if (copy.copied < range.count)
                part.whole = false;
            if (--part.pending > 0 || !part.whole)
                return;
            complete(range.owner, part);
            if (first.part == range.owner)
                pool.StopAfter(range.owner);
            open.erase(found);
        });
        // One look for holes in the whole source, not one per part.
        const bool holes = fs::HoleWithin(source.file, 0, sourceSize);
        for (std::int64_t k = 1; k <= plan.parts && !pool.Ending(); ++k) {
            const std::string partName = PartFileName(sourcePath, request.LabelText, k);
            Failure refused;
            fs::OpenResult part = create(k, partName, refused);
            if (refused) {
                failed(k, 0, std::move(refused), -1);
                break;
            }
            const std::int64_t count = k < plan.parts ? plan.partSize : sourceSize - (plan.parts - 1) * plan.partSize;
            Open& opened = open[k];
            opened.file = std::move(part.file);
            opened.name = partName;
            opened.pending = pool.SlicesOf(count);
            CopyWatch* watch = partStarted ? partStarted(k, partName, count) : nullptr;
            pool.Add({&source.file, (k - 1) * plan.partSize, &opened.file, 0, count, true, k, holes, watch});
        }
        pool.Wait();

        if (first.failure) {
            // The failed part stays as far as it was copied; no later part stays.
            (void)syncer.Finish(false);
            for (auto& [k, part] : open) {
                if (k == first.part && first.keep >= 0)
                    (void)fs::SetSize(part.file, first.keep);
                else
                    fs::DiscardOutput(part.file, part.name);
            }
            for (const std::int64_t k : completeLater)
                if (k > first.part)
                    (void)fs::DeleteFile(PartFileName(sourcePath, request.LabelText, k));
            return fail(std::move(first.failure));
        }
        // Stopped, also with the last byte of the last part: a stopped split
        // never deletes its source. Incomplete parts are of no use; the
        // complete ones are.
        if (pool.StopAsked() || !open.empty()) {
            for (auto& [k, part] : open)
                fs::DiscardOutput(part.file, part.name);
            result.partsCompletedAfter.assign(completeLater.begin(), completeLater.end());
            result.outcome = SplitOutcome::Stopped;
            return result;
        }
    }

    if (Failure failure = syncer.Finish(true))
        return fail(std::move(failure));
    // The parts' names, too: a synced part whose name is lost is lost.
    if (request.DeleteSource && plan.parts > 0) {
        const std::string lastPart = PartFileName(sourcePath, request.LabelText, plan.parts);
        if (Failure failure = fs::SyncFolderOf(lastPart).FailureOf(Step::Write, lastPart))
            return fail(std::move(failure));
    }
    if (request.LastStep && !request.LastStep()) {
        (void)source.file.Close();
        return result;
    }
    if (request.DeleteSource) {
        const fs::Expected<fs::FileState> now = fs::StateOf(source.file); // the file that was split
        if (!now || *now != atStart)
            result.source = SourceFate::Changed;
        else
            DeleteSplitSource(sourcePath, atStart, result);
    }
    // Only read: a failed close loses nothing.
    (void)source.file.Close();
    return result;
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
