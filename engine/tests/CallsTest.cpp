// What a part costs in system calls, counted through the file layer's seam so
// that the figure cannot grow unnoticed; and the look at the part names that
// replaces a look per name, against the same hostile names as one look each.
#include "FaultPlan.h"
#include "Quoting.h"
#include "Split.h"
#include "TestFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

namespace zintaro::testing {
namespace {

// Counts every call of the seam by its name.
struct CountedCalls : fs::FaultPlan {
    std::map<std::string, std::int64_t> counts;

    int OpenPath(const char* path, int flags, mode_t mode) override
    {
        ++counts["OpenPath"];
        return FaultPlan::OpenPath(path, flags, mode);
    }
    ssize_t ReadSome(int descriptor, void* buffer, std::size_t size) override
    {
        ++counts["ReadSome"];
        return FaultPlan::ReadSome(descriptor, buffer, size);
    }
    ssize_t WriteSome(int descriptor, const void* data, std::size_t size) override
    {
        ++counts["WriteSome"];
        return FaultPlan::WriteSome(descriptor, data, size);
    }
    ssize_t ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset) override
    {
        ++counts["ReadAt"];
        return FaultPlan::ReadAt(descriptor, buffer, size, offset);
    }
    ssize_t CopyRange(int from, int to, std::size_t size) override
    {
        ++counts["CopyRange"];
        return FaultPlan::CopyRange(from, to, size);
    }
    off_t Seek(int descriptor, off_t offset, int whence) override
    {
        ++counts["Seek"];
        return FaultPlan::Seek(descriptor, offset, whence);
    }
    int Unlink(const char* path) override
    {
        ++counts["Unlink"];
        return FaultPlan::Unlink(path);
    }
    int MakeDirectory(const char* path, mode_t mode) override
    {
        ++counts["MakeDirectory"];
        return FaultPlan::MakeDirectory(path, mode);
    }
    int StatPath(const char* path, struct stat* info, bool follow) override
    {
        ++counts["StatPath"];
        return FaultPlan::StatPath(path, info, follow);
    }
    int SyncFile(int descriptor) override
    {
        ++counts["SyncFile"];
        return FaultPlan::SyncFile(descriptor);
    }
    int Rename(const char* from, const char* to) override
    {
        ++counts["Rename"];
        return FaultPlan::Rename(from, to);
    }
    int RenameNoReplace(const char* from, const char* to) override
    {
        ++counts["RenameNoReplace"];
        return FaultPlan::RenameNoReplace(from, to);
    }
    int Link(const char* from, const char* to) override
    {
        ++counts["Link"];
        return FaultPlan::Link(from, to);
    }
    int ChangeMode(int descriptor, mode_t mode) override
    {
        ++counts["ChangeMode"];
        return FaultPlan::ChangeMode(descriptor, mode);
    }
    int OpenIn(int folder, const char* name, int flags, mode_t mode) override
    {
        ++counts["OpenIn"];
        return FaultPlan::OpenIn(folder, name, flags, mode);
    }
    int StatIn(int folder, const char* name, struct stat* info, bool follow) override
    {
        ++counts["StatIn"];
        return FaultPlan::StatIn(folder, name, info, follow);
    }
    int UnlinkIn(int folder, const char* name) override
    {
        ++counts["UnlinkIn"];
        return FaultPlan::UnlinkIn(folder, name);
    }
    ssize_t ReadFolder(int folder, void* buffer, std::size_t size) override
    {
        ++counts["ReadFolder"];
        return FaultPlan::ReadFolder(folder, buffer, size);
    }
    int Lock(int descriptor, int operation) override
    {
        ++counts["Lock"];
        return FaultPlan::Lock(descriptor, operation);
    }
    int StatOf(int descriptor, struct stat* info) override
    {
        ++counts["StatOf"];
        return FaultPlan::StatOf(descriptor, info);
    }
    int Truncate(int descriptor, off_t size) override
    {
        ++counts["Truncate"];
        return FaultPlan::Truncate(descriptor, size);
    }
    int SetFlags(int descriptor, int flags) override
    {
        ++counts["SetFlags"];
        return FaultPlan::SetFlags(descriptor, flags);
    }
    int Close(int descriptor) override
    {
        ++counts["Close"];
        return FaultPlan::Close(descriptor);
    }
};

class CallsTest : public TempFolderTest {
protected:
    // Splits folder/f.bin into parts of partSize bytes; the calls it made.
    std::map<std::string, std::int64_t> CountedSplit(const std::string& folder, std::size_t partSize)
    {
        CountedCalls counted;
        ScopedFaults installed(counted);
        SplitRequest request;
        request.SourcePath = Path(folder + "/f.bin");
        request.BySize = true;
        request.PartSize = static_cast<std::int64_t>(partSize);
        EXPECT_EQ(SplitFile(request).outcome, SplitOutcome::Done);
        return counted.counts;
    }
};

// The cost of a part is what a split of twice the parts costs more: the
// calls made once per split cancel out.
TEST_F(CallsTest, APartCostsTheseCallsAndNoMore)
{
    using Calls = std::map<std::string, double>;
    struct Row {
        const char* what;
        std::int64_t parts; // in the smaller split
        std::size_t partSize;
        bool overEarlierParts;
        Calls perPart;
    };
    const Calls freshPart{{"OpenIn", 1}, {"Lock", 1}, {"WriteSome", 1}, {"Close", 1}};
    const Calls reusedPart{{"OpenIn", 1}, {"StatOf", 1},    {"Lock", 1}, {"Truncate", 1},
                           {"SetFlags", 1}, {"WriteSome", 1}, {"Close", 1}};
    const auto plus = [](Calls calls, const char* name, double more = 1) {
        calls[name] += more;
        return calls;
    };
    const Row rows[] = {
        {"one-byte parts into a fresh folder", 2000, 1, false, freshPart},
        {"one-byte parts over the parts of an earlier split", 2000, 1, true, reusedPart},
        // A read fills the block of 61,440 bytes behind what is left of it:
        // 12,288 bytes, then three parts.
        {"parts of the largest size written from the buffer", 99, 16384, false, plus(freshPart, "ReadSome", 1.0 / 3)},
        {"a few parts, each name looked at", 20, 1, false, plus(freshPart, "StatIn")},
        {"a few parts over earlier ones, each name looked at", 20, 1, true, plus(reusedPart, "StatIn")},
        {"larger parts copied by the kernel", 100, 16385, false,
         {{"OpenIn", 1}, {"Lock", 1}, {"CopyRange", 1}, {"Close", 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::map<std::string, std::int64_t> counts[2];
        for (int twice = 0; twice < 2; ++twice) {
            const std::string folder = std::string(row.what) + (twice ? " 2" : " 1");
            stdfs::create_directory(Path(folder));
            const std::int64_t parts = row.parts << twice;
            WriteFile(Path(folder + "/f.bin"), Bytes(static_cast<std::size_t>(parts) * row.partSize, 5));
            if (row.overEarlierParts)
                (void)CountedSplit(folder, row.partSize);
            counts[twice] = CountedSplit(folder, row.partSize);
            EXPECT_EQ(ReadFile(Path(folder + "/f" + std::to_string(parts) + ".bin")),
                      Bytes(static_cast<std::size_t>(parts) * row.partSize, 5).substr((parts - 1) * row.partSize));
        }
        Calls measured;
        for (const auto& [name, count] : counts[1])
            measured[name] = static_cast<double>(count - counts[0][name]) / static_cast<double>(row.parts);
        for (const auto& [name, perPart] : measured) {
            const auto expected = row.perPart.find(name);
            EXPECT_NEAR(perPart, expected == row.perPart.end() ? 0 : expected->second, 0.05) << name;
        }
        for (const auto& [name, perPart] : row.perPart)
            EXPECT_TRUE(measured.count(name)) << name << " never called";
    }
}

// A part is locked from its creation until it is closed, the new ones too:
// another Zintaro that would write or read it meanwhile is refused, and
// empties nothing.
TEST_F(CallsTest, APartBeingWrittenIsRefusedToAnotherWriterAndReader)
{
    for (const bool overEarlierParts : {false, true}) {
        SCOPED_TRACE(overEarlierParts ? "over earlier parts" : "fresh parts");
        const std::string source = Bytes(5, 3);
        WriteFile(Path("f.bin"), source);
        SplitRequest request;
        request.SourcePath = Path("f.bin");
        request.PartCount = 5;
        if (overEarlierParts) {
            ASSERT_EQ(SplitFile(request).outcome, SplitOutcome::Done);
        }

        fs::FaultPlan plan;
        int writer = -1, reader = -1;
        plan.beforeTransfer = [&] {
            // Part 3 exists only from just before its write.
            if (writer < 0 && stdfs::exists(Path("f3.bin")) && stdfs::file_size(Path("f3.bin")) == 0) {
                writer = fs::CreateOutput(Path("f3.bin")).error;
                reader = fs::OpenInput(Path("f3.bin"), fs::Sharing::Readers).error;
            }
        };
        {
            ScopedFaults installed(plan);
            ASSERT_EQ(SplitFile(request).outcome, SplitOutcome::Done);
        }
        EXPECT_EQ(writer, EWOULDBLOCK);
        EXPECT_EQ(reader, EWOULDBLOCK);
        EXPECT_EQ(ReadFile(Path("f3.bin")), source.substr(2, 1));
    }
}

// How the split learns what stands at the part names.
enum class Look {
    Listed,          // one listing of the folder that tells each name's kind
    ListedWithoutKinds, // a listing that tells none (DT_UNKNOWN), as some file systems give
    OneByOne,        // the listing refused: each name looked at
};

struct NamesLooked : fs::FaultPlan {
    Look look = Look::Listed;
    int Open(const std::string& path, bool) override
    {
        // The listing opens the folder for reading as "dir/."
        return look == Look::OneByOne && path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0 ? EACCES
                                                                                                         : 0;
    }
    ssize_t ReadFolder(int folder, void* buffer, std::size_t size) override
    {
        const ssize_t got = FaultPlan::ReadFolder(folder, buffer, size);
        if (look == Look::ListedWithoutKinds)
            for (ssize_t at = 0; at < got;) {
                char* entry = static_cast<char*>(buffer) + at;
                entry[offsetof(struct dirent64, d_type)] = DT_UNKNOWN;
                unsigned short length = 0;
                std::memcpy(&length, entry + offsetof(struct dirent64, d_reclen), sizeof length);
                at += length;
            }
        return got;
    }
};

// A split into more parts than are looked at one by one, with part 70's name
// taken: the same outcomes as each name looked at, whichever way the names
// are learnt.
TEST_F(CallsTest, ManyPartsMeetTakenNamesAsAFewDo)
{
    constexpr std::size_t kParts = 100;
    const std::string source = Bytes(kParts * 3, 9);
    const auto link = [this](const char* target) {
        return [=, this] { stdfs::create_symlink(Path(target), Path("f70.bin")); };
    };
    const auto hard = [this](const char* target) {
        return [=, this] { stdfs::create_hard_link(Path(target), Path("f70.bin")); };
    };
    struct Row {
        const char* what;
        std::function<void()> setUp;
        std::string message; // "" when the split is done; "@" for the folder
        std::size_t partsMade; // f1.bin up to this one exist
        bool partSeventyIsTaken; // f70.bin stands as it was
    };
    const Row rows[] = {
        {"a link to another file", link("victim.bin"), "", kParts, false},
        {"a hard link of another file", hard("victim.bin"), "", kParts, false},
        {"a dangling link", link("nowhere"), "", kParts, false},
        {"an earlier part", [this] { WriteFile(Path("f70.bin"), "old part, longer than three bytes"); }, "", kParts,
         false},
        {"a link to the source", link("f.bin"), "cannot create '@/f70.bin': leads to the file being split ('@/f.bin')",
         0, true},
        {"a hard link of the source", hard("f.bin"),
         "cannot create '@/f70.bin': leads to the file being split ('@/f.bin')", 0, true},
        {"a FIFO", [this] { ASSERT_EQ(::mkfifo(Path("f70.bin").c_str(), 0644), 0); },
         "cannot create '@/f70.bin': is a FIFO, not a regular file", 69, true},
        {"a folder", [this] { stdfs::create_directory(Path("f70.bin")); }, "cannot create '@/f70.bin': Is a directory",
         69, true},
    };
    for (const Look look : {Look::Listed, Look::ListedWithoutKinds, Look::OneByOne}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", look " + std::to_string(static_cast<int>(look)));
            for (const auto& entry : stdfs::directory_iterator(folder_))
                stdfs::remove_all(entry.path());
            WriteFile(Path("f.bin"), source);
            WriteFile(Path("victim.bin"), "not to be touched");
            row.setUp();
            const auto before = stdfs::symlink_status(Path("f70.bin")).type();

            NamesLooked plan;
            plan.look = look;
            SplitRequest request;
            request.SourcePath = Path("f.bin");
            request.PartCount = kParts;
            request.DeleteSource = true;
            SplitResult result;
            {
                ScopedFaults installed(plan);
                result = SplitFile(request);
            }

            std::string message = row.message;
            for (auto at = message.find('@'); at != std::string::npos; at = message.find('@', at))
                message.replace(at, 1, folder_.string());
            EXPECT_EQ(result.failure ? result.failure.Describe() : "", message);
            EXPECT_EQ(result.source, row.message.empty() ? SourceFate::Deleted : SourceFate::Kept);
            EXPECT_EQ(ReadFile(Path("victim.bin")), "not to be touched");
            if (!row.message.empty()) {
                EXPECT_EQ(ReadFile(Path("f.bin")), source);
            }
            std::size_t made = 0;
            while (made < kParts && stdfs::is_regular_file(stdfs::symlink_status(Path(
                                        "f" + std::to_string(made + 1) + ".bin")))
                   && (made + 1 != 70 || !row.partSeventyIsTaken))
                ++made;
            EXPECT_EQ(made, row.partsMade);
            for (std::size_t k = 1; k <= made; ++k)
                EXPECT_EQ(ReadFile(Path("f" + std::to_string(k) + ".bin")), source.substr((k - 1) * 3, 3)) << k;
            if (row.partSeventyIsTaken) {
                EXPECT_EQ(stdfs::symlink_status(Path("f70.bin")).type(), before);
            }
            if (row.partsMade < kParts) {
                EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(Path("f71.bin"))));
            }
        }
    }
}

// By count the last part can be far longer than the others: the short ones
// come from the buffer, the long one from where they end.
TEST_F(CallsTest, ALongLastPartAfterShortOnesStartsWhereTheyEnd)
{
    // 40,000 bytes in 20,002 parts: 20,001 of one byte and one of 19,999.
    const std::string source = Bytes(40000, 13);
    WriteFile(Path("f.bin"), source);
    SplitRequest request;
    request.SourcePath = Path("f.bin");
    request.PartCount = 20002;
    const SplitResult result = SplitFile(request);
    ASSERT_EQ(result.outcome, SplitOutcome::Done);
    EXPECT_EQ(ReadFile(Path("f1.bin")), source.substr(0, 1));
    EXPECT_EQ(ReadFile(Path("f20001.bin")), source.substr(20000, 1));
    EXPECT_EQ(ReadFile(Path("f20002.bin")), source.substr(20001));
    EXPECT_EQ(Names().size(), 20003u);
}

} // namespace
} // namespace zintaro::testing
