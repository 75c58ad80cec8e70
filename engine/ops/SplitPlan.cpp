// How a split is planned: the number and size of its parts, whether they
// fit their folder, their names and what stands at them, and how its result
// reads.
#include "SplitPlan.h"

#include "FileLayer.h"
#include "Paths.h"
#include "SetNames.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace zintaro {
namespace {

// A part size or count of zero: the division that sizes the parts has no
// result. 0 / 0 is the "invalid operation" of floating point.
std::string DivisionText(std::int64_t sourceSize)
{
    return sourceSize == 0 ? "Invalid floating point operation" : "Floating point division by zero";
}

// Appended in place: g++ 12 at -O3 takes "'" + std::string(text) for an
// overlapping copy and warns (-Wrestrict, a false alarm).
std::string NotIntegerText(std::string_view text)
{
    std::string message = "'";
    message += text;
    message += "' is not a valid integer value";
    return message;
}

// A signed 32-bit decimal whole number: an optional sign and digits only.
bool ParseInt32(std::string_view text, std::int32_t& value)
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

std::int64_t DivideRoundingUp(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0); }

} // namespace

std::string PlanParts(const SplitRequest& request, std::int64_t sourceSize, Plan& plan)
{
    if (request.BySize) {
        if (!request.UnreadablePartSize.empty())
            return NotIntegerText(request.UnreadablePartSize);
        if (request.PartSize < 0)
            return NotIntegerText(std::to_string(request.PartSize));
        plan.partSize = request.PartSize;
        if (plan.partSize == 0)
            return DivisionText(sourceSize);
        plan.parts = DivideRoundingUp(sourceSize, plan.partSize);
        return {};
    }
    if (request.PartCount < 0)
        return NotIntegerText(std::to_string(request.PartCount));
    if (request.PartCount == 0)
        return DivisionText(sourceSize);
    plan.parts = request.PartCount;
    plan.partSize = DivideRoundingUp(sourceSize, plan.parts);
    // Rounded up, the first N - 1 parts could need more than the source holds
    // (10 bytes in 7 parts); rounded down, the last part takes the rest.
    if ((plan.parts - 1) * plan.partSize > sourceSize)
        plan.partSize = sourceSize / plan.parts;
    return {};
}

namespace {

// The largest part: the last one takes the rest, which a split by count
// that rounds down makes the larger (10 bytes in 7 parts: six of 1, one of
// 4); a single part is the whole source, whatever size was asked for.
std::int64_t LargestPart(const Plan& plan, std::int64_t sourceSize)
{
    if (plan.parts <= 0)
        return 0;
    const std::int64_t last = sourceSize - (plan.parts - 1) * plan.partSize;
    return plan.parts > 1 ? std::max(plan.partSize, last) : last;
}

} // namespace

bool PartsFit(const fs::Folder& folder, const Plan& plan, std::int64_t sourceSize, SplitResult& result)
{
    const std::int64_t largest = fs::LargestFileIn(folder);
    if (largest == 0 || LargestPart(plan, sourceSize) <= largest)
        return true;
    result.outcome = SplitOutcome::PartsTooLarge;
    result.largestFitting = largest;
    return false;
}

bool PlannedParts(const SplitRequest& request, std::int64_t sourceSize, std::int64_t& parts, std::int64_t& partSize)
{
    Plan plan;
    if (!PlanParts(request, sourceSize, plan).empty() || plan.parts <= 0 || sourceSize < plan.parts)
        return false;
    parts = plan.parts;
    partSize = plan.partSize;
    return true;
}

bool PartsFitTheirFolder(const SplitRequest& request, std::int64_t sourceSize, SplitResult& result)
{
    Plan plan;
    if (!PlanParts(request, sourceSize, plan).empty())
        return true;
    const fs::Expected<fs::Folder> folder = fs::OpenFolderOf(request.SourcePath);
    return !folder || PartsFit(*folder, plan, sourceSize, result);
}

std::size_t NumberAt(std::string_view sourcePath, std::string_view separators)
{
    const auto lastSeparator = sourcePath.find_last_of(separators);
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    return nameStart + PartNumberAt(sourcePath.substr(nameStart));
}

std::string PartFileName(std::string_view sourcePath, std::string_view labelText, std::int64_t k,
                         std::string_view separators)
{
    const std::size_t at = NumberAt(sourcePath, separators);
    std::string name(sourcePath.substr(0, at));
    name += labelText;
    name += std::to_string(k);
    name += sourcePath.substr(at);
    return name;
}

