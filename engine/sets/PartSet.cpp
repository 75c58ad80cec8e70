// Finding a split's parts from its first part, and the checked join.
#include "PartSet.h"

#include "FileLayer.h"
#include "Paths.h"
#include "ListRoles.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace zintaro {
namespace {

// Tells whether a list not named after the source still belongs to the set: one plain name that
// naming numbers is enough.
bool NamesAPart(const PartNaming& naming, const ChecksumList& list)
{
    return std::any_of(list.Entries.begin(), list.Entries.end(), [&](const ChecksumEntry& entry) {
        return IsPlainFileName(entry.Name) && naming.NumberOf(entry.Name);
    });
}

// The list beside the set (see FindPartSet): SOURCE.sha256, and the other
// .sha256 files of the folder in name order. Anything but Found is a refusal,
// told in set.
SetSearch FindList(const PartNaming& naming, const std::vector<FolderEntry>& entries, PartSet& set,
                   ChecksumList& list)
{
    const std::string own = ChecksumListPath(naming.SourceName);
    std::vector<std::string> candidates;
    for (const FolderEntry& entry : entries)
        if (entry.Kind != EntryKind::Folder && IsChecksumListName(entry.Name))
            candidates.push_back(entry.Name);
    // False sorts before true, so the list named after the source comes first and the others
    // follow by name. When two lists apply, ListPath is then the source's own and Concern the
    // other.
    std::sort(candidates.begin(), candidates.end(), [&](const std::string& a, const std::string& b) {
        return std::pair(a != own, a) < std::pair(b != own, b);
    });
    for (const std::string& candidate : candidates) {
        const std::string path = naming.Folder + candidate;
        ChecksumList read;
        // ListPath names the file that failed here, even when an earlier candidate was already
        // accepted.
        if (Failure failure = ReadChecksumList(path, read)) {
            set.ListPath = path;
            set.ListFailure = std::move(failure);
            return SetSearch::ListUnreadable;
        }
        // The source's own list is taken without this test, so one that names no part is still
        // held against the set later.
        if (candidate != own && !NamesAPart(naming, read))
            continue;
        // A filled ListPath marks that a list was already taken, so set must come in with it
        // empty; FindPartSet clears it first.
        if (!set.ListPath.empty()) {
            set.Concern = path;
            return SetSearch::TwoLists;
        }
        set.ListPath = path;
        list = std::move(read);
    }
    // Found with ListPath empty means that no list applies, which is no refusal.
    return SetSearch::Found;
}

// The runs of numbers from 1 to top that present (ascending) lacks.
std::vector<NumberRun> MissingRuns(const std::vector<std::int64_t>& present, std::int64_t top)
{
    std::vector<NumberRun> missing;
    // The lowest number not yet accounted for. With present 1, 2, 5 and top 7, the 5 meets next at
    // 3 and adds the run 3 to 4, next becomes 6, and the end adds 6 to 7. Each present number adds
    // at most one run, however wide the hole.
    std::int64_t next = 1;
    for (const std::int64_t k : present) {
        if (k > top)
            break;
        if (k > next)
            missing.push_back({next, k - 1});
        next = k + 1;
    }
    if (next <= top)
        missing.push_back({next, top});
    return missing;
}

} // namespace

