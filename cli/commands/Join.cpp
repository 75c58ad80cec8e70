// join OUTPUT INPUT...: files end to end into one, or onto standard output.
// Its reading also takes join --set, whose run is in JoinSet.cpp.
#include "Commands.h"
#include "Shared.h"

#include "Join.h"

#include <algorithm>
#include <utility>

namespace zintaro::cli {
namespace {

// Reads both forms of join. The options must be declared before Read, which sorts the words by
// them; --set and --force go straight into set, while Read puts the display options into join. The
// lambda then picks the command to return.
Command ReadJoin(Reader& reader)
{
    JoinSetCommand set;
    reader.Value("--set", set.firstPart);
    reader.Flag("--force", set.replaceOutput);
    JoinCommand join;
    return reader.Read(join, [&]() -> Command {
        const auto& positionals = reader.Positionals();
        // Given is asked, not whether firstPart is empty: with --set "" the words still go to
        // ReadJoinSet, which refuses the empty name, and are not taken for a plain join.
        if (reader.Given("--set")) {
            // Read filled only the display part of join. The cast copies just that base into set,
            // leaving firstPart and replaceOutput as the options set them.
            static_cast<Display&>(set) = join;
            return ReadJoinSet(reader, std::move(set));
        }
        // Only a plain join gets this far, so --force here came without --set.
        if (set.replaceOutput)
            return reader.Error("--force goes with --set; a plain join replaces OUTPUT anyway");
        if (positionals.size() < 2)
            return reader.Error(positionals.empty() ? "no OUTPUT and no INPUT given" : "no INPUT given");
        if (auto error = reader.EmptyAmong(positionals))
            return *error;
        // The first word is OUTPUT and the rest are inputs in the order typed: "all a b" writes a,
        // then b, to all. A file named twice is kept twice.
        join.output = positionals[0];
        join.inputs.assign(positionals.begin() + 1, positionals.end());
        // Only the inputs are searched, so '-' as OUTPUT passes and is handled by RunCommand.
        if (std::count(join.inputs.begin(), join.inputs.end(), kStandardStream) > 0)
            return reader.Error("an INPUT of join is a file: '-' names standard output only as OUTPUT");
        return join;
    });
}

} // namespace

// The usage and help text here cover both forms, since ReadJoin is the reader for both.
constinit const CommandRow kJoinRow = {
    "join",
    "usage: zintaro-cli join OUTPUT INPUT...\n"
    "   or: zintaro-cli join --set FIRST [OUTPUT] [--force]",
    R"(Writes the INPUT files, end to end in the order given, to OUTPUT; OUTPUT -
is standard output. With --set, joins parts 1, 2, 3 ... of one split, found
from the name of part 1 (FIRST); refuses a set with a part missing. OUTPUT
defaults to the source's name beside the parts and is not replaced unless
--force is given. With a .sha256 list beside the parts, every part is
checked before OUTPUT is made and OUTPUT after it is written. With recovery
parts beside the set (FIRST may then name the list or a recovery part),
lost or damaged parts are rebuilt into OUTPUT. With --set and OUTPUT -, the
parts are checked before the first byte is sent, and a set with a lost part
is refused: it is rebuilt into a file only.

      --set FIRST      the parts of one split, found from part 1
      --force          with --set: replaces an existing OUTPUT
)",
    true, nullptr,
    "  zintaro-cli join - film1.avi film2.avi | cmp - film.avi\n"
    "  zintaro-cli join --set film1.avi\n",
    ReadJoin};

int RunCommand(const JoinCommand& command, const Console& console)
{
    if (command.output == kStandardStream) {
        std::vector<Piece> pieces;
        // Offset 0 and length -1 ask for the whole file; its size is measured when it is opened
        // for the copy.
        for (const std::string& input : command.inputs)
            pieces.push_back({input, 0, -1});
        return RunToStandardOutput(pieces, command, "joining", console);
    }
    JoinRequest request;
    request.OutputPath = command.output;
    request.Relative = RelativeOutput::FromWorkingFolder;
    request.InputPaths = command.inputs;
    const JoinResult result =
        Observed(console, command, {"joining", {}},
                 [&](const ProgressObserver& observer) { return JoinFiles(request, observer); });
    switch (result.outcome) {
    case JoinOutcome::Done:
        // The message is extra: its result is not used, and the status is kExitDone with or
        // without it.
        if (command.verbose)
            Report(console, Wrote(request.OutputPath), kExitDone);
        return kExitDone;
    case JoinOutcome::Failed: return Fail(console, result.failure);
    case JoinOutcome::Stopped: return Interrupted(console, "the incomplete output removed");
    }
    return kExitFailed;
}

} // namespace zintaro::cli
