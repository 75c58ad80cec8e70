// Which member of a set each line of its checksum list names: the source,
// a part, a recovery part, or nothing of the set.
#pragma once

#include "ChecksumList.h"
#include "Hashing.h"
#include "SetNames.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace zintaro {

struct ListRoles {
    std::optional<std::size_t> Source;             // the entry that names the source
    std::optional<PartNaming> Naming;              // of the source's parts (Folder empty)
    std::map<std::int64_t, std::size_t> Parts;     // part number -> entry
    std::map<std::uint32_t, std::size_t> Recovery; // recovery part index -> entry
    // Entries that name no member of the set (another file, a name that
    // leads out of the folder, a name an earlier line gave), in order.
    std::vector<std::size_t> Foreign;
    // Without a source: the two entries that could each be it.
    std::size_t TiedSource = 0, TiedWith = 0;
};

// The order of the lines does not matter, as it does not to sha256sum. The
// source's line is the one naming the list's own name less ".sha256";
// failing that, the line with the shortest name, since every other member's
// name is the source's with something put in (two of that length leave the
// source unknown). A part is a name the naming rule makes from the source's
// name, its label read from part 1's line; a recovery part SOURCE.rec<k>.
// With known (the naming read from a part 1 that was named), only a source
// whose parts that naming names counts, and the parts are known's.
ListRoles ReadListRoles(const ChecksumList& list, std::string_view listName, const PartNaming* known = nullptr);

} // namespace zintaro
