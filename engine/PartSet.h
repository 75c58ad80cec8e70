// The parts of one split, found from the name of its first part, and a join
// that checks its inputs and its output against a SHA-256 list.
#pragma once

#include "Checksums.h"
#include "Join.h"
#include "Progress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintaro {

// How the parts of a split are named, read back from part 1's name. Part k's
// file name is Before, k in decimal, After (see PartFileName): the number
// sits in front of the last four characters of the source's name, or at the
// start of a name shorter than that, after the label text.
struct PartNaming {
    std::string Folder; // part 1's folder part ("" or ending in "/")
    std::string Before;
    std::string After;
    // The source's file name, read as if there was no label text: a label
    // cannot be told from the source's name by looking at the part alone.
    std::string SourceName;

    std::string PartName(std::int64_t k) const; // file name only
    std::string PartPath(std::int64_t k) const { return Folder + PartName(k); }
    // k when name is a part name of this naming (digits without a leading 0).
    std::optional<std::int64_t> NumberOf(const std::string& name) const;
};

// Nothing when the file name holds no "1" that part 1 of a split could have.
std::optional<PartNaming> ReadPartNaming(const std::string& firstPartPath);

struct PartSet {
    PartNaming Naming;
    std::vector<std::string> Parts; // paths of parts 1 to N
    std::vector<std::int64_t> Missing; // numbers the set lacks, ascending
    // From a .sha256 list beside the parts that names part 1, if there is one:
    std::string ListPath;
    std::vector<Digest> PartSums; // per part; empty for a part the list does not name
    std::string SourceName;       // the list's line that names no part, else Naming.SourceName
    Digest SourceSum;             // empty without a list
};

enum class SetSearch {
    Found,
    NotFirstPart,   // the name cannot be part 1 of a split
    FirstMissing,   // no file of that name
    Gap,            // parts are missing (Missing says which); nothing was created
    FolderUnreadable,
};

// Finds parts 1, 2, 3 ... beside the first one. A gap is a number missing
// below the highest part of this naming in the folder, or a part that the
// list names and the folder lacks. With a list, the set is the parts that
// it names; without one, every part up to the highest number.
SetSearch FindPartSet(const std::string& firstPartPath, PartSet& set);

// "3, 7-9": numbers with their runs shortened.
std::string NumberRuns(const std::vector<std::int64_t>& numbers);

// The window's join: a .sha256 list in the first input's folder that names
// the file name of every input and of the output gives each of them its
// digest. False when there is no such list.
bool FindCoveringList(const std::vector<std::string>& inputs, const std::string& output,
                      std::vector<Digest>& inputSums, Digest& outputSum);

enum class CheckedJoinOutcome {
    Done,
    Failed,          // as JoinFiles fails (Failure says why); the output was removed
    Stopped,         // nothing created, or the incomplete output removed
    InputMismatch,   // what was copied of File does not match its digest; the output was removed
    InputUnreadable, // File could not be opened or read (Failure says why); the output was removed
    OutputMismatch,  // the joined bytes do not match; the output was removed
};

// How a checked join treats the files it is given.
struct CheckedJoinOptions {
    // Clear for the parts of a set found in a folder: a symbolic link at a
    // part's name is refused, never read as a part.
    bool InputsFollowLinks = true;
    // Clear: a file found at the output's name when the join ends is kept
    // and the join fails.
    bool ReplaceOutput = true;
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
// over the bytes copied and then hashed. Every input is looked at before
// anything is created; an output that is one of the inputs fails then.
CheckedJoinResult JoinChecked(const JoinRequest& request, const std::vector<Digest>& inputSums,
                              const Digest& outputSum, const ProgressObserver& observer = {},
                              const CheckedJoinOptions& options = {});

} // namespace zintaro
