// A join checked against SHA-256 digests, and the list that the window's
// join of any files is checked against.
#pragma once

#include "ChecksumList.h"
#include "Hashing.h"
#include "Join.h"
#include "Progress.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zintaro {

// What the window's join is checked against.
struct CoveringList {
    std::string ListPath;
    std::vector<Digest> InputSums; // per input
    Digest OutputSum;              // empty when the list has no line for the output's name
    // Set when the inputs are the list's files in another order than its
    // lines: their names in the list's order. Such a join is not to run.
    std::vector<std::string> ListOrder;
};

// The window's join: a .sha256 list in the first input's folder that names
// the file name of every input gives each of them its digest, and the
// output its own when the list names it too. Only a line with a plain file
// name (IsPlainFileName) names a file. Inputs that are all of the list's
// files but one (its source), or all of them, in another order than the
// list's are told by ListOrder. Nothing when there is no such list.
std::optional<CoveringList> FindCoveringList(const std::vector<std::string>& inputs, const std::string& output);

// Whatever the outcome but Done, the file beside the output is gone and a
// file at the output's name is as it was (see JoinChecked).
enum class CheckedJoinOutcome {
    Done,
    // As JoinFiles fails (Failure says why); or only the sync of the output's
    // folder failed once the joined file had its name (step Close): the
    // output is then the joined file.
    Failed,
    Stopped,         // stopped by the observer
    InputMismatch,   // what was copied of File does not match its digest
    InputUnreadable, // File could not be opened or read (Failure says why)
    OutputMismatch,  // the joined bytes do not match the output's digest, or could not be read back
};

// The two phases of a checked join: the copy, then the read back.
enum class CheckedJoinPhase { Joining, Checking };

// How a checked join treats the files it is given.
struct CheckedJoinOptions {
    // Clear for the parts of a set found in a folder: a symbolic link at a
    // part's name is refused, never read as a part.
    bool InputsFollowLinks = true;
    // Clear: a file found at the output's name when the join ends is kept
    // and the join fails.
    bool ReplaceOutput = true;
    // How JoinDecided and JoinRecovering take a relative output, in the
    // request they make of it (JoinChecked has it from its request).
    RelativeOutput Relative = RelativeOutput::Given;
};

// What a checked join tells its caller as it runs; each member does nothing
// by default. A join watched through a sink is told in phases: Progress
// counts each phase's own bytes, the inputs' while joining, the joined
// file's while checking. One watched through an observer alone runs over
// the bytes copied and then hashed, as one count.
class CheckedJoinSink {
public:
    virtual ~CheckedJoinSink() = default;
    // Between transfers (see ProgressObserver); false asks the join to stop.
    virtual bool Progress(std::int64_t done, std::int64_t total);
    // As each phase begins, on the join's thread.
    virtual void PhaseBegins(CheckedJoinPhase phase);
};

struct [[nodiscard]] CheckedJoinResult {
    CheckedJoinOutcome Outcome = CheckedJoinOutcome::Done;
    std::string File; // the input or the output concerned
    Failure Cause;
};

// JoinFiles with checks. The joined bytes are written to a new file beside
// the output (with the first input's permission bits, less the umask) and
// then read back: each input that has a digest is checked by the range of
// the new file that was copied from it, so a part that changes before or
// during its copy is caught by what the output holds, and the whole file
// against outputSum (when not empty). Only a file that passed is synced and
// renamed into place, and its folder synced; so a failure, a mismatch or a
// stop leaves an existing output as it was and no partial one. Progress runs
// over the bytes copied and then hashed, or in phases (CheckedJoinSink).
// Every input is looked at before anything is created; an output that is
// one of the inputs fails then.
CheckedJoinResult JoinChecked(const JoinRequest& request, const std::vector<Digest>& inputSums,
                              const Digest& outputSum, CheckedJoinSink& sink, const CheckedJoinOptions& options = {});
CheckedJoinResult JoinChecked(const JoinRequest& request, const std::vector<Digest>& inputSums,
                              const Digest& outputSum, const ProgressObserver& observer = {},
                              const CheckedJoinOptions& options = {});

} // namespace zintaro
