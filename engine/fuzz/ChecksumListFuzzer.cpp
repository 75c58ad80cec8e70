// Fuzzes the reader of .sha256 lists: any bytes, as a text and as a file.
#include "Checksums.h"
#include "FileLayer.h"
#include "Scratch.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using zintaro::ChecksumEntry;
using zintaro::ChecksumList;
using zintaro::fuzz::Expect;

// Uppercase digits fail here, so this also checks that the parser hands out sums in one letter
// case.
bool IsDigest(const std::string& sum)
{
    return sum.size() == 64
        && std::all_of(sum.begin(), sum.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool Same(const ChecksumList& a, const ChecksumList& b)
{
    // Line numbers count too, so two lists with equal names and sums but shifted lines differ.
    const auto sameEntry = [](const ChecksumEntry& x, const ChecksumEntry& y) {
        return x.Name == y.Name && x.Sum == y.Sum && x.Line == y.Line;
    };
    // The four-iterator std::equal returns false for lists of different lengths, rather than
    // reading past the shorter one.
    return a.BadLineNumbers == b.BadLineNumbers && a.BadLines == b.BadLines
        && a.DuplicateLineNumbers == b.DuplicateLineNumbers
        && std::equal(a.Entries.begin(), a.Entries.end(), b.Entries.begin(), b.Entries.end(), sameEntry);
}

void CheckList(const ChecksumList& list, std::string_view text)
{
    // A last line without a newline still counts: "a\nb" has one newline and gives 2, "a\n" gives
    // 1, and an empty text gives 0.
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'))
        + (!text.empty() && text.back() != '\n');
    // BadLines counts past the bound while the numbers stop at it, hence the minimum of the two.
    Expect(list.BadLineNumbers.size() == std::min(list.BadLines, zintaro::kMostBadLineNumbers),
           "the first bad lines are numbered, up to the bound");
    Expect(std::is_sorted(list.BadLineNumbers.begin(), list.BadLineNumbers.end()), "bad lines in list order");
    Expect(std::is_sorted(list.DuplicateLineNumbers.begin(), list.DuplicateLineNumbers.end()),
           "repeated lines in list order");
    // Repeated lines stay among the entries, which is why the sum below leaves them out: adding
    // them would count them twice.
    for (const std::size_t line : list.DuplicateLineNumbers)
        Expect(std::any_of(list.Entries.begin(), list.Entries.end(),
                           [line](const ChecksumEntry& entry) { return entry.Line == line; }),
               "a repeated line is an entry too");
    Expect(list.Entries.size() + list.BadLines <= lines, "no more lines read than the text has");
    // Starting at 0 makes the first check demand line numbers that begin at 1.
    std::size_t previous = 0;
    for (const ChecksumEntry& entry : list.Entries) {
        Expect(entry.Line > previous && entry.Line <= lines, "entries in list order, one a line");
        // The binary search relies on the order checked above. Bad lines past the bound have no
        // number kept, so they are not covered here.
        Expect(!std::binary_search(list.BadLineNumbers.begin(), list.BadLineNumbers.end(), entry.Line),
               "a line is either read or bad");
        previous = entry.Line;
        Expect(IsDigest(entry.Sum), "a digest is 64 lowercase hexadecimal digits");
        // What the writer makes of an entry reads back as the same entry;
        // it is never given an empty name (the tagged form can hold one).
        if (entry.Name.empty())
            continue;
        const std::string line = zintaro::ChecksumLine(entry);
        const ChecksumList again = zintaro::ParseChecksumList(line);
        // The count comes before the next check, which indexes Entries[0]. Line is not compared
        // there, since the written text is a list of its own with its own numbering.
        Expect(again.BadLines == 0 && again.Entries.size() == 1, "a written line reads back");
        Expect(again.Entries[0].Name == entry.Name && again.Entries[0].Sum == entry.Sum,
               "a written line reads back as the entry it was written from");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input has no terminating null, so the view carries its length and null bytes inside it
    // reach the parser.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ChecksumList parsed = zintaro::ParseChecksumList(text);
    CheckList(parsed, text);

    // The same bytes as a list file read the same.
    const auto& scratch = zintaro::fuzz::TheScratch();
    const std::string path = (scratch.Path() / "list.sha256").string();
    {
        // The inner block closes the stream, which flushes it, before the list is read back.
        // Truncating drops what an earlier input left at the same path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        Expect(static_cast<bool>(file), "the scratch file is written");
    }
    ChecksumList read;
    const zintaro::Failure failure = zintaro::ReadChecksumList(path, read);
    Expect(!failure, "a small regular file is read");
    Expect(Same(read, parsed), "a list file reads as its text");
    return 0;
}
