// The parts of one split, found from the name of its first part, and a join
// that checks its inputs and its output against a SHA-256 list.
#pragma once

#include "ChecksumList.h"
#include "Hashing.h"
#include "SetNames.h"
#include "Progress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

enum class EntryKind { File, Link, Folder };

struct FolderEntry {
    std::string Name;
    EntryKind Kind;
};

// The names in a folder and what each is, as the folder says (a link is
// not followed; of the rest, only folders are told apart), read through the
// file layer; nothing when it cannot be read.
std::optional<std::vector<FolderEntry>> FolderEntries(const std::string& folder);

struct PartSet {
    PartNaming Naming;
    std::vector<std::string> Parts; // paths of parts 1 to N
    std::vector<NumberRun> Missing; // the runs of numbers the set lacks, ascending
    // From the list beside the parts, if there is one:
    std::string ListPath;
    std::vector<Digest> PartSums; // per part; empty without a list
    std::string SourceName;       // the list's line that names no part, else Naming.SourceName
    Digest SourceSum;             // empty without a list or without a source line

    // What a refusal concerns (see SetSearch):
    std::string Concern;          // a part's or a second list's path
    std::size_t Line = 0;         // a line of ListPath
    std::size_t EarlierLine = 0;  // the line that Line repeats or competes with
    std::string LineName;         // the name that Line gives
    Failure ListFailure;          // why ListPath cannot be read
    std::vector<PartNaming> Readings; // the readings of part 1's name that fit the folder
};

enum class SetSearch {
    Found,
    NotFirstPart,     // the name cannot be part 1 of a split
    FirstMissing,     // no file of that name
    Gap,              // parts are missing (Missing says which)
    FolderUnreadable,
    Ambiguous,        // part 1's name reads as part 1 of more than one set in the folder (Readings)
    LinkAtPart,       // a symbolic link at a part's name (Concern)
    TwoLists,         // lists ListPath and Concern both sit beside the set
    ListUnreadable,   // ListPath is no regular file, too large or unreadable (ListFailure)
    ListBadLine,      // Line of ListPath is no checksum line
    ListNameLeadsOut, // Line of ListPath names LineName, not a plain file name (IsPlainFileName)
    ListDuplicate,    // Line names LineName as EarlierLine did
    ListTwoSources,   // Line and EarlierLine could each be the source's (names of one length)
    ListForeignLine,  // Line names LineName, which is no member of the set (see ReadListRoles)
    Uncovered,        // a part found in the folder (Concern) has no line in ListPath
};

// Finds parts 1, 2, 3 ... beside the first one; when it refuses, nothing was
// read but the folder's names and its lists.
//
// The folder decides how part 1's name reads: a reading fits when the
// folder holds another of its parts or its SOURCE.sha256. More than one
// fitting reading is Ambiguous; with none the likeliest is taken.
//
// The set's list: SOURCE.sha256 for that reading, and any other .sha256 file
// in the folder with a line that names a part of this naming by its plain
// name. A second such list refuses the join (TwoLists), and so does any
// .sha256 file there that cannot be read, since what it names is unknown.
// A list is used whole or not at all: every line must read, name a plain
// file name, and name it once; every line but one (the source's, in any
// place) must name a part or a recovery part by the naming rule
// (ReadListRoles); every part in the folder must have a line, so a list cut short
// refuses the parts above its last line. The set is then parts 1 to the
// highest listed one; without a list, parts 1 to the highest in the folder.
// Any number missing below that is a Gap, counted in runs: the work is
// bounded by the folder's names, not by the numbers they hold.
//
// The parts of a set are files in its folder: a symbolic link at a part's
// name is refused, whatever it points to; a folder there is not a part.
SetSearch FindPartSet(const std::string& firstPartPath, PartSet& set);

} // namespace zintaro
