// A set with recovery parts as found from one of its names, and what of it
// is lost or damaged.
#pragma once

#include "ChecksumList.h"
#include "Hashing.h"
#include "Errors.h"
#include "PartSet.h"
#include "Progress.h"
#include "RecoveryFormat.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zintaro {

// A set with recovery parts as found from a name: part 1, the set's list or
// one of its recovery parts.
struct RecoverySet {
    std::string Folder;     // "" or ending in "/"
    std::string ListPath;   // empty without a list
    RecoveryHeader Header;  // the set as its recovery parts tell it (Index, DataSum: of no part)
    std::vector<std::string> RecoveryPaths; // by index - 1; "" for a recovery part not there or refused
    std::vector<Digest> RecoverySums;       // by index - 1, from the list; empty without one
    std::vector<Digest> DataSums;           // by index - 1: what each header says of its recovery data
    std::vector<std::size_t> HeaderSizes;   // by index - 1
    // Files at the set's recovery part names, or recovery parts that name
    // its part 1, whose header does not read or is another set's: not used.
    std::vector<std::string> Foreign;
    Digest SourceSum;                       // from the list

    std::string PartPath(std::size_t i) const { return Folder + Header.Parts[i].Name; }
};

// What is lost of a set, every file present read once.
struct SetDamage {
    std::vector<std::size_t> LostParts;    // data parts missing or damaged, 0-based, ascending
    std::vector<std::size_t> LostRecovery; // recovery parts missing or damaged, 0-based
    std::size_t UsableRecovery() const;    // recovery parts intact
    std::size_t RecoveryCount = 0;
    std::size_t PartCount = 0;
    std::size_t PresentParts = 0;          // data parts there at their names, intact or not
    // Set when a file could not be read for want of memory (ENOMEM): then
    // nothing is known of the damage, and nothing else here is filled in.
    Failure Cause;
    bool Repairable() const { return LostParts.size() <= UsableRecovery(); }
    // Without a list, recovery parts whose header matches not one of the
    // data parts there tell of another set: they rebuild nothing.
    bool Disowned() const { return PresentParts > 0 && LostParts.size() == PartCount; }
    bool Intact() const { return LostParts.empty() && LostRecovery.empty(); }
};

enum class RecoverySearch {
    Found,
    NoRecovery, // no recovery part of the set is there: a plain set
    Refused,    // message says why
};

// Finds the set of a name and its recovery parts: a .sha256 list, a file
// with a recovery header, or part 1 (found as FindPartSet finds it, also
// with parts missing). Recovery parts are SOURCE.rec<k> beside the set;
// one whose header is not this set's (other digests, sizes or names than
// the list's or than the other recovery parts') is Foreign and not used.
RecoverySearch FindRecoverySet(const std::string& named, RecoverySet& set, std::string& message);

// The set of a name as FindRecoverySet finds it, all in one value: the one
// reading of a folder that a join, a repair and verify's advice start from.
struct FoundSet {
    std::string Named;
    RecoverySearch Search = RecoverySearch::NoRecovery;
    RecoverySet Set;     // Found; its Foreign also otherwise
    std::string Message; // Refused: why
    // The source's size as the recovery parts tell it (0 without them): what
    // a front end counts the reading and the rebuild of the set against.
    std::int64_t SourceBytes() const;
};
FoundSet FindSet(const std::string& named);

// Reads every data and recovery part there is and tells which are lost.
// Nothing when the observer stopped it.
std::optional<SetDamage> AssessSet(const RecoverySet& set, const ProgressObserver& observer = {});

// AssessSet as repair and the join's decision both take it: stopped; a
// file unread for want of memory (damage.Cause); recovery parts that tell of
// another set (without a list, not one part there matches them: they go to
// set.Foreign); or the damage to go by.
enum class Assessment { Stopped, ShortOfMemory, Disowned, Assessed };
Assessment AssessFoundSet(RecoverySet& set, SetDamage& damage, const ProgressObserver& observer = {});

// "'a' and 'b'", "'a', 'b' and 'c'": the lost data parts' names, quoted.
std::string LostPartNames(const RecoverySet& set, const std::vector<std::size_t>& parts);

} // namespace zintaro