void ReadPartSize(SplitRequest& request, std::string_view text, SizeUnit unit)
{
    request.PartSize = 0;
    request.UnreadablePartSize.clear();
    if (text.empty() || text == "0") {
        request.BySize = false;
        return;
    }
    std::int32_t value = 0;
    if (!ParseInt32(text, value) || value < 0) {
        // Never empty here: an empty text splits by count.
        request.UnreadablePartSize = text;
        return;
    }
    request.PartSize = value * static_cast<std::int64_t>(unit);
}

std::string SplitResult::Message() const
{
    switch (failure.step) {
    case Step::None:
    case Step::Delete: return {};
    case Step::Plan: return failure.detail;
    case Step::Inspect:
    case Step::Open: return "Cannot open file " + failure.path;
    case Step::Folders:
    case Step::Create: return "Cannot create file " + failure.path;
    case Step::Read: return "Stream read error";
    case Step::Write:
    case Step::Close: return "Stream write error";
    }
    return {};
}

std::int64_t SplitResult::PartsKept() const
{
    return partsCompleted + static_cast<std::int64_t>(partsCompletedAfter.size());
}

std::string SplitResult::KeptPartNumbers() const
{
    std::vector<NumberRun> runs;
    if (partsCompleted > 0)
        runs.push_back({1, partsCompleted});
    for (const std::int64_t k : partsCompletedAfter) {
        if (!runs.empty() && runs.back().Last + 1 == k)
            runs.back().Last = k;
        else
            runs.push_back({k, k});
    }
    return NumberRuns(runs);
}

PartNames::PartNames(const fs::Folder& folder, const std::string& sourcePath, const std::string& label,
                     std::int64_t parts)
    : folder_(folder), parts_(parts)
{
    const std::size_t leafStart = folder.Prefix().size();
    const std::size_t at = NumberAt(sourcePath, kPathSeparators);
    head_ = sourcePath.substr(leafStart, at - leafStart) + label;
    tail_ = sourcePath.substr(at);
}

std::int64_t PartNames::Survey(const fs::FileState& source)
{
    if (parts_ <= kLookedAtOneByOne || !Listed())
        for (std::int64_t k = 1; k <= parts_; ++k)
            taken_.push_back({k, fs::EntryKind::Unknown, 0, fs::NameSeen::Unknown});
    for (Taken& name : taken_) {
        // The listing's inode tells a second hard link of the source where
        // the folder is on the source's device; anything else is looked at.
        if (name.kind == fs::EntryKind::Regular && folder_.Device() == source.device) {
            if (name.inode == source.inode)
                return name.k;
            name.seen = fs::NameSeen::Regular;
            continue;
        }
        const std::string leaf = Leaf(name.k);
        fs::Expected<fs::NameLook> looked = fs::LookIn(folder_, leaf, false);
        if (looked.Error() == ENOENT)
            name.seen = fs::NameSeen::Absent;
        else if (looked && looked->kind == fs::EntryKind::Regular)
            name.seen = fs::NameSeen::Regular;
        if (looked && looked->kind == fs::EntryKind::Link)
            looked = fs::LookIn(folder_, leaf, true);
        if (looked && looked->state.SameFileAs(source))
            return name.k;
    }
    return 0;
}

fs::NameSeen PartNames::Seen(std::int64_t k)
{
    while (next_ < taken_.size() && taken_[next_].k < k)
        ++next_;
    return next_ < taken_.size() && taken_[next_].k == k ? taken_[next_].seen : fs::NameSeen::Absent;
}

std::int64_t PartNames::PartNumberOf(std::string_view name) const
{
    if (name.size() <= head_.size() + tail_.size() || !name.starts_with(head_) || !name.ends_with(tail_))
        return 0;
    const auto k = ReadPartNumber(name.substr(head_.size(), name.size() - head_.size() - tail_.size()));
    return k && *k <= parts_ ? *k : 0;
}

bool PartNames::Listed()
{
    const fs::Expected<void> listed = fs::ListFolder(folder_, [this](const fs::FolderEntry& entry) {
        if (const std::int64_t k = PartNumberOf(entry.name))
            taken_.push_back({k, entry.kind, entry.inode, fs::NameSeen::Unknown});
    });
    if (!listed) {
        taken_.clear();
        return false;
    }
    std::sort(taken_.begin(), taken_.end(), [](const Taken& a, const Taken& b) { return a.k < b.k; });
    return true;
}

} // namespace zintaro
