// Lost parts rebuilt from the recovery parts: in place (repair) or into a join.
#include "Repair.h"

#include "ErasureCode.h"
#include "FileLayer.h"
#include "Quoting.h"
#include "SetNames.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace zintaro {

Failure RebuildBeside(const RecoverySet& set, const SetDamage& damage, const std::vector<std::string>& targets,
                      std::vector<std::string>& made, const ProgressObserver& observer, bool withRecovery)
{
    made.clear();
    const RecoveryHeader& header = set.Header;
    const auto n = static_cast<int>(header.Parts.size());
    const auto m = static_cast<int>(header.Count);
    // The loop below relies on this: with at least as many usable recovery parts as lost data
    // parts, N intact shards can be found among the N + M rows.
    if (!damage.Repairable())
        return {Step::Plan, 0, {}, "too many parts are lost"};

    // The first N intact shards, data parts first: those cost no decoding.
    std::vector<fs::File> inputFiles;
    // inputs keeps pointers into this vector, so it must not reallocate while files are added; at
    // most N are.
    inputFiles.reserve(static_cast<std::size_t>(n));
    std::vector<ShardInput> inputs;
    unsigned mode = 0666;
    const auto lostPart = [&](std::size_t i) {
        return std::find(damage.LostParts.begin(), damage.LostParts.end(), i) != damage.LostParts.end();
    };
    const auto lostRecovery = [&](std::size_t k) {
        return std::find(damage.LostRecovery.begin(), damage.LostRecovery.end(), k) != damage.LostRecovery.end();
    };
    // Rows 0 to N-1 are data parts, N to N+M-1 recovery parts. With N = 4, M = 2 and data part 1
    // lost, rows 0, 2, 3 and 4 are taken; row 4 is recovery part 0, and row 5 is never opened.
    for (int row = 0; row < n + m && static_cast<int>(inputs.size()) < n; ++row) {
        const bool data = row < n;
        const auto at = static_cast<std::size_t>(data ? row : row - n);
        if (data ? lostPart(at) : lostRecovery(at))
            continue;
        const std::string path = data ? set.PartPath(at) : set.RecoveryPaths[at];
        fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Readers, fs::Links::Refuse);
        if (!opened)
            return fs::InputFailure(opened, path);
        // The new files take the permissions of the first intact shard, so a rebuilt part is as
        // readable as its siblings.
        if (inputs.empty()) {
            const fs::Expected<unsigned> permissions = fs::PermissionsOf(opened.file);
            if (!permissions)
                return permissions.FailureOf(Step::Read, path);
            mode = *permissions;
        }
        inputFiles.push_back(std::move(opened.file));
        // Recovery data begins after that part's header, hence the offset; a data part is read
        // from its start and for its own size, which can differ from ShardSize.
        inputs.push_back({row, path, &inputFiles.back(), data ? 0 : static_cast<std::int64_t>(set.HeaderSizes[at]),
                          data ? header.Parts[at].Size : header.ShardSize});
    }

    // targets must hold this many entries. Without withRecovery the count ends at the data parts,
    // so LostRecovery is not reached by the loops over j.
    const std::size_t lost = damage.LostParts.size() + (withRecovery ? damage.LostRecovery.size() : 0);
    // Sized in full at once because outputs points at its elements.
    std::vector<fs::File> outputFiles(lost);
    std::vector<std::unique_ptr<Sha256>> sums;
    std::vector<ShardOutput> outputs;
    std::vector<RecoveryHeader> headers; // of the recovery parts rebuilt
    // What a failure names: the member being rebuilt, never the new file
    // that holds it for now, nor the output it is rebuilt beside.
    std::vector<std::string> members;
    for (const std::size_t i : damage.LostParts)
        members.push_back(set.PartPath(i));
    for (const std::size_t k : damage.LostRecovery)
        members.push_back(set.Folder + RecoveryPartPath(header.SourceName, static_cast<std::uint32_t>(k + 1)));
    // Undoes the files created so far: made[j] belongs to outputFiles[j], and made may be shorter
    // than outputFiles. Errors of the cleanup are dropped so that the first failure is the one
    // reported.
    const auto fail = [&](Failure failure) {
        for (std::size_t j = 0; j < made.size(); ++j) {
            (void)outputFiles[j].Close();
            (void)fs::DeleteFile(made[j]);
        }
        made.clear();
        return failure;
    };
    for (std::size_t j = 0; j < lost; ++j) {
        const bool data = j < damage.LostParts.size();
        const std::size_t at = data ? damage.LostParts[j] : damage.LostRecovery[j - damage.LostParts.size()];
        std::string path;
        fs::OpenResult created = fs::CreateBeside(targets[j], path, mode);
        if (!created)
            return fail({Step::Create, created.error, targets[j], {}});
        // Recorded right after creation, so that a failure in any later step removes this file
        // too.
        made.push_back(path);
        outputFiles[j] = std::move(created.file);
        sums.push_back(std::make_unique<Sha256>());
        if (!data) {
            // The header is written ahead of the data to take up its room. Its DataSum can't be
            // known until the data is computed, so PutHeader writes the header again after
            // Transcode.
            RecoveryHeader own = header;
            own.Index = static_cast<std::uint32_t>(at + 1);
            const std::string bytes = HeaderBytes(own);
            if (Failure failure
                = fs::WriteAll(outputFiles[j], bytes.data(), bytes.size()).FailureOf(Step::Write, members[j]))
                return fail(std::move(failure));
            headers.push_back(std::move(own));
        }
        // Outputs use the same row numbers as the inputs: with N = 4, recovery part 1 is row 5.
        outputs.push_back({data ? static_cast<int>(at) : n + static_cast<int>(at), members[j], &outputFiles[j],
                           data ? header.Parts[at].Size : header.ShardSize, sums.back().get()});
    }
    if (Failure failure = Transcode(n, m, header.ShardSize, inputs, outputs, observer))
        return fail(std::move(failure));

    // Each rebuilt part checked: a data part by its digest, a recovery part
    // whole (its header holds its data's digest now) by its line, read back.
    for (std::size_t j = 0; j < lost; ++j) {
        const bool data = j < damage.LostParts.size();
        if (data) {
            const RecoveredPart& part = header.Parts[damage.LostParts[j]];
            if (sums[j]->Finish() != part.Sum)
                return fail({Step::Write, 0, members[j], "the rebuilt part does not match its checksum"});
            continue;
        }
        // headers holds recovery parts only: with two lost data parts, j = 2 is headers[0].
        RecoveryHeader& own = headers[j - damage.LostParts.size()];
        own.DataSum = sums[j]->Finish();
        if (Failure failure = PutHeader(outputFiles[j], made[j], own))
            return fail(std::move(failure));
    }
    // Comes after PutHeader, so that the final headers are synced as well.
    for (std::size_t j = 0; j < lost; ++j)
        if (Failure failure = fs::Sync(outputFiles[j]).FailureOf(Step::Write, members[j]))
            return fail(std::move(failure));
    for (std::size_t j = damage.LostParts.size(); j < lost; ++j) {
        const std::size_t k = damage.LostRecovery[j - damage.LostParts.size()];
        // Without a digest in the list there is nothing to compare the whole file with, and the
        // part is accepted as rebuilt.
        if (set.RecoverySums.empty() || set.RecoverySums[k].empty())
            continue;
        const auto read = HashFiles({made[j]});
        // A file that can't be read back is treated like a wrong digest.
        if (!read || read->front().failure || read->front().sum != set.RecoverySums[k])
            return fail({Step::Write, 0, members[j], "the rebuilt recovery part does not match its checksum"});
    }
    // A write error may show only at close, so the paths are handed over only once every close has
    // succeeded.
    for (std::size_t j = 0; j < lost; ++j)
        if (Failure failure = outputFiles[j].Close().FailureOf(Step::Close, members[j]))
            return fail(std::move(failure));
    return {};
}

