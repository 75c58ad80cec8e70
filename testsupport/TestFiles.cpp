// Folders and files for the tests.
#include "TestFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::testing {

// Gives tests reproducible content, file access and a private folder to work in. TempFolderTest
// makes that folder the working folder and notes the open descriptor count in SetUp; TearDown
// compares the count, clears the fault plan and deletes the folder. ForeignLock and TestMount hold
// a lock or a mount until destroyed. Creating a mount can fail without failing the test, so
// callers check Mounted() first.
std::string Bytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

void WriteFile(const stdfs::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(const stdfs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

int OpenDescriptorCount()
{
    // The iterator's own descriptor on the folder may be counted too, equally in each call, so
    // compare two counts and don't read one as exact.
    return static_cast<int>(std::distance(stdfs::directory_iterator("/proc/self/fd"), stdfs::directory_iterator()));
}

ForeignLock::ForeignLock(const std::string& path) : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    EXPECT_GE(descriptor_, 0) << path;
    // LOCK_NB makes a lock held elsewhere fail the test at once instead of hanging it.
    EXPECT_EQ(::flock(descriptor_, LOCK_EX | LOCK_NB), 0) << path;
}

ForeignLock::~ForeignLock() { ::close(descriptor_); }

std::unique_ptr<TestMount> TestMount::ReadOnlyView(const std::string& folder, const std::string& at)
{
    std::unique_ptr<TestMount> mount(new TestMount(at));
    if (::mkdir(at.c_str(), 0755) != 0 || ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return mount;
    // Set before the remount, so the destructor unmounts the bind mount even when making it
    // read-only fails.
    mount->mounted_ = true;
    if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        ADD_FAILURE() << "cannot make " << at << " read-only";
    return mount;
}

std::unique_ptr<TestMount> TestMount::SmallDisk(const std::string& at, std::size_t bytes)
{
    std::unique_ptr<TestMount> mount(new TestMount(at));
    const std::string options = "size=" + std::to_string(bytes);
    mount->mounted_ = ::mkdir(at.c_str(), 0755) == 0
        && ::mount("zintaro-test", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mount;
}

TestMount::~TestMount()
{
    // MNT_DETACH takes the mount out of the tree even while something still has it open.
    if (mounted_)
        ::umount2(at_.c_str(), MNT_DETACH);
}

void TempFolderTest::SetUp()
{
    std::string pattern = (stdfs::temp_directory_path() / "zintaro-test-XXXXXX").string();
    // mkdtemp writes the final name into pattern, which is why folder_ is set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    previousWorkingFolder_ = stdfs::current_path();
    stdfs::current_path(folder_);
    descriptorsAtStart_ = OpenDescriptorCount();
}

void TempFolderTest::TearDown()
{
    // Every engine call closes what it opened, on every path.
    EXPECT_EQ(OpenDescriptorCount(), descriptorsAtStart_) << "a file descriptor was left open";
    fs::SetFaultPlan(nullptr);
    stdfs::current_path(previousWorkingFolder_);
    std::error_code ignored;
    // A test may have taken away the folder's permissions; without the owner's, remove_all could
    // not empty it.
    stdfs::permissions(folder_, stdfs::perms::owner_all, stdfs::perm_options::add, ignored);
    stdfs::remove_all(folder_, ignored);
}

} // namespace zintaro::testing
