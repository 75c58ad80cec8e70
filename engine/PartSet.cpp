// Finding a split's parts from its first part, and the checked join.
#include "PartSet.h"

#include "FileLayer.h"
#include "Paths.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace zintaro {
namespace {

namespace stdfs = std::filesystem;

// Byte offsets at which the characters of a UTF-8 text start.
std::vector<std::size_t> CharacterStarts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

// The file names in a folder that are not folders; nothing when it cannot be
// read.
std::optional<std::vector<std::string>> FileNames(const std::string& folder)
{
    std::error_code error;
    stdfs::directory_iterator entries(folder.empty() ? "." : folder, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    // Stepped with an error code: a folder that fails midway is unreadable,
    // not an exception.
    for (; entries != stdfs::directory_iterator(); entries.increment(error)) {
        if (!entries->is_directory(error))
            names.push_back(entries->path().filename().string());
    }
    if (error)
        return std::nullopt;
    return names;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The first list beside the parts that names part 1: SOURCE.sha256 first,
// then the folder's other .sha256 files in name order.
bool FindList(const PartNaming& naming, const std::vector<std::string>& names, std::string& path,
              ChecksumList& list)
{
    std::vector<std::string> candidates = {naming.SourceName + ".sha256"};
    std::vector<std::string> others;
    for (const std::string& name : names)
        if (EndsWith(name, ".sha256") && name != candidates.front())
            others.push_back(name);
    std::sort(others.begin(), others.end());
    candidates.insert(candidates.end(), others.begin(), others.end());
    const std::string first = naming.PartName(1);
    for (const std::string& candidate : candidates) {
        ChecksumList read;
        if (ReadChecksumList(naming.Folder + candidate, read))
            continue;
        const auto named = std::find_if(read.Entries.begin(), read.Entries.end(),
                                        [&](const ChecksumEntry& entry) { return entry.Name == first; });
        if (named != read.Entries.end()) {
            path = naming.Folder + candidate;
            list = std::move(read);
            return true;
        }
    }
    return false;
}

// Digests of a list by file name: the first line for a name counts.
std::map<std::string, Digest> SumsByName(const ChecksumList& list)
{
    std::map<std::string, Digest> sums;
    for (const ChecksumEntry& entry : list.Entries)
        sums.emplace(entry.Name, entry.Sum);
    return sums;
}

} // namespace

std::string PartNaming::PartName(std::int64_t k) const { return Before + std::to_string(k) + After; }

std::optional<std::int64_t> PartNaming::NumberOf(const std::string& name) const
{
    if (name.size() <= Before.size() + After.size() || name.compare(0, Before.size(), Before) != 0
        || !EndsWith(name, After))
        return std::nullopt;
    const std::string digits = name.substr(Before.size(), name.size() - Before.size() - After.size());
    if (digits.size() > 18 || digits.front() == '0'
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(digits);
}

std::optional<PartNaming> ReadPartNaming(const std::string& firstPartPath)
{
    PartNaming naming;
    naming.Folder = FolderPart(firstPartPath);
    const std::string name = firstPartPath.substr(naming.Folder.size());
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t count = starts.size();
    // A source of four characters or more: the number stands in front of
    // its last four.
    if (count >= 5 && name[starts[count - 5]] == '1') {
        naming.Before = name.substr(0, starts[count - 5]);
        naming.After = name.substr(starts[count - 4]);
        naming.SourceName = naming.Before + naming.After;
        return naming;
    }
    // A shorter source: label and number in front of it. The leftmost "1"
    // reads the name with the shortest label, none if it can.
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t after = count - c - 1;
        if (name[starts[c]] == '1' && after >= 1 && after <= 3) {
            naming.Before = name.substr(0, starts[c]);
            naming.After = name.substr(starts[c] + 1);
            naming.SourceName = naming.After;
            return naming;
        }
    }
    return std::nullopt;
}

SetSearch FindPartSet(const std::string& firstPartPath, PartSet& set)
{
    if (!fs::IsNonFolder(firstPartPath))
        return SetSearch::FirstMissing;
    const std::optional<PartNaming> naming = ReadPartNaming(firstPartPath);
    if (!naming)
        return SetSearch::NotFirstPart;
    set = PartSet{};
    set.Naming = *naming;
    const auto names = FileNames(naming->Folder);
    if (!names)
        return SetSearch::FolderUnreadable;

    std::set<std::int64_t> present;
    for (const std::string& name : *names)
        if (const auto k = naming->NumberOf(name))
            present.insert(*k);

    std::map<std::int64_t, Digest> listed;
    ChecksumList list;
    if (FindList(*naming, *names, set.ListPath, list)) {
        for (const ChecksumEntry& entry : list.Entries) {
            if (const auto k = naming->NumberOf(entry.Name); k && entry.Name.find('/') == std::string::npos)
                listed.emplace(*k, entry.Sum);
            else {
                set.SourceName = entry.Name;
                set.SourceSum = entry.Sum;
            }
        }
    }
    if (set.SourceName.empty())
        set.SourceName = naming->SourceName;

    const std::int64_t highest = present.empty() ? 1 : std::max<std::int64_t>(*present.rbegin(), 1);
    for (std::int64_t k = 1; k <= highest; ++k)
        if (!present.count(k))
            set.Missing.push_back(k);
    for (const auto& [k, sum] : listed)
        if (k > highest)
            set.Missing.push_back(k);
    if (!set.Missing.empty())
        return SetSearch::Gap;

    const std::int64_t last = listed.empty() ? highest : listed.rbegin()->first;
    for (std::int64_t k = 1; k <= last; ++k) {
        set.Parts.push_back(naming->PartPath(k));
        const auto sum = listed.find(k);
        set.PartSums.push_back(sum == listed.end() ? Digest() : sum->second);
    }
    if (listed.empty())
        set.PartSums.clear();
    return SetSearch::Found;
}

std::string NumberRuns(const std::vector<std::int64_t>& numbers)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i;
        while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1)
            ++end;
        if (!text.empty())
            text += ", ";
        text += std::to_string(numbers[i]);
        if (end > i)
            text += (end == i + 1 ? ", " : "-") + std::to_string(numbers[end]);
        i = end + 1;
    }
    return text;
}