RepairResult RepairSet(const FoundSet& found, const ProgressObserver& observer)
{
    const std::string& named = found.Named;
    RepairResult result;
    result.Set = found.Set;
    result.Message = found.Message;
    switch (found.Search) {
    case RecoverySearch::Found: break;
    case RecoverySearch::NoRecovery:
        result.Outcome = RepairOutcome::Refused;
        result.Message = "no recovery part of the set of " + QuotedName(named) + " is there: nothing to repair from";
        return result;
    case RecoverySearch::Refused: result.Outcome = RepairOutcome::Refused; return result;
    }
    // A reference into the result, because AssessFoundSet may move recovery parts to Foreign and
    // the caller should see that.
    RecoverySet& set = result.Set;
    SetDamage assessed;
    switch (AssessFoundSet(set, assessed, observer)) {
    case Assessment::Stopped: result.Outcome = RepairOutcome::Stopped; return result;
    case Assessment::ShortOfMemory:
        result.Outcome = RepairOutcome::Failed;
        result.Cause = assessed.Cause;
        return result;
    case Assessment::Disowned:
        result.Outcome = RepairOutcome::Refused;
        result.Message = "the recovery parts beside " + QuotedName(named)
                         + " tell of another set: not one of the parts there matches them";
        return result;
    case Assessment::Assessed: break;
    }
    result.Damage = assessed;
    const SetDamage& damage = result.Damage;
    // Returns with the default outcome, Intact. This must precede the Repairable test, which a set
    // with no losses also passes; past this point targets has at least one entry, as
    // targets.front() below needs.
    if (damage.Intact())
        return result;
    if (!damage.Repairable()) {
        result.Outcome = RepairOutcome::TooManyLost;
        return result;
    }
    // Same order as RebuildBeside uses, so made[j] belongs to targets[j].
    std::vector<std::string> targets;
    for (const std::size_t i : damage.LostParts)
        targets.push_back(set.PartPath(i));
    for (const std::size_t k : damage.LostRecovery)
        targets.push_back(set.Folder + RecoveryPartPath(set.Header.SourceName, static_cast<std::uint32_t>(k + 1)));
    std::vector<std::string> made;
    // No file under a part's own name is touched until every lost part has been rebuilt and
    // checked.
    if (Failure failure = RebuildBeside(set, damage, targets, made, observer)) {
        result.Outcome = failure.error == ECANCELED ? RepairOutcome::Stopped : RepairOutcome::Failed;
        result.Cause = std::move(failure);
        return result;
    }
    for (std::size_t j = 0; j < made.size(); ++j) {
        if (Failure failure = fs::PutInPlace(made[j], targets[j])) {
            // Starts at j, as the file that failed to move is still under its temporary name. With
            // three files and a failure at j = 1, files 1 and 2 are deleted, while file 0 stays in
            // place and is listed in Rebuilt.
            for (std::size_t rest = j; rest < made.size(); ++rest)
                (void)fs::DeleteFile(made[rest]);
            result.Outcome = RepairOutcome::Failed;
            result.Cause = std::move(failure);
            return result;
        }
        result.Rebuilt.push_back(targets[j]);
    }
    if (Failure failure = fs::SyncFolderOf(targets.front()).FailureOf(Step::Close, targets.front())) {
        result.Outcome = RepairOutcome::Failed;
        result.Cause = std::move(failure);
        return result;
    }
    result.Outcome = RepairOutcome::Repaired;
    return result;
}

