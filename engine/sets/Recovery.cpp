// Recovery parts: their header, their writing, and the rebuilding of a set
// from them, on ISA-L's erasure code.
#include "Recovery.h"

#include "FileLayer.h"
#include "ListRoles.h"
#include "Paths.h"
#include "Quoting.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

namespace zintaro {

// Where a shard's bytes are read from.
struct ShardInput {
    int row = 0; // 0 to N - 1 data, N to N + M - 1 recovery
    std::string path;
    const fs::File* file = nullptr;
    std::int64_t offset = 0; // where its bytes start in the file
    std::int64_t size = 0;   // bytes it holds; the rest of the shard reads as zeros
};

// Where a rebuilt shard goes: written at the file's position.
struct ShardOutput {
    int row = 0;
    std::string path; // the file it goes to, as failures name it
    const fs::File* file = nullptr;
    std::int64_t size = 0; // bytes of it written: the part's size, or the whole shard
    Sha256* sum = nullptr; // fed the bytes written
};

namespace {

constexpr std::string_view kMagic = "ZINTARO RECOVERY"; // 16 bytes
constexpr std::size_t kDigestBytes = 32;
// The fixed fields: magic, format, header size, N, M, index, shard size,
// source size.
constexpr std::size_t kFixedBytes = 16 + 4 * 5 + 8 * 2;
// No real header comes near this: 254 parts of 255-byte names take 75 KiB.
constexpr std::size_t kLargestHeader = 1 << 20;
constexpr std::size_t kLongestName = 4096;
// Bytes of each shard moved per round: the N + L buffers of all the rounds
// under way stay within a few MiB, and a round is long enough for the SIMD
// code.
constexpr std::size_t kMostRoundBytes = 4 << 20;
constexpr std::size_t kLargestRound = 1 << 20;
constexpr std::size_t kSmallestRound = 64 << 10;
const Digest kNoDigest(64, '0');
// The split's encoder reads and encodes on a few threads beside the copy's
// streams and the hashing pool's: it is what the split waits for last, and
// past five threads the cores are the copy's and the pool's.
constexpr unsigned kEncoderThreads = 5;

void PutNumber(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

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
    bool Have(std::size_t size) const { return bytes_.size() - at_ >= size; }
    std::string_view bytes_;
    std::size_t at_ = 0;
};

std::string PartBody(const RecoveryHeader& header)
{
    std::string out;
    PutName(out, header.SourceName);
    for (const RecoveredPart& part : header.Parts) {
        PutNumber(out, static_cast<std::uint64_t>(part.Size), 8);
        PutDigest(out, part.Sum);
        PutName(out, part.Name);
    }
    PutDigest(out, header.DataSum.empty() ? kNoDigest : header.DataSum);
    return out;
}

// Reads the whole of a range, zeros past the file's end up to want.
int ReadFully(const fs::File& file, std::int64_t offset, unsigned char* buffer, std::size_t want, std::size_t& got)
{
    got = 0;
    while (got < want) {
        std::size_t some = 0;
        if (const int error = fs::ReadAt(file, offset + static_cast<std::int64_t>(got), buffer + got, want - got, some))
            return error;
        if (some == 0)
            break;
        got += some;
    }
    return 0;
}

// Computes the output rows of the code from the N input rows, shardSize
// bytes of each. Encoding is the case of inputs that are the N data rows.
// With threads above 1 the observer is called from several threads, never
// two at once; threads that cannot be had leave their rounds to the others.
// ready, when set, is called once all the memory it needs is had, before the
// first byte is read: a failure after that is no shortage of buffers.
Failure Transcode(int n, int m, std::int64_t shardSize, const std::vector<ShardInput>& inputs,
                  const std::vector<ShardOutput>& outputs, const ProgressObserver& observer, unsigned threads = 1,
                  const std::function<void()>& ready = {})
{
    const int total = n + m;
    const auto lost = static_cast<int>(outputs.size());
    std::vector<unsigned char> code(static_cast<std::size_t>(total * n));
    gf_gen_cauchy1_matrix(code.data(), total, n);
    // The inputs' rows, inverted: data = inverse x inputs, so each output
    // row is its code row times the inverse.
    std::vector<unsigned char> rows(static_cast<std::size_t>(n * n));
    std::vector<unsigned char> inverse(rows.size());
    for (int i = 0; i < n; ++i)
        std::memcpy(&rows[i * n], &code[inputs[i].row * n], n);
    if (gf_invert_matrix(rows.data(), inverse.data(), n) != 0)
        return {Step::Plan, 0, {}, "the recovery code cannot be inverted"};
    std::vector<unsigned char> coefficients(static_cast<std::size_t>(lost * n), 0);
    for (int o = 0; o < lost; ++o)
        for (int t = 0; t < n; ++t) {
            unsigned char c = 0;
            for (int s = 0; s < n; ++s)
                c ^= gf_mul(code[outputs[o].row * n + s], inverse[s * n + t]);
            coefficients[o * n + t] = c;
        }
    std::vector<unsigned char> tables(static_cast<std::size_t>(32 * n * lost));
    ec_init_tables(n, lost, coefficients.data(), tables.data());

    // Rounds of each shard's bytes, taken in turn by the threads: each
    // reads and encodes its own, and each output is written in round order,
    // from its start to its end; the observer is told in round order too.
    // Rounds are taken in order, each by a thread that runs, so the round
    // whose turn it is always has one.
    const auto shards = static_cast<std::size_t>(n + lost);
    const std::int64_t rounds = shardSize / std::int64_t(kLargestRound) + 1;
    threads = static_cast<unsigned>(std::clamp<std::int64_t>(threads, 1, rounds));
    const std::size_t round = std::clamp<std::size_t>(kMostRoundBytes / (threads * shards) & ~std::size_t{63},
                                                      kSmallestRound, kLargestRound);
    struct Worker {
        std::vector<std::unique_ptr<char[]>> buffers;
        std::vector<unsigned char*> in, out;
    };
    std::vector<Worker> workers(threads);
    for (Worker& worker : workers)
        for (std::size_t i = 0; i < shards; ++i) {
            worker.buffers.push_back(fs::NewBuffer(round));
            if (!worker.buffers.back())
                return {Step::Plan, ENOMEM, {}, "Out of memory"};
            (i < static_cast<std::size_t>(n) ? worker.in : worker.out)
                .push_back(reinterpret_cast<unsigned char*>(worker.buffers.back().get()));
        }
    std::mutex mutex;
    std::condition_variable turn;
    std::vector<std::int64_t> writtenOf(static_cast<std::size_t>(lost), 0); // bytes of each output written so far
    std::int64_t told = 0; // bytes of each shard the observer was told of
    Failure failure;
    const auto fail = [&](Failure why) {
        const std::lock_guard lock(mutex);
        if (!failure)
            failure = std::move(why);
        turn.notify_all();
    };
    if (ready)
        ready();
    std::atomic<std::int64_t> next{0}; // where the next round to be taken starts
    const auto work = [&](Worker& worker) {
        for (std::int64_t at = 0; (at = next.fetch_add(std::int64_t(round))) < shardSize;) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(round, shardSize - at));
            for (int i = 0; i < n; ++i) {
                const ShardInput& input = inputs[i];
                const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(input.size - at, 0, size));
                std::size_t got = 0;
                if (const int error = ReadFully(*input.file, input.offset + at, worker.in[i], want, got))
                    return fail({Step::Read, error, input.path, {}});
                if (got < want)
                    return fail({Step::Read, 0, input.path, "it ended early"});
                std::memset(worker.in[i] + want, 0, size - want);
            }
            ec_encode_data(static_cast<int>(size), n, lost, tables.data(), worker.in.data(), worker.out.data());
            // Each output has a turn of its own: while this thread writes
            // and hashes one, the thread of the next round can take the one
            // before it.
            const auto awaitTurn = [&](const std::int64_t& done) {
                std::unique_lock lock(mutex);
                turn.wait(lock, [&] { return done == at || failure; });
                return !failure;
            };
            const auto passTurn = [&](std::int64_t& done) {
                const std::lock_guard lock(mutex);
                done = at + std::int64_t(size);
                turn.notify_all();
            };
            for (int o = 0; o < lost; ++o) {
                if (!awaitTurn(writtenOf[o]))
                    return;
                const ShardOutput& output = outputs[o];
                const auto put = static_cast<std::size_t>(std::clamp<std::int64_t>(output.size - at, 0, size));
                std::size_t done = 0;
                if (const int error = fs::WriteAll(*output.file, worker.out[o], put, done))
                    return fail({Step::Write, error, output.path, {}});
                if (output.sum)
                    output.sum->Add(worker.out[o], put);
                passTurn(writtenOf[o]);
            }
            if (!awaitTurn(told))
                return;
            if (observer && !observer(at + std::int64_t(size), shardSize))
                return fail({Step::Write, ECANCELED, {}, {}});
            passTurn(told);
        }
    };
    std::vector<std::thread> others; // beside this thread, which works too
    try {
        for (unsigned t = 1; t < threads; ++t)
            others.emplace_back(work, std::ref(workers[t]));
    } catch (const std::system_error&) {
        // Fewer threads to be had: the ones started take every round.
    }
    work(workers[0]);
    for (std::thread& other : others)
        other.join();
    return failure;
}

