// split: a file, or standard input, into numbered parts beside it; with
// --checksums and --recovery a list and recovery parts beside them.
#include "Commands.h"
#include "Shared.h"

#include "Checksums.h"
#include "FileLayer.h"
#include "Paths.h"
#include "Split.h"
#include "WriteRestorer.h"

#include <cerrno>
#include <limits>

namespace zintaro::cli {
namespace {

constexpr const char* kSizeHelp = R"(SIZE is a whole number of bytes, or one with a suffix: K (or k), M, G, T,
P, E and KiB, MiB, GiB, TiB, PiB, EiB are powers of 1024; kB (or KB), MB,
GB, TB, PB, EB powers of 1000. There is no b for 512. 3G is 3,221,225,472.
)";

// A split refused because its parts' folder holds no file of a part's size.
std::string PartsTooLargeText(const std::string& source, std::int64_t largest)
{
    // The shift by 20 divides by 1,048,576 and drops the remainder, so the size advised is never
    // above the limit: 4,294,967,295 gives 4095M, which is 4,293,918,720 bytes. The source comes
    // in ready to print, quoted by the caller if it is a file name.
    return "cannot split " + source + ": the parts' folder is on a FAT file system, where the largest part that fits is "
        + std::to_string(largest) + " bytes (--size " + std::to_string(largest >> 20) + "M or less)";
}

// The split's progress on the operation's line; with --verbose, a line for
// each output it completes.
class VerboseSplit final : public SplitSink {
public:
    // Making the observer already announces the step to the operation. The observer keeps a
    // pointer to the operation, and so does this sink by reference, so the operation must outlive
    // it.
    VerboseSplit(Operation& operation, ProgressStep step, bool verbose)
        : operation_(operation), observer_(operation.Observer({std::move(step)})), verbose_(verbose)
    {
    }
    // False once Ctrl+C was caught, which is how the split learns that it has to stop.
    bool Progress(std::int64_t done, std::int64_t total) override { return observer_(done, total); }
    void OutputDone(const std::string& path) override
    {
        // Say clears the progress line before it writes, so the two do not run into each other on
        // a terminal.
        if (verbose_)
            operation_.Say(Wrote(path));
    }

private:
    Operation& operation_;
    const ProgressObserver observer_;
    const bool verbose_;
};

// split - : standard input into parts named after the prefix.
int RunSplitStream(const SplitCommand& command, const Console& console)
{
    const std::string& prefix = command.prefix;
    // Refused before anything is read, as a file's split is: how long the
    // input is nobody knows, and parts of the size asked would not fit.
    fs::Folder folder;
    // The name of part 1 is enough to find the folder, as the parts differ only in their number.
    // If the folder does not open, or no positive limit is known, the check is passed over and the
    // split goes ahead. A part of exactly the limit is accepted: with a limit of 4,294,967,295
    // bytes, 4G is one byte too many and is refused, while 4095M goes through.
    if (fs::OpenFolderOf(PartFileName(prefix, command.labelText, 1), folder) == 0)
        if (const std::int64_t largest = fs::LargestFileIn(folder); largest > 0 && command.partBytes > largest)
            return Fail(console, PartsTooLargeText("standard input", largest));
    Operation operation(console, command);
    // The number of parts is not known ahead, so names are made on demand from the part's number,
    // and the progress step has no total. The last callback is told of parts as they are
    // completed.
    const StreamResult result = SplitStandardInput(
        command.partBytes, [&](std::int64_t k) { return PartFileName(prefix, command.labelText, k); },
        operation.Observer({{"splitting", {}}}), [&](std::int64_t, const std::string& path) {
            if (command.verbose)
                operation.Say(Wrote(path));
        });
    operation.End();
    // Put into each message below that ends the run early, since completed parts stay on the disk.
    const std::string complete = std::to_string(result.partsCompleted) + " parts complete";
    switch (result.outcome) {
    case StreamOutcome::Done: break;
    case StreamOutcome::Stopped: return Interrupted(console, complete + ", the part being written removed");
    // A closed pipe has no quiet exit here, unlike in CopyOut: the data was being read, and a
    // split that ends early must be reported.
    case StreamOutcome::ClosedPipe:
    case StreamOutcome::Failed:
        // As in CopyOut, an empty path means the stream and not a file, so the message has to name
        // standard input itself.
        if (result.failure.path.empty())
            return Fail(console, StreamFailure(result.failure, "standard input") + " (" + complete + ")");
        return Fail(console, result.failure.Describe() + " (" + complete + ")");
    }
    // Reached only when the input was split to its end. A Ctrl+C that came too late to stop the
    // split is still honoured here, before more files are written.
    if (command.writeRestorer) {
        if (InterruptGuard::Interrupted())
            return Interrupted(console, complete + ", the restorer not written");
        if (const Failure failure = WriteRestorer(FolderPart(prefix)))
            return Fail(console, "the parts are complete; only the restorer failed: " + failure.Describe());
    }
    return kExitDone;
}

// The numeric options are taken as text and turned into numbers in the lambda, so that an error
// can quote what was typed. The strings are locals captured by reference; they are filled by the
// reader and looked at only through Given, so an option left out keeps the command's default.
Command ReadSplit(Reader& reader)
{
    SplitCommand command;
    std::string parts, size;
    reader.Value("--parts", parts);
    reader.Value("--size", size);
    reader.Value("--prefix", command.prefix);
    reader.Value("--label", command.labelText);
    reader.Flag("--delete-source", command.deleteSource);
    reader.Flag("--restorer", command.writeRestorer);
    reader.Flag("--checksums", command.writeChecksums);
    std::string recovery;
    reader.Value("--recovery", recovery);
    return reader.Read(command, [&]() -> Command {
        if (reader.Given("--recovery")) {
            // The upper bound is given to ReadNumber, the lower one is checked here. Zero is
            // refused because recoveryParts of 0 stands for no recovery parts at all in the code
            // below. After the check the cast cannot lose anything.
            const auto count = ReadNumber(recovery, 254);
            if (!count || *count < 1)
                return reader.Error("--recovery takes a whole number from 1 to 254, not '" + recovery + "'");
            command.recoveryParts = static_cast<std::uint32_t>(*count);
        }

        if (reader.Given("--parts")) {
            // ReadNumber allows any value of a 32-bit integer and the range is narrowed here, so
            // 201 and 1 end in the same message. The cast is within range by then.
            const auto count = ReadNumber(parts, std::numeric_limits<std::int32_t>::max());
            if (!count || *count < 2 || *count > 200)
                return reader.Error("--parts takes a whole number from 2 to 200, not '" + parts + "'");
            command.partCount = static_cast<std::int32_t>(*count);
        }
        if (reader.Given("--size")) {
            const auto bytes = ParseSize(size);
            if (!bytes)
                return reader.Error("invalid size '" + size
                                    + "': --size takes a whole number of bytes above 0, below 2^63, with an optional "
                                      "suffix such as K, MiB or GB");
            command.partBytes = *bytes;
            // Tells the later code that partBytes counts and not partCount; the standard input
            // branch below also relies on it.
            command.bySize = true;
        }
        // Comes after both values were checked, so a bad value is reported before the clash:
        // --parts 1 with --size 3G is told about the range of --parts.
        if (reader.Given("--parts") && reader.Given("--size"))
            return reader.Error("--parts and --size exclude each other");
        const auto& positionals = reader.Positionals();
        if (positionals.size() != 1)
            return reader.Error(positionals.empty() ? "no SOURCE given" : "one SOURCE only");
        command.source = positionals[0];
        if (auto error = reader.EmptyAmong({command.source}))
            return *error;
        if (command.source == kStandardStream) {
            // Also true when neither option was given: the default number of parts is of no use
            // without a known size.
            if (!command.bySize)
                return reader.Error("split - reads standard input, whose size is unknown: give --size, not --parts");
            // These options need a file that can be deleted, or a split that goes through
            // SplitWithChecksums, which the stream's path does not use. Only the first one given
            // is named, in the order of the conditions: --delete-source with --recovery 2 is told
            // about --delete-source.
            if (command.deleteSource || command.writeChecksums || command.recoveryParts > 0)
                return reader.Error(std::string(command.deleteSource     ? "--delete-source"
                                                : command.writeChecksums ? "--checksums"
                                                                         : "--recovery")
                                    + " needs a SOURCE file, not standard input");
            if (command.prefix.empty())
                return reader.Error("--prefix takes a name, not ''");
        } else if (reader.Given("--prefix")) {
            // Asks whether the option was given instead of looking at the value, since the prefix
            // has a default and is not empty even when nobody typed it.
            return reader.Error("--prefix goes with split -; the parts of a file are named after it");
        }
        return command;
    });
}

} // namespace

