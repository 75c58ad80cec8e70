// System calls of the engines' file layer, behind one small interface so
// that tests can make each of these fail or pause (a full disk, a read-only
// file, an interrupted read), the kernel copy included. Every call on a file
// or a folder that the engines make goes through here, so a test can fail
// any of them. Shipped code only ever uses the real calls; the fault plans
// live in the tests.
#pragma once

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

struct statfs;

namespace zintaro::fs {

// Each call is the POSIX one of that name: its result, and errno set on
// failure.
class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    virtual int OpenPath(const char* path, int flags, mode_t mode);
    virtual ssize_t ReadSome(int descriptor, void* buffer, std::size_t size);
    virtual ssize_t WriteSome(int descriptor, const void* data, std::size_t size);
    // pread: several threads hash one file at once, each at its own offset.
    virtual ssize_t ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset);
    // copy_file_range from and to the files' current positions.
    virtual ssize_t CopyRange(int from, int to, std::size_t size);
    // copy_file_range, pread and pwrite at explicit offsets, leaving the
    // files' positions alone: the copies of several streams between the
    // same files at once.
    virtual ssize_t CopyRangeAt(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size);
    virtual ssize_t ReadSomeAt(int descriptor, void* buffer, std::size_t size, off_t offset);
    virtual ssize_t WriteSomeAt(int descriptor, const void* data, std::size_t size, off_t offset);
    // fallocate (mode 0): the space of a range reserved before it is written
    // through a mapping, so that a full disk is this call's ENOSPC.
    virtual int Allocate(int descriptor, off_t offset, off_t length);
    // mmap of size bytes at offset, shared and writable (nullptr and errno on
    // failure), and munmap: windows of an output that several streams write.
    virtual void* MapShared(int descriptor, std::size_t size, off_t offset);
    virtual int Unmap(void* address, std::size_t size);
    // madvise MADV_DONTNEED: a window's filled pages given back, their bytes
    // kept in the file's cache.
    virtual int Discard(void* address, std::size_t size);
    // lseek, also for SEEK_DATA and SEEK_HOLE: where the data and holes are.
    virtual off_t Seek(int descriptor, off_t offset, int whence);
    virtual int Unlink(const char* path);
    virtual int MakeDirectory(const char* path, mode_t mode);
    // stat, or lstat when follow is false.
    virtual int StatPath(const char* path, struct stat* info, bool follow);
    // fsync: a file's bytes, or a folder's names, on the disk.
    virtual int SyncFile(int descriptor);
    // rename; renameat2 with RENAME_NOREPLACE (EINVAL or ENOSYS where the
    // file system or kernel has no such mode); linkat, following no link.
    virtual int Rename(const char* from, const char* to);
    virtual int RenameNoReplace(const char* from, const char* to);
    virtual int Link(const char* from, const char* to);
    // new char[size], or nullptr when memory is short: a buffer that a copy
    // or a hash cannot do without, so that tests can refuse it.
    virtual char* NewBuffer(std::size_t size);
    // fchmod
    virtual int ChangeMode(int descriptor, mode_t mode);

    // The calls of a split's parts, all relative to the parts' folder, which
    // is opened once (OpenPath with O_DIRECTORY, of the path "." or of a path
    // ending in '/'): openat, fstatat (AT_SYMLINK_NOFOLLOW unless follow),
    // unlinkat, and getdents64 for the folder's names.
    virtual int OpenIn(int folder, const char* name, int flags, mode_t mode);
    virtual int StatIn(int folder, const char* name, struct stat* info, bool follow);
    virtual int UnlinkIn(int folder, const char* name);
    virtual ssize_t ReadFolder(int folder, void* buffer, std::size_t size);
    // What is done with an open file: flock, fstat, ftruncate, fcntl's
    // F_SETFL and F_GETFL, close, and fstatfs for the file system it is on.
    virtual int Lock(int descriptor, int operation);
    virtual int StatOf(int descriptor, struct stat* info);
    virtual int Truncate(int descriptor, off_t size);
    virtual int SetFlags(int descriptor, int flags);
    virtual int GetFlags(int descriptor);
    virtual int Close(int descriptor);
    virtual int StatFileSystem(int descriptor, struct statfs* info);
};

// The calls in use: the real ones unless a test installed others.
SystemCalls& Calls();

// Installs calls for what follows; nullptr restores the real ones. Tests only.
void InstallSystemCalls(SystemCalls* calls);

} // namespace zintaro::fs
