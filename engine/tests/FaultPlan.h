// Fault plans for the tests: the file layer's system calls failing as a full
// disk, a read-only file or a broken device would, which tests run as root
// could not provoke otherwise. The kernel copy (copy_file_range) obeys the
// same budgets, so a fault test reaches it as well as the buffered copy. The
// copies at offsets obey them too, and several streams may spend them at
// once: every budgeted call runs alone.
#pragma once

#include "SystemCalls.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zintaro::fs {

// The calls that a plan fails by the file they act on (FaultPlan::Fails).
enum class Call { Sync, Rename, Truncate, ChangeMode, StatOf, StatFileSystem, Close, Lock, GetFlags, SetFlags, ReadFolder };

struct FaultPlan : SystemCalls {
    // errno that opening path fails with, or 0 to go ahead. forWriting: an
    // open for writing (creating an output).
    virtual int Open(const std::string& /*path*/, bool /*forWriting*/) { return 0; }
    virtual int Delete(const std::string& /*path*/) { return 0; }      // unlink
    virtual int MakeFolder(const std::string& /*path*/) { return 0; }  // mkdir

    // Bytes that writes (and kernel copies) may still put out; beyond that a
    // call fails with writeError, or is short first when it straddles the
    // limit. Negative: no limit.
    std::int64_t writeBudget = -1;
    int writeError = 28; // ENOSPC
    // Bytes that reads (and kernel copies) may still yield; beyond that they
    // fail with readError, or report the end of the file when readError is 0.
    // Negative: no limit.
    std::int64_t readBudget = -1;
    int readError = 0;
    // Clear: copy_file_range is refused as across file systems (EXDEV), so
    // every copy goes through the buffer.
    bool kernelCopy = true;
    // The most bytes one read, write or kernel copy moves; 0: no limit. Makes
    // a small copy take several transfers.
    std::size_t transferLimit = 0;
    // Called before every read, write and kernel copy (also on the streams'
    // threads, at once): a pause, a rename of the source, a signal.
    std::function<void()> beforeTransfer;
    // errno that asking a file for its data and holes (lseek SEEK_DATA,
    // SEEK_HOLE) fails with: EINVAL as on a file system that cannot tell.
    int holeQueryError = 0;

    // Called before every positioned read (reading a checksum list, and the
    // hashing, on threads of its own, so it must be safe to call at once):
    // the errno that read fails with, or 0 to go ahead. Empty: none fails.
    // Kept apart from the budgets: positioned reads spend none of them.
    std::function<int()> positionedRead;

    // errno that reserving an output's space (fallocate) fails with untried
    // (EOPNOTSUPP as on a file system without it), and mapping it (mmap:
    // ENODEV). The reservation also spends writeBudget: past it, it fails
    // with writeError.
    int allocateError = 0;
    int mapError = 0;

    // errno that renameat2 with RENAME_NOREPLACE fails with, untried (EINVAL
    // as on a file system without that mode), and the same for linkat (EPERM
    // as on vfat). 0: the real call.
    int noReplaceRenameError = 0;
    int linkError = 0;

    // Not 0: the type (f_type) that fstatfs tells of the file system of every
    // file, as if all were on it (0x4d44: FAT).
    unsigned long fileSystemType = 0;

    // errno that call fails with on the file at path, or 0 to go ahead. path
    // is spelled as the file was opened under this plan (PathIn for a name in
    // a folder; "" for a descriptor opened before the plan), and is the name
    // put in place for a rename. A failed call is untried, but for close,
    // which releases the descriptor and then reports, as a write-back error
    // would be. Called on the streams' and the hashing threads too.
    virtual int Fails(Call /*call*/, const std::string& /*path*/) { return 0; }

    // The path of name in a folder opened before (OpenPath with O_DIRECTORY),
    // spelled as the caller spells it: what Open and Delete are given for
    // the calls relative to a folder.
    std::string PathIn(int folder, const char* name);

    int OpenPath(const char* path, int flags, mode_t mode) override;
    int OpenIn(int folder, const char* name, int flags, mode_t mode) override;
    int UnlinkIn(int folder, const char* name) override;
    ssize_t ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset) override;
    ssize_t ReadSome(int descriptor, void* buffer, std::size_t size) override;
    ssize_t WriteSome(int descriptor, const void* data, std::size_t size) override;
    ssize_t CopyRange(int from, int to, std::size_t size) override;
    ssize_t CopyRangeAt(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size) override;
    ssize_t ReadSomeAt(int descriptor, void* buffer, std::size_t size, off_t offset) override;
    ssize_t WriteSomeAt(int descriptor, const void* data, std::size_t size, off_t offset) override;
    off_t Seek(int descriptor, off_t offset, int whence) override;
    int Allocate(int descriptor, off_t offset, off_t length) override;
    void* MapShared(int descriptor, std::size_t size, off_t offset) override;
    int Unlink(const char* path) override;
    int MakeDirectory(const char* path, mode_t mode) override;
    int RenameNoReplace(const char* from, const char* to) override;
    int Link(const char* from, const char* to) override;
    int SyncFile(int descriptor) override;
    int Rename(const char* from, const char* to) override;
    int Truncate(int descriptor, off_t size) override;
    int ChangeMode(int descriptor, mode_t mode) override;
    int StatOf(int descriptor, struct stat* info) override;
    int StatFileSystem(int descriptor, struct statfs* info) override;
    int Close(int descriptor) override;
    int Lock(int descriptor, int operation) override;
    int GetFlags(int descriptor) override;
    int SetFlags(int descriptor, int flags) override;
    ssize_t ReadFolder(int folder, void* buffer, std::size_t size) override;

private:
    std::mutex budgets_;
    std::mutex foldersMutex_; // both maps: the hashing threads open files too
    std::unordered_map<int, std::string> folders_; // descriptor: its names' prefix
    std::unordered_map<int, std::string> opened_;  // descriptor: the path it was opened by
    void Opened(int descriptor, std::string path);
    // Fails for the file that descriptor was opened as.
    int FailsOn(Call call, int descriptor);
    // A kernel copy under the budgets; move(allowed) makes it.
    template <typename Move> ssize_t KernelCopy(std::size_t size, Move move);
    std::size_t Limited(std::size_t size) const;
    // What a read gives once readBudget is spent: the end, or readError.
    ssize_t ReadSpent() const;
};

// Installs plan for the calls that follow (nullptr removes it).
void SetFaultPlan(FaultPlan* plan);

} // namespace zintaro::fs