constinit const CommandRow kSplitRow = {
    "split",
    "usage: zintaro-cli split SOURCE (--parts N | --size SIZE) [--label TEXT] [--delete-source] [--restorer] "
    "[--checksums] [--recovery M]\n"
    "   or: zintaro-cli split - --size SIZE [--prefix NAME] [--label TEXT] [--restorer]",
    R"(Splits SOURCE into numbered parts beside it. Part k is named by putting the
label text and k in front of the last four characters of the file name:
film.avi gives film1.avi, film2.avi, ... With SOURCE -, standard input is
read into parts named as those of a file called NAME would be.

      --parts N        N parts, 2 to 200 (default 2); the last one takes what
                       is left; not for standard input, whose size is unknown
      --size SIZE      parts of SIZE bytes; the last one takes what is left
      --prefix NAME    with SOURCE -: the name the parts are named after
                       (default x)
      --label TEXT     TEXT in front of each part number (film#1.avi)
      --delete-source  deletes SOURCE after a successful split
      --restorer       then writes the restorers Roveri.exe and roveri beside
                       the parts
      --checksums      also writes SOURCE.sha256 beside the parts, a list that
                       sha256sum checks: one line per part, then SOURCE's
      --recovery M     also writes M recovery parts (SOURCE.rec1 ...), from
                       which any M lost or damaged parts are rebuilt (1 to
                       the number of parts; parts + M at most 255)
)",
    true, kSizeHelp,
    "  zintaro-cli split --size 700MiB film.avi      # film1.avi, film2.avi, ...\n"
    "  tar c photos | zintaro-cli split - --size 4000M --prefix photos.tar\n",
    ReadSplit};

