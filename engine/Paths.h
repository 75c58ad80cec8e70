// Pure path helpers shared by the engines. The separator set is a parameter so
// that the same rules serve "/" here and "\" with ":" on the desktop system.
#pragma once

#include "Errors.h"

#include <string>
#include <string_view>

namespace zintaro {

inline constexpr std::string_view kPathSeparators = "/";
inline constexpr std::string_view kDesktopSeparators = "\\:";

// Number of Unicode characters in a UTF-8 text (continuation bytes not
// counted), so that no rule ever cuts inside a multi-byte character.
std::size_t CharacterCount(std::string_view text);

// The text up to and including the last separator; empty when there is none
// (a bare file name, "*.*", the empty text).
std::string FolderPart(std::string_view path, std::string_view separators = kPathSeparators);

// The text after the last separator: the whole path when there is none.
std::string FileNamePart(std::string_view path, std::string_view separators = kPathSeparators);

// Creates the missing folders of a folder part, outermost first, and returns
// an empty Failure. It fails (step Folders, "Unable to create directory")
// only when the walk reaches an empty folder part: a bare name, or a relative
// path whose outermost missing folder has three characters or more. A folder
// that cannot be created does not make it fail: the folders below it are not
// attempted and creating the output then fails. For an absolute path the
// walk ends at the root, so it never fails. A folder part holding a level
// the system cannot name (longer than PATH_MAX, or a name longer than
// NAME_MAX) gets none of its folders made, as if the first missing one could
// not be made; the walk takes time and memory in proportion to the path,
// however many levels it has.
Failure EnsureOutputFolders(std::string_view folderPart, std::string_view separators = kPathSeparators);

// The folder step of an output path, as the join and the cut take it: the
// failure (step Folders, naming the output) when EnsureOutputFolders fails
// for the path's folder part; empty when the output may be created. No
// folder is made for an output path or name longer than the system takes.
Failure PrepareOutputFolders(const std::string& outputPath);

// The same answer as PrepareOutputFolders, without making a folder: whether
// the folder step refuses the output's name.
Failure CheckOutputFolders(const std::string& outputPath);

} // namespace zintaro