// A recovery part's header written again once its data's digest is known:
// it has the same size as the one written first.
Failure PutHeader(const fs::File& file, const std::string& path, const RecoveryHeader& header)
{
    const std::string bytes = HeaderBytes(header);
    std::size_t written = 0;
    if (const int error = fs::SeekTo(file, 0))
        return {Step::Write, error, path, {}};
    if (const int error = fs::WriteAll(file, bytes.data(), bytes.size(), written))
        return {Step::Write, error, path, {}};
    return {};
}

// The set as a list tells it: data part names, their digests, the source.
struct ListedSet {
    PartNaming naming;
    std::vector<ChecksumEntry> parts; // parts 1 to N
    std::map<std::uint32_t, Digest> recovery; // by index
    std::string sourceName;
    Digest sourceSum;
};

// The lines of the list in their roles (ReadListRoles), whatever their order:
// a line that names no member of the set, or parts with a number missing,
// refuse the list, since what it tells of the set is then not known.
std::optional<ListedSet> ReadListedSet(const std::string& listPath, const PartNaming* known, std::string& message)
{
    ChecksumList list;
    if (Failure failure = ReadChecksumList(listPath, list)) {
        message = failure.Describe();
        return std::nullopt;
    }
    const ListRoles roles = ReadListRoles(list, FileNamePart(listPath), known);
    if (list.BadLines != 0 || !roles.Source || !roles.Naming || roles.Parts.empty()) {
        message = QuotedName(listPath) + " is not the checksum list of a split";
        return std::nullopt;
    }
    if (!roles.Foreign.empty()) {
        const ChecksumEntry& entry = list.Entries[roles.Foreign.front()];
        message = "line " + std::to_string(entry.Line) + " of " + QuotedName(listPath) + " names "
                  + QuotedName(entry.Name) + ", which is no file of the set";
        return std::nullopt;
    }
    ListedSet set;
    set.naming = *roles.Naming;
    set.sourceName = list.Entries[*roles.Source].Name;
    set.sourceSum = list.Entries[*roles.Source].Sum;
    for (const auto& [k, entry] : roles.Parts) {
        if (k != static_cast<std::int64_t>(set.parts.size()) + 1) {
            message = QuotedName(listPath) + " has no line for " + QuotedName(set.naming.PartName(set.parts.size() + 1));
            return std::nullopt;
        }
        set.parts.push_back(list.Entries[entry]);
    }
    for (const auto& [k, entry] : roles.Recovery)
        set.recovery[k] = list.Entries[entry].Sum;
    return set;
}

