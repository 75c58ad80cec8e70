// Folder parts of paths and the walk that creates an output's folders.
#include "Paths.h"

#include "FileLayer.h"

#include <climits>
#include <vector>

namespace zintaro {
namespace {

bool EndsWithSeparator(std::string_view text, std::string_view separators)
{
    return !text.empty() && separators.find(text.back()) != std::string_view::npos;
}

enum class Walk { Made, NotMade, ReachedEmptyPart };

// The longest path and file name that the system's calls take (PATH_MAX
// counts the closing NUL).
constexpr std::size_t kLongestPath = PATH_MAX - 1;
constexpr std::size_t kLongestName = NAME_MAX;

// The folder part of a folder, as a view into the same text.
std::string_view OuterPart(std::string_view path, std::string_view separators)
{
    const auto last = path.find_last_of(separators);
    return last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1);
}

// Walks out from the innermost folder to the first that is there (or counts
// as there) and then makes the missing ones, outermost first; make false
// only tells whether the walk reaches an empty folder part. Each level is a
// prefix of folder, so only its length is kept: no copy of the path per
// level, no recursion however deep the path. A level longer than the system
// takes is not looked at (it cannot be there), and when a missing level
// cannot be named at all (past PATH_MAX, or a name past NAME_MAX) nothing is
// made, since the output below it cannot be created either.
Walk ForceFolders(std::string_view folder, std::string_view separators, bool make)
{
    std::vector<std::size_t> missing; // lengths of the levels to make, innermost first
    bool nameable = true;
    for (;;) {
        if (folder.empty())
            return Walk::ReachedEmptyPart;
        // Only the main separator is dropped: a folder part ending in ":" is a drive.
        if (folder.back() == separators.front())
            folder.remove_suffix(1);
        // Under three characters is a drive ("C:") or the root: nothing to make.
        // (Twelve bytes hold at least three characters.)
        if ((folder.size() < 12 && CharacterCount(folder) < 3) || EndsWithSeparator(folder, separators))
            break;
        const std::string_view outer = OuterPart(folder, separators);
        if (folder.size() > kLongestPath || folder.size() - outer.size() > kLongestName)
            nameable = false;
        else if (fs::IsFolder(std::string(folder)))
            break;
        missing.push_back(folder.size());
        folder = outer;
    }
    if (!make || missing.empty())
        return Walk::Made;
    if (!nameable)
        return Walk::NotMade;
    // A folder that cannot be made is no failure of the walk: creating the
    // output below it fails instead.
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (!fs::MakeFolder(std::string(folder.data(), *level)))
            return Walk::NotMade;
    }
    return Walk::Made;
}

} // namespace

std::vector<std::size_t> CharacterStarts(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        const unsigned lead = byte(at++);
        std::size_t announced = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        for (; announced > 0 && at < text.size() && (byte(at) & 0xC0) == 0x80; --announced)
            ++at;
    }
    return starts;
}

std::size_t CharacterCount(std::string_view text) { return CharacterStarts(text).size(); }

std::string JoinPath(std::string_view folder, std::string_view name)
{
    if (folder.empty() || (!name.empty() && name.front() == '/'))
        return std::string(name);
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string FolderPart(std::string_view path, std::string_view separators)
{
    const auto last = path.find_last_of(separators);
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string FileNamePart(std::string_view path, std::string_view separators)
{
    const auto last = path.find_last_of(separators);
    return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

namespace {

Failure FolderStep(const std::string& outputPath, bool make, RelativeOutput relative)
{
    // An output the system cannot name gets no folders either.
    if (outputPath.size() > kLongestPath || FileNamePart(outputPath).size() > kLongestName)
        make = false;
    std::string folder = FolderPart(outputPath);
    // The walk ends at the working folder's "." as it ends at the root.
    if (relative == RelativeOutput::FromWorkingFolder && (outputPath.empty() || outputPath.front() != '/'))
        folder.insert(0, "./");
    if (ForceFolders(folder, kPathSeparators, make) == Walk::ReachedEmptyPart)
        return {Step::Folders, 0, outputPath, "Unable to create directory"};
    return {};
}

} // namespace

Failure EnsureOutputFolders(std::string_view folderPart, std::string_view separators)
{
    if (ForceFolders(folderPart, separators, true) == Walk::ReachedEmptyPart)
        return {Step::Folders, 0, std::string(folderPart), "Unable to create directory"};
    return {};
}

Failure PrepareOutputFolders(const std::string& outputPath, RelativeOutput relative)
{
    return FolderStep(outputPath, true, relative);
}

Failure CheckOutputFolders(const std::string& outputPath, RelativeOutput relative)
{
    return FolderStep(outputPath, false, relative);
}

} // namespace zintaro
