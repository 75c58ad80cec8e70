// Several streams: split, join and cut write what one stream writes, byte
// for byte, wherever their ranges meet; a stop or a failure leaves what one
// stream would leave.
#include "Checksums.h"
#include "Cut.h"
#include "FaultPlan.h"
#include "Join.h"
#include "Quoting.h"
#include "Split.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <numeric>
#include <thread>

namespace zintaro::testing {
namespace {

constexpr std::int64_t KiB = 1024;

// Every file of the folder and its bytes.
using Disk = std::map<std::string, std::string>;

class StreamsTest : public TempFolderTest {
protected:
    std::string Source() const { return Path("source.bin"); }
    std::string Part(std::int64_t k) const { return PartFileName(Source(), "", k); }

    Disk Snapshot() const
    {
        Disk disk;
        for (const std::string& name : Names())
            disk[name] = ReadFile(Path(name));
        return disk;
    }
    void Clear() const
    {
        for (const std::string& name : Names())
            stdfs::remove(Path(name));
    }

    SplitRequest Split(std::int32_t parts, CopyStreams streams) const
    {
        SplitRequest request;
        request.SourcePath = Source();
        request.PartCount = parts;
        request.Streams = streams;
        return request;
    }
    std::vector<std::string> Parts(std::int64_t parts) const
    {
        std::vector<std::string> paths;
        for (std::int64_t k = 1; k <= parts; ++k)
            paths.push_back(Part(k));
        return paths;
    }
};

// A file of size bytes: data in the stretches, holes elsewhere; returns what it reads as.
std::string WriteSparse(const std::string& path, std::int64_t size,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& stretches)
{
    std::string content(static_cast<std::size_t>(size), '\0');
    const int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(descriptor, 0);
    for (const auto& [offset, length] : stretches) {
        const std::string bytes = Bytes(static_cast<std::size_t>(length), static_cast<std::uint32_t>(offset));
        EXPECT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(length));
        content.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    }
    EXPECT_EQ(::ftruncate(descriptor, size), 0);
    ::close(descriptor);
    return content;
}

std::int64_t Allocated(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return std::int64_t{info.st_blocks} * 512;
}

struct RoundTrip {
    const char* name;
    std::int64_t size;
    std::int32_t parts;
    std::int64_t slice;
    bool sparse; // 1 MiB-spaced stretches that cross the slices' boundaries, holes between
};

// Where ranges meet: parts longer than a slice and no multiple of it, parts
// shorter than a slice, parts of exactly one slice, one-byte parts, holes
// across the slices' boundaries and a hole at the source's end.
const RoundTrip kRoundTrips[] = {
    {"parts of several slices and a bit", 100'000, 3, 4096, false},
    {"parts shorter than a slice", 10'000, 7, 64 * KiB, false},
    {"parts of exactly one slice", 3 * 8192, 3, 8192, false},
    {"one-byte parts", 64, 64, 4096, false},
    {"holes across slices", 4 * 1024 * KiB, 3, 96 * KiB, true},
};

TEST_F(StreamsTest, ManyStreamsWriteWhatOneStreamWrites)
{
    for (const RoundTrip& row : kRoundTrips) {
        SCOPED_TRACE(row.name);
        const std::string source
            = row.sparse ? WriteSparse(Source(), row.size,
                                       {{90 * KiB, 20 * KiB}, {1000 * KiB, 300 * KiB}, {2500 * KiB, 7}})
                         : Bytes(static_cast<std::size_t>(row.size), 5);
        if (!row.sparse)
            WriteFile(Source(), source);

        std::map<unsigned, Disk> disks;
        for (const unsigned streams : {1u, 4u}) {
            SCOPED_TRACE(streams);
            const CopyStreams asked{streams, row.slice};
            const SplitResult split = SplitFile(Split(row.parts, asked));
            ASSERT_EQ(split.outcome, SplitOutcome::Done);
            EXPECT_EQ(split.partsCompleted, row.parts);
            std::string joined;
            for (std::int64_t k = 1; k <= row.parts; ++k)
                joined += ReadFile(Part(k));
            EXPECT_EQ(joined, source);

            JoinRequest join{Parts(row.parts), Path("joined.bin"), asked};
            ASSERT_EQ(JoinFiles(join).outcome, JoinOutcome::Done);
            EXPECT_EQ(ReadFile(Path("joined.bin")), source);

            // From the second byte to the one before the last: no range starts at 0.
            CutRequest cut{Source(), 2, row.size - 1, 1, Path("cut.bin"), asked};
            ASSERT_EQ(CutRange(cut).outcome, CutOutcome::Done);
            EXPECT_EQ(ReadFile(Path("cut.bin")), source.substr(1, source.size() - 2));
            if (row.sparse) { // the data is about a tenth of the source
                EXPECT_LT(Allocated(Path("joined.bin")), row.size / 2);
            }
            disks[streams] = Snapshot();
            Clear();
            if (row.sparse)
                WriteSparse(Source(), row.size, {{90 * KiB, 20 * KiB}, {1000 * KiB, 300 * KiB}, {2500 * KiB, 7}});
            else
                WriteFile(Source(), source);
        }
        EXPECT_EQ(disks[1], disks[4]);
        Clear();
    }
}

// The list of a checksummed split names the parts in their order, however
// the streams complete them.
TEST_F(StreamsTest, TheChecksumListKeepsThePartsInOrder)
{
    const std::string source = Bytes(40'000, 9);
    std::map<unsigned, std::string> lists;
    for (const unsigned streams : {1u, 6u}) {
        WriteFile(Source(), source);
        ASSERT_EQ(SplitWithChecksums(Split(40, {streams, 512})).outcome, SplitOutcome::Done);
        lists[streams] = ReadFile(ChecksumListPath(Source()));
        Clear();
    }
    EXPECT_EQ(lists[1], lists[6]);
}

// Deleting the source after a split on several streams: every part whole,
// the source gone.
TEST_F(StreamsTest, DeletingTheSourceWaitsForEveryStream)
{
    const std::string source = Bytes(200'000, 3);
    WriteFile(Source(), source);
    SplitRequest request = Split(5, {4, 4096});
    request.DeleteSource = true;
    const SplitResult result = SplitFile(request);
    ASSERT_EQ(result.outcome, SplitOutcome::Done);
    EXPECT_EQ(result.source, SourceFate::Deleted);
    EXPECT_FALSE(stdfs::exists(Source()));
    std::string joined;
    for (std::int64_t k = 1; k <= 5; ++k)
        joined += ReadFile(Part(k));
    EXPECT_EQ(joined, source);
}

// Lets the first few transfers through, then holds every stream until the
// observer has asked to stop: the stop finds several streams in the middle
// of their parts.
struct HeldAfterAFew : fs::FaultPlan {
    std::atomic<int> transfers{0};
    std::atomic<bool> stopAsked{false};
    HeldAfterAFew()
    {
        transferLimit = 4096;
        beforeTransfer = [this] {
            if (++transfers > 3)
                stopAsked.wait(false);
        };
    }
};

TEST_F(StreamsTest, AStopKeepsTheCompletePartsAndRemovesTheOthers)
{
    const std::string source = Bytes(16 * 8192, 4);
    WriteFile(Source(), source);
    HeldAfterAFew plan;
    fs::SetFaultPlan(&plan);
    const auto caller = std::this_thread::get_id();
    bool otherThread = false;
    const ProgressObserver stop = [&](std::int64_t, std::int64_t) {
        otherThread = otherThread || std::this_thread::get_id() != caller;
        plan.stopAsked = true;
        plan.stopAsked.notify_all();
        return false;
    };
    const SplitResult result = SplitFile(Split(16, {4, 4096}), stop);
    fs::SetFaultPlan(nullptr);

    EXPECT_EQ(result.outcome, SplitOutcome::Stopped);
    EXPECT_FALSE(otherThread);
    EXPECT_EQ(ReadFile(Source()), source);
    // Whatever part is on the disk is whole; the first ones it counts are.
    std::int64_t onDisk = 0;
    for (std::int64_t k = 1; k <= 16; ++k) {
        if (!stdfs::exists(Part(k))) {
            EXPECT_GT(k, result.partsCompleted);
            continue;
        }
        ++onDisk;
        EXPECT_EQ(ReadFile(Part(k)), source.substr(static_cast<std::size_t>((k - 1) * 8192), 8192)) << k;
    }
    EXPECT_LT(onDisk, 16);
    EXPECT_GE(onDisk, result.partsCompleted);

    // The join and the cut leave no output at all.
    WriteFile(Path("a.bin"), source);
    HeldAfterAFew joinPlan;
    fs::SetFaultPlan(&joinPlan);
    const ProgressObserver stopJoin = [&](std::int64_t, std::int64_t) {
        joinPlan.stopAsked = true;
        joinPlan.stopAsked.notify_all();
        return false;
    };
    EXPECT_EQ(JoinFiles({{Path("a.bin"), Source()}, Path("joined.bin"), {4, 4096}}, stopJoin).outcome,
              JoinOutcome::Stopped);
    fs::SetFaultPlan(nullptr);
    EXPECT_FALSE(stdfs::exists(Path("joined.bin")));

    // One input three times, each one range: the stop comes while the join
    // waits for the first copy to give up the input's lock.
    HeldAfterAFew repeatedPlan;
    fs::SetFaultPlan(&repeatedPlan);
    const ProgressObserver stopRepeated = [&](std::int64_t, std::int64_t) {
        repeatedPlan.stopAsked = true;
        repeatedPlan.stopAsked.notify_all();
        return false;
    };
    const JoinResult repeated
        = JoinFiles({{Path("a.bin"), Path("a.bin"), Path("a.bin")}, Path("joined.bin"), {4, 1 << 20}}, stopRepeated);
    fs::SetFaultPlan(nullptr);
    EXPECT_EQ(repeated.outcome, JoinOutcome::Stopped) << repeated.failure.Describe();
    EXPECT_FALSE(stdfs::exists(Path("joined.bin")));

    HeldAfterAFew cutPlan;
    fs::SetFaultPlan(&cutPlan);
    const ProgressObserver stopCut = [&](std::int64_t, std::int64_t) {
        cutPlan.stopAsked = true;
        cutPlan.stopAsked.notify_all();
        return false;
    };
    const std::int64_t size = static_cast<std::int64_t>(source.size());
    EXPECT_EQ(CutRange({Source(), 1, size, 1, Path("cut.bin"), {4, 4096}}, stopCut).outcome, CutOutcome::Stopped);
    fs::SetFaultPlan(nullptr);
    EXPECT_FALSE(stdfs::exists(Path("cut.bin")));
    EXPECT_EQ(ReadFile(Source()), source);
}

// Reads of the source from offset failing on every stream's copy (the
// kernel's copy refused, so the buffered copy meets the fault).
struct UnreadableFrom : fs::FaultPlan {
    off_t from = 0;
    explicit UnreadableFrom(off_t offset) : from(offset)
    {
        kernelCopy = false;
        transferLimit = 4096;
    }
    ssize_t ReadSome(int descriptor, void* buffer, std::size_t size) override
    {
        const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
        return at >= from && IsSource(descriptor) ? Fail() : FaultPlan::ReadSome(descriptor, buffer, size);
    }
    ssize_t ReadSomeAt(int descriptor, void* buffer, std::size_t size, off_t offset) override
    {
        return offset >= from && IsSource(descriptor) ? Fail() : FaultPlan::ReadSomeAt(descriptor, buffer, size, offset);
    }
    std::string source;
    bool IsSource(int descriptor) const
    {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        return length > 0 && std::string(target, static_cast<std::size_t>(length)) == source;
    }
    static ssize_t Fail()
    {
        errno = EIO;
        return -1;
    }
};

// A read failing inside the third of eight parts: one stream and four leave
// the same disk, the parts before it whole, the third as far as it was
// copied, no later part; the message and the failure are one stream's.
// Holds one part of a split by count: its first transfer goes through, and
// every later one is interrupted (EINTR) once all the other parts are in,
// until the stop that follows them comes. The other streams finish theirs
// meanwhile, so the stop finds that one part incomplete and the rest done.
struct OnePartHeld : fs::FaultPlan {
    static constexpr std::int64_t kPart = 8192;
    std::int64_t held;  // 1-based
    std::int64_t parts; // of kPart bytes each
    std::atomic<std::int64_t> othersMoved{0};
    OnePartHeld(std::int64_t heldPart, std::int64_t partCount) : held(heldPart), parts(partCount)
    {
        transferLimit = kPart / 4;
    }
    ssize_t CopyRangeAt(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size) override
    {
        const std::int64_t at = *fromOffset;
        if (at / kPart + 1 != held) {
            const ssize_t moved = FaultPlan::CopyRangeAt(from, fromOffset, to, toOffset, size);
            if (moved > 0)
                othersMoved += moved;
            return moved;
        }
        if (at % kPart == 0)
            return FaultPlan::CopyRangeAt(from, fromOffset, to, toOffset, size);
        // A guard against a split that never gets there, not a measure of speed.
        for (int turn = 0; turn < 10'000 && othersMoved < (parts - 1) * kPart; ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        errno = EINTR;
        return -1;
    }
};

// A stop on several streams while one part is incomplete and later ones are
// complete: that one part goes, the complete ones stay, and the result
// counts and names every one of them.
TEST_F(StreamsTest, AStopOnSeveralStreamsCountsEveryCompletePartKept)
{
    constexpr std::int64_t kParts = 8, kPart = OnePartHeld::kPart;
    const std::string source = Bytes(kParts * kPart, 9);
    struct Row {
        std::int64_t held;
        std::int64_t completed; // partsCompleted
        std::vector<std::int64_t> after;
        const char* numbers;
    };
    const Row rows[] = {
        {5, 4, {6, 7, 8}, "1-4, 6-8"},
        {1, 0, {2, 3, 4, 5, 6, 7, 8}, "2-8"},
        {7, 6, {8}, "1-6, 8"},
        {8, 7, {}, "1-7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.held);
        Clear();
        WriteFile(Source(), source);
        OnePartHeld plan(row.held, kParts);
        fs::SetFaultPlan(&plan);
        // Stops once every part but the held one is in, with a quarter of that.
        const ProgressObserver stop = [&](std::int64_t done, std::int64_t) {
            return done < (kParts - 1) * kPart + kPart / 4;
        };
        const SplitResult result = SplitFile(Split(kParts, {4, 4096}), stop);
        fs::SetFaultPlan(nullptr);

        EXPECT_EQ(result.outcome, SplitOutcome::Stopped);
        EXPECT_EQ(result.partsPlanned, kParts);
        EXPECT_EQ(result.partsCompleted, row.completed);
        EXPECT_EQ(result.partsCompletedAfter, row.after);
        EXPECT_EQ(result.PartsKept(), kParts - 1);
        EXPECT_EQ(result.KeptPartNumbers(), row.numbers);
        Disk expected{{"source.bin", source}};
        for (std::int64_t k = 1; k <= kParts; ++k)
            if (k != row.held)
                expected[FileNamePart(Part(k))] = source.substr(static_cast<std::size_t>((k - 1) * kPart), kPart);
        EXPECT_EQ(Snapshot(), expected);
    }
}

TEST_F(StreamsTest, AFailureInOneStreamLeavesWhatOneStreamLeaves)
{
    const std::string source = Bytes(8 * 16384, 6);
    const off_t failing = 2 * 16384 + 8192; // the start of a slice in part 3
    std::map<unsigned, Disk> disks;
    for (const unsigned streams : {1u, 4u}) {
        SCOPED_TRACE(streams);
        WriteFile(Source(), source);
        UnreadableFrom plan(failing);
        plan.source = stdfs::canonical(Source()).string();
        fs::SetFaultPlan(&plan);
        const SplitResult result = SplitFile(Split(8, {streams, 4096}));
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(result.outcome, SplitOutcome::Failed);
        EXPECT_EQ(result.failure.step, Step::Read);
        EXPECT_EQ(result.failure.error, EIO);
        EXPECT_EQ(result.failure.path, Source());
        EXPECT_EQ(result.Message(), "Stream read error");
        EXPECT_EQ(result.partsCompleted, 2);
        EXPECT_EQ(ReadFile(Part(3)), source.substr(2 * 16384, 8192));
        EXPECT_FALSE(stdfs::exists(Part(4)));

        // The join of the source and a copy: the output holds the copy and
        // the source up to the failing read.
        WriteFile(Path("a.bin"), source);
        plan.from = failing;
        fs::SetFaultPlan(&plan);
        const JoinResult join = JoinFiles({{Path("a.bin"), Source()}, Path("joined.bin"), {streams, 4096}});
        CutRequest cutRequest{Source(), 1, static_cast<std::int64_t>(source.size()), 1, Path("cut.bin"),
                              {streams, 4096}};
        const CutResult cut = CutRange(cutRequest);
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(join.outcome, JoinOutcome::Failed);
        EXPECT_EQ(join.failure.step, Step::Read);
        EXPECT_EQ(join.failure.path, Source());
        EXPECT_EQ(ReadFile(Path("joined.bin")), source + source.substr(0, static_cast<std::size_t>(failing)));
        EXPECT_EQ(cut.outcome, CutOutcome::Failed);
        EXPECT_EQ(cut.failure.step, Step::Read);
        EXPECT_EQ(cut.failure.error, EIO);
        EXPECT_EQ(ReadFile(Path("cut.bin")), source.substr(0, static_cast<std::size_t>(failing)));
        EXPECT_EQ(ReadFile(Source()), source);
        disks[streams] = Snapshot();
        Clear();
    }
    EXPECT_EQ(disks[1], disks[4]);
}

// The folders the mapped streams are tried in: the tests' own, and one on
// tmpfs, where nothing is reserved before the windows are written.
class MappedStreamsTest : public StreamsTest {
protected:
    void SetUp() override
    {
        StreamsTest::SetUp();
        folders_.push_back(Path(""));
        const stdfs::path shm = "/dev/shm";
        if (stdfs::is_directory(shm)) {
            shm_ = shm / ("zintaro-streams-" + std::to_string(::getpid()));
            stdfs::create_directory(shm_);
            folders_.push_back(shm_.string() + "/");
        }
    }
    void TearDown() override
    {
        if (!shm_.empty())
            stdfs::remove_all(shm_);
        StreamsTest::TearDown();
    }
    std::vector<std::string> folders_;
    stdfs::path shm_;
};

using Stretches = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct WindowCase {
    const char* name;
    std::vector<std::int64_t> sizes; // of the inputs, joined in this order
    std::int64_t slice;              // windows of a quarter of it
    Stretches sparse;                // data of the last input, holes elsewhere; empty: all data
};

const WindowCase kWindowCases[] = {
    {"input boundaries inside windows", {70'001, 5'000, 130'000}, 64 * KiB, {}},
    {"inputs shorter than a window", {100, 3'000, 1, 4'095, 17}, 64 * KiB, {}},
    {"empty inputs", {0, 50'000, 0, 0, 20'000, 0}, 16 * KiB, {}},
    {"holes across window boundaries", {33'333, 1024 * KiB}, 256 * KiB,
     {{60 * KiB, 10 * KiB}, {300 * KiB, 200 * KiB}, {700 * KiB, 5}}},
};

// How the streams run: one, several through windows, and several where the
// file system refuses the mapping or the reservation (the kernel's copy).
struct Way {
    const char* name;
    unsigned streams;
    int mapError;
    int allocateError;
};
const Way kWays[] = {
    {"one stream", 1, 0, 0},
    {"four streams", 4, 0, 0},
    {"four, no mapping", 4, ENODEV, 0},
    {"four, no reservation", 4, 0, EOPNOTSUPP},
};

TEST_F(MappedStreamsTest, JoinAndCutThroughWindowsWriteWhatOneStreamWrites)
{
    for (const std::string& folder : folders_) {
        SCOPED_TRACE(folder);
        for (const WindowCase& row : kWindowCases) {
            SCOPED_TRACE(row.name);
            std::vector<std::string> inputs;
            std::string whole;
            const auto write = [&] {
                inputs.clear();
                whole.clear();
                for (std::size_t k = 0; k < row.sizes.size(); ++k) {
                    const std::string path = folder + "in" + std::to_string(k);
                    const bool last = k + 1 == row.sizes.size();
                    if (last && !row.sparse.empty()) {
                        whole += WriteSparse(path, row.sizes[k], row.sparse);
                    } else {
                        const std::string bytes = Bytes(static_cast<std::size_t>(row.sizes[k]), 7 + k);
                        WriteFile(path, bytes);
                        whole += bytes;
                    }
                    inputs.push_back(path);
                }
                // The cut's source: the join's bytes, holes where the last input has them.
                const std::int64_t before = static_cast<std::int64_t>(whole.size()) - row.sizes.back();
                Stretches stretches = {{0, before}};
                for (const auto& [offset, length] : row.sparse)
                    stretches.push_back({before + offset, length});
                if (row.sparse.empty())
                    stretches.push_back({before, row.sizes.back()});
                const int descriptor = ::open((folder + "whole").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                ASSERT_GE(descriptor, 0);
                for (const auto& [offset, length] : stretches)
                    ASSERT_EQ(::pwrite(descriptor, whole.data() + offset, static_cast<std::size_t>(length), offset), length);
                ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(whole.size())), 0);
                ::close(descriptor);
            };
            const auto size = static_cast<std::int64_t>(std::accumulate(row.sizes.begin(), row.sizes.end(), std::int64_t{0}));
            std::map<std::string, std::pair<std::string, std::string>> written;
            for (const Way& way : kWays) {
                SCOPED_TRACE(way.name);
                write();
                fs::FaultPlan plan;
                plan.mapError = way.mapError;
                plan.allocateError = way.allocateError;
                fs::SetFaultPlan(&plan);
                const CopyStreams asked{way.streams, row.slice};
                const JoinResult join = JoinFiles({inputs, folder + "joined", asked});
                const CutResult cut = CutRange({folder + "whole", 2, size - 1, 1, folder + "cut", asked});
                fs::SetFaultPlan(nullptr);
                ASSERT_EQ(join.outcome, JoinOutcome::Done) << join.failure.Describe();
                ASSERT_EQ(cut.outcome, CutOutcome::Done) << cut.failure.Describe();
                written[way.name] = {ReadFile(folder + "joined"), ReadFile(folder + "cut")};
                EXPECT_TRUE(written[way.name].first == whole);
                EXPECT_TRUE(written[way.name].second == whole.substr(1, whole.size() - 2));
                if (!row.sparse.empty()) { // a tenth of the last input is data
                    EXPECT_LT(Allocated(folder + "joined"), size / 2);
                    EXPECT_LT(Allocated(folder + "cut"), size / 2);
                }
            }
            for (const Way& way : kWays)
                EXPECT_TRUE(written[way.name] == written[kWays[0].name]) << way.name;
            for (const std::string& path : inputs)
                stdfs::remove(path);
            for (const char* name : {"whole", "joined", "cut"})
                stdfs::remove(folder + name);
        }
    }
}

// Holds each of count streams before its first read into its window until
// all are there, then truncates the output to 0 through a descriptor of its
// own: every window's pages are out of the file when the reads go on.
struct TruncatedUnderTheStreams : fs::FaultPlan {
    std::string output;
    std::atomic<bool> done{false};
    std::barrier<std::function<void()>> all;
    explicit TruncatedUnderTheStreams(std::ptrdiff_t count)
        : all(count, std::function<void()>([this] {
              const int descriptor = ::open(output.c_str(), O_WRONLY | O_CLOEXEC);
              EXPECT_GE(descriptor, 0);
              EXPECT_EQ(::ftruncate(descriptor, 0), 0);
              ::close(descriptor);
              done = true;
          }))
    {
        beforeTransfer = [this] {
            if (!done)
                all.arrive_and_wait();
        };
    }
};

// A stranger truncating the output while four streams write it: a failure
// on the output, no signal, and the inputs as they were.
TEST_F(MappedStreamsTest, AnOutputTruncatedUnderTheStreamsFailsTheWrite)
{
    for (const std::string& folder : folders_) {
        SCOPED_TRACE(folder);
        std::vector<std::string> inputs;
        for (int k = 0; k < 4; ++k) {
            inputs.push_back(folder + "in" + std::to_string(k));
            WriteFile(inputs.back(), Bytes(64 * KiB, static_cast<std::uint32_t>(k)));
        }
        TruncatedUnderTheStreams plan(4);
        plan.output = folder + "joined";
        fs::SetFaultPlan(&plan);
        const JoinResult join = JoinFiles({inputs, plan.output, {4, 64 * KiB}});
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(join.outcome, JoinOutcome::Failed);
        EXPECT_EQ(join.failure.step, Step::Write);
        EXPECT_EQ(join.failure.error, EIO);
        EXPECT_EQ(join.failure.Describe(), "cannot write " + QuotedName(plan.output) + ": Input/output error");
        // What stays of the output is what came before the first failing range: nothing.
        EXPECT_EQ(ReadFile(plan.output), "");
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(ReadFile(inputs[static_cast<std::size_t>(k)]), Bytes(64 * KiB, static_cast<std::uint32_t>(k)));

        WriteFile(folder + "whole", Bytes(256 * KiB, 3));
        TruncatedUnderTheStreams cutPlan(4);
        cutPlan.output = folder + "cut";
        fs::SetFaultPlan(&cutPlan);
        const CutResult cut = CutRange({folder + "whole", 1, 256 * KiB, 1, cutPlan.output, {4, 64 * KiB}});
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(cut.outcome, CutOutcome::Failed);
        EXPECT_EQ(cut.failure.Describe(), "cannot write " + QuotedName(cutPlan.output) + ": Input/output error");
        EXPECT_EQ(ReadFile(cutPlan.output), "");
        EXPECT_EQ(ReadFile(folder + "whole"), Bytes(256 * KiB, 3));
        for (const std::string& path : inputs)
            stdfs::remove(path);
        for (const char* name : {"whole", "joined", "cut"})
            stdfs::remove(folder + name);
    }
}

// A full disk met by the reservation of a window: the write fails with
// ENOSPC on the output, as one stream's does.
TEST_F(MappedStreamsTest, AFullDiskFailsTheReservation)
{
    std::vector<std::string> inputs;
    for (int k = 0; k < 4; ++k) {
        inputs.push_back(Path("in" + std::to_string(k)));
        WriteFile(inputs.back(), Bytes(64 * KiB, static_cast<std::uint32_t>(k)));
    }
    for (const unsigned streams : {1u, 4u}) {
        SCOPED_TRACE(streams);
        fs::FaultPlan diskFull;
        diskFull.writeBudget = 100'000;
        fs::SetFaultPlan(&diskFull);
        const JoinResult join = JoinFiles({inputs, Path("joined"), {streams, 64 * KiB}});
        fs::SetFaultPlan(nullptr);
        EXPECT_EQ(join.outcome, JoinOutcome::Failed);
        EXPECT_EQ(join.failure.Describe(),
                  "cannot write " + QuotedName(Path("joined")) + ": No space left on device");
        // The inputs before the failing one are whole in it, nothing after the
        // budget. On one stream the first input is in whole; on four, the
        // streams spend the budget in whatever order they come, and the
        // earliest input cut short may be the first.
        const std::string joined = ReadFile(Path("joined"));
        if (streams == 1) {
            EXPECT_GE(joined.size(), 64 * KiB);
        }
        EXPECT_LE(joined.size(), 100'000u);
        EXPECT_EQ(joined, (Bytes(64 * KiB, 0) + Bytes(64 * KiB, 1)).substr(0, joined.size()));
    }
}

} // namespace
} // namespace zintaro::testing