// Runs in a fixed order: the split with its last step, the removal of stale files, the outcomes
// that end the run, then the warnings about a finished split, and the restorer last. A warning
// makes the exit status a failure but does not end the run, so one run can give several.
int RunCommand(const SplitCommand& command, const Console& console)
{
    if (command.source == kStandardStream)
        return RunSplitStream(command, console);
    SplitRequest request;
    request.SourcePath = command.source;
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
    // LastStep is called from inside the split and works on these locals by reference, so request,
    // restorerSkipped and restorerFailure must live until the split has returned.
    if (command.writeRestorer)
        request.LastStep = [&] {
            restorerSkipped = InterruptGuard::Interrupted();
            if (!restorerSkipped)
                restorerFailure = WriteRestorer(FolderPart(request.SourcePath), request.DeleteSource);
            // True only when the restorer was written. Both ways of returning false are picked up
            // again at the end of this function, where the messages say that the source was kept.
            return !restorerSkipped && !restorerFailure;
        };

    Operation operation(console, command);
    // Either option alone is enough: recovery parts can be asked for without a checksum list, and
    // SplitWithChecksums is told separately which of the two to write.
    const bool checked = command.writeChecksums || command.recoveryParts > 0;
    // A checked split hashes what it copies: its count runs over more than
    // the source, whose bytes the line counts.
    VerboseSplit sink(operation, {"splitting", checked ? FileBytes(request.SourcePath) : std::nullopt},
                      command.verbose);
    SplitResult result = checked
        ? SplitWithChecksums(request, sink, {command.recoveryParts, command.writeChecksums})
        : SplitFile(request, sink);
    operation.End();
    // The pair has the same meaning as the one given to SplitWithChecksums: no recovery parts and
    // no list belong to this set. It has to run before the loops over staleRemoved and staleLeft
    // below, which report what the result holds.
    if (!checked)
        RemoveStaleMembers(request, {0, false}, result);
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
        return Fail(console, Failure{Step::Open, ENOENT, request.SourcePath, {}});
    case SplitOutcome::TooSmall:
        return Fail(console, "cannot split " + source + ": too small for " + std::to_string(command.partCount)
                                 + " parts");
    case SplitOutcome::PartsTooLarge: return Fail(console, PartsTooLargeText(source, result.largestFitting));
    case SplitOutcome::Failed:
        // Nothing was planned yet, so a count would read "0 of 0 parts complete"; the failure
        // stands alone.
        if (result.partsPlanned == 0)
            return Fail(console, result.failure);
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
    // Starts as success and can only turn into a failure from here on; no later warning sets it
    // back.
    int status = kExitDone;
    // An earlier split's files at the set's names: what went, and what stays.
    for (const std::string& path : result.staleRemoved)
        operation.Say("removed stale " + QuotedName(path));
    // A leftover that could not be removed fails the run though the parts are complete: a file of
    // an earlier split at one of the set's names could be taken for a member of this one.
    for (const Failure& left : result.staleLeft)
        status = Report(console, "warning: " + left.Describe(), kExitFailed);
    switch (result.source) {
    case SourceFate::Kept:
    case SourceFate::Deleted: break;
    case SourceFate::Changed:
        status = Report(console,
                        "warning: " + source + " changed during the split and was not deleted; the parts hold it as it was",
                        kExitFailed);
        break;
    // The outcome is Done, yet the failure is filled: here it holds why the source could not be
    // deleted, not a fault of the split.
    case SourceFate::Undeleted:
        status = Report(console, "warning: " + result.failure.Describe(), kExitFailed);
        break;
    case SourceFate::NoParts:
        status = Report(console, "warning: " + source + " is empty: no part was written and it was not deleted",
                        kExitFailed);
        break;
    }
    // Mentioned only when deletion was asked for, as otherwise nobody expects the source to go.
    const std::string sourceKept = request.DeleteSource ? ", the source kept" : "";
    // At most one of this and the next condition holds, since LastStep tries to write the restorer
    // only if it was not skipped. Both returns take the place of a status that a warning may have
    // set.
    if (restorerSkipped)
        return Interrupted(console, complete + ", the restorer not written" + sourceKept);
    if (restorerFailure)
        return Fail(console, "the parts are complete; only the restorer failed: " + restorerFailure.Describe()
                                 + (request.DeleteSource ? "; the source kept" : ""));
    // The sink does not announce these files, as WriteRestorer runs in LastStep without it; so
    // their lines are printed here, once an interrupt and a failure are ruled out.
    if (command.verbose && command.writeRestorer)
        for (const RestorerFile& restorer : kRestorerFiles)
            operation.Say(Wrote(RestorerPath(FolderPart(request.SourcePath), restorer.name)));
    return status;
}

} // namespace zintaro::cli