bool FitsList(const RecoveryHeader& header, const ListedSet& listed)
{
    if (header.SourceName != listed.sourceName || header.Parts.size() != listed.parts.size()
        || header.Count != listed.recovery.size())
        return false;
    for (std::size_t i = 0; i < header.Parts.size(); ++i)
        if (header.Parts[i].Name != listed.parts[i].Name || header.Parts[i].Sum != listed.parts[i].Sum)
            return false;
    return true;
}

// The naming of the parts a header tells of, when its names are the ones
// the naming rule makes from its source's name (and known's, when the set's
// naming is known already); nothing for a header that names anything else.
std::optional<PartNaming> HeaderNaming(const RecoveryHeader& header, const PartNaming* known)
{
    if (header.Parts.empty())
        return std::nullopt;
    auto naming = NamingOfSource(header.SourceName, header.Parts.front().Name);
    if (!naming || (known && !naming->SameNames(*known)))
        return std::nullopt;
    for (std::size_t i = 0; i < header.Parts.size(); ++i)
        if (header.Parts[i].Name != naming->PartName(static_cast<std::int64_t>(i) + 1))
            return std::nullopt;
    return naming;
}

} // namespace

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
    const std::size_t size = kFixedBytes + body.size() + kDigestBytes;
    PutNumber(out, kRecoveryFormat, 4);
    PutNumber(out, size, 4);
    PutNumber(out, header.Parts.size(), 4);
    PutNumber(out, header.Count, 4);
    PutNumber(out, header.Index, 4);
    PutNumber(out, static_cast<std::uint64_t>(header.ShardSize), 8);
    PutNumber(out, static_cast<std::uint64_t>(header.SourceSize), 8);
    out += body;
    PutDigest(out, Sha256Of(out));
    return out;
}

std::optional<RecoveryHeader> ParseRecoveryHeader(std::string_view bytes, std::size_t& headerSize)
{
    if (!bytes.starts_with(kMagic))
        return std::nullopt;
    FieldReader reader(bytes.substr(kMagic.size()));
    std::uint64_t format = 0, size = 0, parts = 0, count = 0, index = 0, shard = 0, source = 0;
    if (!reader.Number(format, 4) || format != kRecoveryFormat || !reader.Number(size, 4)
        || size > bytes.size() || size < kFixedBytes + kDigestBytes || !reader.Number(parts, 4)
        || !reader.Number(count, 4) || !reader.Number(index, 4) || !reader.Number(shard, 8)
        || !reader.Number(source, 8))
        return std::nullopt;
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
    FieldReader body(bytes.substr(kFixedBytes, size - kFixedBytes - kDigestBytes));
    if (!body.Name(header.SourceName))
        return std::nullopt;
    std::int64_t sum = 0;
    for (std::uint64_t i = 0; i < parts; ++i) {
        RecoveredPart part;
        std::uint64_t partSize = 0;
        if (!body.Number(partSize, 8) || partSize > shard || !body.Sum(part.Sum) || !body.Name(part.Name))
            return std::nullopt;
        part.Size = static_cast<std::int64_t>(partSize);
        if (part.Size > header.SourceSize - sum) // more than the source holds, never an overflow
            return std::nullopt;
        sum += part.Size;
        header.Parts.push_back(std::move(part));
    }
    if (!body.Sum(header.DataSum) || body.At() != size - kFixedBytes - kDigestBytes || sum != header.SourceSize)
        return std::nullopt;
    headerSize = size;
    return header;
}

