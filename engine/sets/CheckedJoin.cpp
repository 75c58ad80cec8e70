// The checked join, and the list that covers a join's inputs.
#include "CheckedJoin.h"

#include "FileLayer.h"
#include "ListRoles.h"
#include "PartSet.h"
#include "Paths.h"

#include <algorithm>
#include <map>
#include <optional>

namespace zintaro {
namespace {

// Digests of a list by file name: the first line for a name counts, and a
// line whose name leads out of the list's folder names nothing.
std::map<std::string, Digest> SumsByName(const ChecksumList& list)
{
    std::map<std::string, Digest> sums;
    for (const ChecksumEntry& entry : list.Entries)
        if (IsPlainFileName(entry.Name))
            sums.emplace(entry.Name, entry.Sum);
    return sums;
}

// The names of the list's files in its order, when the inputs (each named by
// a line) are all of them but at most one, each once, in another order;
// empty otherwise: a join of some of the files, or of the same file twice,
// is the user's to arrange.
std::vector<std::string> OrderOfTheList(const ChecksumList& list, std::string_view listName,
                                        const std::vector<std::string>& inputs)
{
    std::vector<std::string> names; // the plain names, first line of each, no recovery part's
    const ListRoles roles = ReadListRoles(list, listName);
    for (std::size_t i = 0; i < list.Entries.size(); ++i) {
        const std::string& name = list.Entries[i].Name;
        const bool recovery = std::any_of(roles.Recovery.begin(), roles.Recovery.end(),
                                          [&](const auto& role) { return role.second == i; });
        if (IsPlainFileName(name) && !recovery && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::vector<std::size_t> lines;
    for (const std::string& input : inputs) {
        const auto at = std::find(names.begin(), names.end(), FileNamePart(input));
        const auto line = static_cast<std::size_t>(at - names.begin());
        if (std::find(lines.begin(), lines.end(), line) != lines.end())
            return {};
        lines.push_back(line);
    }
    if (lines.size() + 1 < names.size() || std::is_sorted(lines.begin(), lines.end()))
        return {};
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> order;
    for (const std::size_t line : lines)
        order.push_back(names[line]);
    return order;
}

} // namespace

std::optional<CoveringList> FindCoveringList(const std::vector<std::string>& inputs, const std::string& output)
{
    if (inputs.empty())
        return std::nullopt;
    const std::string folder = FolderPart(inputs.front());
    const auto entries = FolderEntries(folder);
    if (!entries)
        return std::nullopt;
    std::vector<std::string> lists;
    for (const FolderEntry& entry : *entries)
        if (entry.Kind != EntryKind::Folder && IsChecksumListName(entry.Name))
            lists.push_back(entry.Name);
    std::sort(lists.begin(), lists.end());
    for (const std::string& name : lists) {
        ChecksumList list;
        if (ReadChecksumList(folder + name, list))
            continue;
        const auto sums = SumsByName(list);
        CoveringList covering;
        for (const std::string& input : inputs) {
            const auto line = sums.find(FileNamePart(input));
            if (line == sums.end())
                break;
            covering.InputSums.push_back(line->second);
        }
        if (covering.InputSums.size() != inputs.size())
            continue;
        covering.ListPath = folder + name;
        if (const auto outputLine = sums.find(FileNamePart(output)); outputLine != sums.end())
            covering.OutputSum = outputLine->second;
        covering.ListOrder = OrderOfTheList(list, name, inputs);
        return covering;
    }
    return std::nullopt;
}

namespace {

// Where one input's bytes stand in the joined file: what was copied of it.
struct CopiedRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

Digest DigestOf(const std::vector<Digest>& sums, std::size_t i) { return i < sums.size() ? sums[i] : Digest(); }

// What the inputs give, looked at once before anything is created.
struct InputTotals {
    std::int64_t copy = 0; // bytes to copy
    std::int64_t hash = 0; // of them, bytes to read back for a digest
    unsigned mode = 0666;  // the first input's permission bits, as cp gives them
};

// Every input looked at before the file beside the output exists; renaming
// the joined file over an input would take the input's name. The end of the
// join when one cannot be joined.
std::optional<CheckedJoinResult> LookAtInputs(const JoinRequest& request, const std::vector<Digest>& inputSums,
                                              fs::Links links, InputTotals& totals)
{
    using Outcome = CheckedJoinOutcome;
    for (std::size_t i = 0; i < request.InputPaths.size(); ++i) {
        const std::string& input = request.InputPaths[i];
        fs::OpenResult opened = fs::OpenInput(input, fs::Sharing::Unlocked, links);
        if (!opened)
            return CheckedJoinResult{Outcome::InputUnreadable, input, fs::InputFailure(opened, input)};
        if (fs::SameFile(input, request.OutputPath))
            return CheckedJoinResult{
                Outcome::Failed, request.OutputPath, {Step::Create, 0, request.OutputPath, "is one of the inputs"}};
        const fs::Expected<std::int64_t> size = fs::SizeOf(opened.file);
        if (!size)
            return CheckedJoinResult{Outcome::InputUnreadable, input, size.FailureOf(Step::Read, input)};
        totals.copy += *size;
        totals.hash += DigestOf(inputSums, i).empty() ? 0 : *size;
        // As cp: the first input's permission bits, less the umask.
        if (i == 0) {
            const fs::Expected<unsigned> permissions = fs::PermissionsOf(opened.file);
            if (!permissions)
                return CheckedJoinResult{Outcome::InputUnreadable, input, permissions.FailureOf(Step::Read, input)};
            totals.mode = *permissions;
        }
    }
    return std::nullopt;
}

// The copy: each input opened once more, locked against cooperating
// writers, and copied as far as it goes now into output, the file beside the
// output's name; each one's range of it goes into ranges. What decides is
// what lands in the output, so nothing is checked before. The end of the
// join when it cannot go on.
std::optional<CheckedJoinResult> CopyInputs(const JoinRequest& request, fs::Links links, const fs::File& output,
                                            const std::string& beside, fs::CopyProgress& progress,
                                            std::vector<CopiedRange>& ranges)
{
    using Outcome = CheckedJoinOutcome;
    std::int64_t copied = 0;
    for (const std::string& input : request.InputPaths) {
        fs::OpenResult opened = fs::OpenInput(input, fs::Sharing::Exclusive, links);
        if (!opened)
            return CheckedJoinResult{Outcome::InputUnreadable, input, fs::InputFailure(opened, input)};
        const fs::Expected<std::int64_t> size = fs::SizeOf(opened.file);
        if (!size)
            return CheckedJoinResult{Outcome::InputUnreadable, input, size.FailureOf(Step::Read, input)};
        const fs::CopyResult copy = fs::CopyBytes(opened.file, output, *size, &progress);
        if (Failure failure = fs::CopyFailure(copy, input, beside)) {
            // A failure of the file beside the output is told as one of the output.
            if (failure.path == beside)
                failure.path = request.OutputPath;
            return CheckedJoinResult{Outcome::Failed, request.OutputPath, std::move(failure)};
        }
        if (copy.status == fs::CopyStatus::Stopped)
            return CheckedJoinResult{Outcome::Stopped, {}, {}};
        ranges.push_back({copied, copy.copied});
        copied += copy.copied;
    }
    return std::nullopt;
}

// JoinChecked, told in phases when phases is set.
CheckedJoinResult JoinInPhases(const JoinRequest& request, const std::vector<Digest>& inputSums,
                               const Digest& outputSum, const ProgressObserver& observer, CheckedJoinSink* phases,
                               const CheckedJoinOptions& options)
{
    using Outcome = CheckedJoinOutcome;
    const std::string& outputPath = request.OutputPath;
    const fs::Links links = options.InputsFollowLinks ? fs::Links::Follow : fs::Links::Refuse;
    const auto digestOf = [&](std::size_t i) { return DigestOf(inputSums, i); };

    // The folder step and every input, before the file beside the output exists.
    if (Failure failure = PrepareOutputFolders(outputPath, request.Relative))
        return {Outcome::Failed, outputPath, std::move(failure)};
    InputTotals totals;
    if (std::optional<CheckedJoinResult> refused = LookAtInputs(request, inputSums, links, totals))
        return std::move(*refused);
    const std::int64_t copyTotal = totals.copy;
    std::int64_t hashTotal = totals.hash;
    if (!outputSum.empty())
        hashTotal += copyTotal;
    // Progress runs over the bytes copied and then hashed back from the
    // output; told in phases, over each phase's own bytes.
    const std::int64_t grand = copyTotal + hashTotal;
    const bool phased = phases != nullptr;
    const auto tell = [&](std::int64_t done) { return !observer || observer(std::min(done, grand), grand); };
    const auto tellPhase = [&](std::int64_t done, std::int64_t total) {
        return !observer || observer(std::min(done, total), total);
    };

    std::string beside;
    fs::OpenResult created = fs::CreateBeside(outputPath, beside, totals.mode);
    if (!created)
        return {Outcome::Failed, outputPath, {Step::Create, created.error, outputPath, {}}};
    const auto discard = [&](CheckedJoinResult result) {
        (void)created.file.Close();
        (void)fs::DeleteFile(beside); // ours alone, incomplete or wrong
        return result;
    };
    // A failure of the file beside the output is told as one of the output.
    const auto asOutput = [&](Failure failure) {
        if (failure.path == beside)
            failure.path = outputPath;
        return failure;
    };

    if (phased)
        phases->PhaseBegins(CheckedJoinPhase::Joining);
    const ProgressObserver copying = [&](std::int64_t done, std::int64_t) {
        return phased ? tellPhase(done, copyTotal) : tell(done);
    };
    fs::CopyProgress progress{&copying, 0, grand};
    std::vector<CopiedRange> ranges;
    if (std::optional<CheckedJoinResult> ended = CopyInputs(request, links, created.file, beside, progress, ranges))
        return discard(std::move(*ended));
    const std::int64_t copied = ranges.empty() ? 0 : ranges.back().offset + ranges.back().length;

    // The check: each input's range of the output and the whole output, read
    // back while the pages are still in memory, on threads of their own.
    const std::size_t streams = ranges.size() + (outputSum.empty() ? 0 : 1);
    HashPool pool(static_cast<unsigned>(std::clamp<std::size_t>(streams, 1, HashPool::SuitedThreads())));
    std::size_t whole = 0;
    if (!outputSum.empty())
        whole = pool.Add(beside); // first: the longest stream starts at once
    std::vector<std::size_t> checked(ranges.size(), 0);
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (!digestOf(i).empty())
            checked[i] = pool.Add(beside, ranges[i].offset, ranges[i].length);
    // Checking reads the joined file once for its parts' ranges and once
    // whole; a person sees it as one reading of the file.
    if (phased) {
        phases->PhaseBegins(CheckedJoinPhase::Checking);
        if (!tellPhase(0, copied))
            return discard({Outcome::Stopped, {}, {}});
    }
    const auto checking = [&] {
        if (!phased)
            return tell(copied + pool.BytesHashed());
        const double share = hashTotal > 0 ? double(pool.BytesHashed()) / double(hashTotal) : 0;
        return tellPhase(std::int64_t(share * double(copied)), copied);
    };
    if (!pool.Wait(checking))
        return discard({Outcome::Stopped, {}, {}});
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (digestOf(i).empty())
            continue;
        const HashPool::Result& range = pool.ResultOf(checked[i]);
        if (range.failure)
            return discard({Outcome::Failed, outputPath, asOutput(range.failure)});
        if (range.sum != digestOf(i))
            return discard({Outcome::InputMismatch, request.InputPaths[i], {}});
    }
    if (!outputSum.empty()) {
        const HashPool::Result& all = pool.ResultOf(whole);
        if (all.failure || all.sum != outputSum)
            return discard({Outcome::OutputMismatch, outputPath, asOutput(all.failure)});
    }

    // On the disk before its name is taken, and the name after.
    if (Failure failure = fs::Sync(created.file).FailureOf(Step::Write, outputPath))
        return discard({Outcome::Failed, outputPath, std::move(failure)});
    if (Failure failure = created.file.Close().FailureOf(Step::Close, outputPath))
        return discard({Outcome::Failed, outputPath, std::move(failure)});
    const fs::AtName atName = options.ReplaceOutput ? fs::AtName::Replace : fs::AtName::Keep;
    if (Failure failure = fs::PutInPlace(beside, outputPath, atName))
        return discard({Outcome::Failed, outputPath, std::move(failure)});
    // The joined file stands at its name now; a failure here only means its
    // name may not survive a power cut.
    if (Failure failure = fs::SyncFolderOf(outputPath).FailureOf(Step::Close, outputPath))
        return {Outcome::Failed, outputPath, std::move(failure)};
    (void)(phased ? tellPhase(copied, copied) : tell(grand));
    return {Outcome::Done, {}, {}};
}

} // namespace

bool CheckedJoinSink::Progress(std::int64_t, std::int64_t)
{
    return true;
}

void CheckedJoinSink::PhaseBegins(CheckedJoinPhase) {}

CheckedJoinResult JoinChecked(const JoinRequest& request, const std::vector<Digest>& inputSums,
                              const Digest& outputSum, CheckedJoinSink& sink, const CheckedJoinOptions& options)
{
    const ProgressObserver observer = [&sink](std::int64_t done, std::int64_t total) {
        return sink.Progress(done, total);
    };
    return JoinInPhases(request, inputSums, outputSum, observer, &sink, options);
}

CheckedJoinResult JoinChecked(const JoinRequest& request, const std::vector<Digest>& inputSums,
                              const Digest& outputSum, const ProgressObserver& observer,
                              const CheckedJoinOptions& options)
{
    return JoinInPhases(request, inputSums, outputSum, observer, nullptr, options);
}

} // namespace zintaro
