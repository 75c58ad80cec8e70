// zintaro-cli's commands: read the arguments into a request as the window's
// pages do, call the engine, turn the outcome into a message and a status.
#include "Run.h"

#include "Arguments.h"
#include "ProgressLine.h"
#include "Streams.h"
#include "Terminal.h"

#include "CheckedJoin.h"
#include "Checksums.h"
#include "Cut.h"
#include "Errors.h"
#include "FileLayer.h"
#include "Join.h"
#include "PartSet.h"
#include "Paths.h"
#include "Quoting.h"
#include "Recovery.h"
#include "SetDecision.h"
#include "Split.h"
#include "WriteRestorer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>

namespace zintaro::cli {
namespace {

// The exit status of a run whose standard output was closed by its reader,
// as a shell reports a program that SIGPIPE ended: the signal ends us so
// unless it came ignored, and then EPIPE ends us as quietly.
constexpr int kExitClosedPipe = 141;

// Names as typed up to the file layer, and in messages. The engines take a
// path as the window gives it, which is absolute: they refuse an output
// name without a folder part, and make no missing folder for a relative one
// that starts with a long name. A relative name typed here counts from the
// working folder, so they get it as "./NAME", and a name they report back
// loses that "./" again.
class Names {
public:
    std::string ForEngine(const std::string& typed)
    {
        if (typed.rfind("./", 0) == 0)
            typedDotted_.push_back(typed);
        if (typed.empty() || typed.front() == '/' || typed.rfind("./", 0) == 0)
            return typed;
        added_.push_back(typed);
        return "./" + typed;
    }

    // A path the engines name, as the user typed it; one made from a typed
    // name (a part beside its source) loses the "./" as well.
    std::string Shown(const std::string& path) const
    {
        if (added_.empty() || path.rfind("./", 0) != 0)
            return path;
        const std::string rest = path.substr(2);
        const bool typedWithDot = std::find(typedDotted_.begin(), typedDotted_.end(), path) != typedDotted_.end()
            && std::find(added_.begin(), added_.end(), rest) == added_.end();
        return typedWithDot ? path : rest;
    }

    Failure Shown(Failure failure) const
    {
        for (const std::string& typed : added_) {
            const std::string quoted = QuotedName("./" + typed);
            for (auto at = failure.detail.find(quoted); at != std::string::npos; at = failure.detail.find(quoted, at))
                failure.detail.replace(at, quoted.size(), QuotedName(typed));
        }
        failure.path = Shown(failure.path);
        return failure;
    }

    std::string Quoted(const std::string& path) const { return QuotedName(Shown(path)); }