std::optional<RecoveryHeader> ReadRecoveryHeader(const std::string& path, std::size_t& headerSize)
{
    fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Unlocked, fs::Links::Refuse);
    if (!opened)
        return std::nullopt;
    std::string bytes(kFixedBytes, '\0');
    std::size_t got = 0;
    if (ReadFully(opened.file, 0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), got) != 0
        || got < bytes.size() || !std::string_view(bytes).starts_with(kMagic))
        return std::nullopt;
    std::uint64_t size = 0;
    FieldReader fixed(std::string_view(bytes).substr(kMagic.size() + 4));
    if (!fixed.Number(size, 4) || size > kLargestHeader || size < kFixedBytes)
        return std::nullopt;
    bytes.resize(size);
    if (ReadFully(opened.file, 0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), got) != 0
        || got < bytes.size())
        return std::nullopt;
    return ParseRecoveryHeader(bytes, headerSize);
}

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

RecoveryEncoder::RecoveryEncoder(const std::string& sourcePath, const std::vector<std::string>& partPaths,
                                 const std::vector<std::int64_t>& partSizes, std::uint32_t count, unsigned mode)
{
    header_.Count = count;
    header_.SourceName = FileNamePart(sourcePath);
    std::vector<ShardInput> inputs;
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < partPaths.size(); ++i) {
        header_.Parts.push_back({FileNamePart(partPaths[i]), partSizes[i], kNoDigest});
        header_.ShardSize = std::max(header_.ShardSize, partSizes[i]);
        inputs.push_back({static_cast<int>(i), sourcePath, &source_, offset, partSizes[i]});
        offset += partSizes[i];
    }
    header_.SourceSize = offset;
    std::vector<ShardOutput> outputs;
    startFailure_ = Start(sourcePath, mode, outputs);
    try {
        if (!startFailure_)
            thread_ = std::thread([this, inputs = std::move(inputs), outputs = std::move(outputs)] {
                Failure failure;
                try {
                    failure = Transcode(
                        static_cast<int>(inputs.size()), static_cast<int>(header_.Count), header_.ShardSize, inputs,
                        outputs, [this](std::int64_t, std::int64_t) { return !stopped_; }, kEncoderThreads, [this] {
                            const std::lock_guard lock(mutex_);
                            started_ = true;
                            changed_.notify_all();
                        });
                } catch (const std::bad_alloc&) {
                    failure = {Step::Plan, ENOMEM, {}, "Out of memory"};
                }
                const std::lock_guard lock(mutex_);
                failure_ = std::move(failure);
                done_ = true;
                changed_.notify_all();
            });
    } catch (const std::system_error&) {
        startFailure_ = ThreadNotStarted();
    }
    if (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_ || done_; });
        if (!started_)
            startFailure_ = failure_;
    }
    if (!startFailure_)
        return;
    if (thread_.joinable())
        thread_.join();
    failure_ = startFailure_;
    done_ = true;
    RemoveParts();
}

void RecoveryEncoder::RemoveParts()
{
    for (std::size_t k = 0; k < paths_.size(); ++k) {
        (void)files_[k].Close();
        (void)fs::DeleteFile(paths_[k]);
    }
    paths_.clear();
}

Failure RecoveryEncoder::Start(const std::string& sourcePath, unsigned mode, std::vector<ShardOutput>& outputs)
{
    if (Failure refused = RecoveryCountRefusal(static_cast<std::int64_t>(header_.Parts.size()), header_.Count))
        return refused;
    fs::OpenResult opened = fs::OpenInput(sourcePath, fs::Sharing::Unlocked);
    if (!opened)
        return fs::InputFailure(opened, sourcePath);
    source_ = std::move(opened.file);
    files_.resize(header_.Count);
    for (std::uint32_t k = 1; k <= header_.Count; ++k) {
        const std::string path = RecoveryPartPath(sourcePath, k);
        fs::OpenResult created = fs::CreateOutput(path, mode);
        if (!created)
            return fs::OutputFailure(created, path);
        paths_.push_back(path);
        files_[k - 1] = std::move(created.file);
        header_.Index = k;
        const std::string bytes = HeaderBytes(header_);
        std::size_t written = 0;
        if (const int error = fs::WriteAll(files_[k - 1], bytes.data(), bytes.size(), written))
            return {Step::Write, error, path, {}};
        sums_.push_back(std::make_unique<Sha256>());
        outputs.push_back({static_cast<int>(header_.Parts.size() + k - 1), path, &files_[k - 1], header_.ShardSize,
                           sums_.back().get()});
    }
    return {};
}

RecoveryEncoder::~RecoveryEncoder()
{
    stopped_ = true;
    if (thread_.joinable())
        thread_.join();
    if (!kept_)
        RemoveParts();
}

Failure RecoveryEncoder::Finish(const std::vector<Digest>& partSums, bool durable, const std::function<bool()>& tick)
{
    for (;;) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }))
            break;
        lock.unlock();
        if (!tick()) {
            stopped_ = true;
            return {Step::Write, ECANCELED, {}, {}};
        }
    }
    if (thread_.joinable())
        thread_.join();
    if (failure_)
        return failure_;
    if (partSums.size() != header_.Parts.size())
        return {Step::Read, 0, {}, "the parts are not the ones planned"};
    for (std::size_t i = 0; i < partSums.size(); ++i)
        header_.Parts[i].Sum = partSums[i];
    for (std::size_t k = 0; k < paths_.size(); ++k) {
        header_.Index = static_cast<std::uint32_t>(k + 1);
        header_.DataSum = sums_[k]->Finish();
        if (Failure failure = PutHeader(files_[k], paths_[k], header_))
            return failure;
        if (durable)
            if (const int error = fs::Sync(files_[k]))
                return {Step::Write, error, paths_[k], {}};
        if (const int error = files_[k].Close())
            return {Step::Close, error, paths_[k], {}};
    }
    kept_ = true;
    return {};
}

