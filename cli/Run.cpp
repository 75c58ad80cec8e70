// zintaro-cli's commands: read the arguments into a request as the window's
// pages do, call the engine, turn the outcome into a message and a status.
#include "Run.h"

#include "Arguments.h"
#include "ProgressLine.h"
#include "Terminal.h"

#include "Checksums.h"
#include "Cut.h"
#include "Errors.h"
#include "FileLayer.h"
#include "Join.h"
#include "PartSet.h"
#include "Paths.h"
#include "Quoting.h"
#include "Recovery.h"
#include "Split.h"
#include "WriteRestorer.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

namespace zintaro::cli {
namespace {

// The window's texts for the refusals that carry no cause of their own.
constexpr const char* kTooSmall = "Файл слишком мал для разбиения";
constexpr const char* kCannotCut = "Невозможно резать";

int Report(const Console& console, const std::string& message, int status)
{
    console.err << "zintaro-cli: " << message << '\n' << std::flush;
    return status;
}

int Fail(const Console& console, const std::string& message) { return Report(console, message, kExitFailed); }

// The cause with the file's full path: the engines see paths as given.
int Fail(const Console& console, Failure failure)
{
    failure.path = AbsolutePath(failure.path, console.workingFolder);
    return Fail(console, failure.Describe());
}

// One engine call: Ctrl+C (caught for the whole run, see Run) turns into the
// engine's stop request, and on a terminal the progress line is drawn and, at
// the end, cleared.
class Operation {
public:
    explicit Operation(const Console& console)
    {
        if (console.errIsTerminal)
            line_.emplace(console.err, ProgressLine::Clock::now());
    }
    ~Operation()
    {
        if (line_)
            line_->Clear();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    ProgressObserver Observer()
    {
        return [this](std::int64_t done, std::int64_t total) {
            if (InterruptGuard::Interrupted())
                return false;
            if (line_)
                line_->Update(done, total, ProgressLine::Clock::now());
            return true;
        };
    }

private:
    std::optional<ProgressLine> line_;
};

// work(observer) as one Operation; the progress line is cleared before its
// result is reported.
template <typename Work> auto Observed(const Console& console, Work work)
{
    Operation operation(console);
    return work(operation.Observer());
}

// A run that Ctrl+C (or SIGTERM, SIGHUP) stopped: what is left, and the
// shell's status for the signal.
int Interrupted(const Console& console, const std::string& left)
{
    return Report(console, left.empty() ? "interrupted" : "interrupted: " + left, InterruptGuard::StoppedStatus());
}

// The restorer, for the restorer command and beside a split's parts; the
// failure's path made absolute for the message.
Failure WriteRestorerIn(const std::string& folder, const Console& console, bool durable = false)
{
    Failure failure = WriteRestorer(folder.empty() ? console.workingFolder : AbsolutePath(folder, console.workingFolder), durable);
    failure.path = AbsolutePath(failure.path, console.workingFolder);
    return failure;
}

int RunSplit(const SplitCommand& command, const Console& console)
{
    SplitRequest request;
    request.SourcePath = AbsolutePath(command.source, console.workingFolder);
    request.BySize = command.bySize;
    request.PartSizeText = command.partSizeText;
    request.UnitText = command.unitText;
    request.PartCount = command.partCount;
    request.LabelText = command.labelText;
    request.DeleteSource = command.deleteSource;
    // The restorer is written before the source may go, so that it is on the
    // disk with the parts by then; a Ctrl+C as the last part was finished
    // writes none, and keeps the source.
    bool restorerSkipped = false;
    Failure restorerFailure;
    if (command.writeRestorer)
        request.LastStep = [&] {
            restorerSkipped = InterruptGuard::Interrupted();
            if (!restorerSkipped)
                restorerFailure = WriteRestorerIn(FolderPart(request.SourcePath), console, request.DeleteSource);
            return !restorerSkipped && !restorerFailure;
        };

    const SplitResult result = Observed(console, [&](const ProgressObserver& observer) {
        if (command.writeChecksums || command.recoveryParts > 0)
            return SplitWithChecksums(request, observer, {command.recoveryParts, command.writeChecksums});
        return SplitFile(request, observer);
    });
    const std::string complete = std::to_string(result.partsCompleted) + " of "
        + std::to_string(result.partsPlanned) + " parts complete";
    switch (result.outcome) {
    case SplitOutcome::SourceMissing:
        // The window shows nothing here; a script must not take it for success.
        return Fail(console, Failure{Step::Open, ENOENT, request.SourcePath, {}});
    case SplitOutcome::TooSmall: return Fail(console, kTooSmall);
    case SplitOutcome::Failed:
        if (result.partsPlanned == 0)
            return Fail(console, result.failure.Describe());
        return Fail(console, result.failure.Describe() + " (" + complete + "; the source kept)");
    case SplitOutcome::Stopped:
        // Every part is in (the stop came with the last byte, or while the
        // parts were hashed): nothing was removed, and no list written.
        if (result.partsCompleted == result.partsPlanned)
            return Interrupted(console, complete + (command.writeChecksums ? ", no checksum list written" : "")
                                            + ", the source kept");
        return Interrupted(console, complete + ", the part being written removed, the source kept");
    case SplitOutcome::Done: break;
    }
    int status = kExitDone;
    switch (result.source) {
    case SourceFate::Kept:
    case SourceFate::Deleted: break;
    case SourceFate::Changed:
        status = Report(console,
                        "warning: " + QuotedName(request.SourcePath)
                            + " changed during the split and was not deleted; the parts hold it as it was",
                        kExitFailed);
        break;
    case SourceFate::Undeleted:
        status = Report(console, "warning: " + result.failure.Describe(), kExitFailed);
        break;
    case SourceFate::NoParts:
        status = Report(console,
                        "warning: " + QuotedName(request.SourcePath) + " is empty: no part was written and it was not deleted",
                        kExitFailed);
        break;
    }
    const std::string sourceKept = request.DeleteSource ? ", the source kept" : "";
    if (restorerSkipped)
        return Interrupted(console, complete + ", the restorer not written" + sourceKept);
    if (restorerFailure)
        return Fail(console, "the parts are complete; only the restorer failed: " + restorerFailure.Describe()
                                 + (request.DeleteSource ? "; the source kept" : ""));
    return status;
}

int RunJoin(const JoinCommand& command, const Console& console)
{
    JoinRequest request;
    request.OutputPath = AbsolutePath(command.output, console.workingFolder);
    for (const std::string& input : command.inputs)
        request.InputPaths.push_back(AbsolutePath(input, console.workingFolder));
    const JoinResult result =
        Observed(console, [&](const ProgressObserver& observer) { return JoinFiles(request, observer); });
    switch (result.outcome) {
    case JoinOutcome::Done: return kExitDone;
    case JoinOutcome::Failed: return Fail(console, result.failure);
    case JoinOutcome::Stopped:
        return Interrupted(console, "the incomplete output removed");
    }
    return kExitFailed;
}

int RunCut(const CutCommand& command, const Console& console)
{
    CutRequest request;
    request.SourcePath = AbsolutePath(command.source, console.workingFolder);
    request.FirstByte = command.firstByte;
    request.LastByte = command.lastByte;
    request.ShownCount = command.lastByte - command.firstByte + 1;
    request.OutputPath = AbsolutePath(command.output, console.workingFolder);

    const CutResult result =
        Observed(console, [&](const ProgressObserver& observer) { return CutRange(request, observer); });
    switch (result.outcome) {
    case CutOutcome::Done: return kExitDone;
    case CutOutcome::Refused: return Fail(console, kCannotCut);
    case CutOutcome::Failed: return Fail(console, result.failure);
    case CutOutcome::Stopped:
        return Interrupted(console, "the incomplete output removed");
    }
    return kExitFailed;
}

// Text on standard output: a write that fails (a full disk, a closed pipe) is
// a failure like any other.
int Print(const Console& console, const std::string& text)
{
    console.out << text << std::flush;
    return console.out ? kExitDone : Fail(console, "cannot write the standard output");
}

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Checks the files a list names and reports as sha256sum -c does: a line per
// file on standard output, the causes and the summary on standard error.
// The recovery parts of a set: what verify says of them, join --set with
// them, repair.

std::string TooManyLost(const RecoverySet& set, const std::vector<std::size_t>& lostParts, std::size_t usable)
{
    const std::size_t count = set.Header.Count;
    return LostPartNames(set, lostParts) + (lostParts.size() == 1 ? " is" : " are") + " lost or damaged, and "
           + std::to_string(usable) + " of the set's " + std::to_string(count) + " recovery part"
           + (count == 1 ? "" : "s") + (usable == 1 ? " is" : " are") + " intact";
}

void WarnForeign(const RecoverySet& set, const Console& console)
{
    for (const std::string& path : set.Foreign)
        console.err << "zintaro-cli: warning: " << QuotedName(path)
                    << " is no recovery part of this set (its header does not read or tells of another set); not used\n";
}

// After a verify that failed: whether the set's recovery parts can rebuild
// what failed (files named in failed, as the list has them).
void AdviseRepair(const std::string& listPath, const std::string& listAsGiven, const std::vector<std::string>& failed,
                  const Console& console)
{
    RecoverySet set;
    std::string message;
    if (FindRecoverySet(listPath, set, message) != RecoverySearch::Found)
        return;
    const auto named = [&](const std::string& name) { return std::find(failed.begin(), failed.end(), name) != failed.end(); };
    std::vector<std::size_t> lostParts;
    for (std::size_t i = 0; i < set.Header.Parts.size(); ++i)
        if (named(set.Header.Parts[i].Name))
            lostParts.push_back(i);
    std::size_t usable = 0;
    for (std::uint32_t k = 1; k <= set.Header.Count; ++k)
        usable += !set.RecoveryPaths[k - 1].empty()
                  && !named(RecoveryPartPath(set.Header.SourceName, k));
    if (lostParts.size() <= usable)
        console.err << "zintaro-cli: the set can be repaired from its recovery parts: zintaro-cli repair "
                    << QuotedName(listAsGiven) << '\n';
    else
        console.err << "zintaro-cli: the set cannot be repaired: " << TooManyLost(set, lostParts, usable) << '\n';
}

int RunRepair(const RepairCommand& command, const Console& console)
{
    const std::string list = AbsolutePath(command.list, console.workingFolder);
    const RepairResult result = Observed(console, [&](const ProgressObserver& observer) { return RepairSet(list, observer); });
    WarnForeign(result.Set, console);
    using Outcome = RepairOutcome;
    switch (result.Outcome) {
    case Outcome::Intact: return kExitDone;
    case Outcome::Repaired:
        for (const std::size_t i : result.Damage.LostParts)
            console.err << "zintaro-cli: rebuilt " << QuotedName(result.Set.PartPath(i)) << '\n';
        for (const std::size_t k : result.Damage.LostRecovery)
            console.err << "zintaro-cli: rebuilt "
                        << QuotedName(result.Set.Folder
                                      + RecoveryPartPath(result.Set.Header.SourceName, static_cast<std::uint32_t>(k + 1)))
                        << '\n';
        console.err << std::flush;
        return kExitDone;
    case Outcome::TooManyLost:
        return Fail(console, TooManyLost(result.Set, result.Damage.LostParts, result.Damage.UsableRecovery())
                                 + "; nothing was repaired");
    case Outcome::Refused: return Fail(console, result.Message);
    case Outcome::Failed: return Fail(console, result.Cause);
    case Outcome::Stopped: return Interrupted(console, "nothing was repaired");
    }
    return kExitFailed;
}

int RunVerify(const VerifyCommand& command, const Console& console)
{
    const std::string listPath = AbsolutePath(command.list, console.workingFolder);
    ChecksumList list;
    if (Failure failure = ReadChecksumList(listPath, list))
        return Fail(console, std::move(failure));
    if (list.Entries.empty())
        return Fail(console, QuotedName(command.list) + ": no properly formatted checksum lines found");

    const std::string folder = FolderPart(listPath);
    std::vector<std::string> paths;
    for (const ChecksumEntry& entry : list.Entries)
        paths.push_back(ListedPath(entry.Name, folder));
    const std::optional<std::vector<HashPool::Result>> results =
        Observed(console, [&](const ProgressObserver& observer) { return HashFiles(paths, observer); });
    if (!results)
        return Interrupted(console, {});

    std::size_t verified = 0, unreadable = 0, mismatched = 0;
    std::vector<std::string> failedNames;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const HashPool::Result& result = (*results)[i];
        const std::string name = CheckedName(list.Entries[i].Name);
        if (result.failure || result.sum != list.Entries[i].Sum)
            failedNames.push_back(list.Entries[i].Name);
        if (result.failure.error == ENOENT && command.ignoreMissing)
            continue;
        if (result.failure) {
            ++unreadable;
            Failure named = result.failure;
            named.path = list.Entries[i].Name; // as the list has it, as sha256sum names it
            console.err << "zintaro-cli: " << named.Describe() << '\n' << std::flush;
            console.out << name << ": FAILED open or read\n";
            continue;
        }
        ++verified;
        const bool matched = result.sum == list.Entries[i].Sum;
        mismatched += !matched;
        console.out << name << (matched ? ": OK\n" : ": FAILED\n");
    }
    console.out << std::flush;
    if (!console.out)
        return Fail(console, "cannot write the standard output");
    if (list.BadLines)
        console.err << "zintaro-cli: WARNING: " << Counted(list.BadLines, "line is", "lines are")
                    << " improperly formatted\n";
    if (unreadable)
        console.err << "zintaro-cli: WARNING: " << Counted(unreadable, "listed file", "listed files")
                    << " could not be read\n";
    if (mismatched)
        console.err << "zintaro-cli: WARNING: " << Counted(mismatched, "computed checksum", "computed checksums")
                    << " did NOT match\n";
    if (unreadable || mismatched)
        AdviseRepair(listPath, command.list, failedNames, console);
    console.err << std::flush;
    if (verified == 0 && unreadable == 0)
        return Fail(console, QuotedName(command.list) + ": no file was verified");
    return unreadable == 0 && mismatched == 0 ? kExitDone : kExitFailed;
}

// join --set: the parts of one split, found from its first part, checked
// against the list beside them when there is one.
// Why a set cannot be joined, for each refusal of FindPartSet.
std::string SetRefusal(SetSearch search, const PartSet& set, const std::string& first)
{
    const std::string line = "line " + std::to_string(set.Line) + " of " + QuotedName(set.ListPath);
    switch (search) {
    case SetSearch::Found: break;
    case SetSearch::NotFirstPart:
        return QuotedName(first) + " is not part 1 of a split: its name has no 1 in front of its last four characters";
    case SetSearch::FirstMissing: return Failure{Step::Open, ENOENT, first, {}}.Describe();
    case SetSearch::FolderUnreadable: return "cannot read the folder of " + QuotedName(first);
    case SetSearch::Gap: {
        const bool one = set.Missing.size() == 1 && set.Missing.front().First == set.Missing.front().Last;
        return "the set of " + QuotedName(first) + " lacks part" + (one ? " " : "s ") + NumberRuns(set.Missing);
    }
    case SetSearch::Ambiguous: {
        std::string text = QuotedName(first) + " reads as part 1 of " + std::to_string(set.Readings.size())
                           + " sets beside it:";
        for (std::size_t i = 0; i < set.Readings.size(); ++i)
            text += std::string(i == 0 ? " " : " and ") + QuotedName(set.Readings[i].SourceName) + " (part 2 "
                    + QuotedName(set.Readings[i].PartName(2)) + ")";
        return text;
    }
    case SetSearch::LinkAtPart:
        return QuotedName(set.Concern) + " is a symbolic link: the parts of a set are files in its folder";
    case SetSearch::TwoLists: return "two checksum lists name parts of the set: " + QuotedName(set.ListPath) + " and " + QuotedName(set.Concern);
    case SetSearch::ListUnreadable: return set.ListFailure.Describe() + " (the checksum list beside the set)";
    case SetSearch::ListBadLine: return line + " is not a checksum line";
    case SetSearch::ListNameLeadsOut: return line + " names " + QuotedName(set.LineName) + ", not a file in the list's folder";
    case SetSearch::ListDuplicate:
        return line + " names " + QuotedName(set.LineName) + " again (line " + std::to_string(set.EarlierLine) + ")";
    case SetSearch::ListTwoSources:
        return "lines " + std::to_string(set.EarlierLine) + " and " + std::to_string(set.Line) + " of " + QuotedName(set.ListPath)
               + " both name a file that is no part of the set";
    case SetSearch::Uncovered: return QuotedName(set.Concern) + " has no line in " + QuotedName(set.ListPath);
    }
    return {};
}

int ReportCheckedJoin(const CheckedJoinResult& result, const std::string& listPath, const std::string& sourceName,
                      const std::string& output, const Console& console)
{
    switch (result.Outcome) {
    case CheckedJoinOutcome::Done: return kExitDone;
    case CheckedJoinOutcome::Failed:
    case CheckedJoinOutcome::InputUnreadable: return Fail(console, result.Cause);
    case CheckedJoinOutcome::Stopped:
        return Interrupted(console, "nothing joined, or the incomplete output removed");
    case CheckedJoinOutcome::InputMismatch:
        return Fail(console, QuotedName(result.File) + " does not match its checksum in "
                                 + QuotedName(listPath.empty() ? "the recovery parts" : listPath)
                                 + "; the joined file was removed");
    case CheckedJoinOutcome::OutputMismatch:
        return Fail(console, "the joined file does not match the checksum of " + QuotedName(sourceName) + " in "
                                 + QuotedName(listPath) + "; it was removed: " + QuotedName(output));
    }
    return kExitFailed;
}

// join --set of a set with recovery parts; -1 when it has none.
int RunJoinRecovering(const JoinSetCommand& command, const std::string& first, const Console& console)
{
    RecoverySet set;
    std::string message;
    switch (FindRecoverySet(first, set, message)) {
    case RecoverySearch::NoRecovery: return -1;
    case RecoverySearch::Refused: return Fail(console, message + "; nothing was joined");
    case RecoverySearch::Found: break;
    }
    const std::string output = command.output.empty() ? set.Folder + set.Header.SourceName
                                                      : AbsolutePath(command.output, console.workingFolder);
    std::int64_t size = 0;
    if (!command.replaceOutput && fs::SizeAt(output, size) == 0)
        return Fail(console, QuotedName(output) + " exists; --force replaces it");
    WarnForeign(set, console);
    const auto damage = Observed(console, [&](const ProgressObserver& observer) { return AssessSet(set, observer); });
    if (!damage)
        return Interrupted(console, "nothing joined");
    if (!damage->Repairable())
        return Fail(console, TooManyLost(set, damage->LostParts, damage->UsableRecovery()) + "; nothing was joined");
    const CheckedJoinResult result = Observed(console, [&](const ProgressObserver& observer) {
        return JoinRecovering(set, *damage, output, observer,
                              CheckedJoinOptions{.InputsFollowLinks = false, .ReplaceOutput = command.replaceOutput});
    });
    if (result.Outcome == CheckedJoinOutcome::Done) {
        for (const std::size_t i : damage->LostParts)
            console.err << "zintaro-cli: rebuilt " << QuotedName(set.PartPath(i)) << " from the recovery parts\n";
        console.err << std::flush;
    }
    return ReportCheckedJoin(result, set.ListPath, set.Header.SourceName, output, console);
}

int RunJoinSet(const JoinSetCommand& command, const Console& console)
{
    const std::string first = AbsolutePath(command.firstPart, console.workingFolder);
    if (const int status = RunJoinRecovering(command, first, console); status >= 0)
        return status;
    PartSet set;
    if (const SetSearch search = FindPartSet(first, set); search != SetSearch::Found)
        return Fail(console, SetRefusal(search, set, first) + "; nothing was joined");
    const std::string output = command.output.empty() ? set.Naming.Folder + set.SourceName
                                                      : AbsolutePath(command.output, console.workingFolder);
    std::int64_t size = 0;
    if (!command.replaceOutput && fs::SizeAt(output, size) == 0)
        return Fail(console, QuotedName(output) + " exists; --force replaces it");

    const CheckedJoinResult result = Observed(console, [&](const ProgressObserver& observer) {
        return JoinChecked({set.Parts, output}, set.PartSums, set.SourceSum, observer,
                           CheckedJoinOptions{.InputsFollowLinks = false, .ReplaceOutput = command.replaceOutput});
    });
    return ReportCheckedJoin(result, set.ListPath, set.SourceName, output, console);
}

int RunUsageError(const UsageError& error, const Console& console)
{
    console.err << "zintaro-cli: " << error.message << '\n' << error.usage << '\n' << std::flush;
    return kExitUsage;
}

int RunCommand(const Command& command, const Console& console)
{
    // Ctrl+C while the arguments were read: nothing is done yet.
    if (InterruptGuard::Interrupted())
        return Interrupted(console, {});
    if (const auto* split = std::get_if<SplitCommand>(&command))
        return RunSplit(*split, console);
    if (const auto* join = std::get_if<JoinCommand>(&command))
        return RunJoin(*join, console);
    if (const auto* set = std::get_if<JoinSetCommand>(&command))
        return RunJoinSet(*set, console);
    if (const auto* verify = std::get_if<VerifyCommand>(&command))
        return RunVerify(*verify, console);
    if (const auto* repair = std::get_if<RepairCommand>(&command))
        return RunRepair(*repair, console);
    if (const auto* cut = std::get_if<CutCommand>(&command))
        return RunCut(*cut, console);
    if (const auto* restorer = std::get_if<RestorerCommand>(&command)) {
        if (const Failure failure = WriteRestorerIn(restorer->folder, console))
            return Fail(console, failure.Describe());
        return kExitDone;
    }
    if (std::holds_alternative<HelpCommand>(command))
        return Print(console, HelpText());
    if (std::holds_alternative<VersionCommand>(command))
        return Print(console, std::string(kVersionText) + '\n');
    return RunUsageError(std::get<UsageError>(command), console);
}

} // namespace

std::string AbsolutePath(const std::string& path, const std::string& folder)
{
    if (path.empty() || path.front() == '/' || folder.empty())
        return path;
    return folder.back() == '/' ? folder + path : folder + '/' + path;
}

int Run(const std::vector<std::string>& arguments, const Console& console)
{
    // Caught from the first argument read to the last message, so that a
    // Ctrl+C at any moment of the work ends it by the stop rule with 130, not
    // by the signal's default; the default comes back for the caller.
    const InterruptGuard guard;
    try {
        return RunCommand(ParseArguments(arguments), console);
    } catch (const std::bad_alloc&) {
        return Fail(console, "Out of memory");
    } catch (const std::exception& error) {
        return Fail(console, error.what()); // out of memory and the like: the engines raise nothing
    }
}

} // namespace zintaro::cli
