// Sparse sources: the copies keep their holes as holes, and every output
// still reads byte for byte as the plain copy's.
#include "Cut.h"
#include "Join.h"
#include "Split.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace zintaro::testing {
namespace {

constexpr std::int64_t KiB = 1024;
// The unit of the layouts below: four times the least copy that looks for holes.
constexpr std::int64_t kUnit = 256 * KiB;

// A file of size bytes: pseudo-random data in the stretches, holes elsewhere.
struct Layout {
    const char* name;
    std::int64_t size;
    // The stretches must lie inside size and not overlap: DataBytes adds them up one by one and
    // would count shared bytes twice. An offset also serves as the seed of its stretch's bytes, so
    // two stretches of one file differ in content.
    std::vector<std::pair<std::int64_t, std::int64_t>> data; // offset, length
};

// The tests below pick layouts by index and rely on what stands there (0 ends in data, 1 is data,
// hole, data, and 2 ends in a hole), so a new row belongs at the end.
const Layout kLayouts[] = {
    {"hole at the start", 4 * kUnit, {{3 * kUnit, 1 * kUnit}}},
    {"hole in the middle", 4 * kUnit, {{0, 1 * kUnit}, {3 * kUnit, 1 * kUnit}}},
    {"hole at the end", 4 * kUnit, {{0, 1 * kUnit}}},
    {"all hole", 4 * kUnit, {}},
    {"holes between unaligned stretches", 4 * kUnit, {{1000, 70000}, {kUnit + 12345, 5}, {3 * kUnit - 7, 100000}}},
    {"no hole", kUnit, {{0, kUnit}}},
};

// The bytes of data in length bytes from offset on.
std::int64_t DataBytes(const Layout& layout, std::int64_t from = 0, std::int64_t length = -1)
{
    // A negative length means up to the end of the file. A range may run past the end, as the last
    // part of a split does, since no stretch lies there to be counted.
    const std::int64_t to = length < 0 ? layout.size : from + length;
    std::int64_t bytes = 0;
    // Adds the overlap of the range with each stretch; one that lies outside gives a negative
    // difference and counts as 0. For "hole in the middle" with from = kUnit / 2 and length = 3 *
    // kUnit, each of the two stretches gives half a unit, one unit in all.
    for (const auto& [offset, size] : layout.data)
        bytes += std::max<std::int64_t>(0, std::min(to, offset + size) - std::max(from, offset));
    return bytes;
}

std::int64_t Allocated(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Linux counts st_blocks in units of 512 bytes, whatever the block size of the file system.
    return std::int64_t{info.st_blocks} * 512;
}

// Seeking by 0 from the current position reports it without moving it.
std::int64_t PositionOf(const fs::File& file) { return ::lseek(file.Descriptor(), 0, SEEK_CUR); }

// Makes sparse files from a Layout and measures what the copies of them take on disk. The bytes
// are compared on any file system, the disk space just where the probe in SetUp found that holes
// are kept.
class SparseTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // ext4, XFS and tmpfs keep holes; some file systems fill them in.
        holesKept_ = WriteLayout(Path("probe"), {"probe", 2 * kUnit, {{kUnit, 4096}}}) == 0
                  && Allocated(Path("probe")) <= 64 * KiB;
        // The probe goes before the test body runs, so that it starts without a leftover file.
        stdfs::remove(Path("probe"));
    }

    // Writes the file and returns 0, or the errno of the first failing call.
    static int WriteLayout(const std::string& path, const Layout& layout)
    {
        fs::OpenResult file = fs::CreateOutput(path);
        if (file.error)
            return file.error;
        for (const auto& [offset, length] : layout.data) {
            // Make builds its expected content with the same length and seed; a change here has to
            // be made there too.
            const std::string bytes = Bytes(static_cast<std::size_t>(length), static_cast<std::uint32_t>(offset));
            if (::pwrite(file.file.Descriptor(), bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(length))
                return errno;
        }
        // Writing the stretches leaves the gaps between them as holes, but the file then ends with
        // the last stretch. This sets the full size, which makes a hole at the end and, for "all
        // hole", the whole file.
        return ::ftruncate(file.file.Descriptor(), layout.size) < 0 ? errno : 0;
    }

    // Writes the file and returns what it reads as.
    static std::string Make(const std::string& path, const Layout& layout)
    {
        EXPECT_EQ(WriteLayout(path, layout), 0) << path;
        // The expected bytes are built in memory and not read back from the file. They start as
        // zeros because a hole reads as zeros, and the stretches are laid over them.
        std::string content(static_cast<std::size_t>(layout.size), '\0');
        for (const auto& [offset, length] : layout.data)
            content.replace(static_cast<std::size_t>(offset), static_cast<std::size_t>(length),
                            Bytes(static_cast<std::size_t>(length), static_cast<std::uint32_t>(offset)));
        return content;
    }

    // The file takes no more disk than its data: each stretch may start and
    // end in a block of its own, and a few blocks more hold the file's map.
    void ExpectNoMoreThanData(const std::string& path, std::int64_t dataBytes, std::size_t stretches) const
    {
        if (holesKept_) {
            // For "hole at the start" the limit is 256 + 8 + 16 = 280 KiB, while a copy with its
            // hole filled in would take 1024 KiB. Passing more stretches than the file holds just
            // loosens the limit.
            EXPECT_LE(Allocated(path), dataBytes + static_cast<std::int64_t>(stretches) * 8 * KiB + 16 * KiB) << path;
        }
    }

    // True if the probe, 512 KiB long with 4096 bytes of data in its middle, took at most 64 KiB.
    // It stays false if the probe could not be written, and the limits on disk space are then not
    // checked.
    bool holesKept_ = false;
};

