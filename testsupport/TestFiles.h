// The tests' files: a fresh temporary folder per test (also the working
// folder while it runs), files as strings, and fault plans in scope.
#pragma once

#include "FaultPlan.h"
#include "FileLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro::testing {

namespace stdfs = std::filesystem;

std::string Bytes(std::size_t size, std::uint32_t seed = 1); // reproducible pseudo-random bytes
void WriteFile(const stdfs::path& path, std::string_view content);
// The whole file; a file that cannot be read fails the test and reads as "".
std::string ReadFile(const stdfs::path& path);
std::vector<std::string> FolderNames(const stdfs::path& folder); // sorted
int OpenDescriptorCount();

// Holds an exclusive lock on a file through its own open file description, as
// another program would.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path);
    ~ForeignLock();
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

private:
    int descriptor_;
};

// Fails opens and creations of chosen paths, deletions and folder creations.
struct PathFaults : fs::FaultPlan {
    std::string openPath;
    int openError = 0;
    std::string deletePath;
    int deleteError = 0;
    int Open(const std::string& path, bool) override { return path == openPath ? openError : 0; }
    int Delete(const std::string& path) override { return path == deletePath ? deleteError : 0; }
};

// Installs a fault plan for the scope.
class ScopedFaults {
public:
    explicit ScopedFaults(fs::FaultPlan& plan) { fs::SetFaultPlan(&plan); }
    ~ScopedFaults() { fs::SetFaultPlan(nullptr); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;
};

// A file system mounted on a fresh folder for a test (needs root), unmounted
// at the end.
class TestMount {
public:
    // A read-only view of folder, as a CD or a write-protected medium gives:
    // a bind mount remounted read-only.
    static std::unique_ptr<TestMount> ReadOnlyView(const std::string& folder, const std::string& at);
    // A disk of the given size (tmpfs) that fills up.
    static std::unique_ptr<TestMount> SmallDisk(const std::string& at, std::size_t bytes);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    explicit TestMount(const std::string& at) : at_(at) {}

    std::string at_;
    bool mounted_ = false;
};

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::vector<std::string> Names() const { return FolderNames(folder_); }

    stdfs::path folder_;
    stdfs::path previousWorkingFolder_;
    int descriptorsAtStart_ = 0;
};

} // namespace zintaro::testing