std::size_t SetDamage::UsableRecovery() const { return RecoveryCount - LostRecovery.size(); }

RecoverySearch FindRecoverySet(const std::string& named, RecoverySet& set, std::string& message)
{
    set = RecoverySet{};
    set.Folder = FolderPart(named);
    std::optional<ListedSet> listed;
    std::optional<PartNaming> naming; // of the set's parts, once known
    std::string sourceName;
    std::string firstPartName; // without a list: part 1's name, as given
    std::size_t namedHeaderSize = 0;
    if (IsChecksumListName(FileNamePart(named))) {
        set.ListPath = named;
    } else if (const auto header = ReadRecoveryHeader(named, namedHeaderSize)) {
        naming = HeaderNaming(*header, nullptr);
        if (!naming) {
            message = QuotedName(named) + " names parts that no split of " + QuotedName(header->SourceName)
                      + " makes: it is no recovery part of a set";
            return RecoverySearch::Refused;
        }
        sourceName = header->SourceName;
    } else {
        PartSet parts;
        const SetSearch search = FindPartSet(named, parts);
        if (search != SetSearch::Found && search != SetSearch::Gap)
            return RecoverySearch::NoRecovery;
        set.ListPath = parts.ListPath;
        sourceName = parts.SourceName;
        naming = parts.Naming;
        firstPartName = parts.Naming.PartName(1);
    }
    if (set.ListPath.empty() && !sourceName.empty() && fs::IsNonFolder(set.Folder + ChecksumListPath(sourceName)))
        set.ListPath = set.Folder + ChecksumListPath(sourceName);
    if (!set.ListPath.empty()) {
        listed = ReadListedSet(set.ListPath, naming ? &*naming : nullptr, message);
        if (!listed)
            return RecoverySearch::Refused;
        sourceName = listed->sourceName;
        naming = listed->naming;
    }

    // The recovery parts beside: by their names, and their headers grouped
    // by the set they tell of. A header that names other parts than the
    // set's own, by the naming rule, is never used.
    struct Candidate {
        std::string path;
        std::uint32_t index;
        RecoveryHeader header;
        std::size_t headerSize;
    };
    std::vector<Candidate> candidates;
    const auto entries = FolderEntries(set.Folder);
    if (!entries) {
        message = "cannot read the folder of " + QuotedName(named);
        return RecoverySearch::Refused;
    }
    for (const FolderEntry& entry : *entries) {
        const std::string& name = entry.Name;
        const bool own = RecoveryIndexOf(name, sourceName).has_value();
        std::optional<std::uint32_t> index = RecoveryIndexOf(name, sourceName);
        if (!index && !listed)
            if (const auto other = ReadRecoveryPartName(name))
                index = other->second;
        if (!index || entry.Kind == EntryKind::Folder)
            continue;
        std::size_t headerSize = 0;
        const auto header = ReadRecoveryHeader(set.Folder + name, headerSize);
        // Without a list, a name other than the source's own counts only
        // when its header tells of the part named.
        if (!own && (!header || header->Parts.front().Name != firstPartName))
            continue;
        if (!header || !HeaderNaming(*header, naming ? &*naming : nullptr)
            || (listed && header->SourceName != sourceName)) {
            set.Foreign.push_back(set.Folder + name); // damaged, another set's, or no recovery part at all
            continue;
        }
        candidates.push_back({set.Folder + name, *index, *header, headerSize});
    }
    const auto disown = [&] {
        for (const Candidate& candidate : candidates)
            set.Foreign.push_back(candidate.path);
        std::sort(set.Foreign.begin(), set.Foreign.end());
    };

    // The set's own header: the one that fits the list; without a list the
    // one that most recovery parts share, and between two sets' headers
    // shared alike, the one whose parts are there at their sizes. A tie
    // after that is no guess to make.
    const RecoveryHeader* reference = nullptr;
    std::size_t bestSharing = 0, bestPresent = 0;
    bool tied = false;
    for (const Candidate& candidate : candidates) {
        if (listed && !FitsList(candidate.header, *listed))
            continue;
        if (reference && candidate.header.SameSetAs(*reference))
            continue;
        const auto sharing = static_cast<std::size_t>(std::count_if(
            candidates.begin(), candidates.end(), [&](const Candidate& other) { return other.header.SameSetAs(candidate.header); }));
        std::size_t present = 0;
        for (const RecoveredPart& part : candidate.header.Parts) {
            std::int64_t size = 0;
            present += fs::SizeAt(set.Folder + part.Name, size) == 0 && size == part.Size;
        }
        if (!reference || std::pair(sharing, present) > std::pair(bestSharing, bestPresent)) {
            reference = &candidate.header;
            bestSharing = sharing;
            bestPresent = present;
            tied = false;
        } else if (std::pair(sharing, present) == std::pair(bestSharing, bestPresent)) {
            tied = true;
        }
    }
    if (tied) {
        message = "the recovery parts beside " + QuotedName(named)
                  + " tell of more than one set, and neither a list nor the parts there tell which is its own";
        disown();
        return RecoverySearch::Refused;
    }
    if (reference) {
        set.Header = *reference;
    } else if (listed && !listed->recovery.empty()) {
        // No recovery part left to tell the sizes: the data parts do. One
        // missing cannot be rebuilt then, and its size is of no account.
        set.Header.Count = static_cast<std::uint32_t>(listed->recovery.size());
        set.Header.SourceName = listed->sourceName;
        for (const ChecksumEntry& entry : listed->parts) {
            std::int64_t size = 0;
            if (fs::SizeAt(set.Folder + entry.Name, size) != 0)
                size = 0;
            set.Header.Parts.push_back({entry.Name, size, entry.Sum});
            set.Header.SourceSize += size;
            set.Header.ShardSize = std::max(set.Header.ShardSize, size);
        }
    } else {
        // A plain set, with another set's recovery parts beside it at most.
        disown();
        return RecoverySearch::NoRecovery;
    }
    set.Header.Index = 0;
    set.Header.DataSum.clear();
    set.RecoveryPaths.assign(set.Header.Count, {});
    set.DataSums.assign(set.Header.Count, {});
    set.HeaderSizes.assign(set.Header.Count, 0);
    for (const Candidate& candidate : candidates) {
        if (!candidate.header.SameSetAs(set.Header) || candidate.header.Index != candidate.index
            || !RecoveryIndexOf(FileNamePart(candidate.path), set.Header.SourceName)) {
            set.Foreign.push_back(candidate.path);
            continue;
        }
        set.RecoveryPaths[candidate.index - 1] = candidate.path;
        set.DataSums[candidate.index - 1] = candidate.header.DataSum;
        set.HeaderSizes[candidate.index - 1] = candidate.headerSize;
    }
    if (listed) {
        set.SourceSum = listed->sourceSum;
        for (std::uint32_t k = 1; k <= set.Header.Count; ++k)
            set.RecoverySums.push_back(listed->recovery.count(k) ? listed->recovery[k] : Digest());
    }
    std::sort(set.Foreign.begin(), set.Foreign.end());
    return RecoverySearch::Found;
}