    // An engine's message that quotes some of paths, each as shown.
    std::string Shown(std::string text, std::initializer_list<std::string> paths) const
    {
        return Shown(std::move(text), std::vector<std::string>(paths));
    }
    std::string Shown(std::string text, const std::vector<std::string>& paths) const
    {
        for (const std::string& path : paths) {
            if (path.empty())
                continue;
            const std::string engine = QuotedName(path), shown = Quoted(path);
            for (auto at = text.find(engine); at != std::string::npos; at = text.find(engine, at + shown.size()))
                text.replace(at, engine.size(), shown);
        }
        return text;
    }

private:
    std::vector<std::string> added_; // relative names typed, given to the engines with "./"
    std::vector<std::string> typedDotted_; // names typed as "./NAME", shown so
};

int Report(const Console& console, const std::string& message, int status)
{
    console.err << "zintaro-cli: " << message << '\n' << std::flush;
    return status;
}

int Fail(const Console& console, const std::string& message) { return Report(console, message, kExitFailed); }

int Fail(const Console& console, const Names& names, const Failure& failure)
{
    return Fail(console, names.Shown(failure).Describe());
}

// A failure of standard input or output, which has no name to quote.
std::string StreamFailure(const Failure& failure, const char* stream)
{
    return std::string(failure.step == Step::Read ? "cannot read " : "cannot write ") + stream + ": "
        + (failure.error != 0 ? std::strerror(failure.error) : failure.detail);
}

// The size of a file for a step that counts it, when it can be measured.
std::optional<std::int64_t> FileBytes(const std::string& path)
{
    std::int64_t size = 0;
    return fs::SizeAt(path, size) == 0 ? std::optional(size) : std::nullopt;
}

// One command's engine calls: Ctrl+C (caught for the whole run, see Run)
// turns into the engine's stop request, and on a terminal one progress line
// is drawn through the command's steps and, at the end, cleared.
class Operation {
public:
    Operation(const Console& console, const Display& display) : console_(console)
    {
        const bool shown = display.progress == ProgressMode::Auto ? console.errIsTerminal
                                                                  : display.progress == ProgressMode::On;
        if (shown) {
            line_.emplace(console.err, ProgressLine::Clock::now());
            steps_.emplace(*line_);
        }
    }
    ~Operation() { End(); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // A line of its own on standard error, the progress line drawn again
    // after it.
    void Say(const std::string& text)
    {
        End();
        console_.err << "zintaro-cli: " << text << '\n' << std::flush;
    }

    // The progress line gone, before the outcome is reported.
    void End()
    {
        if (line_)
            line_->Clear();
    }

    // Begins step, for an engine that tells where its phases begin.
    void Begin(ProgressStep step)
    {
        if (steps_)
            steps_->Begin(std::move(step), ProgressLine::Clock::now());
    }

    // The observer of one engine call whose progress runs through steps in
    // order (see ProgressSteps::Expect).
    ProgressObserver Observer(std::vector<ProgressStep> steps)
    {
        if (steps_)
            steps_->Expect(std::move(steps), ProgressLine::Clock::now());
        return [this](std::int64_t done, std::int64_t total) {
            if (InterruptGuard::Interrupted())
                return false;
            if (steps_)
                steps_->Told(done, total, ProgressLine::Clock::now());
            return true;
        };
    }

private:
    const Console& console_;
    std::optional<ProgressLine> line_;
    std::optional<ProgressSteps> steps_;
};

// work(observer) as one Operation of one step; the progress line is cleared
// before its result is reported.
template <typename Work> auto Observed(const Console& console, const Display& display, ProgressStep step, Work work)
{
    Operation operation(console, display);
    return work(operation.Observer({std::move(step)}));
}

// A run that Ctrl+C (or SIGTERM, SIGHUP) stopped: what is left, and the
// shell's status for the signal.
int Interrupted(const Console& console, const std::string& left)
{
    return Report(console, left.empty() ? "interrupted" : "interrupted: " + left, InterruptGuard::StoppedStatus());
}

// "wrote 'NAME'" for --verbose, on standard error: standard output may carry
// the data itself.
std::string Wrote(const Names& names, const std::string& path) { return "wrote " + names.Quoted(path); }

// The restorer, for the restorer command and beside a split's parts; folder
// as the engines take it ("./" for the working folder).
Failure WriteRestorerIn(const std::string& folder, bool durable = false)
{
    return WriteRestorer(folder.empty() ? "./" : folder, durable);
}

// A split refused because its parts' folder holds no file of a part's size.
std::string PartsTooLargeText(const std::string& source, std::int64_t largest)
{
    return "cannot split " + source + ": the parts' folder is on a FAT file system, where the largest part that fits is "
        + std::to_string(largest) + " bytes (--size " + std::to_string(largest >> 20) + "M or less)";
}

// split - : standard input into parts named after the prefix.
int RunSplitStream(const SplitCommand& command, const Console& console)
{
    Names names;
    const std::string prefix = names.ForEngine(command.prefix);
    // Refused before anything is read, as a file's split is: how long the
    // input is nobody knows, and parts of the size asked would not fit.
    fs::Folder folder;
    if (fs::OpenFolderOf(PartFileName(prefix, command.labelText, 1), folder) == 0)
        if (const std::int64_t largest = fs::LargestFileIn(folder); largest > 0 && command.partBytes > largest)
            return Fail(console, PartsTooLargeText("standard input", largest));
    Operation operation(console, command);
    const StreamResult result = SplitStandardInput(
        command.partBytes, [&](std::int64_t k) { return PartFileName(prefix, command.labelText, k); },
        operation.Observer({{"splitting", {}}}), [&](std::int64_t, const std::string& path) {
            if (command.verbose)
                operation.Say(Wrote(names, path));
        });
    operation.End();
    const std::string complete = std::to_string(result.partsCompleted) + " parts complete";
    switch (result.outcome) {
    case StreamOutcome::Done: break;
    case StreamOutcome::Stopped: return Interrupted(console, complete + ", the part being written removed");
    case StreamOutcome::ClosedPipe:
    case StreamOutcome::Failed:
        if (result.failure.path.empty())
            return Fail(console, StreamFailure(result.failure, "standard input") + " (" + complete + ")");
        return Fail(console, names.Shown(result.failure).Describe() + " (" + complete + ")");
    }
    if (command.writeRestorer) {
        if (InterruptGuard::Interrupted())
            return Interrupted(console, complete + ", the restorer not written");
        if (const Failure failure = WriteRestorerIn(FolderPart(prefix)))
            return Fail(console, "the parts are complete; only the restorer failed: " + names.Shown(failure).Describe());
    }
    return kExitDone;
}

int RunSplit(const SplitCommand& command, const Console& console)
{
    if (command.source == kStandardStream)
        return RunSplitStream(command, console);
    Names names;
    SplitRequest request;
    request.SourcePath = names.ForEngine(command.source);
    request.BySize = command.bySize;
    request.PartSize = command.partBytes;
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
                restorerFailure = WriteRestorerIn(FolderPart(request.SourcePath), request.DeleteSource);
            return !restorerSkipped && !restorerFailure;
        };

