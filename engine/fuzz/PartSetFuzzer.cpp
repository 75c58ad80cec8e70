// Fuzzes the finder of a split's parts over a folder made from the input.
//
// The input is file names, one a line, up to a line "//": the first line is
// the name given as part 1, the others are made beside it (a name ending in
// "/" is made as a folder). What follows the "//" line is the text of every
// file whose name ends in ".sha256"; other files are empty.
#include "PartSet.h"
#include "Scratch.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zintaro::fuzz::Expect;

// A name the folder can hold; anything else in the input is passed over.
bool Makeable(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= 255
        && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void Make(const std::filesystem::path& folder, std::string_view line, std::string_view listText)
{
    const bool isFolder = !line.empty() && line.back() == '/';
    if (isFolder)
        line.remove_suffix(1);
    if (!Makeable(line))
        return;
    const std::filesystem::path path = folder / std::string(line);
    std::error_code error;
    if (isFolder) {
        std::filesystem::create_directory(path, error);
        return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (line.size() > 7 && line.substr(line.size() - 7) == ".sha256")
        file.write(listText.data(), static_cast<std::streamsize>(listText.size()));
}

void CheckNamings(const std::string& name)
{
    for (const zintaro::PartNaming& naming : zintaro::ReadPartNamings(name)) {
        Expect(naming.Folder.empty(), "a bare name has no folder part");
        Expect(naming.PartName(1) == name, "a reading gives part 1 back its name");
        for (const std::int64_t k : {std::int64_t{1}, std::int64_t{2}, std::int64_t{10}, std::int64_t{999999999999}})
            Expect(naming.NumberOf(naming.PartName(k)) == k, "part k's name reads as k");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view listText;
    const auto end = input.find("\n//\n");
    if (end != std::string_view::npos)
        listText = input.substr(end + 4);
    const std::string_view names = input.substr(0, end);

    std::vector<std::string_view> lines;
    for (std::string_view rest = names; !rest.empty();) {
        const auto lineEnd = rest.find('\n');
        lines.push_back(rest.substr(0, lineEnd));
        rest.remove_prefix(lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
    }
    if (lines.empty() || !Makeable(lines.front()))
        return -1; // not worth adding to the corpus
    const std::string first(lines.front());
    CheckNamings(first);

    const auto& scratch = zintaro::fuzz::TheScratch();
    scratch.Clear();
    for (const std::string_view line : lines)
        Make(scratch.Path(), line, listText);

    const std::string firstPath = (scratch.Path() / first).string();
    zintaro::PartSet set;
    switch (zintaro::FindPartSet(firstPath, set)) {
    case zintaro::SetSearch::Found:
        Expect(!set.Parts.empty() && set.Parts.front() == firstPath, "a set found starts with part 1");
        Expect(set.PartSums.empty() || set.PartSums.size() == set.Parts.size(), "a digest per part or none");
        for (const std::string& part : set.Parts)
            Expect(std::filesystem::exists(part), "every part of a set found is in the folder");
        break;
    case zintaro::SetSearch::Gap: {
        Expect(!set.Missing.empty(), "a gap names the numbers missing");
        std::int64_t previous = 0;
        for (const zintaro::NumberRun& run : set.Missing) {
            Expect(run.First > previous && run.First <= run.Last, "the missing runs ascend, apart");
            previous = run.Last + 1;
        }
        Expect(!zintaro::NumberRuns(set.Missing).empty(), "the missing numbers can be told");
        break;
    }
    case zintaro::SetSearch::NotFirstPart:
        Expect(zintaro::ReadPartNamings(firstPath).empty(), "not a part 1 only when its name reads as none");
        break;
    case zintaro::SetSearch::Ambiguous:
        Expect(set.Readings.size() > 1, "an ambiguous name has readings to tell");
        break;
    case zintaro::SetSearch::FirstMissing:
    case zintaro::SetSearch::FolderUnreadable:
    case zintaro::SetSearch::LinkAtPart:
    case zintaro::SetSearch::TwoLists:
    case zintaro::SetSearch::ListUnreadable:
    case zintaro::SetSearch::ListBadLine:
    case zintaro::SetSearch::ListNameLeadsOut:
    case zintaro::SetSearch::ListDuplicate:
    case zintaro::SetSearch::ListTwoSources:
    case zintaro::SetSearch::ListForeignLine:
    case zintaro::SetSearch::Uncovered: break;
    }
    return 0;
}
