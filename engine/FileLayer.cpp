// POSIX side of the engines' file layer: descriptors, locks, errno.
#include "FileLayer.h"

#include "IoErrorNumbers.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::fs {
namespace {

FaultPlan* faults = nullptr;

// 61,440 bytes: the largest transfer buffer the engines may hold.
constexpr std::size_t kBufferSize = 61440;

// copy_file_range moves at most this much per call: glibc 2.41/2.42 corrupted
// ranges over 2 GiB, and smaller calls let the observer see progress.
constexpr std::int64_t kKernelChunk = std::int64_t{32} << 20;

int Retried(int result) { return result < 0 ? errno : 0; }

ssize_t ReadSome(int descriptor, char* buffer, std::size_t size)
{
    if (faults && faults->readBudget >= 0) {
        if (faults->readBudget == 0) {
            if (faults->readError == 0)
                return 0;
            errno = faults->readError;
            return -1;
        }
        size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), faults->readBudget));
    }
    ssize_t got;
    do
        got = ::read(descriptor, buffer, size);
    while (got < 0 && errno == EINTR);
    if (got > 0 && faults && faults->readBudget >= 0)
        faults->readBudget -= got;
    return got;
}

ssize_t WriteSome(int descriptor, const char* data, std::size_t size)
{
    if (faults && faults->writeBudget >= 0) {
        if (faults->writeBudget == 0) {
            errno = faults->writeError;
            return -1;
        }
        size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), faults->writeBudget));
    }
    ssize_t put;
    do
        put = ::write(descriptor, data, size);
    while (put < 0 && errno == EINTR);
    if (put > 0 && faults && faults->writeBudget >= 0)
        faults->writeBudget -= put;
    return put;
}

int WriteAllTo(int descriptor, const char* data, std::size_t size, std::size_t& written)
{
    written = 0;
    while (written < size) {
        const ssize_t put = WriteSome(descriptor, data + written, size - written);
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        written += static_cast<std::size_t>(put);
    }
    return 0;
}

bool Report(CopyProgress* progress, std::int64_t moved)
{
    if (!progress)
        return true;
    progress->done += moved;
    return !progress->observer || !*progress->observer || (*progress->observer)(progress->done, progress->total);
}

// The kernel path. Returns the bytes it moved; sets fallBack when the rest
// must go through the buffer (unsupported files, an error whose side only the
// buffered path can tell, or a zero return that may not mean the end).
CopyResult CopyInKernel(int from, int to, std::int64_t count, CopyProgress* progress, bool& fallBack)
{
    CopyResult result;
    while (result.copied < count) {
        const auto chunk = static_cast<std::size_t>(std::min(count - result.copied, kKernelChunk));
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, chunk, 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0) {
            fallBack = true;
            return result;
        }
        result.copied += moved;
        if (!Report(progress, moved)) {
            result.status = CopyStatus::Stopped;
            return result;
        }
    }
    return result;
}

CopyResult CopyThroughBuffer(int from, int to, std::int64_t count, CopyProgress* progress)
{
    CopyResult result;
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, kBufferSize));
    const std::unique_ptr<char[]> buffer(new char[size]);
    while (result.copied < count) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - result.copied, size));
        const ssize_t got = ReadSome(from, buffer.get(), want);
        if (got < 0) {
            result.status = CopyStatus::ReadFailed;
            result.error = errno;
            return result;
        }
        if (got == 0) {
            result.status = CopyStatus::SourceEnded;
            return result;
        }
        std::size_t written = 0;
        const int error = WriteAllTo(to, buffer.get(), static_cast<std::size_t>(got), written);
        result.copied += static_cast<std::int64_t>(written);
        if (error) {
            result.status = CopyStatus::WriteFailed;
            result.error = error;
            return result;
        }
        if (!Report(progress, got)) {
            result.status = CopyStatus::Stopped;
            return result;
        }
    }
    return result;
}

} // namespace

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        descriptor_ = other.Release();
    }
    return *this;
}

