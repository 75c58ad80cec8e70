// Finding a split's parts from its first part, and the checked join.
#include "PartSet.h"

#include "FileLayer.h"
#include "Paths.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace zintaro {
namespace {

namespace stdfs = std::filesystem;

// Byte offsets at which the characters of a UTF-8 text start.
std::vector<std::size_t> CharacterStarts(std::string_view text)
{
    std::vector<std::size_t> starts;
    // Continuation bytes (10xxxxxx) start no character, so "é1", the bytes C3 A9 31, gives the
    // offsets 0 and 2.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

// File stands for whatever is neither a link nor a folder, so a FIFO counts as one too.
enum class EntryKind { File, Link, Folder };

struct FolderEntry {
    std::string Name;
    EntryKind Kind;
};

// The names in a folder and what each is, as the folder says (a link is
// not followed); nothing when it cannot be read.
std::optional<std::vector<FolderEntry>> FolderEntries(const std::string& folder)
{
    std::error_code error;
    // A bare file name has an empty folder part, which means the working folder.
    stdfs::directory_iterator entries(folder.empty() ? "." : folder, error);
    if (error)
        return std::nullopt;
    std::vector<FolderEntry> found;
    // Stepped with an error code: a folder that fails midway is unreadable,
    // not an exception.
    for (; entries != stdfs::directory_iterator(); entries.increment(error)) {
        // symlink_status looks at the entry itself, so a link to a folder comes out as Link and
        // not as Folder.
        const stdfs::file_status status = entries->symlink_status(error);
        if (error)
            return std::nullopt;
        const EntryKind kind = stdfs::is_symlink(status)     ? EntryKind::Link
                               : stdfs::is_directory(status) ? EntryKind::Folder
                                                             : EntryKind::File;
        found.push_back({entries->path().filename().string(), kind});
    }
    // A failed increment also turns the iterator into the end iterator, so the loop just stops;
    // only the error code tells a failure from a folder read to its end.
    if (error)
        return std::nullopt;
    return found;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    // The size test comes first because the subtraction is unsigned and would wrap around for a
    // text shorter than end.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Decides whether a list with a foreign name belongs to this set: one line that reads as a part is
// enough, whether or not that part is in the folder.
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
    // The set's own list is taken by its name alone; the others have to name a part. Found with an
    // empty set.ListPath means that there is no list, so the caller must test the path before it
    // uses list.
    const std::string own = naming.SourceName + ".sha256";
    std::vector<std::string> candidates;
    for (const FolderEntry& entry : entries)
        if (entry.Kind != EntryKind::Folder && EndsWith(entry.Name, ".sha256"))
            candidates.push_back(entry.Name);
    // false sorts before true, so the pair puts the own list first and the rest in name order: for
    // the source "b.txt", "b.txt.sha256" comes before "a.sha256".
    std::sort(candidates.begin(), candidates.end(), [&](const std::string& a, const std::string& b) {
        return std::pair(a != own, a) < std::pair(b != own, b);
    });
    for (const std::string& candidate : candidates) {
        const std::string path = naming.Folder + candidate;
        ChecksumList read;
        // Whether an unreadable list belongs to the set cannot be told, so it ends the search even
        // when an earlier candidate was already accepted.
        if (Failure failure = ReadChecksumList(path, read)) {
            set.ListPath = path;
            set.ListFailure = std::move(failure);
            return SetSearch::ListUnreadable;
        }
        if (candidate != own && !NamesAPart(naming, read))
            continue;
        // A filled ListPath means that a list was accepted before. ListPath keeps naming that one
        // and Concern names the second.
        if (!set.ListPath.empty()) {
            set.Concern = path;
            return SetSearch::TwoLists;
        }
        set.ListPath = path;
        list = std::move(read);
    }
    return SetSearch::Found;
}

// The runs of numbers from 1 to top that present (ascending) lacks.
std::vector<NumberRun> MissingRuns(const std::vector<std::int64_t>& present, std::int64_t top)
{
    // next is the lowest number not yet accounted for. With 1, 2, 5 present and top 7, reaching 5
    // adds the run 3 to 4, and the rest after the loop adds 6 to 7. The work grows with the parts
    // present and not with top, so a huge number in a list costs nothing here.
    std::vector<NumberRun> missing;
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

// Digests of a list by file name: the first line for a name counts, and a
// line whose name leads out of the list's folder names nothing.
std::map<std::string, Digest> SumsByName(const ChecksumList& list)
{
    // emplace leaves an existing entry alone, which is what makes the first line count.
    // FindPartSet does not use this map, as it refuses a repeated name.
    std::map<std::string, Digest> sums;
    for (const ChecksumEntry& entry : list.Entries)
        if (IsPlainFileName(entry.Name))
            sums.emplace(entry.Name, entry.Sum);
    return sums;
}

} // namespace

std::string PartNaming::PartName(std::int64_t k) const { return Before + std::to_string(k) + After; }

// The inverse of PartName: with Before "data" and After ".txt", "data12.txt" gives 12, while
// "data.txt" and "data012.txt" give nothing.
std::optional<std::int64_t> PartNaming::NumberOf(const std::string& name) const
{
    // A name must be longer than both ends together. That leaves at least one character for
    // digits.front() below and keeps Before and After from matching overlapping bytes.
    if (name.size() <= Before.size() + After.size() || name.compare(0, Before.size(), Before) != 0
        || !EndsWith(name, After))
        return std::nullopt;
    const std::string digits = name.substr(Before.size(), name.size() - Before.size() - After.size());
    // Eighteen digits fit into 64 bits, so stoll cannot overflow. Refusing a leading zero rules
    // out 0 and gives each number a single spelling, so no two names in a folder are the same
    // part.
    if (digits.size() > 18 || digits.front() == '0'
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(digits);
}

// Returns each way to read the name as part 1, the one with the longer source first. "data1.txt"
// reads as "data", 1, ".txt" with the source "data.txt"; "Part1abc" as the label "Part", 1 and the
// source "abc". "11ab" has two readings, with the sources "1ab" and "ab"; FindPartSet picks
// between them by what the folder holds.
std::vector<PartNaming> ReadPartNamings(const std::string& firstPartPath)
{
    const std::string folder = FolderPart(firstPartPath);
    const std::string name = firstPartPath.substr(folder.size());
    // The last four are counted in characters, not bytes, so that a source name ending in
    // multi-byte characters is split at the right place.
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t count = starts.size();
    std::vector<PartNaming> readings;
    // at is the byte offset of the digit 1. The digit is a single byte, so After starts at + 1 on
    // a whole character.
    const auto read = [&](std::size_t at, std::string sourceName) {
        PartNaming naming;
        naming.Folder = folder;
        naming.Before = name.substr(0, at);
        naming.After = name.substr(at + 1);
        naming.SourceName = std::move(sourceName);
        readings.push_back(std::move(naming));
    };
    // A source of four characters or more: the number stands in front of
    // its last four.
    if (count >= 5 && name[starts[count - 5]] == '1')
        read(starts[count - 5], name.substr(0, starts[count - 5]) + name.substr(starts[count - 4]));
    // A shorter source: label and number in front of it.
    for (std::size_t c = count >= 4 ? count - 4 : 0; c + 1 < count; ++c)
        if (name[starts[c]] == '1')
            read(starts[c], name.substr(starts[c] + 1));
    return readings;
}

// Takes the preferred reading from the name alone, without a look at the folder, so it cannot
// notice that another reading fits better.
std::optional<PartNaming> ReadPartNaming(const std::string& firstPartPath)
{
    std::vector<PartNaming> readings = ReadPartNamings(firstPartPath);
    if (readings.empty())
        return std::nullopt;
    return std::move(readings.front());
}

bool IsPlainFileName(std::string_view name)
{
    // The length is given explicitly because a plain literal would end at the NUL and leave only
    // the slash to be searched for.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2))
                                                               == std::string_view::npos;
}

// Works from the folder to the list to the gaps, and stops at the first refusal. What the refusal
// is about is left in set, in fields such as Concern, Line and EarlierLine, so a caller reads them
// together with the returned value.
SetSearch FindPartSet(const std::string& firstPartPath, PartSet& set)
{
    set = PartSet{};
    if (!fs::IsNonFolder(firstPartPath))
        return SetSearch::FirstMissing;
    const std::vector<PartNaming> readings = ReadPartNamings(firstPartPath);
    if (readings.empty())
        return SetSearch::NotFirstPart;
    // The readings differ in where they split the name but share one folder, so a single listing
    // serves them all.
    const auto entries = FolderEntries(readings.front().Folder);
    if (!entries)
        return SetSearch::FolderUnreadable;

    // Each reading builds this same name for its part 1, so the first part speaks for none of them
    // and is left out of the evidence below.
    const std::string firstName = readings.front().PartName(1);
    // A reading is kept when the folder backs it up, with a list named after its source or with a
    // further part.
    for (const PartNaming& reading : readings) {
        const std::string list = reading.SourceName + ".sha256";
        if (std::any_of(entries->begin(), entries->end(), [&](const FolderEntry& entry) {
                return entry.Name == list || (entry.Name != firstName && reading.NumberOf(entry.Name));
            }))
            set.Readings.push_back(reading);
    }
    if (set.Readings.size() > 1)
        return SetSearch::Ambiguous;
    // No reading is backed up when the first part stands alone without a list; the preferred one
    // is used then.
    const PartNaming naming = set.Readings.empty() ? readings.front() : set.Readings.front();
    set.Naming = naming;

    std::vector<std::int64_t> present;
    for (const FolderEntry& entry : *entries) {
        // A folder that bears a part's name is not a part. If higher numbers are present or
        // listed, its number is reported as missing.
        const auto k = naming.NumberOf(entry.Name);
        if (!k || entry.Kind == EntryKind::Folder)
            continue;
        if (entry.Kind == EntryKind::Link) {
            set.Concern = naming.Folder + entry.Name;
            return SetSearch::LinkAtPart;
        }
        present.push_back(*k);
    }
    // The folder gives its entries in no particular order, while the test for part 1 and
    // MissingRuns both need them ascending.
    std::sort(present.begin(), present.end());
    if (present.empty() || present.front() != 1)
        return SetSearch::FirstMissing; // gone since it was looked at

    ChecksumList list;
    if (const SetSearch found = FindList(naming, *entries, set, list); found != SetSearch::Found)
        return found;
    // Stays empty exactly when there is no list: with one, part 1 at least must have a line to get
    // past the coverage check. The code below relies on that to tell the two cases apart.
    std::map<std::int64_t, Digest> listed;
    if (!set.ListPath.empty()) {
        // A name with a NUL in it cannot be a file's: the line is no checksum line.
        std::size_t bad = list.BadLineNumbers.empty() ? 0 : list.BadLineNumbers.front();
        // 0 stands for no bad line so far; an entry replaces the line held only if it comes
        // earlier in the list.
        for (const ChecksumEntry& entry : list.Entries)
            if (entry.Name.find('\0') != std::string::npos && (bad == 0 || entry.Line < bad))
                bad = entry.Line;
        if (bad != 0) {
            set.Line = bad;
            return SetSearch::ListBadLine;
        }
        std::map<std::string, std::size_t> lineOf;
        std::size_t sourceLine = 0;
        for (const ChecksumEntry& entry : list.Entries) {
            // Set before the checks, so that a refusal from within this loop already points at its
            // line. Both are cleared once all lines have passed.
            set.Line = entry.Line;
            set.LineName = entry.Name;
            if (!IsPlainFileName(entry.Name))
                return SetSearch::ListNameLeadsOut;
            // emplace hands back the earlier entry when the name is taken, which gives the line to
            // report. A repeated name is refused even if both digests agree.
            if (const auto [earlier, fresh] = lineOf.emplace(entry.Name, entry.Line); !fresh) {
                set.EarlierLine = earlier->second;
                return SetSearch::ListDuplicate;
            }
            // A name that is no part's must be the joined file's, and only one may be. For parts
            // such as "data2.txt", a line for "data.txt" or "old.bin" becomes the source, and
            // having both is refused. The name in the list takes precedence over the one read from
            // the part's name.
            if (const auto k = naming.NumberOf(entry.Name))
                listed.emplace(*k, entry.Sum);
            else if (sourceLine != 0) {
                set.EarlierLine = sourceLine;
                return SetSearch::ListTwoSources;
            } else {
                sourceLine = entry.Line;
                set.SourceName = entry.Name;
                set.SourceSum = entry.Sum;
            }
        }
        set.Line = 0;
        set.LineName.clear();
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
    set.Missing = MissingRuns(present, top);
    if (!set.Missing.empty())
        return SetSearch::Gap;

    // No gap: top is the number of parts present, bounded by the folder.
    for (std::int64_t k = 1; k <= top; ++k) {
        // Counting builds the paths in numeric order, part 10 after part 9, where name order would
        // put it after part 1. PartSums runs parallel to Parts, or stays empty without a list.
        set.Parts.push_back(naming.PartPath(k));
        if (!listed.empty())
            set.PartSums.push_back(listed[k]);
    }
    return SetSearch::Found;
}

std::string NumberRuns(const std::vector<NumberRun>& runs)
{
    std::string text;
    for (const NumberRun& run : runs) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(run.First);
        // A run of two is written as two numbers, a longer one with a dash: 3 to 3, 5 to 6 and 8
        // to 11 give "3, 5, 6, 8-11".
        if (run.Last > run.First)
            text += (run.Last == run.First + 1 ? ", " : "-") + std::to_string(run.Last);
    }
    return text;
}

// True when a single list names the output and every input; sums are never pieced together from
// several lists. Lists are sought in the first input's folder alone, and the first match in name
// order wins. Both results are left untouched when it returns false.
bool FindCoveringList(const std::vector<std::string>& inputs, const std::string& output,
                      std::vector<Digest>& inputSums, Digest& outputSum)
{
    if (inputs.empty())
        return false;
    const std::string folder = FolderPart(inputs.front());
    const auto entries = FolderEntries(folder);
    if (!entries)
        return false;
    std::vector<std::string> lists;
    for (const FolderEntry& entry : *entries)
        if (entry.Kind != EntryKind::Folder && EndsWith(entry.Name, ".sha256"))
            lists.push_back(entry.Name);
    std::sort(lists.begin(), lists.end());
    for (const std::string& name : lists) {
        ChecksumList list;
        // Unlike in FindList, an unreadable list is passed over here, since another may still
        // cover the files.
        if (ReadChecksumList(folder + name, list))
            continue;
        const auto sums = SumsByName(list);
        const auto outputLine = sums.find(FileNamePart(output));
        if (outputLine == sums.end())
            continue;
        std::vector<Digest> found;
        for (const std::string& input : inputs) {
            const auto line = sums.find(FileNamePart(input));
            if (line == sums.end())
                break;
            found.push_back(line->second);
        }
        // Fewer digests than inputs means that the loop above broke off at an input without a
        // line.
        if (found.size() != inputs.size())
            continue;
        inputSums = std::move(found);
        outputSum = outputLine->second;
        return true;
    }
    return false;
}

// Checks the inputs, joins them into a file beside the output, checks that file and only then puts
// it in place, so an existing output keeps its content until the new one has passed. An empty
// digest means that there is nothing to compare with, and that check is left out.
CheckedJoinResult JoinChecked(const JoinRequest& request, const std::vector<Digest>& inputSums,
                              const Digest& outputSum, const ProgressObserver& observer,
                              const CheckedJoinOptions& /*options*/)
{
    using Outcome = CheckedJoinOutcome;
    // Progress runs over the bytes checked, copied and checked again.
    std::int64_t total = 0;
    for (const std::string& input : request.InputPaths) {
        std::int64_t size = 0;
        // A size that cannot be had only makes the progress estimate smaller; the failure itself
        // comes up when the input is hashed or joined.
        if (fs::SizeAt(input, size) == 0)
            total += size;
    }
    // With 100 bytes of input the scale is 300: checking runs from 0 to 100, copying from 100 to
    // 200 and the second check from 200 to 300.
    const std::int64_t grand = 3 * total;
    // The cap keeps progress within the scale if a file has grown since it was measured. Without
    // an observer the answer is to go on.
    const auto tell = [&](std::int64_t done) { return !observer || observer(std::min(done, grand), grand); };

    std::vector<std::string> checked;
    // Leads from a place in checked back to the input's own index: if the second of three inputs
    // has no digest, checked holds the first and third and inputOf holds 0 and 2.
    std::vector<std::size_t> inputOf;
    for (std::size_t i = 0; i < request.InputPaths.size() && i < inputSums.size(); ++i) {
        if (!inputSums[i].empty()) {
            checked.push_back(request.InputPaths[i]);
            inputOf.push_back(i);
        }
    }
    const auto results = HashFiles(checked, [&](std::int64_t done, std::int64_t) { return tell(done); });
    if (!results)
        return {Outcome::Stopped, {}, {}};
    for (std::size_t j = 0; j < checked.size(); ++j) {
        // The failure is looked at before the sum, so that an input that could not be read is not
        // reported as a mismatch.
        if ((*results)[j].failure)
            return {Outcome::InputUnreadable, checked[j], (*results)[j].failure};
        if ((*results)[j].sum != inputSums[inputOf[j]])
            return {Outcome::InputMismatch, checked[j], {}};
    }

    // The folder step and the inputs as JoinFiles takes them, before the
    // file beside the output exists; renaming the joined file over an input
    // would take the input's name.
    if (Failure failure = PrepareOutputFolders(request.OutputPath))
        return {Outcome::Failed, request.OutputPath, std::move(failure)};
    for (const std::string& input : request.InputPaths)
        if (fs::SameFile(input, request.OutputPath))
            return {Outcome::Failed, request.OutputPath, {Step::Create, 0, request.OutputPath, "is one of the inputs"}};

    JoinRequest beside = request;
    {
        // The inner block closes the new file at its end; JoinFiles opens it again by its path.
        fs::OpenResult created = fs::CreateBeside(request.OutputPath, beside.OutputPath);
        if (!created)
            return {Outcome::Failed, request.OutputPath, {Step::Create, created.error, request.OutputPath, {}}};
    }
    // From here on each way out but success must go through discard, or the file beside the output
    // stays behind.
    const auto discard = [&](CheckedJoinResult result) {
        (void)fs::DeleteFile(beside.OutputPath); // ours alone, incomplete or wrong
        return result;
    };
    JoinResult joined = JoinFiles(beside, [&](std::int64_t done, std::int64_t) { return tell(total + done); });
    if (joined.outcome == JoinOutcome::Stopped)
        return discard({Outcome::Stopped, {}, {}});
    if (joined.outcome != JoinOutcome::Done) {
        // The caller knows nothing of the file beside the output, so a failure on it is told under
        // the name that was asked for.
        if (joined.failure.path == beside.OutputPath)
            joined.failure.path = request.OutputPath;
        return discard({Outcome::Failed, request.OutputPath, joined.failure});
    }

    if (!outputSum.empty()) {
        const auto result =
            HashFiles({beside.OutputPath}, [&](std::int64_t done, std::int64_t) { return tell(2 * total + done); });
        if (!result)
            return discard({Outcome::Stopped, {}, {}});
        // A joined file that cannot be read back counts as a mismatch too; the failure passed
        // along tells the two apart.
        if ((*result)[0].failure || (*result)[0].sum != outputSum)
            return discard({Outcome::OutputMismatch, request.OutputPath, (*result)[0].failure});
    }
    if (Failure failure = fs::PutInPlace(beside.OutputPath, request.OutputPath))
        return discard({Outcome::Failed, request.OutputPath, std::move(failure)});
    (void)tell(grand);
    // The observer's answer to the final progress call is ignored: the output is already in place,
    // too late to stop.
    return {Outcome::Done, {}, {}};
}

} // namespace zintaro
