// cut SOURCE FIRST LAST OUTPUT: a range of bytes into a file or onto
// standard output.
#include "Commands.h"
#include "Shared.h"

#include "Cut.h"

#include <limits>
#include <utility>

namespace zintaro::cli {
namespace {

// Declares no options of its own: Read sorts the words, and the lambda runs only when there was
// neither a usage error nor a request for help. It turns the four positionals into a CutCommand,
// which RunCommand below carries out.
Command ReadCut(Reader& reader)
{
    CutCommand command;
    return reader.Read(command, [&]() -> Command {
        const auto& positionals = reader.Positionals();
        if (positionals.size() != 4)
            return reader.Error("cut takes four arguments, not " + std::to_string(positionals.size()));
        command.source = positionals[0];
        command.output = positionals[3];
        if (auto error = reader.EmptyAmong({command.source, command.output}))
            return *error;
        // Each text is paired with the field it fills, so FIRST and LAST share one check and the
        // first bad one is named. ReadNumber gives nothing for "-5" or "1k"; "0" is a number and
        // is caught by the test for less than 1.
        for (const auto& [text, number] : {std::pair{&positionals[1], &command.firstByte},
                                           std::pair{&positionals[2], &command.lastByte}}) {
            const auto value = ReadNumber(*text, std::numeric_limits<std::int64_t>::max());
            if (!value || *value < 1)
                return reader.Error("byte numbers are whole numbers from 1, not '" + *text + "'");
            *number = *value;
        }
        if (command.source == kStandardStream)
            return reader.Error("the SOURCE of cut is a file: '-' names standard output only as OUTPUT");
        return command;
    });
}

} // namespace

// constinit has the compiler insist on constant initialization, so the row is ready before any
// dynamic initialization runs, whatever the order of the source files.
constinit const CommandRow kCutRow = {
    "cut",
    "usage: zintaro-cli cut SOURCE FIRST LAST OUTPUT",
    R"(Writes bytes FIRST to LAST of SOURCE (counted from 1, both included) to
OUTPUT; OUTPUT - is standard output.
)",
    true, nullptr, "  zintaro-cli cut film.avi 1 1024 - | xxd | head\n", ReadCut};

int RunCommand(const CutCommand& command, const Console& console)
{
    // The order of the two numbers is tested here and not in ReadCut, so a reversed range is
    // reported as a failed cut, without the usage lines. Both counts below rely on it being at
    // least 1.
    if (command.lastByte < command.firstByte)
        return Fail(console, "cannot cut " + QuotedName(command.source) + ": the range ends at byte "
                                 + std::to_string(command.lastByte) + ", before it starts at byte "
                                 + std::to_string(command.firstByte));
    // A Piece counts from 0 and the command from 1, with LAST included: bytes 11 to 20 become
    // offset 10 and length 10. As FIRST is at least 1, neither subtraction can overflow.
    if (command.output == kStandardStream)
        return RunToStandardOutput({{command.source, command.firstByte - 1, command.lastByte - command.firstByte + 1}},
                                   command, "cutting", console);
    CutRequest request;
    request.SourcePath = command.source;
    request.FirstByte = command.firstByte;
    request.LastByte = command.lastByte;
    request.ShownCount = command.lastByte - command.firstByte + 1;
    request.OutputPath = command.output;
    request.Relative = RelativeOutput::FromWorkingFolder;

    const CutResult result =
        Observed(console, command, {"cutting", {}},
                 [&](const ProgressObserver& observer) { return CutRange(request, observer); });
    switch (result.outcome) {
    case CutOutcome::Done:
        if (command.verbose)
            Report(console, Wrote(request.OutputPath), kExitDone);
        return kExitDone;
    case CutOutcome::Refused: // the range is checked above; the engine has no other cause here
        return Fail(console, "cannot cut " + QuotedName(command.source) + ": the range is empty");
    case CutOutcome::Failed: return Fail(console, result.failure);
    case CutOutcome::Stopped: return Interrupted(console, "the incomplete output removed");
    }
    // Reached only if outcome holds none of the values above; without a default, a compiler can
    // warn when an enumerator is added and not handled.
    return kExitFailed;
}

} // namespace zintaro::cli