namespace {

// JoinRecovering, its rebuild told to observer and its join to watch: the
// caller's sink, or the observer itself.
template <typename Watch>
CheckedJoinResult RebuildAndJoin(const RecoverySet& set, const SetDamage& damage, const std::string& output,
                                 const ProgressObserver& observer, Watch& watch, const CheckedJoinOptions& options)
{
    JoinRequest request;
    request.OutputPath = output;
    request.Relative = options.Relative;
    std::vector<Digest> sums;
    // The digests stay those of the original parts even where a rebuilt file is swapped in below,
    // so the join checks both alike.
    for (std::size_t i = 0; i < set.Header.Parts.size(); ++i) {
        request.InputPaths.push_back(set.PartPath(i));
        sums.push_back(set.Header.Parts[i].Sum);
    }
    std::vector<std::string> made;
    if (!damage.LostParts.empty()) {
        // Each lost part has the output as its target, which puts the temporary files in the
        // output's folder and not in the set's. Recovery parts are left out, since the join reads
        // only data.
        if (Failure failure = RebuildBeside(set, damage, std::vector<std::string>(damage.LostParts.size(), output),
                                            made, observer, false))
            return {failure.error == ECANCELED ? CheckedJoinOutcome::Stopped : CheckedJoinOutcome::Failed, output, failure};
        // With LostParts {1, 3}, made[0] replaces input 1 and made[1] replaces input 3.
        for (std::size_t j = 0; j < damage.LostParts.size(); ++j)
            request.InputPaths[damage.LostParts[j]] = made[j];
    }
    CheckedJoinResult result = JoinChecked(request, sums, set.SourceSum, watch, options);
    // Done whether the join succeeded or not, which is why its result is held until here.
    for (const std::string& path : made)
        (void)fs::DeleteFile(path);
    // A result that names a temporary file, by now deleted, is made to name the part it stood for.
    for (std::size_t j = 0; j < damage.LostParts.size() && j < made.size(); ++j)
        if (result.File == made[j])
            result.File = set.PartPath(damage.LostParts[j]);
    return result;
}

} // namespace

CheckedJoinResult JoinRecovering(const RecoverySet& set, const SetDamage& damage, const std::string& output,
                                 CheckedJoinSink& sink, const CheckedJoinOptions& options)
{
    // Passes the sink's answer back, so the sink can stop the rebuild as well as the join.
    const ProgressObserver observer = [&sink](std::int64_t done, std::int64_t total) {
        return sink.Progress(done, total);
    };
    return RebuildAndJoin(set, damage, output, observer, sink, options);
}

CheckedJoinResult JoinRecovering(const RecoverySet& set, const SetDamage& damage, const std::string& output,
                                 const ProgressObserver& observer, const CheckedJoinOptions& options)
{
    // The one observer follows both the rebuild and the join.
    return RebuildAndJoin(set, damage, output, observer, observer, options);
}

} // namespace zintaro