// Collects the progress reports of one copy.
struct Reports {
    std::vector<std::int64_t> done;
    // The lambda holds this object's address, so a Reports must stay where it was made: the
    // observer of a copy would still fill the first one's list. Returning true lets the copy go
    // on.
    ProgressObserver observer = [this](std::int64_t now, std::int64_t) {
        done.push_back(now);
        return true;
    };
    void ExpectEvenUpTo(std::int64_t total) const
    {
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
        // A copy of nothing may report nothing at all, which counts as having reached 0.
        EXPECT_EQ(done.empty() ? 0 : done.back(), total);
    }
};

TEST_F(SparseTest, CopiesOnlyTheDataAndLeavesBothPositionsAfterTheRange)
{
    struct Range {
        std::int64_t offset;       // from the start; past the source's size: its end
        std::int64_t beyondTheEnd; // bytes the range asks for past the end of the source
    };
    // 1 TiB, past the end of each layout, so that one range can name the end of files of different
    // sizes.
    constexpr std::int64_t kTheEnd = std::int64_t{1} << 40;
    struct CopyPath {
        const char* name;
        bool kernelCopy;
        std::size_t transferLimit; // 0: none
    };
    // 4099 is no multiple of 4096, so with this limit a stretch is copied in many pieces that
    // drift away from block boundaries, and the copy has to carry on after each short transfer.
    const CopyPath paths[] = {{"kernel", true, 0}, {"buffered", false, 0},
                          {"kernel, 4099 bytes a transfer", true, 4099}, {"buffered, 4099 bytes a transfer", false, 4099}};
    for (const Layout& layout : kLayouts) {
        const std::string content = Make(Path("in"), layout);
        for (const CopyPath& path : paths)
            for (Range range : {Range{0, 0}, Range{100, 0}, Range{100, 100}, Range{kTheEnd, 100 * KiB}}) {
                // For a 1 MiB layout kTheEnd becomes 1048576: nothing is left to copy, the range
                // still asks for 100 KiB, and the copy must report SourceEnded with 0 bytes
                // copied.
                range.offset = std::min(range.offset, layout.size);
                SCOPED_TRACE(::testing::Message() << layout.name << ", " << path.name << ", from " << range.offset
                                                  << ", " << range.beyondTheEnd << " beyond the end");
                fs::FaultPlan plan;
                plan.kernelCopy = path.kernelCopy;
                plan.transferLimit = path.transferLimit;
                // Declared after the plan, so that it is destroyed before the plan it refers to.
                ScopedFaults installed(plan);
                fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
                fs::OpenResult out = fs::CreateOutput(Path("out"));
                // CopyBytes takes its range from the input's current position, so the seek is what
                // sets the start.
                ASSERT_EQ(fs::SeekTo(in.file, range.offset).Error(), 0);
                const std::int64_t expected = layout.size - range.offset;
                Reports reports;
                fs::CopyProgress progress{&reports.observer, 0, expected};
                const fs::CopyResult copy = fs::CopyBytes(in.file, out.file, expected + range.beyondTheEnd, &progress);
                EXPECT_EQ(copy.status, range.beyondTheEnd ? fs::CopyStatus::SourceEnded : fs::CopyStatus::Complete);
                EXPECT_EQ(copy.copied, expected);
                // Also holds where the source ends in a hole: skipping a hole has to move both
                // positions just as copying its bytes would, or a following copy on the same files
                // would go wrong.
                EXPECT_EQ(PositionOf(in.file), layout.size);
                EXPECT_EQ(PositionOf(out.file), expected);
                reports.ExpectEvenUpTo(expected);
                (void)in.file.Close();
                (void)out.file.Close();
                EXPECT_EQ(ReadFile(Path("out")), content.substr(static_cast<std::size_t>(range.offset)));
                // The data of the whole layout is the limit even for a range from byte 100. That
                // start shifts the data against the output's blocks, which the allowance for each
                // stretch covers.
                ExpectNoMoreThanData(Path("out"), DataBytes(layout), layout.data.size());
            }
    }
}

