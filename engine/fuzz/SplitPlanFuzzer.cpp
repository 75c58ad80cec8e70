// Fuzzes the split's reading of its size text and part count through a
// split of a tiny file, since that is where the text is read.
//
// The input, readable as text: a character of choices, its bits counted from
// '0' (1 by size, 2 and 4 the unit, 8 deletion of the source, 16 a large part
// count: '0' by count, '1' by size in bytes, '3' in KiB, '9' by size and
// deleting, '@' a large count), a character of the source's length (its code
// modulo 32: 'J' is 10), a character of part count ('0' none, '7' seven, '/'
// minus one; times 2^24 when large), then the size text up to a line break
// and the label text after it.
#include "Split.h"
#include "Scratch.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using zintaro::fuzz::Expect;

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::size_t EntriesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return -1;
    const auto choices = static_cast<std::uint8_t>(data[0] - '0');
    const std::size_t sourceSize = data[1] % 32;
    std::int64_t count = data[2] - '0';
    if (choices & 16)
        count = std::clamp<std::int64_t>(count * (1 << 24), INT32_MIN, INT32_MAX);
    const std::string_view texts(reinterpret_cast<const char*>(data + 3), size - 3);
    const auto lineEnd = texts.find('\n');

    static constexpr zintaro::SizeUnit kUnits[] = {zintaro::SizeUnit::Bytes, zintaro::SizeUnit::KiB,
                                                   zintaro::SizeUnit::MiB, zintaro::SizeUnit::Bytes};
    zintaro::SplitRequest request;
    request.BySize = (choices & 1) != 0;
    request.DeleteSource = (choices & 8) != 0;
    request.PartCount = static_cast<std::int32_t>(count);
    zintaro::ReadPartSize(request, texts.substr(0, lineEnd), kUnits[(choices >> 1) & 3]);
    if (lineEnd != std::string_view::npos)
        request.LabelText = std::string(texts.substr(lineEnd + 1));

    const auto& scratch = zintaro::fuzz::TheScratch();
    scratch.Clear();
    const std::filesystem::path sourcePath = scratch.Path() / "source.bin";
    std::string source;
    for (std::size_t i = 0; i < sourceSize; ++i)
        source += static_cast<char>('a' + i % 26);
    std::ofstream(sourcePath, std::ios::binary).write(source.data(), static_cast<std::streamsize>(source.size()));
    request.SourcePath = sourcePath.string();

    const zintaro::SplitResult result = zintaro::SplitFile(request);
    const bool sourceThere = std::filesystem::exists(sourcePath);
    switch (result.outcome) {
    case zintaro::SplitOutcome::Done: {
        Expect(result.partsCompleted == result.partsPlanned, "a split done made every part");
        Expect(result.partsCompleted > 0 || result.source != zintaro::SourceFate::Deleted,
               "a source is deleted only once parts hold its bytes");
        Expect(sourceThere == (result.source != zintaro::SourceFate::Deleted), "the source is gone only when deleted");
        Expect(request.DeleteSource || result.source == zintaro::SourceFate::Kept, "a source kept unless asked");
        std::string joined;
        std::size_t firstSize = 0;
        for (std::int64_t k = 1; k <= result.partsPlanned; ++k) {
            const std::string part = Contents(zintaro::PartFileName(request.SourcePath, request.LabelText, k));
            if (k == 1)
                firstSize = part.size();
            else if (k < result.partsPlanned)
                Expect(part.size() == firstSize, "every part but the last has one size");
            joined += part;
        }
        Expect(joined == source, "the parts hold the source's bytes in order");
        Expect(EntriesIn(scratch.Path()) == static_cast<std::size_t>(result.partsPlanned) + sourceThere,
               "nothing but the parts and the source");
        break;
    }
    case zintaro::SplitOutcome::TooSmall:
    case zintaro::SplitOutcome::PartsTooLarge:
        Expect(sourceThere && EntriesIn(scratch.Path()) == 1, "a split refused before its parts touches nothing");
        break;
    case zintaro::SplitOutcome::Failed:
        Expect(!result.Message().empty(), "a failure has a message");
        Expect(sourceThere, "a failed split keeps its source");
        if (result.failure.step == zintaro::Step::Plan)
            Expect(result.partsPlanned == 0 && EntriesIn(scratch.Path()) == 1, "a split that cannot be planned makes nothing");
        break;
    case zintaro::SplitOutcome::SourceMissing:
    case zintaro::SplitOutcome::Stopped: zintaro::fuzz::Broken("a split without an observer of a file present ends");
    }
    Expect(Contents(sourcePath) == source || !sourceThere, "the source is never changed");
    return 0;
}
