// A set with recovery parts, found from one of its names, and what it has lost.
#include "RecoverySet.h"

#include "FileLayer.h"
#include "ListRoles.h"
#include "Paths.h"
#include "Quoting.h"

#include <algorithm>
#include <cerrno>
#include <map>

namespace zintaro {
namespace {

// The set as a list tells it: data part names, their digests, the source.
struct ListedSet {
    PartNaming naming;
    std::vector<ChecksumEntry> parts; // parts 1 to N
    std::map<std::uint32_t, Digest> recovery; // by index
    std::string sourceName;
    Digest sourceSum;
};

// The lines of the list in their roles (ReadListRoles), whatever their order:
// a line that names no member of the set, or parts with a number missing,
// refuse the list, since what it tells of the set is then not known.
std::optional<ListedSet> ReadListedSet(const std::string& listPath, const PartNaming* known, std::string& message)
{
    ChecksumList list;
    if (Failure failure = ReadChecksumList(listPath, list)) {
        message = failure.Describe();
        return std::nullopt;
    }
    const ListRoles roles = ReadListRoles(list, FileNamePart(listPath), known);
    if (list.BadLines != 0 || !roles.Source || !roles.Naming || roles.Parts.empty()) {
        message = QuotedName(listPath) + " is not the checksum list of a split";
        return std::nullopt;
    }
    if (!roles.Foreign.empty()) {
        const ChecksumEntry& entry = list.Entries[roles.Foreign.front()];
        message = "line " + std::to_string(entry.Line) + " of " + QuotedName(listPath) + " names "
                  + QuotedName(entry.Name) + ", which is no file of the set";
        return std::nullopt;
    }
    ListedSet set;
    set.naming = *roles.Naming;
    set.sourceName = list.Entries[*roles.Source].Name;
    set.sourceSum = list.Entries[*roles.Source].Sum;
    for (const auto& [k, entry] : roles.Parts) {
        if (k != static_cast<std::int64_t>(set.parts.size()) + 1) {
            message = QuotedName(listPath) + " has no line for " + QuotedName(set.naming.PartName(set.parts.size() + 1));
            return std::nullopt;
        }
        set.parts.push_back(list.Entries[entry]);
    }
    for (const auto& [k, entry] : roles.Recovery)
        set.recovery[k] = list.Entries[entry].Sum;
    return set;
}

bool FitsList(const RecoveryHeader& header, const ListedSet& listed)
{
    if (header.SourceName != listed.sourceName || header.Parts.size() != listed.parts.size()
        || header.Count != listed.recovery.size())
        return false;
    for (std::size_t i = 0; i < header.Parts.size(); ++i)
        if (header.Parts[i].Name != listed.parts[i].Name || header.Parts[i].Sum != listed.parts[i].Sum)
            return false;
    return true;
}

// The naming of the parts a header tells of, when its names are the ones
// the naming rule makes from its source's name (and known's, when the set's
// naming is known already); nothing for a header that names anything else.
std::optional<PartNaming> HeaderNaming(const RecoveryHeader& header, const PartNaming* known)
{
    if (header.Parts.empty())
        return std::nullopt;
    auto naming = NamingOfSource(header.SourceName, header.Parts.front().Name);
    if (!naming || (known && !naming->SameNames(*known)))
        return std::nullopt;
    for (std::size_t i = 0; i < header.Parts.size(); ++i)
        if (header.Parts[i].Name != naming->PartName(static_cast<std::int64_t>(i) + 1))
            return std::nullopt;
    return naming;
}

// A recovery part found beside the set, with the header it has.
struct Candidate {
    std::string path;
    std::uint32_t index;
    RecoveryHeader header;
    std::size_t headerSize;
};

// The set's own header among the candidates: the one that fits the list;
// without a list the one that most recovery parts share, and between two
// sets' headers shared alike, the one whose parts are there (in folder) at
// their sizes. tied: a tie after that, which is no guess to make.
const RecoveryHeader* OwnHeader(const std::vector<Candidate>& candidates, const ListedSet* listed,
                                const std::string& folder, bool& tied)
{
    const RecoveryHeader* reference = nullptr;
    std::size_t bestSharing = 0, bestPresent = 0;
    tied = false;
    for (const Candidate& candidate : candidates) {
        if (listed && !FitsList(candidate.header, *listed))
            continue;
        if (reference && candidate.header.SameSetAs(*reference))
            continue;
        const auto sharing = static_cast<std::size_t>(std::count_if(
            candidates.begin(), candidates.end(), [&](const Candidate& other) { return other.header.SameSetAs(candidate.header); }));
        std::size_t present = 0;
        for (const RecoveredPart& part : candidate.header.Parts) {
            const fs::Expected<std::int64_t> size = fs::SizeAt(folder + part.Name);
            present += size && *size == part.Size;
        }
        if (!reference || std::pair(sharing, present) > std::pair(bestSharing, bestPresent)) {
            reference = &candidate.header;
            bestSharing = sharing;
            bestPresent = present;
            tied = false;
        } else if (std::pair(sharing, present) == std::pair(bestSharing, bestPresent)) {
            tied = true;
        }
    }
    return reference;
}

// The set's header as its list and the data parts in folder tell it, when
// no recovery part is left to tell the sizes. One missing cannot be rebuilt
// then, and its size is of no account.
RecoveryHeader HeaderFromList(const ListedSet& listed, const std::string& folder)
{
    RecoveryHeader header;
    header.Count = static_cast<std::uint32_t>(listed.recovery.size());
    header.SourceName = listed.sourceName;
    for (const ChecksumEntry& entry : listed.parts) {
        const fs::Expected<std::int64_t> measured = fs::SizeAt(folder + entry.Name);
        const std::int64_t size = measured ? *measured : 0;
        header.Parts.push_back({entry.Name, size, entry.Sum});
        header.SourceSize += size;
        header.ShardSize = std::max(header.ShardSize, size);
    }
    return header;
}

// The candidates of the set's own header, each at its index, into set; the
// others are foreign.
void TakeRecoveryParts(const std::vector<Candidate>& candidates, RecoverySet& set)
{
    set.RecoveryPaths.assign(set.Header.Count, {});
    set.DataSums.assign(set.Header.Count, {});
    set.HeaderSizes.assign(set.Header.Count, 0);
    for (const Candidate& candidate : candidates) {
        if (!candidate.header.SameSetAs(set.Header) || candidate.header.Index != candidate.index
            || !RecoveryIndexOf(FileNamePart(candidate.path), set.Header.SourceName)) {
            set.Foreign.push_back(candidate.path);
            continue;
        }
        set.RecoveryPaths[candidate.index - 1] = candidate.path;
        set.DataSums[candidate.index - 1] = candidate.header.DataSum;
        set.HeaderSizes[candidate.index - 1] = candidate.headerSize;
    }
}

} // namespace

std::size_t SetDamage::UsableRecovery() const { return RecoveryCount - LostRecovery.size(); }

RecoverySearch FindRecoverySet(const std::string& named, RecoverySet& set, std::string& message)
{
    set = RecoverySet{};
    set.Folder = FolderPart(named);
    std::optional<ListedSet> listed;
    std::optional<PartNaming> naming; // of the set's parts, once known
    std::string sourceName;
    std::string firstPartName; // without a list: part 1's name, as given
    std::size_t namedHeaderSize = 0;
    if (IsChecksumListName(FileNamePart(named))) {
        set.ListPath = named;
    } else if (const auto header = ReadRecoveryHeader(named, namedHeaderSize)) {
        naming = HeaderNaming(*header, nullptr);
        if (!naming) {
            message = QuotedName(named) + " names parts that no split of " + QuotedName(header->SourceName)
                      + " makes: it is no recovery part of a set";
            return RecoverySearch::Refused;
        }
        sourceName = header->SourceName;
    } else {
        PartSet parts;
        const SetSearch search = FindPartSet(named, parts);
        if (search != SetSearch::Found && search != SetSearch::Gap)
            return RecoverySearch::NoRecovery;
        set.ListPath = parts.ListPath;
        sourceName = parts.SourceName;
        naming = parts.Naming;
        firstPartName = parts.Naming.PartName(1);
    }
    if (set.ListPath.empty() && !sourceName.empty() && fs::IsNonFolder(set.Folder + ChecksumListPath(sourceName)))
        set.ListPath = set.Folder + ChecksumListPath(sourceName);
    if (!set.ListPath.empty()) {
        listed = ReadListedSet(set.ListPath, naming ? &*naming : nullptr, message);
        if (!listed)
            return RecoverySearch::Refused;
        sourceName = listed->sourceName;
        naming = listed->naming;
    }

    // The recovery parts beside: by their names, and their headers grouped
    // by the set they tell of. A header that names other parts than the
    // set's own, by the naming rule, is never used.
    std::vector<Candidate> candidates;
    const auto entries = FolderEntries(set.Folder);
    if (!entries) {
        message = "cannot read the folder of " + QuotedName(named);
        return RecoverySearch::Refused;
    }
    for (const FolderEntry& entry : *entries) {
        const std::string& name = entry.Name;
        std::optional<std::uint32_t> index = RecoveryIndexOf(name, sourceName);
        const bool own = index.has_value();
        if (!index && !listed)
            if (const auto other = ReadRecoveryPartName(name))
                index = other->second;
        if (!index || entry.Kind == EntryKind::Folder)
            continue;
        std::size_t headerSize = 0;
        const auto header = ReadRecoveryHeader(set.Folder + name, headerSize);
        // Without a list, a name other than the source's own counts only
        // when its header tells of the part named.
        if (!own && (!header || header->Parts.front().Name != firstPartName))
            continue;
        if (!header || !HeaderNaming(*header, naming ? &*naming : nullptr)
            || (listed && header->SourceName != sourceName)) {
            set.Foreign.push_back(set.Folder + name); // damaged, another set's, or no recovery part at all
            continue;
        }
        candidates.push_back({set.Folder + name, *index, *header, headerSize});
    }
    const auto disown = [&] {
        for (const Candidate& candidate : candidates)
            set.Foreign.push_back(candidate.path);
        std::sort(set.Foreign.begin(), set.Foreign.end());
    };

    bool tied = false;
    const RecoveryHeader* reference = OwnHeader(candidates, listed ? &*listed : nullptr, set.Folder, tied);
    if (tied) {
        message = "the recovery parts beside " + QuotedName(named)
                  + " tell of more than one set, and neither a list nor the parts there tell which is its own";
        disown();
        return RecoverySearch::Refused;
    }
    if (reference) {
        set.Header = *reference;
    } else if (listed && !listed->recovery.empty()) {
        set.Header = HeaderFromList(*listed, set.Folder);
    } else {
        // A plain set, with another set's recovery parts beside it at most.
        disown();
        return RecoverySearch::NoRecovery;
    }
    set.Header.Index = 0;
    set.Header.DataSum.clear();
    TakeRecoveryParts(candidates, set);
    if (listed) {
        set.SourceSum = listed->sourceSum;
        for (std::uint32_t k = 1; k <= set.Header.Count; ++k)
            set.RecoverySums.push_back(listed->recovery.count(k) ? listed->recovery[k] : Digest());
    }
    std::sort(set.Foreign.begin(), set.Foreign.end());
    return RecoverySearch::Found;
}

FoundSet FindSet(const std::string& named)
{
    FoundSet found;
    found.Named = named;
    found.Search = FindRecoverySet(named, found.Set, found.Message);
    return found;
}

std::int64_t FoundSet::SourceBytes() const
{
    std::int64_t bytes = 0;
    if (Search == RecoverySearch::Found)
        for (const RecoveredPart& part : Set.Header.Parts)
            bytes += part.Size;
    return bytes;
}

std::optional<SetDamage> AssessSet(const RecoverySet& set, const ProgressObserver& observer)
{
    const std::vector<RecoveredPart>& parts = set.Header.Parts;
    HashPool pool;
    std::int64_t total = 0;
    std::vector<std::optional<std::size_t>> partJobs(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (const fs::Expected<std::int64_t> size = fs::SizeAt(set.PartPath(i)); size && *size == parts[i].Size) {
            partJobs[i] = pool.Add(set.PartPath(i));
            total += *size;
        }
    }
    // A recovery part is checked by its data's digest in its own header
    // (intact, or the header would not read), and whole by its line.
    std::vector<std::optional<std::size_t>> dataJobs(set.RecoveryPaths.size()), wholeJobs(set.RecoveryPaths.size());
    for (std::size_t k = 0; k < set.RecoveryPaths.size(); ++k) {
        if (set.RecoveryPaths[k].empty())
            continue;
        dataJobs[k] = pool.Add(set.RecoveryPaths[k], static_cast<std::int64_t>(set.HeaderSizes[k]), set.Header.ShardSize);
        total += set.Header.ShardSize;
        if (!set.RecoverySums.empty() && !set.RecoverySums[k].empty()) {
            wholeJobs[k] = pool.Add(set.RecoveryPaths[k]);
            total += set.Header.ShardSize;
        }
    }
    if (!pool.Wait([&] { return !observer || observer(std::min(pool.BytesHashed(), total), total); }))
        return std::nullopt;
    SetDamage damage;
    // Short of memory, a part that could not be read is not known to be
    // damaged: no damage is told then.
    const auto shortOfMemory = [&](const std::optional<std::size_t>& job) {
        return job && pool.ResultOf(*job).failure.error == ENOMEM;
    };
    for (std::size_t j = 0; j < parts.size() + 2 * set.RecoveryPaths.size(); ++j) {
        const auto& job = j < parts.size() ? partJobs[j]
                          : j < parts.size() + set.RecoveryPaths.size() ? dataJobs[j - parts.size()]
                                                                        : wholeJobs[j - parts.size() - set.RecoveryPaths.size()];
        if (shortOfMemory(job)) {
            damage.Cause = pool.ResultOf(*job).failure;
            return damage;
        }
    }
    const auto matches = [&](const std::optional<std::size_t>& job, const Digest& sum) {
        if (!job)
            return true;
        const HashPool::Result& result = pool.ResultOf(*job);
        return !result.failure && result.sum == sum;
    };
    damage.RecoveryCount = set.RecoveryPaths.size();
    damage.PartCount = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        damage.PresentParts += bool(fs::SizeAt(set.PartPath(i)));
        if (!partJobs[i] || !matches(partJobs[i], parts[i].Sum))
            damage.LostParts.push_back(i);
    }
    for (std::size_t k = 0; k < set.RecoveryPaths.size(); ++k)
        if (!dataJobs[k] || !matches(dataJobs[k], set.DataSums[k])
            || !matches(wholeJobs[k], set.RecoverySums.empty() ? Digest() : set.RecoverySums[k]))
            damage.LostRecovery.push_back(k);
    return damage;
}

Assessment AssessFoundSet(RecoverySet& set, SetDamage& damage, const ProgressObserver& observer)
{
    std::optional<SetDamage> assessed = AssessSet(set, observer);
    if (!assessed)
        return Assessment::Stopped;
    damage = std::move(*assessed);
    if (damage.Cause)
        return Assessment::ShortOfMemory;
    if (!set.ListPath.empty() || !damage.Disowned())
        return Assessment::Assessed;
    for (const std::string& path : set.RecoveryPaths)
        if (!path.empty())
            set.Foreign.push_back(path);
    std::sort(set.Foreign.begin(), set.Foreign.end());
    return Assessment::Disowned;
}

std::string LostPartNames(const RecoverySet& set, const std::vector<std::size_t>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += i + 1 == parts.size() ? " and " : ", ";
        text += QuotedName(set.Header.Parts[parts[i]].Name);
    }
    return text;
}

} // namespace zintaro
