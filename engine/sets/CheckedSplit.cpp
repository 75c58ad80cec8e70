// The split with checksums: the parts, their list and their recovery parts,
// and what an earlier split left at the new set's names.
#include "CheckedSplit.h"

#include "ChecksumList.h"
#include "FileLayer.h"
#include "Hashing.h"
#include "Paths.h"
#include "RecoveryEncoder.h"
#include "RecoveryFormat.h"
#include "SetNames.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>

namespace zintaro {
namespace {

// A part this long of a split with recovery parts is hashed while it is
// copied, so that its digest, which the recovery headers wait for, is ready
// soon after its last byte instead of a part's hashing after it; shorter
// ones are hashed once complete, each at once. Without recovery parts the
// source's one digest is what the split waits for last: hashing its parts
// while copied made it no faster.
constexpr std::int64_t kHashedWhileCopied = 16 * 1024 * 1024;

// The parts' digests, by part number: several streams complete parts out of
// order. A long part of a split with recovery parts is hashed as it is
// copied, its job ending only once the part is complete; the others once
// complete.
class PartDigests {
public:
    PartDigests(HashPool& pool, bool recovery) : pool_(pool), recovery_(recovery) {}

    // The split's PartStarted: a watch for a part hashed as it is copied.
    CopyWatch* Started(std::int64_t k, const std::string& path, std::int64_t count)
    {
        if (!recovery_ || count < kHashedWhileCopied)
            return nullptr;
        HashPool::Growing& part = pool_.AddGrowing(path, count);
        growing_.emplace(k, &part);
        parts_.emplace(k, std::pair{path, part.Job()});
        return &part;
    }

    // The split's PartDone.
    void Completed(std::int64_t k, const std::string& path)
    {
        if (const auto found = growing_.find(k); found != growing_.end())
            found->second->Complete();
        else
            parts_.emplace(k, std::pair{path, pool_.Add(path)});
    }

