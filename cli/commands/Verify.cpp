// verify LIST...: the files that .sha256 lists name, checked and reported
// as sha256sum -c reports them.
#include "Commands.h"
#include "Shared.h"

#include "Checksums.h"
#include "Hashing.h"
#include "Paths.h"
#include "Recovery.h"
#include "RecoverySet.h"
#include "SetDecision.h"

#include <algorithm>
#include <cerrno>

namespace zintaro::cli {
namespace {

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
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

Command ReadVerify(Reader& reader)
{
    VerifyCommand command;
    reader.Flag("--ignore-missing", command.ignoreMissing);
    reader.Flag("--quiet", command.quiet);
    reader.Flag("--status", command.status);
    reader.Flag("--strict", command.strict);
    reader.Flag("-w,--warn", command.warn);
    return reader.Read(command, [&]() -> Command {
        // As in sha256sum, the last of --quiet, --status and --warn decides.
        const auto optionsEnd = std::find(reader.Arguments().begin(), reader.Arguments().end(), "--");
        for (auto word = reader.Arguments().begin() + 1; word != optionsEnd; ++word) {
            const bool quiet = *word == "--quiet", status = *word == "--status", warn = *word == "--warn" || *word == "-w";
            if (quiet || status || warn) {
                command.quiet = quiet;
                command.status = status;
                command.warn = warn;
            }
        }
        command.lists = reader.Positionals();
        if (command.lists.empty())
            return reader.Error("no LIST given");
        if (auto error = reader.EmptyAmong(command.lists))
            return *error;
        return command;
    });
}

} // namespace

constinit const CommandRow kVerifyRow = {
    "verify",
    "usage: zintaro-cli verify [--ignore-missing] [--quiet | --status] [--strict] [--warn] LIST...",
    R"(Checks the files that each .sha256 LIST names and prints NAME: OK or
NAME: FAILED for each, as sha256sum does when it checks a list. Relative
names count from the list's folder; LIST - is standard input, its names
counted from the working folder.

      --ignore-missing  skips listed files that do not exist
      --quiet           prints no OK lines
      --status          prints nothing: the exit status says it
      --strict          a line that is no checksum line fails the check
  -w, --warn            names each line that is no checksum line
)",
    true, nullptr, "  zintaro-cli verify --quiet film.avi.sha256\n", ReadVerify};

// Checks each list in turn, as sha256sum -c does: one that cannot be read
// or checked fails the whole run, and the others are still checked.
int RunCommand(const VerifyCommand& command, const Console& console)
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

} // namespace zintaro::cli
