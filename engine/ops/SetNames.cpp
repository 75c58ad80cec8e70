// The one naming rule of a set, and its readings.
#include "SetNames.h"

#include "Paths.h"

#include <algorithm>

namespace zintaro {
namespace {

// Names are both built and read back with these two, so changing either one also stops sets
// already on disk from being recognised.
constexpr std::string_view kListSuffix = ".sha256";
constexpr std::string_view kRecoveryInfix = ".rec";

// Empty text passes, so ReadPartNumber tests for that first.
bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::size_t PartNumberAt(std::string_view fileName)
{
    // Offsets are bytes but the counting is by character, so a name is never cut inside a
    // multibyte one. "data.bin" has eight starts and gives 4, the place before ".bin".
    const std::vector<std::size_t> starts = CharacterStarts(fileName);
    return starts.size() < 4 ? 0 : starts[starts.size() - 4];
}

std::optional<std::int64_t> ReadPartNumber(std::string_view digits)
{
    // Eighteen nines stay below the int64 limit of about 9.22e18, so the loop below needs no
    // overflow test. Refusing a leading zero keeps one spelling per number: "07" is not what
    // PartName writes for 7.
    if (digits.empty() || digits.size() > 18 || digits.front() == '0' || !AllDigits(digits))
        return std::nullopt;
    std::int64_t k = 0;
    for (const char digit : digits)
        k = k * 10 + (digit - '0');
    return k;
}

std::string NumberRuns(const std::vector<NumberRun>& runs)
{
    std::string text;
    for (const NumberRun& run : runs) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(run.First);
        if (run.Last > run.First)
            text += (run.Last == run.First + 1 ? ", " : "-") + std::to_string(run.Last);
    }
    return text;
}

bool IsPlainFileName(std::string_view name)
{
    // The length 2 is given because a view made from the bare literal would end at the NUL and
    // leave it unsought.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2))
                                                               == std::string_view::npos;
}

std::string PartNaming::PartName(std::int64_t k) const { return Before + std::to_string(k) + After; }

std::optional<std::int64_t> PartNaming::NumberOf(std::string_view name) const
{
    // The strict size test leaves at least one character for the number and keeps Before and After
    // from overlapping. With both "aa", the name "aaa" passes the two other tests, and the length
    // computed below would wrap around.
    if (name.size() <= Before.size() + After.size() || !name.starts_with(Before) || !name.ends_with(After))
        return std::nullopt;
    return ReadPartNumber(name.substr(Before.size(), name.size() - Before.size() - After.size()));
}

std::vector<PartNaming> ReadPartNamings(const std::string& firstPartPath)
{
    const std::string folder = FolderPart(firstPartPath);
    const std::string name = firstPartPath.substr(folder.size());
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t count = starts.size();
    std::vector<PartNaming> readings;
    // The offset at is that of the "1" itself, which goes into neither Before nor After. "a1.bin"
    // gives Before "a", After ".bin" and the source "a.bin".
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
    // "x.1" yields no reading: its "1" comes last and leaves nothing for a source's name.
    return readings;
}

std::optional<PartNaming> NamingOfSource(const std::string& sourceName, std::string_view firstPartName)
{
    if (!IsPlainFileName(sourceName) || !IsPlainFileName(firstPartName))
        return std::nullopt;
    // For "data.bin" the stem is "data" and the tail ".bin". "data_1.bin" then fits with the label
    // "_", while "data1.bin", at nine characters the shortest that fits, has an empty label.
    const std::size_t at = PartNumberAt(sourceName);
    const std::string_view stem = std::string_view(sourceName).substr(0, at);
    const std::string_view tail = std::string_view(sourceName).substr(at);
    // Part 1 is stem, label, "1", tail.
    if (firstPartName.size() < stem.size() + 1 + tail.size() || !firstPartName.starts_with(stem)
        || !firstPartName.ends_with(tail) || firstPartName[firstPartName.size() - tail.size() - 1] != '1')
        return std::nullopt;
    // Folder stays empty, so PartPath gives a bare file name until the caller fills it in.
    PartNaming naming;
    naming.Before = std::string(firstPartName.substr(0, firstPartName.size() - tail.size() - 1));
    naming.After = std::string(tail);
    naming.SourceName = sourceName;
    return naming;
}

std::string ChecksumListPath(const std::string& sourcePath) { return sourcePath + std::string(kListSuffix); }

std::optional<std::string> SourceOfListName(std::string_view listName)
{
    if (!IsChecksumListName(listName))
        return std::nullopt;
    const std::string_view source = listName.substr(0, listName.size() - kListSuffix.size());
    // Refuses ".sha256" alone, which leaves an empty source, and any name with a folder in front.
    if (!IsPlainFileName(source))
        return std::nullopt;
    return std::string(source);
}

// Looks at the ending only; SourceOfListName also checks what stands before it.
bool IsChecksumListName(std::string_view name) { return name.ends_with(kListSuffix); }

std::string RecoveryPartPath(const std::string& sourcePath, std::uint32_t index)
{
    // The index is not checked here: 0 or anything above kMostShards makes a name that
    // RecoveryIndexOf does not read back.
    return sourcePath + std::string(kRecoveryInfix) + std::to_string(index);
}

std::optional<std::uint32_t> RecoveryIndexOf(std::string_view name, std::string_view sourceName)
{
    if (name.size() <= sourceName.size() + kRecoveryInfix.size() || !name.starts_with(sourceName)
        || name.substr(sourceName.size(), kRecoveryInfix.size()) != kRecoveryInfix)
        return std::nullopt;
    const std::string_view digits = name.substr(sourceName.size() + kRecoveryInfix.size());
    if (digits.size() > 3)
        return std::nullopt;
    const auto k = ReadPartNumber(digits);
    // Three digits can still reach 999, so 255 passes and 256 does not.
    if (!k || *k > kMostShards)
        return std::nullopt;
    return static_cast<std::uint32_t>(*k);
}

std::optional<std::pair<std::string, std::uint32_t>> ReadRecoveryPartName(std::string_view name)
{
    // The last infix counts, since a source's own name may hold one: "a.rec1.rec2" is recovery
    // part 2 of "a.rec1". An infix at the very start would leave the source without a name.
    const std::size_t at = name.rfind(kRecoveryInfix);
    if (at == std::string_view::npos || at == 0)
        return std::nullopt;
    const std::string source(name.substr(0, at));
    const auto k = RecoveryIndexOf(name, source);
    if (!k)
        return std::nullopt;
    return std::pair(source, *k);
}

} // namespace zintaro
