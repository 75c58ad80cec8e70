// Fuzzes the reader of recovery part headers. The header's own digest is
// put right first, as a header that is merely damaged fails there, so that
// the fields behind it are what the input varies; whatever reads must be
// written again as the very same bytes.
#include "Checksums.h"
#include "FuzzPromise.h"
#include "Recovery.h"

#include <cstdint>
#include <string>

namespace {

using zintaro::fuzz::Expect;

// The digest at the end of the header the size field tells of.
void PutOwnDigest(std::string& bytes)
{
    constexpr std::size_t kSizeField = 20;
    if (bytes.size() < kSizeField + 4)
        return;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::uint32_t(static_cast<unsigned char>(bytes[kSizeField + i])) << (8 * i);
    if (size < 64 || size > bytes.size())
        return;
    const std::string sum = zintaro::Sha256Of(std::string_view(bytes).substr(0, size - 32));
    for (std::size_t i = 0; i < 32; ++i)
        bytes[size - 32 + i] = static_cast<char>(std::stoi(sum.substr(2 * i, 2), nullptr, 16));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    PutOwnDigest(bytes);
    std::size_t headerSize = 0;
    const auto header = zintaro::ParseRecoveryHeader(bytes, headerSize);
    if (!header)
        return 0;
    Expect(headerSize <= bytes.size(), "a header lies within its bytes");
    Expect(header->Index >= 1 && header->Index <= header->Count, "its index is one of the set's");
    Expect(header->Parts.size() + header->Count <= std::size_t(zintaro::kMostShards), "the code's bound holds");
    std::int64_t total = 0;
    for (const zintaro::RecoveredPart& part : header->Parts) {
        Expect(part.Size >= 0 && part.Size <= header->ShardSize, "no part is larger than a shard");
        Expect(zintaro::IsPlainFileName(part.Name), "a part's name is a plain file name");
        total += part.Size;
    }
    Expect(total == header->SourceSize, "the parts add up to the source");
    Expect(zintaro::HeaderBytes(*header) == bytes.substr(0, headerSize), "what reads is written as the same bytes");
    return 0;
}
