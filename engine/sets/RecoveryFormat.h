// The header at the start of every recovery part, and the counts of
// recovery parts a set can have.
#pragma once

#include "ChecksumList.h"
#include "Hashing.h"
#include "Errors.h"
#include "FileLayer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

constexpr std::uint32_t kRecoveryFormat = 1;

// What a data part is, as a recovery part's header tells it.
struct RecoveredPart {
    std::string Name; // plain file name, in the parts' folder
    std::int64_t Size = 0;
    Digest Sum;
};

// The header at the start of every recovery part. Everything but Index and
// DataSum is the same in all recovery parts of one set.
struct RecoveryHeader {
    std::uint32_t Index = 1;         // 1 to Count
    std::uint32_t Count = 1;         // M, the set's recovery parts
    std::int64_t ShardSize = 0;      // the largest data part; shorter ones count as padded with zeros
    std::string SourceName;          // file name only
    std::int64_t SourceSize = 0;
    std::vector<RecoveredPart> Parts; // in part order
    Digest DataSum;                  // of the ShardSize bytes of recovery data after the header

    bool SameSetAs(const RecoveryHeader& other) const;
};

// The header's bytes (see the README's section on sets for the layout) and
// their reading; nothing when bytes do not start with a whole, intact header.
std::string HeaderBytes(const RecoveryHeader& header);
std::optional<RecoveryHeader> ParseRecoveryHeader(std::string_view bytes, std::size_t& headerSize);

// Reads the header of a recovery part; nothing when the file holds none.
std::optional<RecoveryHeader> ReadRecoveryHeader(const std::string& path, std::size_t& headerSize);

// Why count recovery parts cannot be made for a split into parts parts
// (step Plan); empty when they can: 1 <= count <= parts, parts + count <= 255.
Failure RecoveryCountRefusal(std::int64_t parts, std::int64_t count);

// The digest a header holds until the one it stands for is known.
inline const Digest kNoDigest(64, '0');

// A recovery part's header written again once its data's digest is known:
// it has the same size as the one written first.
Failure PutHeader(const fs::File& file, const std::string& path, const RecoveryHeader& header);

} // namespace zintaro