SetSearch FindPartSet(const std::string& firstPartPath, PartSet& set)
{
    // Clears what an earlier search left, since the checks below read empty fields as not found.
    set = PartSet{};
    if (!fs::IsNonFolder(firstPartPath))
        return SetSearch::FirstMissing;
    const std::vector<PartNaming> readings = ReadPartNamings(firstPartPath);
    if (readings.empty())
        return SetSearch::NotFirstPart;
    const auto entries = FolderEntries(readings.front().Folder);
    if (!entries)
        return SetSearch::FolderUnreadable;

    const std::string firstName = readings.front().PartName(1);
    for (const PartNaming& reading : readings) {
        const std::string list = ChecksumListPath(reading.SourceName);
        // Part 1 itself is left out of the evidence: its name fits each reading, so it cannot tell
        // one from another.
        if (std::any_of(entries->begin(), entries->end(), [&](const FolderEntry& entry) {
                return entry.Name == list || (entry.Name != firstName && reading.NumberOf(entry.Name));
            }))
            set.Readings.push_back(reading);
    }
    if (set.Readings.size() > 1)
        return SetSearch::Ambiguous;
    const PartNaming naming = set.Readings.empty() ? readings.front() : set.Readings.front();
    set.Naming = naming;

    std::vector<std::int64_t> present;
    for (const FolderEntry& entry : *entries) {
        const auto k = naming.NumberOf(entry.Name);
        if (!k || entry.Kind == EntryKind::Folder)
            continue;
        // The folder test comes first, so a folder at a part's name is passed over, while a link
        // there refuses the whole set.
        if (entry.Kind == EntryKind::Link) {
            set.Concern = naming.Folder + entry.Name;
            return SetSearch::LinkAtPart;
        }
        present.push_back(*k);
    }
    std::sort(present.begin(), present.end());
    // After the sort the front is the lowest number. Past this point present is not empty, which
    // the use of its last element below depends on.
    if (present.empty() || present.front() != 1)
        return SetSearch::FirstMissing; // gone since it was looked at

    ChecksumList list;
    if (const SetSearch found = FindList(naming, *entries, set, list); found != SetSearch::Found)
        return found;
    std::map<std::int64_t, Digest> listed;
    if (!set.ListPath.empty()) {
        // A name with a NUL in it cannot be a file's: the line is no checksum line.
        std::size_t bad = list.BadLineNumbers.empty() ? 0 : list.BadLineNumbers.front();
        // Lowers bad to the earliest line at fault, so the refusal names the first one whichever
        // kind it is; 0 stands for none.
        for (const ChecksumEntry& entry : list.Entries)
            if (entry.Name.find('\0') != std::string::npos && (bad == 0 || entry.Line < bad))
                bad = entry.Line;
        if (bad != 0) {
            set.Line = bad;
            return SetSearch::ListBadLine;
        }
        std::map<std::string, std::size_t> lineOf;
        for (const ChecksumEntry& entry : list.Entries) {
            // Set before the checks so that either refusal below already carries its line and
            // name; both are cleared again once the list has passed.
            set.Line = entry.Line;
            set.LineName = entry.Name;
            if (!IsPlainFileName(entry.Name))
                return SetSearch::ListNameLeadsOut;
            if (const auto [earlier, fresh] = lineOf.emplace(entry.Name, entry.Line); !fresh) {
                set.EarlierLine = earlier->second;
                return SetSearch::ListDuplicate;
            }
        }
        const ListRoles roles = ReadListRoles(list, FileNamePart(set.ListPath), &naming);
        // Both indexes start at 0 and a real tie sets two different ones, so equal values mean
        // that no line could be the source's. That is allowed: the list then covers the parts
        // alone.
        if (!roles.Source && roles.TiedSource != roles.TiedWith) {
            set.EarlierLine = list.Entries[roles.TiedSource].Line;
            set.Line = list.Entries[roles.TiedWith].Line;
            return SetSearch::ListTwoSources;
        }
        if (!roles.Foreign.empty()) {
            set.Line = list.Entries[roles.Foreign.front()].Line;
            set.LineName = list.Entries[roles.Foreign.front()].Name;
            return SetSearch::ListForeignLine;
        }
        for (const auto& [k, entry] : roles.Parts)
            listed.emplace(k, list.Entries[entry].Sum);
        if (roles.Source) {
            set.SourceName = list.Entries[*roles.Source].Name;
            set.SourceSum = list.Entries[*roles.Source].Sum;
        }
        set.Line = 0;
        set.LineName.clear();
        // Parts 1 to 4 in the folder with lines for 1 to 3 stop here at part 4. This has to come
        // before top is taken from the list, or part 4 would be left out unnoticed.
        for (const std::int64_t k : present)
            if (!listed.count(k)) {
                set.Concern = naming.PartPath(k);
                return SetSearch::Uncovered;
            }
    }
    if (set.SourceName.empty())
        set.SourceName = naming.SourceName;

    // Every part present has a line by now, so the highest listed number is
    // at least the highest present one.
    const std::int64_t top = listed.empty() ? present.back() : listed.rbegin()->first;
    // With parts 1 and 2 present and lines up to 3, top is 3 and the run 3 to 3 is a gap. Without
    // a list top is the highest part present, so only holes below it show.
    set.Missing = MissingRuns(present, top);
    if (!set.Missing.empty())
        return SetSearch::Gap;

    // No gap: top is the number of parts present, bounded by the folder.
    for (std::int64_t k = 1; k <= top; ++k) {
        set.Parts.push_back(naming.PartPath(k));
        // PartSums stays empty or runs parallel to Parts. The lookup inserts nothing: each number
        // up to top is present here, and each present one has a line.
        if (!listed.empty())
            set.PartSums.push_back(listed[k]);
    }
    return SetSearch::Found;
}

std::optional<std::vector<FolderEntry>> FolderEntries(const std::string& folder)
{
    // An empty folder gives an empty vector and an unreadable one gives nothing, so callers can
    // tell them apart.
    const fs::Expected<fs::Folder> opened = fs::OpenFolderOf(folder);
    if (!opened)
        return std::nullopt;
    std::vector<FolderEntry> found;
    bool unreadable = false;
    const fs::Expected<void> listed = fs::ListFolder(*opened, [&](const fs::FolderEntry& entry) {
        const std::string name(entry.name);
        fs::EntryKind kind = entry.kind;
        // A listing that does not tell: the name looked at.
        if (kind == fs::EntryKind::Unknown) {
            // A failed look spoils the whole result, because an entry of unknown kind might be a
            // link at a part's name.
            const fs::Expected<fs::NameLook> looked = fs::LookIn(*opened, name, false);
            if (looked)
                kind = looked->kind;
            else
                unreadable = true;
        }
        // Of the rest (folders, devices, FIFOs) only a folder is told apart.
        EntryKind own = EntryKind::File;
        // The name is put straight after folder, which must therefore be empty or end in its
        // separator. Whatever is neither link nor folder stays File, devices and FIFOs included.
        if (kind == fs::EntryKind::Link)
            own = EntryKind::Link;
        else if (kind == fs::EntryKind::Other && fs::IsFolder(folder + name))
            own = EntryKind::Folder;
        found.push_back({name, own});
    });
    // A listing cut short is dropped whole: a part or a list missing from it would change what the
    // callers conclude about the set.
    if (!listed || unreadable)
        return std::nullopt;
    return found;
}

} // namespace zintaro
