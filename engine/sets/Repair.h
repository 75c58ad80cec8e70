// The lost parts of a set rebuilt from its recovery parts: in place, or into
// a join.
#pragma once

#include "CheckedJoin.h"
#include "Errors.h"
#include "Progress.h"
#include "RecoverySet.h"

#include <string>
#include <vector>

namespace zintaro {

// Rebuilds the lost parts (data and recovery) into new files beside their
// targets (CreateBeside), each checked against its digest and synced;
// returns their paths in the order of damage.LostParts, then (withRecovery)
// damage.LostRecovery. On a failure nothing it made is left.
Failure RebuildBeside(const RecoverySet& set, const SetDamage& damage, const std::vector<std::string>& targets,
                      std::vector<std::string>& made, const ProgressObserver& observer = {},
                      bool withRecovery = true);

// repair LIST: rebuilds the lost part files of the set in their folder,
// each synced and renamed into place, the folder synced after.
enum class RepairOutcome { Intact, Repaired, TooManyLost, Refused, Failed, Stopped };
struct RepairResult {
    RepairOutcome Outcome = RepairOutcome::Intact;
    RecoverySet Set;
    SetDamage Damage;
    std::string Message; // Refused: why
    Failure Cause;       // Failed
    // The files put in place at their names, in order: all the lost ones
    // when Repaired, those before the failure when it Failed after some.
    std::vector<std::string> Rebuilt;
};
RepairResult RepairSet(const FoundSet& found, const ProgressObserver& observer = {});
inline RepairResult RepairSet(const std::string& named, const ProgressObserver& observer = {})
{
    return RepairSet(FindSet(named), observer);
}

// join --set with recovery parts: the lost data parts are rebuilt beside the
// output, joined in place of the lost ones, checked as JoinChecked checks,
// and removed again. Through a sink, the rebuild is counted by its Progress
// before the join's first phase begins.
CheckedJoinResult JoinRecovering(const RecoverySet& set, const SetDamage& damage, const std::string& output,
                                 CheckedJoinSink& sink, const CheckedJoinOptions& options = {});
CheckedJoinResult JoinRecovering(const RecoverySet& set, const SetDamage& damage, const std::string& output,
                                 const ProgressObserver& observer, const CheckedJoinOptions& options);

} // namespace zintaro
