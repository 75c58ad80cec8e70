// The one decision of what to do with a set.
#include "SetDecision.h"

#include "ListRoles.h"
#include "Paths.h"
#include "Quoting.h"

#include <cerrno>

namespace zintaro {

// Which half of the decision is read hangs on Plan: DecideSetJoin returns a JoinRebuilding
// decision before FindPartSet has filled Parts, so the paths must then be made from the recovery
// header, by index, which keeps them in part order.
std::vector<std::string> SetDecision::PartPaths() const
{
    if (Plan != SetPlan::JoinRebuilding)
        return Parts.Parts;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < Recovery.Header.Parts.size(); ++i)
        paths.push_back(Recovery.PartPath(i));
    return paths;
}

// The reference points into the decision itself, so it must not outlive the decision or an
// assignment to it.
const std::string& SetDecision::ListPath() const
{
    return Plan == SetPlan::JoinRebuilding ? Recovery.ListPath : Parts.ListPath;
}

const std::string& SetDecision::SourceName() const
{
    return Plan == SetPlan::JoinRebuilding ? Recovery.Header.SourceName : Parts.SourceName;
}

// Entries are gathered without a test, so a field that this outcome left empty goes in as it is
// and a path may come twice; callers must not take an entry's place in the result for its meaning.
std::vector<std::string> SetDecision::Paths() const
{
    std::vector<std::string> paths = PartPaths();
    paths.push_back(ListPath());
    paths.push_back(Parts.Concern);
    paths.push_back(Parts.ListFailure.path);
    paths.insert(paths.end(), Foreign.begin(), Foreign.end());
    paths.insert(paths.end(), Recovery.RecoveryPaths.begin(), Recovery.RecoveryPaths.end());
    return paths;
}

// Recovery parts are tried first and the plain set is the fallback. Plan starts as Refuse, so a
// return that sets only Reason is a refusal, and each other outcome has to set Plan before it
// returns.
SetDecision DecideSetJoin(const FoundSet& found, const ProgressObserver& observer)
{
    const std::string& firstPart = found.Named;
    SetDecision decision;
    decision.Recovery = found.Set;
    const std::string& message = found.Message;
    switch (found.Search) {
    case RecoverySearch::Refused:
        decision.Foreign = decision.Recovery.Foreign;
        decision.Reason = message;
        return decision;
    // Foreign is saved here because Recovery is emptied before the plain set is searched.
    case RecoverySearch::NoRecovery: decision.Foreign = decision.Recovery.Foreign; break;
    case RecoverySearch::Found: {
        SetDamage damage;
        const Assessment assessment = AssessFoundSet(decision.Recovery, damage, observer);
        // Copied after the assessment and ahead of the switch, so each outcome below carries the
        // list as the assessment left it.
        decision.Foreign = decision.Recovery.Foreign;
        switch (assessment) {
        case Assessment::Stopped: decision.Plan = SetPlan::Stopped; return decision;
        case Assessment::ShortOfMemory:
            decision.Plan = SetPlan::Failed;
            decision.Cause = damage.Cause;
            return decision;
        // This leaves only the inner switch; the break after it leaves the outer one and leads to
        // the plain set.
        case Assessment::Disowned: break; // the plain set, below
        case Assessment::Assessed:
            decision.Damage = damage;
            // Having nothing lost also ends in JoinRebuilding, with LostParts empty;
            // CheckBeforeSending relies on telling that case apart. Damage is stored before the
            // test, so a refusal keeps it too.
            if (!damage.Repairable()) {
                decision.Reason = TooManyLost(decision.Recovery, damage.LostParts, damage.UsableRecovery());
                return decision;
            }
            decision.Plan = SetPlan::JoinRebuilding;
            return decision;
        }
        break;
    }
    }
    // From here the decision is about the plain set: an emptied Recovery keeps the recovery paths
    // out of Paths(), while Foreign still holds those passed over.
    decision.Recovery = RecoverySet{};
    // A list names its set's part 1 by its lines.
    std::string first = firstPart;
    // Given "dir/" and a list in it, first becomes "dir/" plus the name of part 1. If the list
    // cannot be read or names no set, first stays the list's own path and FindPartSet judges that.
    if (IsChecksumListName(FileNamePart(firstPart))) {
        ChecksumList list;
        if (!ReadChecksumList(firstPart, list))
            if (const ListRoles roles = ReadListRoles(list, FileNamePart(firstPart)); roles.Naming)
                first = FolderPart(firstPart) + roles.Naming->PartName(1);
    }
    // Parts is filled even when the search refuses: SetRefusal takes its line numbers, gaps and
    // names from it.
    if (const SetSearch search = FindPartSet(first, decision.Parts); search != SetSearch::Found) {
        decision.Reason = SetRefusal(search, decision.Parts, first);
        return decision;
    }
    decision.Plan = SetPlan::Join;
    return decision;
}

// There are three answers to tell apart: no value for a stopped reading, a SendCheck with Reason
// or Cause for a refusal, and an empty SendCheck for leave to send.
std::optional<SendCheck> CheckBeforeSending(const SetDecision& decision, const ProgressObserver& observer)
{
    SendCheck check;
    if (decision.Plan == SetPlan::JoinRebuilding) {
        const std::vector<std::size_t>& lost = decision.Damage.LostParts;
        if (!lost.empty())
            check.Reason = LostPartNames(decision.Recovery, lost) + (lost.size() == 1 ? " is" : " are")
                           + " lost or damaged: a rebuilt part is joined into a file, not standard output";
        return check;
    }
    const PartSet& set = decision.Parts;
    // Without part checksums there is nothing to compare, so no part is read here.
    if (set.PartSums.empty())
        return check;
    const auto results = HashFiles(set.Parts, observer);
    if (!results)
        return std::nullopt;
    // Results, parts and sums are matched by index, so PartSums must be as long as Parts once it
    // is not empty. The first trouble in part order is the one reported.
    for (std::size_t i = 0; i < set.Parts.size(); ++i) {
        const HashPool::Result& part = (*results)[i];
        // Looked at before the sum, so that a part that could not be read is not reported as a
        // mismatch.
        if (part.failure) {
            check.Cause = part.failure;
            break;
        }
        if (part.sum != set.PartSums[i]) {
            check.Reason = QuotedName(set.Parts[i]) + " does not match its checksum in " + QuotedName(set.ListPath);
            break;
        }
    }
    return check;
}

