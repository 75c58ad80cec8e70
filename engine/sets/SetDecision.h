// What is to be done with a set named by its first part, decided once, in the
// engine, for every front end: join its parts checked against its list,
// rebuild lost parts into the join from its recovery parts, or refuse, and
// why. The front ends only show the decision and carry it out.
#pragma once

#include "CheckedJoin.h"
#include "PartSet.h"
#include "Progress.h"
#include "Recovery.h"

#include <string>
#include <vector>

namespace zintaro {

enum class SetPlan {
    Join,           // Parts: every part there, checked against the list when there is one
    JoinRebuilding, // Recovery and Damage: the set's recovery parts rebuild what is lost into the join
    Refuse,         // Reason says why; nothing is to be written
    Failed,         // Cause: a file could not be read for want of memory, say
    Stopped,        // the observer stopped the reading
};

struct SetDecision {
    SetPlan Plan = SetPlan::Refuse;
    PartSet Parts;
    RecoverySet Recovery;
    SetDamage Damage;
    std::string Reason; // Refuse: a sentence quoting the files concerned
    Failure Cause;
    // Files beside the set that were looked at and not used: recovery parts
    // of another set, or whose header does not read.
    std::vector<std::string> Foreign;

    // The set's files in part order, the list, and the source's name.
    std::vector<std::string> PartPaths() const;
    const std::string& ListPath() const;
    const std::string& SourceName() const;
    // Every path the decision's texts may quote.
    std::vector<std::string> Paths() const;
};

// The set of firstPart (its part 1, its list, or one of its recovery parts):
// with recovery parts that belong to it (FindRecoverySet,
// then every file read once by AssessSet), rebuilt from them when parts are
// lost and few enough are; otherwise its plain parts (FindPartSet). Recovery
// parts whose header matches none of the parts there, without a list to
// decide, tell of another set: they are Foreign and the plain set is joined.
SetDecision DecideSetJoin(const FoundSet& found, const ProgressObserver& observer = {});
inline SetDecision DecideSetJoin(const std::string& firstPart, const ProgressObserver& observer = {})
{
    return DecideSetJoin(FindSet(firstPart), observer);
}

// What a decision to join sends to standard output: the parts as they are,
// each read and checked first (against the list, or as the decision's
// reading already checked them against the recovery parts). A set with a
// part to rebuild is refused (Reason): a rebuilt part is joined into a file.
// Nothing when the observer stopped the reading.
struct SendCheck {
    std::string Reason; // refused, quoting the file concerned
    Failure Cause;      // a part could not be read
};
std::optional<SendCheck> CheckBeforeSending(const SetDecision& decision, const ProgressObserver& observer = {});

// Carries out a decision of Join or JoinRebuilding into output, told to
// the sink in phases (see CheckedJoinSink, JoinRecovering) or to the
// observer as one count.
CheckedJoinResult JoinDecided(const SetDecision& decision, const std::string& output, CheckedJoinSink& sink,
                              const CheckedJoinOptions& options = {});
CheckedJoinResult JoinDecided(const SetDecision& decision, const std::string& output,
                              const ProgressObserver& observer = {}, const CheckedJoinOptions& options = {});

// Why FindPartSet refused firstPart's set, as a sentence.
std::string SetRefusal(SetSearch search, const PartSet& set, const std::string& firstPart);

// "'a' and 'b' are lost or damaged, and 1 of the set's 2 recovery parts is intact".
std::string TooManyLost(const RecoverySet& set, const std::vector<std::size_t>& lostParts, std::size_t usable);

} // namespace zintaro