    // The parts' lines of a list, in their order, and the bytes hashed;
    // the failure of a part that could not be hashed.
    Failure AddLines(std::vector<ChecksumEntry>& entries, std::int64_t& bytes) const
    {
        for (const auto& [k, named] : parts_) {
            const auto& [path, job] = named;
            const HashPool::Result& part = pool_.ResultOf(job);
            if (part.failure)
                return part.failure;
            bytes += part.bytes;
            entries.push_back({FileNamePart(path), part.sum});
        }
        return {};
    }

private:
    HashPool& pool_;
    bool recovery_;
    std::map<std::int64_t, std::pair<std::string, std::size_t>> parts_; // path, job
    std::map<std::int64_t, HashPool::Growing*> growing_;
};

// The split refused before any part is made.
SplitResult Refused(Failure failure)
{
    SplitResult refused;
    refused.outcome = SplitOutcome::Failed;
    refused.failure = std::move(failure);
    return refused;
}

// The recovery data from the source while the kernel copies it, from the
// same pages: an encoder for the planned parts. readBack: the bytes of the
// recovery parts that a list reads again for their digests.
Failure StartRecovery(const SplitRequest& request, const fs::FileState& atStart, std::uint32_t recovery,
                      std::int64_t planned, std::int64_t partSize, bool writeList,
                      std::optional<RecoveryEncoder>& encoder, std::int64_t& readBack)
{
    std::vector<std::string> paths;
    std::vector<std::int64_t> sizes;
    for (std::int64_t k = 1; k <= planned; ++k) {
        paths.push_back(PartFileName(request.SourcePath, request.LabelText, k));
        sizes.push_back(k < planned ? partSize : atStart.size - (planned - 1) * partSize);
    }
    if (writeList)
        readBack = std::int64_t{recovery} * *std::max_element(sizes.begin(), sizes.end());
    encoder.emplace(request.SourcePath, paths, sizes, recovery, atStart.permissions);
    return encoder->StartFailure();
}

// The recovery parts' lines of a list: each part read again for its digest.
// False when stopped, or with failure when one could not be read.
bool AddRecoveryLines(HashPool& pool, const std::string& sourcePath, std::uint32_t recovery,
                      const std::function<bool()>& tick, std::vector<ChecksumEntry>& entries, Failure& failure)
{
    std::vector<std::size_t> jobs;
    for (std::uint32_t k = 1; k <= recovery; ++k)
        jobs.push_back(pool.Add(RecoveryPartPath(sourcePath, k)));
    if (!pool.Wait(tick))
        return false;
    for (std::uint32_t k = 1; k <= recovery; ++k) {
        const HashPool::Result& part = pool.ResultOf(jobs[k - 1]);
        if (part.failure) {
            failure = part.failure;
            return false;
        }
        entries.push_back({FileNamePart(RecoveryPartPath(sourcePath, k)), part.sum});
    }
    return true;
}

// What the split of the parts tells the checked split: its copy counted
// with the hashing, and each part to its digest.
class PartsSink final : public SplitSink {
public:
    PartsSink(const std::function<bool(std::int64_t)>& tell, PartDigests& parts) : tell_(tell), parts_(parts) {}
    bool Progress(std::int64_t copied, std::int64_t) override { return tell_(copied); }
    CopyWatch* PartStarted(std::int64_t k, const std::string& path, std::int64_t count) override
    {
        return parts_.Started(k, path, count);
    }
    void PartDone(std::int64_t k, const std::string& path) override { parts_.Completed(k, path); }

private:
    const std::function<bool(std::int64_t)>& tell_;
    PartDigests& parts_;
};

// The sink of a checked split watched for its progress alone.
class ObserverSink final : public SplitSink {
public:
    explicit ObserverSink(const ProgressObserver& observer) : observer_(observer) {}
    bool Progress(std::int64_t done, std::int64_t total) override { return !observer_ || observer_(done, total); }

private:
    const ProgressObserver& observer_;
};

} // namespace

SplitResult SplitWithChecksums(const SplitRequest& request, const ProgressObserver& observer,
                               const ChecksumSplitOptions& options)
{
    ObserverSink sink(observer);
    return SplitWithChecksums(request, sink, options);
}

SplitResult SplitWithChecksums(const SplitRequest& request, SplitSink& sink, const ChecksumSplitOptions& options)
{
    const std::string& sourcePath = request.SourcePath;

    // What the source is now: the list is written, and the source deleted,
    // only while it still is that file with those bytes.
    const fs::Expected<fs::FileState> measured = fs::StateAt(sourcePath);
    const fs::FileState atStart = measured ? *measured : fs::FileState{};
    const std::uint32_t recovery = options.RecoveryParts;
    std::int64_t planned = 0, partSize = 0;
    if (recovery > 0 && measured && PlannedParts(request, atStart.size, planned, partSize))
        if (Failure refused = RecoveryCountRefusal(planned, recovery))
            return Refused(std::move(refused));

    // Before the recovery parts are made (emptying what stood at their
    // names): SplitFile's own check would come after them.
    if (SplitResult refused; measured && !PartsFitTheirFolder(request, atStart.size, refused))
        return refused;

    // The source's digest is the one stream that cannot be split: it starts
    // before any part is made, on threads of its own, and the parts are
    // hashed on the others as each is complete.
    // Without a list the source's digest is of no use: the recovery parts
    // need only the parts'.
    std::optional<StreamHasher> source;
    if (options.WriteList)
        source.emplace(sourcePath);
    HashPool pool(std::max(HashPool::SuitedThreads() - 1, 1u));
    if (const Failure& shortOf = source && source->StartFailure() ? source->StartFailure() : pool.StartFailure())
        return Refused(shortOf);
    std::optional<RecoveryEncoder> encoder;
    std::int64_t readBack = 0; // the recovery parts' data, hashed for the list
    if (recovery > 0 && planned > 0)
        if (const Failure& shortOf = StartRecovery(request, atStart, recovery, planned, partSize, options.WriteList,
                                                   encoder, readBack))
            return Refused(shortOf); // and no recovery part left
    // Progress counts the bytes copied and the bytes hashed: the source twice
    // over (with a list, three times), then the recovery parts read back,
    // whose headers are left out of the total.
    const std::int64_t total = (source ? 3 : 2) * atStart.size + readBack;
    const std::function<bool(std::int64_t)> tell = [&](std::int64_t copied) {
        const std::int64_t done = copied + pool.BytesHashed() + (source ? source->BytesHashed() : 0);
        return sink.Progress(std::min(done, total), total);
    };
    PartDigests parts(pool, recovery > 0);

    // Run by the split once every part is complete (and durable when the
    // source is to go), before it deletes the source: the list, then the
    // front end's own last step. What ends it early is told here.
    std::optional<SplitOutcome> endedAs;
    Failure failure;
    const auto writeList = [&] {
        const auto end = [&](SplitOutcome outcome, Failure why = {}) {
            if (encoder)
                encoder->Discard(); // no recovery part without its list
            endedAs = outcome;
            failure = std::move(why);
            return false;
        };
        const auto tick = [&] { return tell(atStart.size); };
        if (!pool.Wait(tick) || (source && !source->Wait(tick)))
            return end(SplitOutcome::Stopped);
        std::vector<ChecksumEntry> entries;
        std::int64_t partBytes = 0;
        if (Failure unhashed = parts.AddLines(entries, partBytes))
            return end(SplitOutcome::Failed, std::move(unhashed));
        const HashPool::Result whole = source ? source->Result() : HashPool::Result{{}, {}, atStart.size};
        if (whole.failure)
            return end(SplitOutcome::Failed, whole.failure);
        const fs::Expected<fs::FileState> now = fs::StateAt(sourcePath);
        if (!measured || !now || *now != atStart || whole.bytes != partBytes)
            return end(SplitOutcome::Failed, {Step::Read, 0, sourcePath, "it changed while it was split"});
        if (recovery > 0) {
            if (!encoder)
                return end(SplitOutcome::Failed, {Step::Plan, 0, sourcePath, "its parts could not be planned"});
            std::vector<Digest> sums; // the parts': entries holds their lines only, so far
            for (const ChecksumEntry& entry : entries)
                sums.push_back(entry.Sum);
            if (Failure failed = encoder->Finish(sums, request.DeleteSource, tick))
                return end(failed.error == ECANCELED ? SplitOutcome::Stopped : SplitOutcome::Failed, std::move(failed));
            // A recovery part's line is of the whole file, its header too:
            // it is read again only for a list to hold it.
            Failure unread;
            if (options.WriteList && !AddRecoveryLines(pool, sourcePath, recovery, tick, entries, unread))
                return end(unread ? SplitOutcome::Failed : SplitOutcome::Stopped, std::move(unread));
            if (!options.WriteList && request.DeleteSource)
                if (Failure failure
                    = fs::SyncFolderOf(sourcePath).FailureOf(Step::Write, RecoveryPartPath(sourcePath, 1)))
                    return end(SplitOutcome::Failed, std::move(failure));
        }
        entries.push_back({FileNamePart(sourcePath), whole.sum});
        if (options.WriteList)
            if (Failure written = WriteChecksumList(ChecksumListPath(sourcePath), entries, atStart.permissions))
                return end(SplitOutcome::Failed, std::move(written));
        return !request.LastStep || request.LastStep();
    };

    SplitRequest split = request;
    split.LastStep = writeList;
    PartsSink partsSink(tell, parts);
    SplitResult result = SplitFile(split, partsSink);
    if (endedAs) {
        result.outcome = *endedAs;
        result.failure = std::move(failure);
    }
    // A part is of the set only once the set is whole: the outputs are told
    // as they stand in the list, parts first.
    if (result.outcome == SplitOutcome::Done) {
        for (std::int64_t k = 1; k <= result.partsCompleted; ++k)
            sink.OutputDone(PartFileName(sourcePath, request.LabelText, k));
        for (std::uint32_t k = 1; k <= recovery; ++k)
            sink.OutputDone(RecoveryPartPath(sourcePath, k));
        if (options.WriteList)
            sink.OutputDone(ChecksumListPath(sourcePath));
    }
    RemoveStaleMembers(request, options, result);
    return result;
}

void RemoveStaleMembers(const SplitRequest& request, const ChecksumSplitOptions& written, SplitResult& result)
{
    if (result.outcome != SplitOutcome::Done || result.partsPlanned == 0)
        return;
    const std::string& sourcePath = request.SourcePath;
    const fs::Expected<fs::Folder> folder = fs::OpenFolderOf(sourcePath);
    if (!folder)
        return; // the parts were just made in it: nothing else can be looked at there either
    struct Stale {
        std::string path;
        fs::FileState state;
    };
    std::vector<Stale> found;
    // Looks at path: false when nothing is there, or when it cannot be told.
    const auto look = [&](const std::string& path) {
        const fs::Expected<fs::NameLook> looked = fs::LookIn(*folder, FileNamePart(path), false);
        if (looked.Error() == ENOENT || looked.Error() == ENAMETOOLONG)
            return false;
        if (!looked) {
            result.staleLeft.push_back(looked.FailureOf(Step::Delete, path));
            return false;
        }
        const auto [kind, state] = *looked;
        if (kind == fs::EntryKind::Regular && state.device == result.sourceDevice && state.inode == result.sourceInode)
            result.staleLeft.push_back({Step::Delete, 0, path, "it is the file that was split"});
        else if (kind == fs::EntryKind::Regular)
            found.push_back({path, state});
        else
            result.staleLeft.push_back({Step::Delete, 0, path,
                                        kind == fs::EntryKind::Link
                                            ? "it is a symbolic link; only regular files are removed"
                                            : "it is no regular file; only regular files are removed"});
        return true;
    };
    for (std::int64_t k = result.partsPlanned + 1; look(PartFileName(sourcePath, request.LabelText, k)); ++k) {
    }
    if (!written.WriteList)
        (void)look(ChecksumListPath(sourcePath));
    for (auto k = static_cast<std::uint32_t>(written.RecoveryParts + 1); k <= kMostShards; ++k)
        (void)look(RecoveryPartPath(sourcePath, k));
    if (found.empty())
        return;

    // What this split made, by identity, and on the disk: a split that
    // deleted its source synced its parts, its recovery parts and their
    // folder before the source went, a list is synced always, and anything
    // else is synced here.
    using Identity = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<Identity> made;
    std::vector<std::string> paths;
    for (std::int64_t k = 1; k <= result.partsPlanned; ++k)
        paths.push_back(PartFileName(sourcePath, request.LabelText, k));
    for (std::uint32_t k = 1; k <= written.RecoveryParts; ++k)
        paths.push_back(RecoveryPartPath(sourcePath, k));
    const bool sync = !request.DeleteSource;
    Failure unsynced;
    for (const std::string& path : paths) {
        fs::OpenResult file = fs::OpenInput(path, fs::Sharing::Unlocked, fs::Links::Refuse);
        if (!file) {
            unsynced = fs::InputFailure(file, path);
            break;
        }
        const fs::Expected<fs::FileState> state = fs::StateOf(file.file);
        unsynced = state.FailureOf(Step::Read, path);
        if (!unsynced && sync)
            unsynced = fs::Sync(file.file).FailureOf(Step::Write, path);
        if (unsynced)
            break;
        made.push_back({state->device, state->inode});
    }
    if (written.WriteList)
        if (const fs::Expected<fs::FileState> state = fs::StateAt(ChecksumListPath(sourcePath)))
            made.push_back({state->device, state->inode});
    if (!unsynced && sync)
        unsynced = fs::SyncFolderOf(sourcePath).FailureOf(Step::Write, sourcePath);
    if (unsynced) {
        result.staleLeft.push_back(std::move(unsynced));
        for (const Stale& stale : found)
            result.staleLeft.push_back({Step::Delete, 0, stale.path, "kept: the set just made is not on the disk"});
        return;
    }
    std::sort(made.begin(), made.end());
    for (const Stale& stale : found) {
        if (std::binary_search(made.begin(), made.end(), Identity{stale.state.device, stale.state.inode}))
            continue; // this split's own file, under another spelling
        if (Failure failure = fs::DeleteFile(stale.path).FailureOf(Step::Delete, stale.path))
            result.staleLeft.push_back(std::move(failure));
        else
            result.staleRemoved.push_back(stale.path);
    }
}

} // namespace zintaro
