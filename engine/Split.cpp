// The split engine.
#include "Split.h"

#include "Errors.h"
#include "FileLayer.h"

#include <limits>

namespace zintaro {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw EngineError(message); }

[[noreturn]] void FailNotInteger(const std::string& text) { Fail("'" + text + "' is not a valid integer value"); }

// A part size or count of zero: the division that sizes the parts has no
// result. 0 / 0 is the "invalid operation" of floating point.
[[noreturn]] void FailDivision(std::int64_t sourceSize)
{
    Fail(sourceSize == 0 ? "Invalid floating point operation" : "Floating point division by zero");
}

// A signed 32-bit decimal whole number: an optional sign and digits only.
bool ParseInt32(const std::string& text, std::int32_t& value)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        at = 1;
    if (at == text.size())
        return false;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

std::int64_t UnitFactor(const std::string& unit)
{
    if (unit == "Кб")
        return 1024;
    if (unit == "Мб")
        return 1024 * 1024;
    return 1;
}

std::int64_t DivideRoundingUp(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0); }

struct Plan {
    std::int64_t parts = 0;
    std::int64_t partSize = 0;
};

Plan PlanParts(const SplitRequest& request, std::int64_t sourceSize)
{
    Plan plan;
    const bool bySize = request.BySize && !request.PartSizeText.empty() && request.PartSizeText != "0";
    if (bySize) {
        std::int32_t value = 0;
        if (!ParseInt32(request.PartSizeText, value) || value < 0)
            FailNotInteger(request.PartSizeText);
        // 64-bit product: "4096 Мб" is 4 GiB, not a wrapped zero.
        plan.partSize = value * UnitFactor(request.UnitText);
        if (plan.partSize == 0)
            FailDivision(sourceSize);
        plan.parts = DivideRoundingUp(sourceSize, plan.partSize);
        return plan;
    }
    if (request.PartCount < 0)
        FailNotInteger(std::to_string(request.PartCount));
    if (request.PartCount == 0)
        FailDivision(sourceSize);
    plan.parts = request.PartCount;
    plan.partSize = DivideRoundingUp(sourceSize, plan.parts);
    // Rounded up, the first N - 1 parts could need more than the source holds
    // (10 bytes in 7 parts); rounded down, the last part takes the rest.
    if ((plan.parts - 1) * plan.partSize > sourceSize)
        plan.partSize = sourceSize / plan.parts;
    return plan;
}

bool HoldsNameBreak(const std::string& label)
{
    return label.find_first_of(kPathSeparators) != std::string::npos || label.find('\0') != std::string::npos;
}

} // namespace

std::string PartFileName(std::string_view sourcePath, std::string_view labelText, std::int64_t k,
                         std::string_view separators)
{
    const auto lastSeparator = sourcePath.find_last_of(separators);
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;

    // Four characters back from the end, never into a multi-byte character
    // and never out of the file name into its folder.
    std::size_t at = sourcePath.size();
    int characters = 0;
    while (at > nameStart && characters < 4) {
        --at;
        while (at > nameStart && (static_cast<unsigned char>(sourcePath[at]) & 0xC0) == 0x80)
            --at;
        ++characters;
    }
    if (characters < 4)
        at = nameStart;

    std::string name(sourcePath.substr(0, at));
    name += labelText;
    name += std::to_string(k);
    name += sourcePath.substr(at);
    return name;
}

SplitOutcome SplitFile(const SplitRequest& request, const ProgressObserver& observer)
{
    if (!fs::IsNonFolder(request.SourcePath))
        return SplitOutcome::SourceMissing;

    fs::OpenResult source = fs::OpenExisting(request.SourcePath, fs::Access::Read, fs::Sharing::Exclusive);
    if (source.error)
        Fail("Cannot open file " + request.SourcePath);
    std::int64_t sourceSize = 0;
    if (fs::SizeOf(source.file, sourceSize))
        Fail("Stream read error");

    const Plan plan = PlanParts(request, sourceSize);
    if (sourceSize < plan.parts)
        return SplitOutcome::TooSmall;

    fs::CopyProgress progress{&observer, 0, sourceSize};
    fs::CopyProgress* watched = observer ? &progress : nullptr;
    for (std::int64_t k = 1; k <= plan.parts; ++k) {
        const std::string partName = PartFileName(request.SourcePath, request.LabelText, k);
        // A label must never move parts into another folder.
        if (HoldsNameBreak(request.LabelText))
            Fail("Cannot create file " + partName);
        // The exclusive lock also refuses a part name that leads back to the
        // locked source (a link), before anything is emptied.
        fs::OpenResult part = fs::CreateOrReplace(partName, fs::Sharing::Exclusive);
        if (part.error)
            Fail("Cannot create file " + partName);

        const std::int64_t count = k < plan.parts ? plan.partSize : sourceSize - (plan.parts - 1) * plan.partSize;
        const fs::CopyResult copy = fs::CopyBytes(source.file, part.file, count, watched);
        switch (copy.status) {
        case fs::CopyStatus::Complete: break;
        case fs::CopyStatus::SourceEnded:
        case fs::CopyStatus::ReadFailed: Fail("Stream read error");
        case fs::CopyStatus::WriteFailed: Fail("Stream write error");
        case fs::CopyStatus::Stopped: return SplitOutcome::Stopped;
        }
        if (part.file.Close())
            Fail("Stream write error");
    }
    source.file.Close();

    if (request.DeleteSource && fs::IsNonFolder(request.SourcePath))
        fs::DeleteFile(request.SourcePath); // a source that cannot be deleted stays; the split still worked
    return SplitOutcome::Done;
}

} // namespace zintaro
