// The real system calls behind the file layer's seam.
#include "SystemCalls.h"

#include <cstdio> // renameat2
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zintaro::fs {
namespace {

// Stateless: each method forwards straight to the kernel or the allocator. A test derives from the
// class and overrides only the calls it wants to disturb; the rest still land here.
SystemCalls realCalls;

} // namespace

namespace detail {

// A plain pointer without a lock or atomic access, so it may be swapped only while no other thread
// is inside Calls().
SystemCalls* calls = &realCalls;

} // namespace detail

int SystemCalls::OpenPath(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

ssize_t SystemCalls::ReadSome(int descriptor, void* buffer, std::size_t size)
{
    return ::read(descriptor, buffer, size);
}

ssize_t SystemCalls::ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset)
{
    return ::pread(descriptor, buffer, size, offset);
}

ssize_t SystemCalls::WriteSome(int descriptor, const void* data, std::size_t size)
{
    return ::write(descriptor, data, size);
}

ssize_t SystemCalls::CopyRange(int from, int to, std::size_t size)
{
    // Null offsets make the kernel use and advance both files' own positions. Fewer bytes than
    // asked may be copied, and 0 means the source has ended.
    return ::copy_file_range(from, nullptr, to, nullptr, size, 0);
}

ssize_t SystemCalls::CopyRangeAt(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size)
{
    // The kernel advances both offsets by the bytes copied, so each stream needs its own pair.
    return ::copy_file_range(from, fromOffset, to, toOffset, size, 0);
}

ssize_t SystemCalls::ReadSomeAt(int descriptor, void* buffer, std::size_t size, off_t offset)
{
    return ::pread(descriptor, buffer, size, offset);
}

ssize_t SystemCalls::WriteSomeAt(int descriptor, const void* data, std::size_t size, off_t offset)
{
    return ::pwrite(descriptor, data, size, offset);
}

off_t SystemCalls::Seek(int descriptor, off_t offset, int whence) { return ::lseek(descriptor, offset, whence); }

// Mode 0 also grows the file: offset 4096 with length 4096 on an empty file leaves it 8192 bytes
// long, and a mapping can then be written without running past the end.
int SystemCalls::Allocate(int descriptor, off_t offset, off_t length) { return ::fallocate(descriptor, 0, offset, length); }

void* SystemCalls::MapShared(int descriptor, std::size_t size, off_t offset)
{
    void* const address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, offset);
    // mmap reports failure as MAP_FAILED, which is not null, so a plain null test by the caller
    // would miss it without this conversion.
    return address == MAP_FAILED ? nullptr : address;
}

int SystemCalls::Unmap(void* address, std::size_t size) { return ::munmap(address, size); }

int SystemCalls::Discard(void* address, std::size_t size) { return ::madvise(address, size, MADV_DONTNEED); }

int SystemCalls::Unlink(const char* path) { return ::unlink(path); }

int SystemCalls::MakeDirectory(const char* path, mode_t mode) { return ::mkdir(path, mode); }

int SystemCalls::StatPath(const char* path, struct stat* info, bool follow)
{
    return follow ? ::stat(path, info) : ::lstat(path, info);
}

int SystemCalls::SyncFile(int descriptor) { return ::fsync(descriptor); }

int SystemCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }

int SystemCalls::RenameNoReplace(const char* from, const char* to)
{
    // An existing target is left alone and the call fails with EEXIST, where Rename would replace
    // it.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int SystemCalls::Link(const char* from, const char* to) { return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

// The bytes are uninitialised and belong to the caller, who releases them with delete[].
char* SystemCalls::NewBuffer(std::size_t size) { return new (std::nothrow) char[size]; }

int SystemCalls::ChangeMode(int descriptor, mode_t mode) { return ::fchmod(descriptor, mode); }

int SystemCalls::OpenIn(int folder, const char* name, int flags, mode_t mode)
{
    return ::openat(folder, name, flags, mode);
}

int SystemCalls::StatIn(int folder, const char* name, struct stat* info, bool follow)
{
    return ::fstatat(folder, name, info, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int SystemCalls::UnlinkIn(int folder, const char* name) { return ::unlinkat(folder, name, 0); }

ssize_t SystemCalls::ReadFolder(int folder, void* buffer, std::size_t size)
{
    // Fills the buffer with packed records of varying length and continues where the last call
    // stopped; 0 marks the end of the folder.
    return ::getdents64(folder, buffer, size);
}

int SystemCalls::Lock(int descriptor, int operation) { return ::flock(descriptor, operation); }

int SystemCalls::StatOf(int descriptor, struct stat* info) { return ::fstat(descriptor, info); }

int SystemCalls::Truncate(int descriptor, off_t size) { return ::ftruncate(descriptor, size); }

// F_SETFL replaces the whole set of status flags, so a caller changing one starts from GetFlags.
int SystemCalls::SetFlags(int descriptor, int flags) { return ::fcntl(descriptor, F_SETFL, flags); }

int SystemCalls::GetFlags(int descriptor) { return ::fcntl(descriptor, F_GETFL); }

int SystemCalls::Close(int descriptor) { return ::close(descriptor); }

int SystemCalls::StatFileSystem(int descriptor, struct statfs* info) { return ::fstatfs(descriptor, info); }

// Looks the pointer up on every call; a reference kept across an install still reaches the earlier
// object.
SystemCalls& Calls() { return *detail::calls; }

// Takes no ownership: the installed object must live until another call replaces it.
void InstallSystemCalls(SystemCalls* installed) { detail::calls = installed ? installed : &realCalls; }

} // namespace zintaro::fs