std::optional<SetDamage> AssessSet(const RecoverySet& set, const ProgressObserver& observer)
{
    const std::vector<RecoveredPart>& parts = set.Header.Parts;
    HashPool pool;
    std::int64_t total = 0;
    std::vector<std::optional<std::size_t>> partJobs(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::int64_t size = 0;
        if (fs::SizeAt(set.PartPath(i), size) == 0 && size == parts[i].Size) {
            partJobs[i] = pool.Add(set.PartPath(i));
            total += size;
        }
    }
    // A recovery part is checked by its data's digest in its own header
    // (intact, or the header would not read), and whole by its line.
    std::vector<std::optional<std::size_t>> dataJobs(set.RecoveryPaths.size()), wholeJobs(set.RecoveryPaths.size());
    for (std::size_t k = 0; k < set.RecoveryPaths.size(); ++k) {
        if (set.RecoveryPaths[k].empty())
            continue;
        dataJobs[k] = pool.Add(set.RecoveryPaths[k], static_cast<std::int64_t>(set.HeaderSizes[k]), set.Header.ShardSize);
        total += set.Header.ShardSize;
        if (!set.RecoverySums.empty() && !set.RecoverySums[k].empty()) {
            wholeJobs[k] = pool.Add(set.RecoveryPaths[k]);
            total += set.Header.ShardSize;
        }
    }
    if (!pool.Wait([&] { return !observer || observer(std::min(pool.BytesHashed(), total), total); }))
        return std::nullopt;
    SetDamage damage;
    // Short of memory, a part that could not be read is not known to be
    // damaged: no damage is told then.
    const auto shortOfMemory = [&](const std::optional<std::size_t>& job) {
        return job && pool.ResultOf(*job).failure.error == ENOMEM;
    };
    for (std::size_t j = 0; j < parts.size() + 2 * set.RecoveryPaths.size(); ++j) {
        const auto& job = j < parts.size() ? partJobs[j]
                          : j < parts.size() + set.RecoveryPaths.size() ? dataJobs[j - parts.size()]
                                                                        : wholeJobs[j - parts.size() - set.RecoveryPaths.size()];
        if (shortOfMemory(job)) {
            damage.Cause = pool.ResultOf(*job).failure;
            return damage;
        }
    }
    const auto matches = [&](const std::optional<std::size_t>& job, const Digest& sum) {
        if (!job)
            return true;
        const HashPool::Result& result = pool.ResultOf(*job);
        return !result.failure && result.sum == sum;
    };
    damage.RecoveryCount = set.RecoveryPaths.size();
    damage.PartCount = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::int64_t size = 0;
        damage.PresentParts += fs::SizeAt(set.PartPath(i), size) == 0;
        if (!partJobs[i] || !matches(partJobs[i], parts[i].Sum))
            damage.LostParts.push_back(i);
    }
    for (std::size_t k = 0; k < set.RecoveryPaths.size(); ++k)
        if (!dataJobs[k] || !matches(dataJobs[k], set.DataSums[k])
            || !matches(wholeJobs[k], set.RecoverySums.empty() ? Digest() : set.RecoverySums[k]))
            damage.LostRecovery.push_back(k);
    return damage;
}