TEST_F(SparseTest, SplitAndJoinBackKeepTheHolesAcrossPartBoundaries)
{
    // Parts of one unit and of one and a half: holes start, end and cross
    // the boundaries inside parts, and some parts are all hole.
    const Layout layouts[] = {
        kLayouts[0],
        kLayouts[1],
        kLayouts[2],
        kLayouts[3],
        kLayouts[4],
        {"a hole across every boundary", 6 * kUnit, {{kUnit / 2, 100000}, {2 * kUnit + kUnit / 2, 100000}, {5 * kUnit, 4096}}},
    };
    for (const Layout& layout : layouts)
        for (const char* partSize : {"256", "384"}) {
            SCOPED_TRACE(::testing::Message() << layout.name << ", parts of " << partSize << " KiB");
            const std::string source = Path("disk.img");
            const std::string content = Make(source, layout);
            Reports reports;
            SplitRequest request;
            request.SourcePath = source;
            request.BySize = true;
            request.PartSize = std::stoll(partSize) * KiB;
            ASSERT_EQ(SplitFile(request, reports.observer).outcome, SplitOutcome::Done);
            // The reports run on over all parts and count holes as well, so the last one is the
            // size of the source.
            reports.ExpectEvenUpTo(layout.size);

            const std::int64_t size = std::stoll(partSize) * KiB;
            std::vector<std::string> parts;
            // Counts the parts the split should have made, rounding up: 1024 KiB in parts of 384
            // KiB starts parts at 0, 384 and 768 KiB and stops at 1152, which gives three.
            for (std::int64_t k = 1; (k - 1) * size < layout.size; ++k) {
                parts.push_back(PartFileName(source, "", k));
                SCOPED_TRACE(parts.back());
                const std::int64_t from = (k - 1) * size;
                // substr stops at the end of the content, so a shorter last part needs no case of
                // its own: the third of those parts is compared with the 256 KiB that remain.
                EXPECT_EQ(ReadFile(parts.back()),
                          content.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(size)));
                ExpectNoMoreThanData(parts.back(), DataBytes(layout, from, size), layout.data.size());
            }
            // Matters most where the size is a multiple of the part size: 1024 KiB in parts of 256
            // KiB must give four parts and no empty fifth.
            EXPECT_FALSE(stdfs::exists(PartFileName(source, "", static_cast<std::int64_t>(parts.size()) + 1)));

            Reports joinReports;
            ASSERT_EQ(JoinFiles({parts, Path("joined.img")}, joinReports.observer).outcome, JoinOutcome::Done);
            joinReports.ExpectEvenUpTo(layout.size);
            EXPECT_EQ(ReadFile(Path("joined.img")), content);
            // A part boundary can cut a stretch in two, and each piece may need blocks of its own,
            // hence one more stretch allowed for each part.
            ExpectNoMoreThanData(Path("joined.img"), DataBytes(layout), layout.data.size() + parts.size());
            // The next round may make fewer parts. Four parts of 256 KiB are followed by three of
            // 384 KiB, and a fourth left behind would fail the check that no further part exists.
            for (const std::string& part : parts)
                stdfs::remove(part);
        }
}