    Operation operation(console, command);
    const bool checked = command.writeChecksums || command.recoveryParts > 0;
    // A checked split hashes what it copies: its count runs over more than
    // the source, whose bytes the line counts.
    const ProgressStep step{"splitting", checked ? FileBytes(request.SourcePath) : std::nullopt};
    SplitResult result = checked
        ? SplitWithChecksums(request, operation.Observer({step}), {command.recoveryParts, command.writeChecksums})
        : SplitFile(request, operation.Observer({step}), [&](std::int64_t, const std::string& path) {
              if (command.verbose)
                  operation.Say(Wrote(names, path));
          });
    operation.End();
    if (!checked)
        RemoveStaleMembers(request, {0, false}, result);
    if (command.verbose && checked && result.outcome == SplitOutcome::Done) {
        for (std::int64_t k = 1; k <= result.partsCompleted; ++k)
            operation.Say(Wrote(names, PartFileName(request.SourcePath, request.LabelText, k)));
        for (std::uint32_t k = 1; k <= command.recoveryParts; ++k)
            operation.Say(Wrote(names, RecoveryPartPath(request.SourcePath, k)));
        if (command.writeChecksums)
            operation.Say(Wrote(names, ChecksumListPath(request.SourcePath)));
    }
    // Several streams stopped leave complete parts after one they removed:
    // each is named.
    std::string complete = std::to_string(result.PartsKept()) + " of " + std::to_string(result.partsPlanned)
        + " parts complete";
    if (!result.partsCompletedAfter.empty())
        complete += " (" + result.KeptPartNumbers() + ")";
    const std::string source = QuotedName(command.source);
    switch (result.outcome) {
    case SplitOutcome::SourceMissing:
        // The window shows nothing here; a script must not take it for success.
        return Fail(console, names, Failure{Step::Open, ENOENT, request.SourcePath, {}});
    case SplitOutcome::TooSmall:
        return Fail(console, "cannot split " + source + ": too small for " + std::to_string(command.partCount)
                                 + " parts");
    case SplitOutcome::PartsTooLarge: return Fail(console, PartsTooLargeText(source, result.largestFitting));
    case SplitOutcome::Failed:
        if (result.partsPlanned == 0)
            return Fail(console, names, result.failure);
        return Fail(console, names.Shown(result.failure).Describe() + " (" + complete + "; the source kept)");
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
    // An earlier split's files at the set's names: what went, and what stays.
    for (const std::string& path : result.staleRemoved)
        operation.Say("removed stale " + names.Quoted(path));
    for (const Failure& left : result.staleLeft)
        status = Report(console, "warning: " + names.Shown(left).Describe(), kExitFailed);
    switch (result.source) {
    case SourceFate::Kept:
    case SourceFate::Deleted: break;
    case SourceFate::Changed:
        status = Report(console,
                        "warning: " + source + " changed during the split and was not deleted; the parts hold it as it was",
                        kExitFailed);
        break;
    case SourceFate::Undeleted:
        status = Report(console, "warning: " + names.Shown(result.failure).Describe(), kExitFailed);
        break;
    case SourceFate::NoParts:
        status = Report(console, "warning: " + source + " is empty: no part was written and it was not deleted",
                        kExitFailed);
        break;
    }
    const std::string sourceKept = request.DeleteSource ? ", the source kept" : "";
    if (restorerSkipped)
        return Interrupted(console, complete + ", the restorer not written" + sourceKept);
    if (restorerFailure)
        return Fail(console, "the parts are complete; only the restorer failed: " + names.Shown(restorerFailure).Describe()
                                 + (request.DeleteSource ? "; the source kept" : ""));
    if (command.verbose && command.writeRestorer)
        for (const RestorerFile& restorer : kRestorerFiles)
            operation.Say(Wrote(names, RestorerPath(FolderPart(request.SourcePath), restorer.name)));
    return status;
}

// join -, join --set ... - and cut ... - : the bytes go to standard
// output, which cannot take back what it was sent: a failure on the way says
// so in the status only. The pieces' paths as the engines take them.
int CopyOut(const std::vector<Piece>& pieces, const Names& names, Operation& operation, const ProgressStep& step,
            const Console& console)
{
    console.out << std::flush;
    const StreamResult result = CopyToStandardOutput(pieces, operation.Observer({step}));
    operation.End();
    switch (result.outcome) {
    case StreamOutcome::Done: return kExitDone;
    case StreamOutcome::ClosedPipe: return kExitClosedPipe;
    case StreamOutcome::Stopped: return Interrupted(console, "the output is incomplete");
    case StreamOutcome::Failed:
        if (result.failure.path.empty())
            return Fail(console, StreamFailure(result.failure, "the standard output"));
        return Fail(console, names, result.failure);
    }
    return kExitFailed;
}

int RunToStandardOutput(const std::vector<Piece>& pieces, const Display& display, const std::string& step,
                        const Console& console)
{
    Names names;
    std::vector<Piece> forEngine = pieces;
    for (Piece& piece : forEngine)
        piece.path = names.ForEngine(piece.path);
    Operation operation(console, display);
    return CopyOut(forEngine, names, operation, {step, {}}, console);
}

int RunJoin(const JoinCommand& command, const Console& console)
{
    if (command.output == kStandardStream) {
        std::vector<Piece> pieces;
        for (const std::string& input : command.inputs)
            pieces.push_back({input, 0, -1});
        return RunToStandardOutput(pieces, command, "joining", console);
    }
    Names names;
    JoinRequest request;
    request.OutputPath = names.ForEngine(command.output);
    for (const std::string& input : command.inputs)
        request.InputPaths.push_back(names.ForEngine(input));
    const JoinResult result =
        Observed(console, command, {"joining", {}},
                 [&](const ProgressObserver& observer) { return JoinFiles(request, observer); });
    switch (result.outcome) {
    case JoinOutcome::Done:
        if (command.verbose)
            Report(console, Wrote(names, request.OutputPath), kExitDone);
        return kExitDone;
    case JoinOutcome::Failed: return Fail(console, names, result.failure);
    case JoinOutcome::Stopped: return Interrupted(console, "the incomplete output removed");
    }
    return kExitFailed;
}

int RunCut(const CutCommand& command, const Console& console)
{
    if (command.lastByte < command.firstByte)
        return Fail(console, "cannot cut " + QuotedName(command.source) + ": the range ends at byte "
                                 + std::to_string(command.lastByte) + ", before it starts at byte "
                                 + std::to_string(command.firstByte));
    if (command.output == kStandardStream)
        return RunToStandardOutput({{command.source, command.firstByte - 1, command.lastByte - command.firstByte + 1}},
                                   command, "cutting", console);
    Names names;
    CutRequest request;
    request.SourcePath = names.ForEngine(command.source);
    request.FirstByte = command.firstByte;
    request.LastByte = command.lastByte;
    request.ShownCount = command.lastByte - command.firstByte + 1;
    request.OutputPath = names.ForEngine(command.output);

    const CutResult result =
        Observed(console, command, {"cutting", {}},
                 [&](const ProgressObserver& observer) { return CutRange(request, observer); });
    switch (result.outcome) {
    case CutOutcome::Done:
        if (command.verbose)
            Report(console, Wrote(names, request.OutputPath), kExitDone);
        return kExitDone;
    case CutOutcome::Refused: // the range is checked above; the engine has no other cause here
        return Fail(console, "cannot cut " + QuotedName(command.source) + ": the range is empty");
    case CutOutcome::Failed: return Fail(console, names, result.failure);
    case CutOutcome::Stopped: return Interrupted(console, "the incomplete output removed");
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

// The recovery parts of a set: what verify says of them, join --set with
// them, repair.

void WarnForeign(const std::vector<std::string>& foreign, const Names& names, const Console& console)
{
    for (const std::string& path : foreign)
        console.err << "zintaro-cli: warning: " << names.Quoted(path)
                    << " is no recovery part of this set (its header does not read or tells of another set); not used\n";
}

// After a verify of the list typed that failed: whether the set's recovery
// parts can rebuild what failed (files named in failed, as the list has them).
void AdviseRepair(const std::string& typed, const std::vector<std::string>& failed, const Console& console)
{
    RecoverySet set;
    std::string message;
    if (FindRecoverySet(typed, set, message) != RecoverySearch::Found)
        return;
    const auto named = [&](const std::string& name) { return std::find(failed.begin(), failed.end(), name) != failed.end(); };
    std::vector<std::size_t> lostParts;
    for (std::size_t i = 0; i < set.Header.Parts.size(); ++i)
        if (named(set.Header.Parts[i].Name))
            lostParts.push_back(i);
    std::size_t usable = 0;
    for (std::uint32_t k = 1; k <= set.Header.Count; ++k)
        usable += !set.RecoveryPaths[k - 1].empty() && !named(RecoveryPartPath(set.Header.SourceName, k));
    // Only the parts and the recovery parts count: a joined file that is
    // merely absent, or damaged, is no matter for repair.
    if (lostParts.empty() && usable == set.Header.Count)
        return;
    if (lostParts.size() <= usable)
        console.err << "zintaro-cli: the set can be repaired from its recovery parts: zintaro-cli repair "
                    << QuotedName(typed) << '\n';
    else
        console.err << "zintaro-cli: the set cannot be repaired: " << TooManyLost(set, lostParts, usable) << '\n';
}

// One list of verify, reported as sha256sum -c reports it: a line per file
// on standard output, the causes and the summary on standard error. Returns
// whether every file it names was checked and matched.
bool VerifyList(const std::string& typed, const VerifyCommand& command, const Console& console)
{
    const bool standardInput = typed == kStandardStream;
    const std::string shown = standardInput ? "'standard input'" : QuotedName(typed);
    ChecksumList list;
    if (standardInput) {
        std::string text;
        Failure failure;
        if (!ReadStandardInput(text, kLargestChecksumList, failure)) {
            Fail(console, StreamFailure(failure, "standard input"));
            return false;
        }
        list = ParseChecksumList(text);
    } else if (Failure failure = ReadChecksumList(typed, list)) {
        Fail(console, failure.Describe());
        return false;
    }
    if (list.Entries.empty()) {
        Fail(console, shown + ": no properly formatted checksum lines found");
        return false;
    }
    if (command.warn)
        for (const std::size_t line : list.BadLineNumbers)
            console.err << "zintaro-cli: " << shown << ": " << line << ": improperly formatted SHA256 checksum line\n";

    // Standard input's names count from the working folder, a file's from its folder.
    const std::string folder = standardInput ? std::string() : FolderPart(typed);
    std::vector<std::string> paths;
    for (const ChecksumEntry& entry : list.Entries)
        paths.push_back(JoinPath(folder, entry.Name));
    const std::optional<std::vector<HashPool::Result>> results =
        Observed(console, command, {"checking", {}},
                 [&](const ProgressObserver& observer) { return HashFiles(paths, observer); });
    if (!results)
        return false;
    // Short of memory a file that could not be read is not known to be bad.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if ((*results)[i].failure.error == ENOMEM) {
            Failure named = (*results)[i].failure;
            named.path = list.Entries[i].Name;
            Fail(console, named.Describe() + "; nothing was verified");
            return false;
        }

    const bool printed = !command.status;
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
            if (printed)
                console.out << name << ": FAILED open or read\n";
            continue;
        }
        ++verified;
        const bool matched = result.sum == list.Entries[i].Sum;
        mismatched += !matched;
        if (printed && !(matched && command.quiet))
            console.out << name << (matched ? ": OK\n" : ": FAILED\n");
    }
    console.out << std::flush;
    if (!console.out) {
        Fail(console, "cannot write the standard output");
        return false;
    }
    if (printed) {
        if (list.BadLines)
            console.err << "zintaro-cli: WARNING: " << Counted(list.BadLines, "line is", "lines are")
                        << " improperly formatted\n";
        if (unreadable)
            console.err << "zintaro-cli: WARNING: " << Counted(unreadable, "listed file", "listed files")
                        << " could not be read\n";
        if (mismatched)
            console.err << "zintaro-cli: WARNING: " << Counted(mismatched, "computed checksum", "computed checksums")
                        << " did NOT match\n";
        if (!standardInput && (unreadable || mismatched))
            AdviseRepair(typed, failedNames, console);
    }
    console.err << std::flush;
    if (verified == 0 && unreadable == 0) {
        if (printed)
            Fail(console, shown + ": no file was verified");
        return false;
    }
    return unreadable == 0 && mismatched == 0 && !(command.strict && list.BadLines);
}

// Checks each list in turn, as sha256sum -c does: one that cannot be read
// or checked fails the whole run, and the others are still checked.
int RunVerify(const VerifyCommand& command, const Console& console)
{
    bool passed = true;
    for (const std::string& list : command.lists) {
        if (InterruptGuard::Interrupted())
            break;
        passed = VerifyList(list, command, console) && passed;
    }
    if (InterruptGuard::Interrupted())
        return Interrupted(console, {});
    return passed ? kExitDone : kExitFailed;
}

// join --set: the parts of one split, found from its first part, checked
// against the list beside them when there is one.
// The end of a checked join, with or without recovery parts.
int ReportCheckedJoin(const CheckedJoinResult& result, const std::string& listPath, const std::string& sourceName,
                      const std::string& output, const Names& names, const JoinSetCommand& command,
                      const Console& console)
{
    const auto QuotedName = [&](const std::string& path) { return names.Quoted(path); };
    switch (result.Outcome) {
    case CheckedJoinOutcome::Done:
        if (command.verbose)
            Report(console, Wrote(names, output), kExitDone);
        return kExitDone;
    case CheckedJoinOutcome::Failed:
    case CheckedJoinOutcome::InputUnreadable: return Fail(console, names, result.Cause);
    case CheckedJoinOutcome::Stopped:
        return Interrupted(console, "nothing joined, or the incomplete output removed");
    case CheckedJoinOutcome::InputMismatch:
        return Fail(console, QuotedName(result.File) + " does not match its checksum in "
                                 + (listPath.empty() ? std::string("the recovery parts") : QuotedName(listPath))
                                 + "; the joined file was removed");
    case CheckedJoinOutcome::OutputMismatch:
        return Fail(console, "the joined file does not match the checksum of " + QuotedName(sourceName) + " in "
                                 + QuotedName(listPath) + "; it was removed: " + QuotedName(output));
    }
    return kExitFailed;
}

// How join --set joins the parts it found: never through a link at a part's
// name, and the line's steps as the join tells them.
CheckedJoinOptions SetJoinOptions(const JoinSetCommand& command, Operation& operation)
{
    CheckedJoinOptions options{.InputsFollowLinks = false, .ReplaceOutput = command.replaceOutput};
    options.PhaseBegins = [&operation](CheckedJoinPhase phase) {
        operation.Begin({phase == CheckedJoinPhase::Joining ? "joining" : "checking", {}});
    };
    return options;
}

// The source's bytes of a set found with its recovery parts, which a step
// that reads them all is counted against; nothing for a plain set.
std::optional<std::int64_t> SetBytes(const FoundSet& found)
{
    return found.Search == RecoverySearch::Found ? std::optional(found.SourceBytes()) : std::nullopt;
}

// The parts of a set, whole and in order, as the pieces of standard output.
std::vector<Piece> WholeParts(const std::vector<std::string>& parts)
{
    std::vector<Piece> pieces;
    for (const std::string& part : parts)
        pieces.push_back({part, 0, -1});
    return pieces;
}

// join --set FIRST -: the set's parts as they are, each checked before the
// first byte is sent.
int SendSet(const SetDecision& decision, const Names& names, Operation& operation, const Console& console)
{
    const std::optional<SendCheck> check = CheckBeforeSending(decision, operation.Observer({{"checking", {}}}));
    operation.End();
    if (!check)
        return Interrupted(console, "nothing joined");
    if (check->Cause)
        return Fail(console, names.Shown(check->Cause).Describe() + "; nothing was joined");
    if (!check->Reason.empty())
        return Fail(console, names.Shown(check->Reason, decision.Paths()) + "; nothing was joined");
    return CopyOut(WholeParts(decision.PartPaths()), names, operation, {"joining", {}}, console);
}

int RunJoinSet(const JoinSetCommand& command, const Console& console)
{
    Names names;
    const std::string first = names.ForEngine(command.firstPart);
    const bool toStandardOutput = command.output == kStandardStream;
    const auto exists = [&](const std::string& output) {
        std::int64_t size = 0;
        return !toStandardOutput && !command.replaceOutput && fs::SizeAt(output, size) == 0;
    };
    if (!command.output.empty() && exists(names.ForEngine(command.output)))
        return Fail(console, names.Quoted(names.ForEngine(command.output)) + " exists; --force replaces it");
    // The reading of the set's files is counted over the source's bytes, as
    // its recovery parts tell them.
    const FoundSet found = FindSet(first);
    Operation operation(console, command);
    const SetDecision decision = DecideSetJoin(found, operation.Observer({{"checking", SetBytes(found)}}));
    operation.End();
    WarnForeign(decision.Foreign, names, console);
    std::vector<std::string> paths = decision.Paths();
    paths.push_back(first);
    switch (decision.Plan) {
    case SetPlan::Join:
    case SetPlan::JoinRebuilding: break;
    case SetPlan::Refuse: return Fail(console, names.Shown(decision.Reason, paths) + "; nothing was joined");
    case SetPlan::Failed: return Fail(console, names, decision.Cause);
    case SetPlan::Stopped: return Interrupted(console, "nothing joined");
    }
    if (toStandardOutput)
        return SendSet(decision, names, operation, console);
    const std::string folder = FolderPart(decision.PartPaths().front());
    const std::string output = command.output.empty() ? folder + decision.SourceName() : names.ForEngine(command.output);
    if (exists(output))
        return Fail(console, names.Quoted(output) + " exists; --force replaces it");
    // The rebuild reads the whole set to make the lost parts: counted, as
    // every step, over the source's bytes.
    std::vector<ProgressStep> rebuild;
    if (!decision.Damage.LostParts.empty())
        rebuild.push_back({"rebuilding", SetBytes(found)});
    const CheckedJoinResult result =
        JoinDecided(decision, output, operation.Observer(rebuild), SetJoinOptions(command, operation));
    operation.End();
    if (result.Outcome == CheckedJoinOutcome::Done) {
        for (const std::size_t i : decision.Damage.LostParts)
            console.err << "zintaro-cli: rebuilt " << names.Quoted(decision.Recovery.PartPath(i))
                        << " from the recovery parts\n";
        console.err << std::flush;
    }
    return ReportCheckedJoin(result, decision.ListPath(), decision.SourceName(), output, names, command, console);
}

// repair LIST: the lost files of the set rebuilt in place.
int RunRepair(const RepairCommand& command, const Console& console)
{
    Names names;
    const std::string list = names.ForEngine(command.list);
    // The check, then the rebuild, each counted over the source's bytes as
    // join --set counts them.
    const FoundSet found = FindSet(list);
    const std::optional<std::int64_t> bytes = SetBytes(found);
    Operation operation(console, command);
    const RepairResult result = RepairSet(found, operation.Observer({{"checking", bytes}, {"rebuilding", bytes}}));
    operation.End();
    WarnForeign(result.Set.Foreign, names, console);
    switch (result.Outcome) {
    case RepairOutcome::Intact: return kExitDone;
    case RepairOutcome::Repaired:
        for (const std::string& path : result.Rebuilt)
            console.err << "zintaro-cli: rebuilt " << names.Quoted(path) << '\n';
        console.err << std::flush;
        return kExitDone;
    case RepairOutcome::TooManyLost:
        return Fail(console, TooManyLost(result.Set, result.Damage.LostParts, result.Damage.UsableRecovery())
                                 + "; nothing was repaired");
    case RepairOutcome::Refused: return Fail(console, names.Shown(result.Message, {list, result.Set.ListPath}));
    case RepairOutcome::Failed:
        for (const std::string& path : result.Rebuilt)
            console.err << "zintaro-cli: rebuilt " << names.Quoted(path) << " before the failure\n";
        return Fail(console, names, result.Cause);
    case RepairOutcome::Stopped: return Interrupted(console, "nothing was repaired");
    }
    return kExitFailed;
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
        Names names;
        if (const Failure failure = WriteRestorerIn(names.ForEngine(restorer->folder)))
            return Fail(console, names, failure);
        return kExitDone;
    }
    if (const auto* help = std::get_if<HelpCommand>(&command))
        return Print(console, help->text);
    if (std::holds_alternative<VersionCommand>(command))
        return Print(console, std::string(kVersionText) + '\n');
    return RunUsageError(std::get<UsageError>(command), console);
}

} // namespace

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