bool FindCoveringList(const std::vector<std::string>& inputs, const std::string& output,
                      std::vector<Digest>& inputSums, Digest& outputSum)
{
    if (inputs.empty())
        return false;
    const std::string folder = FolderPart(inputs.front());
    const auto names = FileNames(folder);
    if (!names)
        return false;
    std::vector<std::string> lists;
    for (const std::string& name : *names)
        if (EndsWith(name, ".sha256"))
            lists.push_back(name);
    std::sort(lists.begin(), lists.end());
    for (const std::string& name : lists) {
        ChecksumList list;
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
        if (found.size() != inputs.size())
            continue;
        inputSums = std::move(found);
        outputSum = outputLine->second;
        return true;
    }
    return false;
}

namespace {

// Where one input's bytes stand in the joined file: what was copied of it.
struct CopiedRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

} // namespace

CheckedJoinResult JoinChecked(const JoinRequest& request, const std::vector<Digest>& inputSums,
                              const Digest& outputSum, const ProgressObserver& observer,
                              const CheckedJoinOptions& options)
{
    using Outcome = CheckedJoinOutcome;
    const std::string& outputPath = request.OutputPath;
    const fs::Links links = options.InputsFollowLinks ? fs::Links::Follow : fs::Links::Refuse;
    const auto digestOf = [&](std::size_t i) { return i < inputSums.size() ? inputSums[i] : Digest(); };

    // The folder step, and every input looked at, before the file beside the
    // output exists; renaming the joined file over an input would take the
    // input's name.
    if (Failure failure = PrepareOutputFolders(outputPath))
        return {Outcome::Failed, outputPath, std::move(failure)};
    std::int64_t copyTotal = 0;
    std::int64_t hashTotal = 0;
    unsigned mode = 0666;
    for (std::size_t i = 0; i < request.InputPaths.size(); ++i) {
        const std::string& input = request.InputPaths[i];
        fs::OpenResult opened = fs::OpenInput(input, fs::Sharing::Shared, links);
        if (!opened)
            return {Outcome::InputUnreadable, input, fs::InputFailure(opened, input)};
        if (fs::SameFile(input, outputPath))
            return {Outcome::Failed, outputPath, {Step::Create, 0, outputPath, "is one of the inputs"}};
        std::int64_t size = 0;
        if (const int error = fs::SizeOf(opened.file, size))
            return {Outcome::InputUnreadable, input, {Step::Read, error, input, {}}};
        copyTotal += size;
        hashTotal += digestOf(i).empty() ? 0 : size;
        // As cp: the first input's permission bits, less the umask.
        if (i == 0)
            if (const int error = fs::PermissionsOf(opened.file, mode))
                return {Outcome::InputUnreadable, input, {Step::Read, error, input, {}}};
    }
    if (!outputSum.empty())
        hashTotal += copyTotal;
    // Progress runs over the bytes copied and then hashed back from the
    // output.
    const std::int64_t grand = copyTotal + hashTotal;
    const auto tell = [&](std::int64_t done) { return !observer || observer(std::min(done, grand), grand); };

    std::string beside;
    fs::OpenResult created = fs::CreateBeside(outputPath, beside, mode);
    if (!created)
        return {Outcome::Failed, outputPath, {Step::Create, created.error, outputPath, {}}};
    const auto discard = [&](CheckedJoinResult result) {
        (void)created.file.Close();
        (void)fs::DeleteFile(beside); // ours alone, incomplete or wrong
        return result;
    };
    // A failure of the file beside the output is told as one of the output.
    const auto asOutput = [&](Failure failure) {
        if (failure.path == beside)
            failure.path = outputPath;
        return failure;
    };

    // The copy: each input opened once more, locked against cooperating
    // writers, and copied as far as it goes now. What decides is what lands
    // in the output, so nothing is checked before.
    const ProgressObserver copying = [&](std::int64_t done, std::int64_t) { return tell(done); };
    fs::CopyProgress progress{&copying, 0, grand};
    std::vector<CopiedRange> ranges;
    std::int64_t copied = 0;
    for (const std::string& input : request.InputPaths) {
        fs::OpenResult opened = fs::OpenInput(input, fs::Sharing::Exclusive, links);
        if (!opened)
            return discard({Outcome::InputUnreadable, input, fs::InputFailure(opened, input)});
        std::int64_t size = 0;
        if (const int error = fs::SizeOf(opened.file, size))
            return discard({Outcome::InputUnreadable, input, {Step::Read, error, input, {}}});
        const fs::CopyResult copy = fs::CopyBytes(opened.file, created.file, size, &progress);
        if (Failure failure = fs::CopyFailure(copy, input, beside))
            return discard({Outcome::Failed, outputPath, asOutput(std::move(failure))});
        if (copy.status == fs::CopyStatus::Stopped)
            return discard({Outcome::Stopped, {}, {}});
        ranges.push_back({copied, copy.copied});
        copied += copy.copied;
    }

    // The check: each input's range of the output and the whole output, read
    // back while the pages are still in memory, on threads of their own.
    HashPool pool;
    std::size_t whole = 0;
    if (!outputSum.empty())
        whole = pool.Add(beside); // first: the longest stream starts at once
    std::vector<std::size_t> checked(ranges.size(), 0);
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (!digestOf(i).empty())
            checked[i] = pool.Add(beside, ranges[i].offset, ranges[i].length);
    if (!pool.Wait([&] { return tell(copied + pool.BytesHashed()); }))
        return discard({Outcome::Stopped, {}, {}});
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (digestOf(i).empty())
            continue;
        const HashPool::Result& range = pool.ResultOf(checked[i]);
        if (range.failure)
            return discard({Outcome::Failed, outputPath, asOutput(range.failure)});
        if (range.sum != digestOf(i))
            return discard({Outcome::InputMismatch, request.InputPaths[i], {}});
    }
    if (!outputSum.empty()) {
        const HashPool::Result& all = pool.ResultOf(whole);
        if (all.failure || all.sum != outputSum)
            return discard({Outcome::OutputMismatch, outputPath, asOutput(all.failure)});
    }

    // On the disk before its name is taken, and the name after.
    if (const int error = fs::Sync(created.file))
        return discard({Outcome::Failed, outputPath, {Step::Write, error, outputPath, {}}});
    if (const int error = created.file.Close())
        return discard({Outcome::Failed, outputPath, {Step::Close, error, outputPath, {}}});
    const fs::AtName atName = options.ReplaceOutput ? fs::AtName::Replace : fs::AtName::Keep;
    if (Failure failure = fs::PutInPlace(beside, outputPath, atName))
        return discard({Outcome::Failed, outputPath, std::move(failure)});
    // The joined file stands at its name now; a failure here only means its
    // name may not survive a power cut.
    if (const int error = fs::SyncFolderOf(outputPath))
        return {Outcome::Failed, outputPath, {Step::Close, error, outputPath, {}}};
    (void)tell(grand);
    return {Outcome::Done, {}, {}};
}

} // namespace zintaro