TEST_F(SparseTest, JoinAppendsHolesAfterDataAndDataAfterHoles)
{
    const std::string start = Make(Path("start"), kLayouts[0]); // ends in data
    const std::string end = Make(Path("end"), kLayouts[2]);     // ends in a hole
    WriteFile(Path("small"), "abc");
    // The order brings the joints together: a hole then data, data then data, and a hole then a
    // hole. After the three bytes of "small" the later inputs land off the block boundaries.
    ASSERT_EQ(JoinFiles({{Path("end"), Path("small"), Path("end"), Path("start")}, Path("out")}).outcome, JoinOutcome::Done);
    EXPECT_EQ(ReadFile(Path("out")), end + "abc" + end + start);
    // One unit of data from each of the three large inputs and the 3 bytes of "small", in four
    // stretches.
    ExpectNoMoreThanData(Path("out"), 3 * kUnit + 3, 4);
}

TEST_F(SparseTest, ACutThatStartsAndEndsInsideHoles)
{
    const Layout layout = kLayouts[1]; // data, hole, data
    const std::string content = Make(Path("disk.img"), layout);
    struct Case {
        // Both ends are included and counting starts at 1, so the range begins at offset first - 1
        // and holds last - first + 1 bytes. The first case is offset kUnit + 1000 and 261144
        // bytes, all of them zeros.
        std::int64_t first, last; // byte numbers
    };
    const Case cases[] = {
        {kUnit + 1001, 2 * kUnit},         // inside the hole throughout
        {kUnit / 2 + 1, 3 * kUnit + 4096}, // data, the hole, data
        {2 * kUnit + 1, 4 * kUnit - 100},  // from inside the hole to inside the data
        {1, 4 * kUnit},                    // the whole file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last);
        ASSERT_EQ(CutRange({Path("disk.img"), c.first, c.last, 1, Path("cut.img")}).outcome, CutOutcome::Done);
        const std::string expected = content.substr(static_cast<std::size_t>(c.first - 1),
                                                    static_cast<std::size_t>(c.last - c.first + 1));
        EXPECT_EQ(ReadFile(Path("cut.img")), expected);
        ExpectNoMoreThanData(Path("cut.img"), DataBytes(layout, c.first - 1, c.last - c.first + 1), 2);
    }
}

TEST_F(SparseTest, AFileSystemThatCannotTellItsHolesGetsThePlainCopy)
{
    const std::string content = Make(Path("in"), kLayouts[1]);
    // lseek gives EINVAL for a kind of seek it does not know. ENXIO is also its regular answer
    // where no data follows, so a copy that took it at its word here would leave out data.
    for (int error : {EINVAL, ENXIO}) {
        fs::FaultPlan noHoles;
        noHoles.holeQueryError = error;
        ScopedFaults installed(noHoles);
        ASSERT_EQ(CutRange({Path("in"), 1, kLayouts[1].size, 1, Path("out")}).outcome, CutOutcome::Done) << error;
        EXPECT_EQ(ReadFile(Path("out")), content) << error;
        if (holesKept_) {
            // The content reads the same with or without holes, so only the disk space shows that
            // the plain copy ran: at least the full 1 MiB, where a sparse copy needs about half.
            EXPECT_GE(Allocated(Path("out")), kLayouts[1].size) << error << ": the holes' zeros are written";
        }
    }
}

TEST_F(SparseTest, AnOutputWithOldBytesAfterItsPositionGetsTheZerosWritten)
{
    const std::string content = Make(Path("in"), kLayouts[1]);
    // Ten bytes longer than the source, so that it also shows that the copy leaves what lies after
    // its range alone.
    const std::string old(static_cast<std::size_t>(kLayouts[1].size + 10), 'x');
    struct Case {
        const char* name;
        int flags;
        std::string expected;
    };
    // At the start, the hole falls on old x bytes, and skipping it would leave them to be read.
    // With O_APPEND each write goes to the end of the file whatever the position, so a skipped
    // hole would vanish and the data after it would move up.
    const Case cases[] = {
        {"positioned at its start", O_RDWR, content + "xxxxxxxxxx"},
        {"opened for appending", O_RDWR | O_APPEND, old + content}, // positioned at its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("out"), old);
        fs::File out(::open(Path("out").c_str(), c.flags | O_CLOEXEC));
        if (c.flags & O_APPEND) {
            // Opening with O_APPEND leaves the position at 0; this moves it to where the writes
            // will land.
            ASSERT_EQ(::lseek(out.Descriptor(), 0, SEEK_END), static_cast<off_t>(old.size()));
        }
        fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
        const fs::CopyResult copy = fs::CopyBytes(in.file, out, kLayouts[1].size, nullptr);
        EXPECT_EQ(copy.status, fs::CopyStatus::Complete);
        EXPECT_EQ(copy.copied, kLayouts[1].size);
        (void)out.Close();
        EXPECT_EQ(ReadFile(Path("out")), c.expected);
    }
}