namespace {

// JoinDecided watched by the caller's sink or observer.
template <typename Watch>
CheckedJoinResult JoinAsDecided(const SetDecision& decision, const std::string& output, Watch& watch,
                                const CheckedJoinOptions& options)
{
    // Any plan but JoinRebuilding falls through to the plain join, so callers must have ruled out
    // Refuse, Failed and Stopped beforehand.
    if (decision.Plan == SetPlan::JoinRebuilding)
        return JoinRecovering(decision.Recovery, decision.Damage, output, watch, options);
    const PartSet& set = decision.Parts;
    return JoinChecked({set.Parts, output, {}, options.Relative}, set.PartSums, set.SourceSum, watch, options);
}

} // namespace

CheckedJoinResult JoinDecided(const SetDecision& decision, const std::string& output, CheckedJoinSink& sink,
                              const CheckedJoinOptions& options)
{
    return JoinAsDecided(decision, output, sink, options);
}

CheckedJoinResult JoinDecided(const SetDecision& decision, const std::string& output,
                              const ProgressObserver& observer, const CheckedJoinOptions& options)
{
    // Watch is deduced as a const observer here and as a plain sink above, which picks the
    // matching overloads of JoinRecovering and JoinChecked.
    return JoinAsDecided(decision, output, observer, options);
}

std::string SetRefusal(SetSearch search, const PartSet& set, const std::string& first)
{
    // Built ahead of the switch for the cases that blame a single line; for the others it goes
    // unused.
    const std::string line = "line " + std::to_string(set.Line) + " of " + QuotedName(set.ListPath);
    switch (search) {
    case SetSearch::Found: break;
    case SetSearch::NotFirstPart:
        return QuotedName(first) + " is not part 1 of a split: its name has no 1 in front of its last four characters";
    // Nothing is opened here: the Failure is made up so that a missing part 1 reads like any
    // failed open.
    case SetSearch::FirstMissing: return Failure{Step::Open, ENOENT, first, {}}.Describe();
    case SetSearch::FolderUnreadable: return "cannot read the folder of " + QuotedName(first);
    case SetSearch::Gap: {
        // Singular needs one run with equal ends: a run 3 to 3 gives "part", while a run 3 to 5,
        // or two runs of one part each, gives "parts".
        const bool one = set.Missing.size() == 1 && set.Missing.front().First == set.Missing.front().Last;
        return "the set of " + QuotedName(first) + " lacks part" + (one ? " " : "s ") + NumberRuns(set.Missing);
    }
    case SetSearch::Ambiguous: {
        std::string text = QuotedName(first) + " reads as part 1 of " + std::to_string(set.Readings.size())
                           + " sets beside it:";
        // The readings share part 1, so each is shown with its source and its part 2, where the
        // names differ.
        for (std::size_t i = 0; i < set.Readings.size(); ++i)
            text += std::string(i == 0 ? " " : " and ") + QuotedName(set.Readings[i].SourceName) + " (part 2 "
                    + QuotedName(set.Readings[i].PartName(2)) + ")";
        return text;
    }
    case SetSearch::LinkAtPart:
        return QuotedName(set.Concern) + " is a symbolic link: the parts of a set are files in its folder";
    case SetSearch::TwoLists:
        return "two checksum lists name parts of the set: " + QuotedName(set.ListPath) + " and " + QuotedName(set.Concern);
    case SetSearch::ListUnreadable: return set.ListFailure.Describe() + " (the checksum list beside the set)";
    case SetSearch::ListBadLine: return line + " is not a checksum line";
    case SetSearch::ListNameLeadsOut:
        return line + " names " + QuotedName(set.LineName) + ", not a file in the list's folder";
    case SetSearch::ListDuplicate:
        return line + " names " + QuotedName(set.LineName) + " again (line " + std::to_string(set.EarlierLine) + ")";
    case SetSearch::ListTwoSources:
        return "lines " + std::to_string(set.EarlierLine) + " and " + std::to_string(set.Line) + " of "
               + QuotedName(set.ListPath) + " could each name the source of the set";
    case SetSearch::ListForeignLine:
        return line + " names " + QuotedName(set.LineName) + ", which is no file of the set";
    case SetSearch::Uncovered: return QuotedName(set.Concern) + " has no line in " + QuotedName(set.ListPath);
    }
    // Reached for Found, which has no refusal to tell.
    return {};
}

// Each word agrees with its own number: the first verb with the lost parts, "part" with the set's
// count, the last verb with the usable ones. With none usable of one, it ends "0 of the set's 1
// recovery part are intact".
std::string TooManyLost(const RecoverySet& set, const std::vector<std::size_t>& lostParts, std::size_t usable)
{
    const std::size_t count = set.Header.Count;
    return LostPartNames(set, lostParts) + (lostParts.size() == 1 ? " is" : " are") + " lost or damaged, and "
           + std::to_string(usable) + " of the set's " + std::to_string(count) + " recovery part"
           + (count == 1 ? "" : "s") + (usable == 1 ? " is" : " are") + " intact";
}

} // namespace zintaro