int File::Release()
{
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

int File::Close()
{
    if (descriptor_ < 0)
        return 0;
    // A failed close still releases the descriptor on Linux: never retry it.
    const int result = ::close(Release());
    return result < 0 && errno != EINTR ? errno : 0;
}

OpenResult OpenExisting(const std::string& path, Access access, Sharing sharing)
{
    OpenResult result;
    if (faults && (result.error = faults->Open(path, false)))
        return result;
    const int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    File file(::open(path.c_str(), flags));
    if (!file.IsOpen()) {
        result.error = errno;
        return result;
    }
    if (sharing == Sharing::Exclusive && (result.error = Retried(::flock(file.Descriptor(), LOCK_EX | LOCK_NB))))
        return result;
    result.file = std::move(file);
    return result;
}

OpenResult CreateOrReplace(const std::string& path, Sharing sharing, unsigned mode)
{
    OpenResult result;
    if (faults && (result.error = faults->Open(path, true)))
        return result;
    // Without O_TRUNC: a file another process holds locked must not be emptied.
    File file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!file.IsOpen()) {
        result.error = errno;
        return result;
    }
    if (sharing == Sharing::Exclusive && (result.error = Retried(::flock(file.Descriptor(), LOCK_EX | LOCK_NB))))
        return result;
    // Truncating an empty (new) file is not free: on ext4 it marks the file
    // as replaced-by-truncate, and its close then forces the data out to disk.
    struct stat info {};
    if ((result.error = Retried(::fstat(file.Descriptor(), &info))))
        return result;
    if (info.st_size > 0 && (result.error = Retried(::ftruncate(file.Descriptor(), 0))))
        return result;
    result.file = std::move(file);
    return result;
}

int SizeOf(const File& file, std::int64_t& size)
{
    struct stat info {};
    if (::fstat(file.Descriptor(), &info) < 0)
        return errno;
    size = info.st_size;
    return 0;
}

int SeekTo(const File& file, std::int64_t offset)
{
    return ::lseek(file.Descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int AllowRunning(const File& file)
{
    struct stat info {};
    if (::fstat(file.Descriptor(), &info) < 0)
        return errno;
    const mode_t mode = info.st_mode & 07777;
    const mode_t runnable = mode | ((mode & 0444) >> 2);
    if (runnable == mode)
        return 0;
    return ::fchmod(file.Descriptor(), runnable) < 0 ? errno : 0;
}

int WriteAll(const File& file, const void* data, std::size_t size, std::size_t& written)
{
    return WriteAllTo(file.Descriptor(), static_cast<const char*>(data), size, written);
}

CopyResult CopyBytes(const File& from, const File& to, std::int64_t count, CopyProgress* progress)
{
    if (count <= 0)
        return {};
    bool fallBack = faults != nullptr; // the seam's budgets apply to read and write
    CopyResult result;
    if (!fallBack) {
        result = CopyInKernel(from.Descriptor(), to.Descriptor(), count, progress, fallBack);
        if (!fallBack)
            return result;
    }
    CopyResult rest = CopyThroughBuffer(from.Descriptor(), to.Descriptor(), count - result.copied, progress);
    rest.copied += result.copied;
    return rest;
}

int SizeAt(const std::string& path, std::int64_t& size)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) < 0)
        return errno;
    size = info.st_size;
    return 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsNonFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int MakeFolder(const std::string& path)
{
    if (faults)
        if (const int error = faults->MakeFolder(path))
            return error;
    return ::mkdir(path.c_str(), 0777) < 0 ? errno : 0;
}

int DeleteFile(const std::string& path)
{
    if (faults)
        if (const int error = faults->Delete(path))
            return error;
    return ::unlink(path.c_str()) < 0 ? errno : 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

int IoErrorNumber(int error, const std::string& path)
{
    // A missing folder on the way is "path not found", not "file not found".
    const auto slash = path.find_last_of('/');
    const bool folderMissing
        = error == ENOENT && slash != std::string::npos && slash > 0 && !IsFolder(path.substr(0, slash));
    return io::IoErrorNumberOf(error, folderMissing);
}

void SetFaultPlan(FaultPlan* plan) { faults = plan; }

} // namespace zintaro::fs