TEST_F(SparseTest, ASourceCutShortDuringTheCopyEndsItWhereItNowEnds)
{
    const Layout layout = kLayouts[1]; // data, hole, data
    const std::string content = Make(Path("in"), layout);
    // Inside the first data, inside the hole, inside the last data.
    for (const std::int64_t cutTo : {kUnit / 2, kUnit + kUnit / 2, 3 * kUnit + kUnit / 2}) {
        SCOPED_TRACE(cutTo);
        // The round before cut the file short, so it is written anew to its full size.
        ASSERT_EQ(WriteLayout(Path("in"), layout), 0);
        fs::FaultPlan shrinking;
        bool cut = false;
        shrinking.beforeTransfer = [&] {
            // Cuts the source once, before the first transfer, when it has already been opened at
            // its full size. The ASSERT inside leaves just this lambda, not the test.
            if (!std::exchange(cut, true)) {
                ASSERT_EQ(::truncate(Path("in").c_str(), cutTo), 0);
            }
        };
        ScopedFaults installed(shrinking);
        fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
        fs::OpenResult out = fs::CreateOutput(Path("out"));
        const fs::CopyResult copy = fs::CopyBytes(in.file, out.file, layout.size, nullptr);
        EXPECT_EQ(copy.status, fs::CopyStatus::SourceEnded);
        EXPECT_EQ(copy.copied, cutTo);
        // For the cut inside the hole this is one and a half units: the half unit of hole that is
        // left counts as copied and must be part of the output's length, though no data follows
        // it.
        EXPECT_EQ(PositionOf(out.file), cutTo);
        (void)out.file.Close();
        EXPECT_EQ(ReadFile(Path("out")), content.substr(0, static_cast<std::size_t>(cutTo)));
    }
}

TEST_F(SparseTest, StopsAndFullDisksLeaveExactlyTheBytesReportedCopied)
{
    const Layout layout = kLayouts[0]; // three units of hole, then one of data
    const std::string content = Make(Path("in"), layout);
    struct Case {
        const char* name;
        std::int64_t writeBudget;
        fs::CopyStatus status;
        std::int64_t copied;
    };
    // The hole is not charged to the write budget, so even a budget of 0 gets past it and fails at
    // the first data. With 100000 the copy ends at 786432 + 100000 = 886432 bytes.
    const Case cases[] = {
        {"stopped after the hole", -1, fs::CopyStatus::Stopped, 3 * kUnit},
        {"disk full at once", 0, fs::CopyStatus::WriteFailed, 3 * kUnit},
        {"disk full inside the data", 100000, fs::CopyStatus::WriteFailed, 3 * kUnit + 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::FaultPlan faults;
        faults.writeBudget = c.writeBudget;
        ScopedFaults installed(faults);
        fs::OpenResult in = fs::OpenInput(Path("in"), fs::Sharing::Unlocked);
        fs::OpenResult out = fs::CreateOutput(Path("out"));
        // The budget also picks the case: with -1 the observer returns false at the first report,
        // which comes after the hole, and otherwise it lets the copy run until a write fails.
        const ProgressObserver stop = [&](std::int64_t, std::int64_t) { return c.writeBudget >= 0; };
        fs::CopyProgress progress{&stop, 0, layout.size};
        const fs::CopyResult copy = fs::CopyBytes(in.file, out.file, layout.size, &progress);
        EXPECT_EQ(copy.status, c.status);
        EXPECT_EQ(copy.copied, c.copied);
        if (c.status == fs::CopyStatus::Stopped) {
            EXPECT_EQ(progress.done, c.copied);
        }
        (void)out.file.Close();
        // Where the copy ends right after the hole, the file must still be three units long and
        // read as zeros; a position moved without setting the size would leave it empty.
        EXPECT_EQ(ReadFile(Path("out")), content.substr(0, static_cast<std::size_t>(c.copied)));
    }
}

} // namespace
} // namespace zintaro::testing