std::string LostPartNames(const RecoverySet& set, const std::vector<std::size_t>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += i + 1 == parts.size() ? " and " : ", ";
        text += QuotedName(set.Header.Parts[parts[i]].Name);
    }
    return text;
}

Failure RebuildBeside(const RecoverySet& set, const SetDamage& damage, const std::vector<std::string>& targets,
                      std::vector<std::string>& made, const ProgressObserver& observer, bool withRecovery)
{
    made.clear();
    const RecoveryHeader& header = set.Header;
    const auto n = static_cast<int>(header.Parts.size());
    const auto m = static_cast<int>(header.Count);
    if (!damage.Repairable())
        return {Step::Plan, 0, {}, "too many parts are lost"};

    // The first N intact shards, data parts first: those cost no decoding.
    std::vector<fs::File> inputFiles;
    inputFiles.reserve(static_cast<std::size_t>(n));
    std::vector<ShardInput> inputs;
    unsigned mode = 0666;
    const auto lostPart = [&](std::size_t i) {
        return std::find(damage.LostParts.begin(), damage.LostParts.end(), i) != damage.LostParts.end();
    };
    const auto lostRecovery = [&](std::size_t k) {
        return std::find(damage.LostRecovery.begin(), damage.LostRecovery.end(), k) != damage.LostRecovery.end();
    };
    for (int row = 0; row < n + m && static_cast<int>(inputs.size()) < n; ++row) {
        const bool data = row < n;
        const auto at = static_cast<std::size_t>(data ? row : row - n);
        if (data ? lostPart(at) : lostRecovery(at))
            continue;
        const std::string path = data ? set.PartPath(at) : set.RecoveryPaths[at];
        fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Readers, fs::Links::Refuse);
        if (!opened)
            return fs::InputFailure(opened, path);
        if (inputs.empty())
            if (const int error = fs::PermissionsOf(opened.file, mode))
                return {Step::Read, error, path, {}};
        inputFiles.push_back(std::move(opened.file));
        inputs.push_back({row, path, &inputFiles.back(), data ? 0 : static_cast<std::int64_t>(set.HeaderSizes[at]),
                          data ? header.Parts[at].Size : header.ShardSize});
    }

    const std::size_t lost = damage.LostParts.size() + (withRecovery ? damage.LostRecovery.size() : 0);
    std::vector<fs::File> outputFiles(lost);
    std::vector<std::unique_ptr<Sha256>> sums;
    std::vector<ShardOutput> outputs;
    std::vector<RecoveryHeader> headers; // of the recovery parts rebuilt
    // What a failure names: the member being rebuilt, never the new file
    // that holds it for now, nor the output it is rebuilt beside.
    std::vector<std::string> members;
    for (const std::size_t i : damage.LostParts)
        members.push_back(set.PartPath(i));
    for (const std::size_t k : damage.LostRecovery)
        members.push_back(set.Folder + RecoveryPartPath(header.SourceName, static_cast<std::uint32_t>(k + 1)));
    const auto fail = [&](Failure failure) {
        for (std::size_t j = 0; j < made.size(); ++j) {
            (void)outputFiles[j].Close();
            (void)fs::DeleteFile(made[j]);
        }
        made.clear();
        return failure;
    };
    for (std::size_t j = 0; j < lost; ++j) {
        const bool data = j < damage.LostParts.size();
        const std::size_t at = data ? damage.LostParts[j] : damage.LostRecovery[j - damage.LostParts.size()];
        std::string path;
        fs::OpenResult created = fs::CreateBeside(targets[j], path, mode);
        if (!created)
            return fail({Step::Create, created.error, targets[j], {}});
        made.push_back(path);
        outputFiles[j] = std::move(created.file);
        sums.push_back(std::make_unique<Sha256>());
        if (!data) {
            RecoveryHeader own = header;
            own.Index = static_cast<std::uint32_t>(at + 1);
            const std::string bytes = HeaderBytes(own);
            std::size_t written = 0;
            if (const int error = fs::WriteAll(outputFiles[j], bytes.data(), bytes.size(), written))
                return fail({Step::Write, error, members[j], {}});
            headers.push_back(std::move(own));
        }
        outputs.push_back({data ? static_cast<int>(at) : n + static_cast<int>(at), members[j], &outputFiles[j],
                           data ? header.Parts[at].Size : header.ShardSize, sums.back().get()});
    }
    if (Failure failure = Transcode(n, m, header.ShardSize, inputs, outputs, observer))
        return fail(std::move(failure));

    // Each rebuilt part checked: a data part by its digest, a recovery part
    // whole (its header holds its data's digest now) by its line, read back.
    for (std::size_t j = 0; j < lost; ++j) {
        const bool data = j < damage.LostParts.size();
        if (data) {
            const RecoveredPart& part = header.Parts[damage.LostParts[j]];
            if (sums[j]->Finish() != part.Sum)
                return fail({Step::Write, 0, members[j], "the rebuilt part does not match its checksum"});
            continue;
        }
        RecoveryHeader& own = headers[j - damage.LostParts.size()];
        own.DataSum = sums[j]->Finish();
        if (Failure failure = PutHeader(outputFiles[j], made[j], own))
            return fail(std::move(failure));
    }
    for (std::size_t j = 0; j < lost; ++j)
        if (const int error = fs::Sync(outputFiles[j]))
            return fail({Step::Write, error, members[j], {}});
    for (std::size_t j = damage.LostParts.size(); j < lost; ++j) {
        const std::size_t k = damage.LostRecovery[j - damage.LostParts.size()];
        if (set.RecoverySums.empty() || set.RecoverySums[k].empty())
            continue;
        const auto read = HashFiles({made[j]});
        if (!read || read->front().failure || read->front().sum != set.RecoverySums[k])
            return fail({Step::Write, 0, members[j], "the rebuilt recovery part does not match its checksum"});
    }
    for (std::size_t j = 0; j < lost; ++j)
        if (const int error = outputFiles[j].Close())
            return fail({Step::Close, error, members[j], {}});
    return {};
}

