// Folder parts of paths and the walk that creates an output's folders.
#include "Paths.h"

#include "FileLayer.h"

namespace zintaro {
namespace {

bool EndsWithSeparator(std::string_view text, std::string_view separators)
{
    return !text.empty() && separators.find(text.back()) != std::string_view::npos;
}

enum class Walk { Made, NotMade, ReachedEmptyPart };

Walk ForceFolders(std::string_view folder, std::string_view separators)
{
    if (folder.empty())
        return Walk::ReachedEmptyPart;
    // Only the main separator is dropped: a folder part ending in ":" is a drive.
    if (folder.back() == separators.front())
        folder.remove_suffix(1);
    // Under three characters is a drive ("C:") or the root: nothing to make.
    const std::string remaining(folder);
    if (CharacterCount(remaining) < 3 || EndsWithSeparator(remaining, separators) || fs::IsFolder(remaining))
        return Walk::Made;
    const Walk outer = ForceFolders(FolderPart(remaining, separators), separators);
    if (outer != Walk::Made)
        return outer;
    // A folder that cannot be made is no failure of the walk: creating the
    // output below it fails instead.
    return fs::MakeFolder(remaining) == 0 ? Walk::Made : Walk::NotMade;
}

} // namespace

std::size_t CharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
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

Failure EnsureOutputFolders(std::string_view folderPart, std::string_view separators)
{
    if (ForceFolders(folderPart, separators) == Walk::ReachedEmptyPart)
        return {Step::Folders, 0, std::string(folderPart), "Unable to create directory"};
    return {};
}

Failure PrepareOutputFolders(const std::string& outputPath)
{
    if (Failure failure = EnsureOutputFolders(FolderPart(outputPath))) {
        failure.path = outputPath;
        return failure;
    }
    return {};
}

} // namespace zintaro
