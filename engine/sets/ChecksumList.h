// SHA-256 lists in the format of coreutils sha256sum.
#pragma once

#include "Errors.h"
#include "Hashing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

// One line of a list: a file's name (as the list has it: relative names count
// from the list's folder) and its digest.
struct ChecksumEntry {
    std::string Name;
    Digest Sum;
    std::size_t Line = 0; // where the list has it, counted from 1; 0 for a line not read from a list
};

struct ChecksumList {
    std::vector<ChecksumEntry> Entries; // in the list's order
    std::size_t BadLines = 0;           // lines that are neither an entry, a comment nor empty
    // Those lines, counted from 1, in order: the first kMostBadLineNumbers
    // of them, so that a list of nothing but junk costs no more than itself.
    std::vector<std::size_t> BadLineNumbers;
    // Lines that name a file an earlier line names already (with the same
    // digest or not), counted from 1, in order. Each is an entry as well.
    std::vector<std::size_t> DuplicateLineNumbers;
};

// Bounds on what a list may hold: no real list comes near them (a million
// parts take some 80 MiB), and a file from elsewhere is never read past them.
constexpr std::int64_t kLargestChecksumList = std::int64_t{64} << 20; // bytes of the whole file
constexpr std::size_t kLongestChecksumLine = 64 * 1024;                // bytes before a "\n", a CR included
constexpr std::size_t kMostBadLineNumbers = 1000;

// "DIGEST  NAME\n" as sha256sum writes it. A name holding a backslash, a
// line break or a carriage return is escaped as sha256sum escapes it: the
// line starts with a backslash and the name has \\, \n and \r in their place.
std::string ChecksumLine(const ChecksumEntry& entry);

// The name as sha256sum -c prints it in its "NAME: OK" lines: unchanged,
// unless it holds a line break; then escaped as above, with a backslash in
// front.
std::string CheckedName(const std::string& name);

// Reads the lines that sha256sum -c (coreutils) reads, with their numbers:
// - "DIGEST  NAME" and "DIGEST *NAME" (binary mode, the same digest on
//   Linux), and "DIGEST NAME" with one blank (BSD's md5 -r form). The
//   form of the list's first such line holds for the rest: after a line of
//   the two-character form a one-blank line is bad; after a one-blank line
//   all that follows the blank is the name (" NAME", "*NAME");
// - the tagged form "SHA256 (NAME) = DIGEST", the name ending at the line's
//   last ")";
// - blanks (spaces, tabs) before either form, then an optional backslash
//   that marks an escaped name (\\, \n and \r; any other escape is bad);
// - upper- or lowercase digits (kept in lowercase), the blank between digest
//   and name a space or a tab;
// - a line break "\n" or "\r\n" (the CR is not part of the name).
// Lines starting with "#" are comments and empty lines are skipped; both
// still count for the numbers. Anything else is a bad line: a byte-order
// mark, junk, a line holding a NUL byte (never a name cut short at it) and
// a line longer than kLongestChecksumLine.
ChecksumList ParseChecksumList(std::string_view text);

// The list file, read as ParseChecksumList reads text, a piece at a time:
// never more than one line's bound of it held at once. Whatever is no
// regular file is refused without being opened for reading (step Inspect),
// and so is a file larger than kLargestChecksumList, by its size before any
// byte is read and, should it grow meanwhile, as soon as it passes it.
Failure ReadChecksumList(const std::string& path, ChecksumList& list);

// Writes the list to path: to a new file beside it first (mode less the
// umask), on the disk before it is renamed into place once complete, and the
// folder's names after, so that no reader ever sees half a list, a failure
// leaves what was at path before and a power cut one list or the other.
Failure WriteChecksumList(const std::string& path, const std::vector<ChecksumEntry>& entries,
                          unsigned mode = 0666);


} // namespace zintaro