RepairResult RepairSet(const std::string& named, const ProgressObserver& observer)
{
    RepairResult result;
    switch (FindRecoverySet(named, result.Set, result.Message)) {
    case RecoverySearch::Found: break;
    case RecoverySearch::NoRecovery:
        result.Outcome = RepairOutcome::Refused;
        result.Message = "no recovery part of the set of " + QuotedName(named) + " is there: nothing to repair from";
        return result;
    case RecoverySearch::Refused: result.Outcome = RepairOutcome::Refused; return result;
    }
    RecoverySet& set = result.Set;
    const auto damage = AssessSet(set, observer);
    if (!damage) {
        result.Outcome = RepairOutcome::Stopped;
        return result;
    }
    if (damage->Cause) {
        result.Outcome = RepairOutcome::Failed;
        result.Cause = damage->Cause;
        return result;
    }
    if (set.ListPath.empty() && damage->Disowned()) {
        result.Outcome = RepairOutcome::Refused;
        result.Message = "the recovery parts beside " + QuotedName(named)
                         + " tell of another set: not one of the parts there matches them";
        for (const std::string& path : set.RecoveryPaths)
            if (!path.empty())
                set.Foreign.push_back(path);
        return result;
    }
    result.Damage = *damage;
    if (damage->Intact())
        return result;
    if (!damage->Repairable()) {
        result.Outcome = RepairOutcome::TooManyLost;
        return result;
    }
    std::vector<std::string> targets;
    for (const std::size_t i : damage->LostParts)
        targets.push_back(set.PartPath(i));
    for (const std::size_t k : damage->LostRecovery)
        targets.push_back(set.Folder + RecoveryPartPath(set.Header.SourceName, static_cast<std::uint32_t>(k + 1)));
    std::vector<std::string> made;
    if (Failure failure = RebuildBeside(set, *damage, targets, made, observer)) {
        result.Outcome = failure.error == ECANCELED ? RepairOutcome::Stopped : RepairOutcome::Failed;
        result.Cause = std::move(failure);
        return result;
    }
    for (std::size_t j = 0; j < made.size(); ++j) {
        if (Failure failure = fs::PutInPlace(made[j], targets[j])) {
            for (std::size_t rest = j; rest < made.size(); ++rest)
                (void)fs::DeleteFile(made[rest]);
            result.Outcome = RepairOutcome::Failed;
            result.Cause = std::move(failure);
            return result;
        }
        result.Rebuilt.push_back(targets[j]);
    }
    if (const int error = fs::SyncFolderOf(targets.front())) {
        result.Outcome = RepairOutcome::Failed;
        result.Cause = {Step::Close, error, targets.front(), {}};
        return result;
    }
    result.Outcome = RepairOutcome::Repaired;
    return result;
}

CheckedJoinResult JoinRecovering(const RecoverySet& set, const SetDamage& damage, const std::string& output,
                                 const ProgressObserver& observer, const CheckedJoinOptions& options)
{
    JoinRequest request;
    request.OutputPath = output;
    std::vector<Digest> sums;
    for (std::size_t i = 0; i < set.Header.Parts.size(); ++i) {
        request.InputPaths.push_back(set.PartPath(i));
        sums.push_back(set.Header.Parts[i].Sum);
    }
    std::vector<std::string> made;
    if (!damage.LostParts.empty()) {
        if (Failure failure = RebuildBeside(set, damage, std::vector<std::string>(damage.LostParts.size(), output),
                                            made, observer, false))
            return {failure.error == ECANCELED ? CheckedJoinOutcome::Stopped : CheckedJoinOutcome::Failed, output, failure};
        for (std::size_t j = 0; j < damage.LostParts.size(); ++j)
            request.InputPaths[damage.LostParts[j]] = made[j];
    }
    CheckedJoinResult result = JoinChecked(request, sums, set.SourceSum, observer, options);
    for (const std::string& path : made)
        (void)fs::DeleteFile(path);
    for (std::size_t j = 0; j < damage.LostParts.size() && j < made.size(); ++j)
        if (result.File == made[j])
            result.File = set.PartPath(damage.LostParts[j]);
    return result;
}

} // namespace zintaro
