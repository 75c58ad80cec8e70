// Pure path helpers shared by the engines. The separator set is a parameter so
// that the same rules serve "/" here and "\" with ":" on the desktop system.
#pragma once

#include "Errors.h"

#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

inline constexpr std::string_view kPathSeparators = "/";

// The byte offsets at which the characters of a UTF-8 text start, the one
// reading of characters that every rule on names counts by (the part names,
// the folder walk), so that none cuts inside a multi-byte character. A
// character is a lead byte with the continuation bytes it announces, as many
// of them as follow it; every other byte (ASCII, a stray continuation byte,
// a byte no UTF-8 holds) is a character of its own. So ASCII put between two
// characters changes nothing of how the rest reads: the name a split gives a
// part reads back as the same source and number, whatever bytes it holds.
std::vector<std::size_t> CharacterStarts(std::string_view text);
std::size_t CharacterCount(std::string_view text);

// The path of name in folder: name itself when it is absolute or folder is
// empty, else the two with one "/" between them.
std::string JoinPath(std::string_view folder, std::string_view name);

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

// How the folder step takes a relative output path. The window gives
// absolute paths: a name without a folder part (an empty edit, "*.*") is no
// output to it, and a relative folder part is walked as it stands (Given).
// A command line's names count from the working folder, which is there: a
// bare name is taken, and the missing folders of a relative one are made
// below the working folder, as an absolute path's are below the root
// (FromWorkingFolder). The path itself is used as given either way.
enum class RelativeOutput { Given, FromWorkingFolder };

// The folder step of an output path, as the join and the cut take it: the
// failure (step Folders, naming the output) when EnsureOutputFolders fails
// for the path's folder part; empty when the output may be created. No
// folder is made for an output path or name longer than the system takes.
Failure PrepareOutputFolders(const std::string& outputPath, RelativeOutput relative = RelativeOutput::Given);

// The same answer as PrepareOutputFolders, without making a folder: whether
// the folder step refuses the output's name.
Failure CheckOutputFolders(const std::string& outputPath, RelativeOutput relative = RelativeOutput::Given);

} // namespace zintaro
