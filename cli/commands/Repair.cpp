// repair LIST: a set's lost or damaged files rebuilt in place from its
// recovery parts.
#include "Commands.h"
#include "Shared.h"

#include "Recovery.h"
#include "RecoverySet.h"
#include "Repair.h"
#include "SetDecision.h"

namespace zintaro::cli {
namespace {

// Checks the words of a repair command line. The lambda handed to reader.Read returns either the
// filled command or an error from the reader, both as a Command, so the first rule that is broken
// is the one reported.
Command ReadRepair(Reader& reader)
{
    RepairCommand command;
    return reader.Read(command, [&]() -> Command {
        const auto& positionals = reader.Positionals();
        if (positionals.size() != 1)
            return reader.Error(positionals.empty() ? "no LIST given" : "one LIST only");
        command.list = positionals[0];
        if (auto error = reader.EmptyAmong({command.list}))
            return *error;
        if (command.list == kStandardStream)
            return reader.Error("the LIST of repair is a file: the parts are rebuilt in its folder");
        return command;
    });
}

} // namespace

constinit const CommandRow kRepairRow = {
    "repair",
    "usage: zintaro-cli repair LIST",
    R"(Rebuilds the lost or damaged parts and recovery parts of the set that the
.sha256 LIST names, in LIST's folder, from its recovery parts (split
--recovery), so that LIST checks afterwards; names each file it rebuilt.
)",
    true, "A set with more lost or damaged parts than intact recovery parts is refused\nand left as it was.\n",
    "  zintaro-cli repair film.avi.sha256\n", ReadRepair};

// repair LIST: the lost files of the set rebuilt in place.
int RunCommand(const RepairCommand& command, const Console& console)
{
    // The check, then the rebuild, each counted over the source's bytes as
    // join --set counts them.
    const FoundSet found = FindSet(command.list);
    // Without a value when the search ended in anything but Found. RepairSet is called all the
    // same, and both progress steps then run without a total from here.
    const std::optional<std::int64_t> bytes = SetBytes(found);
    Operation operation(console, command);
    const RepairResult result = RepairSet(found, operation.Observer({{"checking", bytes}, {"rebuilding", bytes}}));
    // The progress line must be gone before the warnings and messages below, which go to the same
    // standard error.
    operation.End();
    // Foreign recovery parts are named whatever the outcome, and before it, so that a refusal for
    // too few usable parts comes with its likely reason.
    WarnForeign(result.Set.Foreign, console);
    switch (result.Outcome) {
    case RepairOutcome::Intact: return kExitDone;
    case RepairOutcome::Repaired:
        for (const std::string& path : result.Rebuilt)
            console.err << "zintaro-cli: rebuilt " << QuotedName(path) << '\n';
        console.err << std::flush;
        return kExitDone;
    case RepairOutcome::TooManyLost:
        return Fail(console, TooManyLost(result.Set, result.Damage.LostParts, result.Damage.UsableRecovery())
                                 + "; nothing was repaired");
    case RepairOutcome::Refused: return Fail(console, result.Message);
    case RepairOutcome::Failed:
        // A failure can come after some files were rebuilt. They are named first, then the cause,
        // so the user knows which files in the folder have changed.
        for (const std::string& path : result.Rebuilt)
            console.err << "zintaro-cli: rebuilt " << QuotedName(path) << " before the failure\n";
        return Fail(console, result.Cause);
    case RepairOutcome::Stopped: return Interrupted(console, "nothing was repaired");
    }
    // Reached only with an outcome that no case names; each case above returns.
    return kExitFailed;
}

} // namespace zintaro::cli
