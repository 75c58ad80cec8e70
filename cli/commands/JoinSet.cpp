// join --set FIRST [OUTPUT]: the parts of one split, found from its first
// part, checked against the list beside them and rebuilt from its recovery
// parts when some are lost.
#include "Commands.h"
#include "Shared.h"

#include "CheckedJoin.h"
#include "FileLayer.h"
#include "Paths.h"
#include "Recovery.h"
#include "RecoverySet.h"
#include "SetDecision.h"

#include <utility>

namespace zintaro::cli {
namespace {

// The end of a checked join, with or without recovery parts.
int ReportCheckedJoin(const CheckedJoinResult& result, const std::string& listPath, const std::string& sourceName,
                      const std::string& output, const JoinSetCommand& command,
                      const Console& console)
{
    switch (result.Outcome) {
    case CheckedJoinOutcome::Done:
        if (command.verbose)
            Report(console, Wrote(output), kExitDone);
        return kExitDone;
    case CheckedJoinOutcome::Failed:
    case CheckedJoinOutcome::InputUnreadable: return Fail(console, result.Cause);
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
// name, and the output as typed.
CheckedJoinOptions SetJoinOptions(const JoinSetCommand& command)
{
    return {.InputsFollowLinks = false,
            .ReplaceOutput = command.replaceOutput,
            .Relative = RelativeOutput::FromWorkingFolder};
}

// The join's steps on the operation's line: the rebuild, when there is one,
// then each phase as the join tells it.
class PhasedJoin final : public CheckedJoinSink {
public:
    PhasedJoin(Operation& operation, std::vector<ProgressStep> rebuild)
        : operation_(operation), observer_(operation.Observer(std::move(rebuild)))
    {
    }
    bool Progress(std::int64_t done, std::int64_t total) override { return observer_(done, total); }
    void PhaseBegins(CheckedJoinPhase phase) override
    {
        operation_.Begin({phase == CheckedJoinPhase::Joining ? "joining" : "checking", {}});
    }

private:
    Operation& operation_;
    const ProgressObserver observer_;
};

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
int SendSet(const SetDecision& decision, Operation& operation, const Console& console)
{
    const std::optional<SendCheck> check = CheckBeforeSending(decision, operation.Observer({{"checking", {}}}));
    operation.End();
    if (!check)
        return Interrupted(console, "nothing joined");
    if (check->Cause)
        return Fail(console, check->Cause.Describe() + "; nothing was joined");
    if (!check->Reason.empty())
        return Fail(console, check->Reason + "; nothing was joined");
    return CopyOut(WholeParts(decision.PartPaths()), operation, {"joining", {}}, console);
}

} // namespace

Command ReadJoinSet(const Reader& reader, JoinSetCommand command)
{
    const auto& positionals = reader.Positionals();
    if (positionals.size() > 1)
        return reader.Error("join --set takes one OUTPUT at most");
    std::vector<std::string> names = positionals;
    names.push_back(command.firstPart);
    if (auto error = reader.EmptyAmong(names))
        return *error;
    if (!positionals.empty())
        command.output = positionals[0];
    return command;
}

// join --set: the parts of one split, found from its first part, checked
// against the list beside them when there is one.
int RunCommand(const JoinSetCommand& command, const Console& console)
{
    const bool toStandardOutput = command.output == kStandardStream;
    const auto exists = [&](const std::string& output) {
        std::int64_t size = 0;
        return !toStandardOutput && !command.replaceOutput && fs::SizeAt(output, size) == 0;
    };
    if (!command.output.empty() && exists(command.output))
        return Fail(console, QuotedName(command.output) + " exists; --force replaces it");
    // The reading of the set's files is counted over the source's bytes, as
    // its recovery parts tell them.
    const FoundSet found = FindSet(command.firstPart);
    Operation operation(console, command);
    const SetDecision decision = DecideSetJoin(found, operation.Observer({{"checking", SetBytes(found)}}));
    operation.End();
    WarnForeign(decision.Foreign, console);
    switch (decision.Plan) {
    case SetPlan::Join:
    case SetPlan::JoinRebuilding: break;
    case SetPlan::Refuse: return Fail(console, decision.Reason + "; nothing was joined");
    case SetPlan::Failed: return Fail(console, decision.Cause);
    case SetPlan::Stopped: return Interrupted(console, "nothing joined");
    }
    if (toStandardOutput)
        return SendSet(decision, operation, console);
    const std::string folder = FolderPart(decision.PartPaths().front());
    const std::string output = command.output.empty() ? folder + decision.SourceName() : command.output;
    if (exists(output))
        return Fail(console, QuotedName(output) + " exists; --force replaces it");
    // The rebuild reads the whole set to make the lost parts: counted, as
    // every step, over the source's bytes.
    std::vector<ProgressStep> rebuild;
    if (!decision.Damage.LostParts.empty())
        rebuild.push_back({"rebuilding", SetBytes(found)});
    PhasedJoin sink(operation, std::move(rebuild));
    const CheckedJoinResult result = JoinDecided(decision, output, sink, SetJoinOptions(command));
    operation.End();
    if (result.Outcome == CheckedJoinOutcome::Done) {
        for (const std::size_t i : decision.Damage.LostParts)
            console.err << "zintaro-cli: rebuilt " << QuotedName(decision.Recovery.PartPath(i))
                        << " from the recovery parts\n";
        console.err << std::flush;
    }
    return ReportCheckedJoin(result, decision.ListPath(), decision.SourceName(), output, command, console);
}

} // namespace zintaro::cli
