// The recovery parts' header: its bytes, their reading, and the counts a
// set can have.
#include "RecoveryFormat.h"

#include "ErasureCode.h"
#include "SetNames.h"

#include <string_view>

namespace zintaro {
namespace {

// Compared before any other field is read, so a file of another kind is turned away before its
// size field is used.
constexpr std::string_view kMagic = "ZINTARO RECOVERY"; // 16 bytes
// A digest takes 32 raw bytes in the header but 64 hex digits in memory; PutDigest and Sum convert
// between the two.
constexpr std::size_t kDigestBytes = 32;
// The fixed fields: magic, format, header size, N, M, index, shard size,
// source size.
constexpr std::size_t kFixedBytes = 16 + 4 * 5 + 8 * 2;
// No real header comes near this: 254 parts of 255-byte names take 75 KiB.
constexpr std::size_t kLargestHeader = 1 << 20;
constexpr std::size_t kLongestName = 4096;
// Lowest byte first, whatever the machine's own order: 300 in 4 bytes is 2C 01 00 00.
void PutNumber(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Turns each pair of hex digits into one byte, "ff" into 255. The sum must have all 64 digits:
// std::stoi throws on an empty pair.
void PutDigest(std::string& out, const Digest& sum)
{
    for (std::size_t i = 0; i < kDigestBytes; ++i)
        out += static_cast<char>(std::stoi(sum.substr(2 * i, 2), nullptr, 16));
}

void PutName(std::string& out, const std::string& name)
{
    PutNumber(out, name.size(), 4);
    out += name;
}

// Reads the header's fields in order; every read fails once past its end.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
    // On failure neither value nor the position changes. The cast to unsigned char keeps a byte of
    // 0x80 or more from being sign-extended over the higher bytes.
    bool Number(std::uint64_t& value, int size)
    {
        if (!Have(size))
            return false;
        value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += size;
        return true;
    }
    bool Sum(Digest& sum)
    {
        if (!Have(kDigestBytes))
            return false;
        // Lower-case digits, because digests are compared as strings, such as the header's own
        // against Sha256Of.
        static constexpr char kHex[] = "0123456789abcdef";
        sum.assign(2 * kDigestBytes, '0');
        for (std::size_t i = 0; i < kDigestBytes; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[at_ + i]);
            sum[2 * i] = kHex[byte >> 4];
            sum[2 * i + 1] = kHex[byte & 15];
        }
        at_ += kDigestBytes;
        return true;
    }
    // The length is checked before any byte of the name is taken. Names are later joined to the
    // set's folder, so one that is not a plain file name is refused.
    bool Name(std::string& name)
    {
        std::uint64_t size = 0;
        if (!Number(size, 4) || size == 0 || size > kLongestName || !Have(size))
            return false;
        name.assign(bytes_.substr(at_, size));
        at_ += size;
        return IsPlainFileName(name);
    }
    std::size_t At() const { return at_; }

private:
    // Subtracts instead of adding size to at_, which could overflow; at_ never passes the end,
    // since it moves only after this check.
    bool Have(std::size_t size) const { return bytes_.size() - at_ >= size; }
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The fields of varying length, in the order ParseRecoveryHeader reads them; a change here needs
// the same change there.
std::string PartBody(const RecoveryHeader& header)
{
    std::string out;
    PutName(out, header.SourceName);
    for (const RecoveredPart& part : header.Parts) {
        PutNumber(out, static_cast<std::uint64_t>(part.Size), 8);
        PutDigest(out, part.Sum);
        PutName(out, part.Name);
    }
    // An empty DataSum is written as zeros, which keeps the length the same and spares PutDigest
    // an empty string.
    PutDigest(out, header.DataSum.empty() ? kNoDigest : header.DataSum);
    return out;
}

} // namespace

// A recovery part's header written again once its data's digest is known:
// it has the same size as the one written first.
Failure PutHeader(const fs::File& file, const std::string& path, const RecoveryHeader& header)
{
    // Only Index and the digests may differ from the first writing. A longer name or another part
    // would push the header's end over the recovery data behind it.
    const std::string bytes = HeaderBytes(header);
    if (Failure failure = fs::SeekTo(file, 0).FailureOf(Step::Write, path))
        return failure;
    return fs::WriteAll(file, bytes.data(), bytes.size()).FailureOf(Step::Write, path);
}

// Index and DataSum are left out, as they differ between the recovery parts of one set.
bool RecoveryHeader::SameSetAs(const RecoveryHeader& other) const
{
    if (Count != other.Count || ShardSize != other.ShardSize || SourceName != other.SourceName
        || SourceSize != other.SourceSize || Parts.size() != other.Parts.size())
        return false;
    for (std::size_t i = 0; i < Parts.size(); ++i)
        if (Parts[i].Name != other.Parts[i].Name || Parts[i].Size != other.Parts[i].Size
            || Parts[i].Sum != other.Parts[i].Sum)
            return false;
    return true;
}

std::string HeaderBytes(const RecoveryHeader& header)
{
    const std::string body = PartBody(header);
    std::string out(kMagic);
    // For source "a" with the single part "a.1" the body is 5 + 47 + 32 = 84 bytes, so the size is
    // 52 + 84 + 32 = 168.
    const std::size_t size = kFixedBytes + body.size() + kDigestBytes;
    PutNumber(out, kRecoveryFormat, 4);
    PutNumber(out, size, 4);
    PutNumber(out, header.Parts.size(), 4);
    PutNumber(out, header.Count, 4);
    PutNumber(out, header.Index, 4);
    PutNumber(out, static_cast<std::uint64_t>(header.ShardSize), 8);
    PutNumber(out, static_cast<std::uint64_t>(header.SourceSize), 8);
    out += body;
    // The digest covers all bytes before it, the size field included; it is computed before
    // PutDigest appends anything.
    PutDigest(out, Sha256Of(out));
    return out;
}

// bytes may run on past the header. headerSize is set only on success, and tells where the
// recovery data begins.
std::optional<RecoveryHeader> ParseRecoveryHeader(std::string_view bytes, std::size_t& headerSize)
{
    if (!bytes.starts_with(kMagic))
        return std::nullopt;
    FieldReader reader(bytes.substr(kMagic.size()));
    std::uint64_t format = 0, size = 0, parts = 0, count = 0, index = 0, shard = 0, source = 0;
    // Both limits on size are needed before it is used: the upper keeps the slices below inside
    // bytes, the lower keeps the subtractions from wrapping.
    if (!reader.Number(format, 4) || format != kRecoveryFormat || !reader.Number(size, 4)
        || size > bytes.size() || size < kFixedBytes + kDigestBytes || !reader.Number(parts, 4)
        || !reader.Number(count, 4) || !reader.Number(index, 4) || !reader.Number(shard, 8)
        || !reader.Number(source, 8))
        return std::nullopt;
    // parts and count come from 4 bytes each, so their 64-bit sum cannot overflow. The INT64_MAX
    // limits make the later casts to signed sizes exact.
    if (parts == 0 || count == 0 || index == 0 || index > count || parts + count > kMostShards
        || shard > std::uint64_t{INT64_MAX} || source > std::uint64_t{INT64_MAX})
        return std::nullopt;
    Digest stated;
    if (!FieldReader(bytes.substr(size - kDigestBytes)).Sum(stated)
        || Sha256Of(bytes.substr(0, size - kDigestBytes)) != stated)
        return std::nullopt;
    RecoveryHeader header;
    header.Index = static_cast<std::uint32_t>(index);
    header.Count = static_cast<std::uint32_t>(count);
    header.ShardSize = static_cast<std::int64_t>(shard);
    header.SourceSize = static_cast<std::int64_t>(source);
    // This reader sees the body alone, so a wrong length in it cannot reach into the closing
    // digest.
    FieldReader body(bytes.substr(kFixedBytes, size - kFixedBytes - kDigestBytes));
    if (!body.Name(header.SourceName))
        return std::nullopt;
    std::int64_t sum = 0;
    for (std::uint64_t i = 0; i < parts; ++i) {
        RecoveredPart part;
        std::uint64_t partSize = 0;
        // A part no larger than the shard also fits a signed size, the shard having been checked
        // above.
        if (!body.Number(partSize, 8) || partSize > shard || !body.Sum(part.Sum) || !body.Name(part.Name))
            return std::nullopt;
        part.Size = static_cast<std::int64_t>(partSize);
        if (part.Size > header.SourceSize - sum) // more than the source holds, never an overflow
            return std::nullopt;
        sum += part.Size;
        header.Parts.push_back(std::move(part));
    }
    // The body must be used up exactly and the part sizes must add up to the source: 100 + 100 +
    // 40 passes for 240, but not for 250.
    if (!body.Sum(header.DataSum) || body.At() != size - kFixedBytes - kDigestBytes || sum != header.SourceSize)
        return std::nullopt;
    headerSize = size;
    return header;
}

// Reads twice from the start: the fixed fields to learn the size, then the whole header for
// ParseRecoveryHeader to check.
std::optional<RecoveryHeader> ReadRecoveryHeader(const std::string& path, std::size_t& headerSize)
{
    fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Unlocked, fs::Links::Refuse);
    if (!opened)
        return std::nullopt;
    std::string bytes(kFixedBytes, '\0');
    // Reads as many bytes as the buffer holds, so resizing it sets the length of the next read; a
    // file that ends sooner fails.
    const auto readWhole = [&] {
        const fs::Expected<std::size_t> got
            = ReadFully(opened.file, 0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        return got && *got == bytes.size();
    };
    if (!readWhole() || !std::string_view(bytes).starts_with(kMagic))
        return std::nullopt;
    std::uint64_t size = 0;
    // Skips the magic and the 4 bytes of the format, which ParseRecoveryHeader checks.
    FieldReader fixed(std::string_view(bytes).substr(kMagic.size() + 4));
    // Nothing has verified this size yet, so the cap bounds the memory a damaged field can ask
    // for.
    if (!fixed.Number(size, 4) || size > kLargestHeader || size < kFixedBytes)
        return std::nullopt;
    bytes.resize(size);
    if (!readWhole())
        return std::nullopt;
    return ParseRecoveryHeader(bytes, headerSize);
}

// 200 parts with 60 recovery parts pass the first test but not the second, since 260 is over 255.
// With no parts, every count is refused.
Failure RecoveryCountRefusal(std::int64_t parts, std::int64_t count)
{
    if (count < 1 || count > parts)
        return {Step::Plan, 0, {}, "--recovery takes 1 to the number of parts (" + std::to_string(parts) + ")"};
    if (parts + count > kMostShards)
        return {Step::Plan, 0, {},
                "a set with recovery parts holds at most " + std::to_string(kMostShards)
                    + " parts and recovery parts together (asked: " + std::to_string(parts) + " + "
                    + std::to_string(count) + ")"};
    return {};
}

} // namespace zintaro
