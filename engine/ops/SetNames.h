// The names of a split's set, all from the one rule that makes them: part k
// of SOURCE is SOURCE with the label text and k put in front of its last four
// characters; the list is SOURCE.sha256; the recovery parts SOURCE.rec1,
// SOURCE.rec2 ... A name read from outside (a list, a recovery header, a
// folder) counts as a member of a set only when this rule makes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

// ISA-L's code takes at most 255 shards: data parts and recovery parts
// together. A larger set is refused recovery parts, never split in groups.
constexpr int kMostShards = 255;

// Where the part number goes in a file name: before its last four
// characters, or at its start when it has fewer.
std::size_t PartNumberAt(std::string_view fileName);

// A part number as a name holds it: 1 to 18 decimal digits without a
// leading zero (so it always fits an int64).
std::optional<std::int64_t> ReadPartNumber(std::string_view digits);

// Part numbers from First to Last, both included.
struct NumberRun {
    std::int64_t First = 0;
    std::int64_t Last = 0;
    bool operator==(const NumberRun&) const = default;
};

// "3, 7-9": the runs, a run of two as "7, 8".
std::string NumberRuns(const std::vector<NumberRun>& runs);

// A name that a list or a header can give a member of a set: a file's name
// in the set's own folder, so not empty, not "." or "..", without "/" or NUL.
bool IsPlainFileName(std::string_view name);

// How the parts of one split are named. Part k's file name is Before, k in
// decimal, After: the number sits in front of the last four characters of
// the source's name, or at the start of a name shorter than that, after the
// label text.
struct PartNaming {
    std::string Folder; // the parts' folder part ("" or ending in "/")
    std::string Before;
    std::string After;
    // The source's file name. Read back from part 1's name alone it is read
    // as if there was no label text: a label cannot be told from the
    // source's name by looking at a part.
    std::string SourceName;

    std::string PartName(std::int64_t k) const; // file name only
    std::string PartPath(std::int64_t k) const { return Folder + PartName(k); }
    // k when name is a part name of this naming.
    std::optional<std::int64_t> NumberOf(std::string_view name) const;
    // The same names, wherever the source's name was read from.
    bool SameNames(const PartNaming& other) const { return Before == other.Before && After == other.After; }
};

// Every way of reading the file name as part 1 of a split, the likeliest
// first: a "1" in front of the last four characters (a source of four or
// more), then each "1" followed by one to three characters, leftmost first
// (a shorter source behind a label). "v11ab" reads as part 1 of "1ab" with
// the label "v" and of "ab" with the label "v1". Empty when the name holds no
// "1" that part 1 of a split could have.
std::vector<PartNaming> ReadPartNamings(const std::string& firstPartPath);

// The naming of sourceName's parts (file names both) in which firstPartName
// is part 1, its label read from it; nothing when the rule cannot make
// firstPartName from sourceName, whatever the label.
std::optional<PartNaming> NamingOfSource(const std::string& sourceName, std::string_view firstPartName);

// SOURCE.sha256: the list that a split with checksums writes.
std::string ChecksumListPath(const std::string& sourcePath);
// SOURCE when the file name is SOURCE.sha256 of a plain SOURCE.
std::optional<std::string> SourceOfListName(std::string_view listName);
bool IsChecksumListName(std::string_view name);

// SOURCE.rec1, SOURCE.rec2 ...: names that no glob of the parts takes in.
std::string RecoveryPartPath(const std::string& sourcePath, std::uint32_t index);
// k when name is SOURCENAME.rec<k> (1 to 255, no leading zero).
std::optional<std::uint32_t> RecoveryIndexOf(std::string_view name, std::string_view sourceName);
// The source's name and k when name is any SOURCE.rec<k>.
std::optional<std::pair<std::string, std::uint32_t>> ReadRecoveryPartName(std::string_view name);

} // namespace zintaro
