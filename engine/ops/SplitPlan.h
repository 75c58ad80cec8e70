// The split's plan, inside the split engine: how many parts of what size,
// whether they fit their folder, where the number goes in their names, and
// what stands at those names before the split.
#pragma once

#include "FileLayer.h"
#include "Split.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

struct Plan {
    std::int64_t parts = 0;
    std::int64_t partSize = 0;
};

// The number and size of the parts, or the text of why the request cannot
// be split (empty when it can).
std::string PlanParts(const SplitRequest& request, std::int64_t sourceSize, Plan& plan);

// Whether every part fits the file system of folder (FAT's 4 GiB - 1 byte):
// else the refusal goes into result. Checked before any part is made, so
// that a split onto a FAT stick never leaves a part cut short at 4 GiB.
bool PartsFit(const fs::Folder& folder, const Plan& plan, std::int64_t sourceSize, SplitResult& result);

// Where the number goes in a part's name: four characters back from the end,
// never into a multi-byte character and never out of the file name into its
// folder.
std::size_t NumberAt(std::string_view sourcePath, std::string_view separators);

// The survey of the part names, before the first part is made: what stood at
// them, as one look at the folder tells: the part numbers whose names were
// taken, in order, and by what. Every other name was free. A look that fails
// leaves a name Unknown: the part's creation then looks again.
class PartNames {
public:
    // Up to this many parts each name is looked at; beyond, the folder is
    // listed once (a few calls for thousands of names) and only the names
    // found taken are looked at.
    static constexpr std::int64_t kLookedAtOneByOne = 64;

    PartNames(const fs::Folder& folder, const std::string& sourcePath, const std::string& label, std::int64_t parts);

    // The name in the folder of part k.
    std::string Leaf(std::int64_t k) const { return head_ + std::to_string(k) + tail_; }

    // The first part whose name leads to the file source (a link, a second
    // hard link, a file bound over it), or 0.
    std::int64_t Survey(const fs::FileState& source);

    // What part k's creation may take for granted; asked in the parts' order.
    fs::NameSeen Seen(std::int64_t k);

private:
    struct Taken {
        std::int64_t k;
        fs::EntryKind kind; // as the listing tells
        std::uint64_t inode;
        fs::NameSeen seen = fs::NameSeen::Unknown;
    };

    // The part number a name of the folder is, or 0: the head, a number
    // without leading zeros from 1 to parts_, the tail.
    std::int64_t PartNumberOf(std::string_view name) const;
    bool Listed();

    const fs::Folder& folder_;
    std::int64_t parts_;
    std::string head_;
    std::string tail_;
    std::vector<Taken> taken_;
    std::size_t next_ = 0;
};

} // namespace zintaro
