// POSIX side of the engines' file layer: descriptors, locks, errno.
#include "FileLayer.h"

#include "SystemCalls.h"

#include "IoErrorNumbers.h"
#include "rules/FileSystems.h"

#include <algorithm>
#include <cerrno>
#include <cstdio> // renameat2
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zintaro::fs {
namespace {

SystemCalls realCalls;
SystemCalls* calls = &realCalls;

// 61,440 bytes: the largest transfer buffer the engines may hold.
constexpr std::size_t kBufferSize = 61440;

// copy_file_range moves at most this much per call: glibc 2.41/2.42 corrupted
// ranges over 2 GiB, and smaller calls let the observer see progress.
constexpr std::int64_t kKernelChunk = std::int64_t{32} << 20;

// 0, or the errno of a call that returned a negative value.
int ErrnoOf(int result) { return result < 0 ? errno : 0; }

FileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Device;
}

// On one of the kernel's own file systems, whose files' sizes say nothing.
bool IsKernelFile(int descriptor)
{
    struct statfs system {};
    return calls->StatFileSystem(descriptor, &system) == 0 && rules::IsKernelFileSystem(static_cast<unsigned long>(system.f_type));
}

// Takes the lock without waiting: 0, or EWOULDBLOCK when another holds it.
// A file system that keeps no locks (some network and FUSE mounts) gives no
// protection, but must not make every output fail.
int Lock(int descriptor, Sharing sharing)
{
    if (sharing == Sharing::Shared)
        return 0;
    const int error = ErrnoOf(calls->Lock(descriptor, (sharing == Sharing::Readers ? LOCK_SH : LOCK_EX) | LOCK_NB));
    return rules::KeepsNoLocks(error) ? 0 : error;
}

// Clears O_NONBLOCK once the open is known to be of a regular file. The
// opens that come here set no other flag that F_SETFL changes (O_APPEND,
// O_DIRECT, O_NOATIME), so none need be read first.
int Blocking(int descriptor) { return ErrnoOf(calls->SetFlags(descriptor, 0)); }

FileState StateFrom(const struct stat& info)
{
    FileState state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modifiedNs = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    state.changedNs = std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
    state.permissions = info.st_mode & 0777;
    return state;
}

bool Report(CopyProgress* progress, std::int64_t moved)
{
    if (!progress)
        return true;
    progress->done += moved;
    if (progress->stream)
        return progress->stream->Moved(moved);
    return !progress->observer || !*progress->observer || (*progress->observer)(progress->done, progress->total);
}

// A call interrupted by a signal: the observer decides whether that was a
// request to stop (the command line's Ctrl+C) or the work goes on.
bool GoOnAfterInterrupt(CopyProgress* progress) { return Report(progress, 0); }

// Writes all of data. EINTR before anything of a call went out comes back as
// EINTR when the observer says stop.
int WriteAllTo(int descriptor, const char* data, std::size_t size, std::size_t& written, CopyProgress* progress)
{
    written = 0;
    while (written < size) {
        const ssize_t put = calls->WriteSome(descriptor, data + written, size - written);
        if (put < 0 && errno == EINTR && GoOnAfterInterrupt(progress))
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        written += static_cast<std::size_t>(put);
    }
    return 0;
}

// The kernel path. Returns the bytes it moved; sets fallBack when the rest
// must go through the buffer (unsupported files, an error whose side only the
// buffered path can tell, or a zero return that may not mean the end).
// move(copied, chunk) is one copy_file_range of chunk bytes after the copied.
template <typename Move>
CopyResult CopyInKernelBy(std::int64_t count, CopyProgress* progress, bool& fallBack, Move move)
{
    CopyResult result;
    while (result.copied < count) {
        const auto chunk = static_cast<std::size_t>(std::min(count - result.copied, kKernelChunk));
        const ssize_t moved = move(result.copied, chunk);
        if (moved < 0 && errno == EINTR) {
            if (GoOnAfterInterrupt(progress))
                continue;
            result.status = CopyStatus::Stopped;
            return result;
        }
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

CopyResult CopyInKernel(int from, int to, std::int64_t count, CopyProgress* progress, bool& fallBack)
{
    return CopyInKernelBy(count, progress, fallBack,
                          [&](std::int64_t, std::size_t chunk) { return calls->CopyRange(from, to, chunk); });
}

CopyResult CopyThroughBuffer(int from, int to, std::int64_t count, CopyProgress* progress)
{
    CopyResult result;
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, kBufferSize));
    const std::unique_ptr<char[]> buffer(calls->NewBuffer(size));
    if (!buffer) {
        result.status = CopyStatus::ReadFailed;
        result.error = ENOMEM;
        return result;
    }
    while (result.copied < count) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - result.copied, size));
        const ssize_t got = calls->ReadSome(from, buffer.get(), want);
        if (got < 0 && errno == EINTR) {
            if (GoOnAfterInterrupt(progress))
                continue;
            result.status = CopyStatus::Stopped;
            return result;
        }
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
        const int error = WriteAllTo(to, buffer.get(), static_cast<std::size_t>(got), written, progress);
        result.copied += static_cast<std::int64_t>(written);
        if (error == EINTR) {
            result.status = CopyStatus::Stopped;
            return result;
        }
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

// Copies every byte, holes as zeros: the kernel's copy, then the buffer for
// what the kernel leaves.
CopyResult CopyData(int from, int to, std::int64_t count, CopyProgress* progress)
{
    bool fallBack = false;
    CopyResult result = CopyInKernel(from, to, count, progress, fallBack);
    if (!fallBack)
        return result;
    CopyResult rest = CopyThroughBuffer(from, to, count - result.copied, progress);
    rest.copied += result.copied;
    return rest;
}

// Holes. A source's holes read as zeros; copying them writes those zeros out
// in full (copy_file_range on ext4 fills them), so a disk image of 4 GiB with
// 256 MiB of data would take 4 GiB. The sparse walk copies only the data and
// seeks the output over the holes, which then stay holes: the output reads
// the same, byte for byte.

// Below this a range holds at most a few blocks of hole: not worth the three
// lseek calls of the look (the one-byte parts of a split make millions of
// copies).
constexpr std::int64_t kSparseMinimum = 64 * 1024;

struct SparseStart {
    std::int64_t source = 0; // the positions of both files when the copy began
    std::int64_t output = 0;
};

// True when count bytes from the source's position hold a hole and the output
// may keep it. The output must be a regular file positioned at its end (as
// the engines' new outputs and the join's appends are): seeking over a hole
// there leaves zeros, where inside a file it would leave old bytes standing,
// and with O_APPEND the next write would close the gap. A file system that
// cannot tell its holes (EINVAL), a source at or past its end (ENXIO) or one
// that is no regular file (ESPIPE) goes the plain way. Leaves the source's
// position as it was.
bool HoleToKeep(int from, int to, std::int64_t count, SparseStart& start)
{
    const off_t at = calls->Seek(from, 0, SEEK_CUR);
    if (at < 0)
        return false;
    // A file system without holes answers with the end of the file.
    const off_t hole = calls->Seek(from, at, SEEK_HOLE);
    if (calls->Seek(from, at, SEEK_SET) < 0 || hole < 0 || hole - at >= count)
        return false;
    struct stat info {};
    if (calls->StatOf(to, &info) < 0 || !S_ISREG(info.st_mode))
        return false;
    const int flags = calls->GetFlags(to);
    if (flags < 0 || (flags & O_APPEND))
        return false;
    const off_t end = calls->Seek(to, 0, SEEK_CUR);
    if (end != info.st_size)
        return false;
    start = {at, end};
    return true;
}

// The next stretch of data at or after a position, cut off at end.
struct DataStretch {
    std::int64_t start = 0; // where the hole before it ends
    std::int64_t end = 0;
    bool sourceEnds = false; // no data after the hole: the file ends at start, before end
    bool known = true;       // false: a query failed; the rest goes the plain way
};

DataStretch NextData(int from, std::int64_t at, std::int64_t end)
{
    DataStretch next;
    const off_t data = calls->Seek(from, at, SEEK_DATA);
    if (data < 0) {
        // ENXIO: a hole up to the end of the file, or a file that has shrunk below at.
        struct stat info {};
        if (errno != ENXIO || calls->StatOf(from, &info) < 0) {
            next.known = false;
            return next;
        }
        next.start = next.end = std::clamp<std::int64_t>(info.st_size, at, end);
        next.sourceEnds = next.start < end;
        return next;
    }
    next.start = next.end = std::clamp<std::int64_t>(data, at, end);
    if (next.start == end)
        return next;
    const off_t hole = calls->Seek(from, next.start, SEEK_HOLE);
    if (hole <= next.start) {
        next.known = false; // the data has become a hole, or the file has shrunk, meanwhile
        return next;
    }
    next.end = std::min<std::int64_t>(hole, end);
    return next;
}

// The copy of count bytes that copies only the source's data and seeks over
// its holes. Leaves what CopyData leaves: the output holds the bytes reported
// copied (a hole at its end made part of it by extending the file), both
// positions stand after them, and progress counts the bytes of holes too.
// One step of the sparse walk of the range from origin to end, with
// result.copied bytes of it walked: the next stretch to copy (dataStart,
// dataLength; the rest of the range when the holes cannot be told), the hole
// before it counted as copied and told to progress. False when the walk ends
// here: the range is done, the source ended (SourceEnded) or the observer
// stopped it (Stopped).
bool NextDataToCopy(int from, std::int64_t origin, std::int64_t end, CopyProgress* progress, CopyResult& result,
                    std::int64_t& dataStart, std::int64_t& dataLength)
{
    const std::int64_t at = origin + result.copied;
    const DataStretch next = NextData(from, at, end);
    dataStart = at;
    dataLength = end - at;
    if (!next.known)
        return true;
    result.copied = next.start - origin;
    if (next.start > at && !Report(progress, next.start - at)) {
        result.status = CopyStatus::Stopped;
        return false;
    }
    if (next.sourceEnds) {
        result.status = CopyStatus::SourceEnded;
        return false;
    }
    if (next.start == end)
        return false;
    dataStart = next.start;
    dataLength = next.end - next.start;
    return true;
}

CopyResult CopySparse(int from, int to, std::int64_t count, CopyProgress* progress, SparseStart start)
{
    CopyResult result;
    std::int64_t written = 0; // the output's length past start.output
    const std::int64_t end = start.source + count;
    while (result.copied < count) {
        std::int64_t dataStart = 0, dataLength = 0;
        if (!NextDataToCopy(from, start.source, end, progress, result, dataStart, dataLength))
            break;
        if (calls->Seek(from, dataStart, SEEK_SET) < 0) {
            result.status = CopyStatus::ReadFailed;
            result.error = errno;
            break;
        }
        if (calls->Seek(to, start.output + result.copied, SEEK_SET) < 0) {
            result.status = CopyStatus::WriteFailed;
            result.error = errno;
            break;
        }
        const CopyResult copy = CopyData(from, to, dataLength, progress);
        result.copied += copy.copied;
        result.status = copy.status;
        result.error = copy.error;
        if (copy.copied > 0)
            written = result.copied;
        if (copy.status != CopyStatus::Complete)
            break;
    }
    // A hole at the end: the file is extended over it, as writing its zeros would.
    if (result.copied > written && calls->Truncate(to, start.output + result.copied) < 0) {
        result.copied = written;
        result.status = CopyStatus::WriteFailed;
        result.error = errno;
    }
    if (calls->Seek(from, start.source + result.copied, SEEK_SET) < 0 && result.status == CopyStatus::Complete) {
        result.status = CopyStatus::ReadFailed;
        result.error = errno;
    }
    if (calls->Seek(to, start.output + result.copied, SEEK_SET) < 0 && result.status == CopyStatus::Complete) {
        result.status = CopyStatus::WriteFailed;
        result.error = errno;
    }
    return result;
}

// The copies at explicit offsets: the same three ways (the kernel, the
// buffer for what it leaves, the sparse walk), with pread and pwrite and
// copy_file_range's offsets in place of the files' positions.

CopyResult CopyInKernelAt(int from, off_t fromAt, int to, off_t toAt, std::int64_t count, CopyProgress* progress,
                          bool& fallBack)
{
    return CopyInKernelBy(count, progress, fallBack, [&](std::int64_t copied, std::size_t chunk) {
        off_t fromOffset = fromAt + static_cast<off_t>(copied);
        off_t toOffset = toAt + static_cast<off_t>(copied);
        return calls->CopyRangeAt(from, &fromOffset, to, &toOffset, chunk);
    });
}

CopyResult CopyThroughBufferAt(int from, off_t fromAt, int to, off_t toAt, std::int64_t count,
                               CopyProgress* progress)
{
    CopyResult result;
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, kBufferSize));
    const std::unique_ptr<char[]> buffer(calls->NewBuffer(size));
    if (!buffer) {
        result.status = CopyStatus::ReadFailed;
        result.error = ENOMEM;
        return result;
    }
    const auto stop = [&](CopyStatus status, int error) {
        result.status = status;
        result.error = error;
        return result;
    };
    while (result.copied < count) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - result.copied, size));
        const ssize_t got = calls->ReadSomeAt(from, buffer.get(), want, fromAt + static_cast<off_t>(result.copied));
        if (got < 0 && errno == EINTR) {
            if (GoOnAfterInterrupt(progress))
                continue;
            return stop(CopyStatus::Stopped, 0);
        }
        if (got < 0)
            return stop(CopyStatus::ReadFailed, errno);
        if (got == 0)
            return stop(CopyStatus::SourceEnded, 0);
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            const ssize_t put = calls->WriteSomeAt(to, buffer.get() + written, static_cast<std::size_t>(got) - written,
                                                   toAt + static_cast<off_t>(result.copied));
            if (put < 0 && errno == EINTR) {
                if (GoOnAfterInterrupt(progress))
                    continue;
                return stop(CopyStatus::Stopped, 0);
            }
            if (put <= 0)
                return stop(CopyStatus::WriteFailed, put < 0 ? errno : ENOSPC);
            written += static_cast<std::size_t>(put);
            result.copied += put;
        }
        if (!Report(progress, got))
            return stop(CopyStatus::Stopped, 0);
    }
    return result;
}

CopyResult CopyDataAt(int from, off_t fromAt, int to, off_t toAt, std::int64_t count, CopyProgress* progress)
{
    bool fallBack = false;
    CopyResult result = CopyInKernelAt(from, fromAt, to, toAt, count, progress, fallBack);
    if (!fallBack)
        return result;
    const auto copied = static_cast<off_t>(result.copied);
    CopyResult rest = CopyThroughBufferAt(from, fromAt + copied, to, toAt + copied, count - result.copied, progress);
    rest.copied += result.copied;
    return rest;
}

// The sparse walk at offsets: only the source's data is copied (copyData
// copies one stretch of it), and the output, zeros in the range already,
// keeps holes where the source has them.
template <typename CopyDataFn>
CopyResult CopySparseAt(int from, std::int64_t fromAt, int to, std::int64_t toAt, std::int64_t count,
                        CopyProgress* progress, bool endsOutput, CopyDataFn copyData)
{
    CopyResult result;
    std::int64_t written = 0; // the bytes of the range up to the end of the last data copied
    const std::int64_t end = fromAt + count;
    while (result.copied < count) {
        std::int64_t dataStart = 0, dataLength = 0;
        if (!NextDataToCopy(from, fromAt, end, progress, result, dataStart, dataLength))
            break;
        const CopyResult copy = copyData(static_cast<off_t>(dataStart), static_cast<off_t>(toAt + (dataStart - fromAt)),
                                         dataLength);
        result.copied += copy.copied;
        result.status = copy.status;
        result.error = copy.error;
        if (copy.copied > 0)
            written = result.copied;
        if (copy.status != CopyStatus::Complete)
            break;
    }
    if (endsOutput && result.copied > written && calls->Truncate(to, toAt + result.copied) < 0) {
        result.copied = written;
        result.status = CopyStatus::WriteFailed;
        result.error = errno;
    }
    return result;
}

// A range at offsets: the sparse walk when a hole lies in it, else one
// stretch of data.
template <typename CopyDataFn>
CopyResult CopyAtBy(int from, std::int64_t fromAt, int to, std::int64_t toAt, std::int64_t count,
                    CopyProgress* progress, bool endsOutput, bool holes, CopyDataFn copyData)
{
    if (count <= 0)
        return {};
    if (holes && count >= kSparseMinimum) {
        // The look costs one query: a hole before the range's end, or none.
        const off_t hole = calls->Seek(from, static_cast<off_t>(fromAt), SEEK_HOLE);
        if (hole >= 0 && hole - fromAt < count)
            return CopySparseAt(from, fromAt, to, toAt, count, progress, endsOutput, copyData);
    }
    return copyData(static_cast<off_t>(fromAt), static_cast<off_t>(toAt), count);
}

// One output written by several streams at once. copy_file_range and pwrite
// hold the output's lock for each whole transfer, so streams writing one
// file take turns (eight streams no faster than one, at six times the CPU);
// a stream that reads the source (pread) straight into a window of a shared
// mapping of the output takes no such lock. Only the kernel ever touches the
// mapping: a fault in it, from an output another program truncated or an I/O
// error, ends that pread with EFAULT or a short count instead of a signal.
// Where it is cheap (ext4: the extents only) the space is reserved first
// (fallocate), so that a full disk is an ENOSPC from that call, not a fault.

std::int64_t PageSize()
{
    static const std::int64_t size = std::max<long>(::sysconf(_SC_PAGESIZE), 4096);
    return size;
}

// Each pread into a window moves at most this much, and the pages it filled
// then leave the process (RSS counts a mapping's touched pages). Large
// windows with their pages given back keep the faults cheap: a join of 1 GiB
// on eight streams took 0.24 s with windows of 32 MiB given back every
// 512 KiB, 0.35 s with windows of 16 MiB, 0.69 s with windows of 1 MiB
// unmapped each.
constexpr std::int64_t kMappedChunk = std::int64_t{512} << 10;

// A fault in a window: a file system that reserved nothing and is full
// (ENOSPC), else the output cut short by another program or an I/O error.
int MappedWriteError(int to)
{
    struct statfs system {};
    return calls->StatFileSystem(to, &system) == 0 && system.f_bavail == 0 ? ENOSPC : EIO;
}

// count bytes of data from fromAt into the output at toAt, through windows of
// window bytes at multiples of window in the output. fallBack set: the file
// system refused fallocate or mmap, and the rest (count less what was
// copied) goes the kernel's way.
CopyResult CopyDataMapped(int from, off_t fromAt, int to, off_t toAt, std::int64_t count, std::int64_t window,
                          bool reserve, CopyProgress* progress, bool& fallBack)
{
    CopyResult result;
    const auto stop = [&](CopyStatus status, int error) {
        result.status = status;
        result.error = error;
        return result;
    };
    if (reserve && calls->Allocate(to, toAt, static_cast<off_t>(count)) < 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            return stop(CopyStatus::WriteFailed, errno);
        fallBack = true;
        return result;
    }
    // Without a reservation the file is extended over the range, never cut
    // back below another stream's: the window's pages must be in the file.
    if (!reserve) {
        static std::mutex extending;
        const std::lock_guard alone(extending);
        struct stat info {};
        if (calls->StatOf(to, &info) < 0)
            return stop(CopyStatus::WriteFailed, errno);
        if (info.st_size < toAt + count && calls->Truncate(to, toAt + count) < 0)
            return stop(CopyStatus::WriteFailed, errno);
    }
    const std::int64_t page = PageSize();
    while (result.copied < count) {
        std::int64_t at = toAt + result.copied;
        const std::int64_t mapStart = at / page * page;
        const std::int64_t end = std::min(at / window * window + window, toAt + count);
        const auto mapSize = static_cast<std::size_t>(end - mapStart);
        char* const map = static_cast<char*>(calls->MapShared(to, mapSize, static_cast<off_t>(mapStart)));
        if (!map) {
            fallBack = true;
            return result;
        }
        CopyStatus status = CopyStatus::Complete;
        int error = 0;
        while (at < end) {
            const auto want = static_cast<std::size_t>(std::min(end - at, kMappedChunk));
            const ssize_t got
                = calls->ReadSomeAt(from, map + (at - mapStart), want, fromAt + static_cast<off_t>(at - toAt));
            if (got < 0) {
                const int failure = errno;
                if (failure == EINTR && GoOnAfterInterrupt(progress))
                    continue;
                status = failure == EINTR    ? CopyStatus::Stopped
                         : failure == EFAULT ? CopyStatus::WriteFailed
                                             : CopyStatus::ReadFailed;
                error = failure == EINTR ? 0 : failure == EFAULT ? MappedWriteError(to) : failure;
                break;
            }
            if (got == 0) {
                status = CopyStatus::SourceEnded;
                break;
            }
            // The pages filled leave the process; their bytes stay in the file's cache.
            const std::int64_t filled = (at + got) / page * page;
            const std::int64_t first = std::max(at / page * page, mapStart);
            if (filled > first)
                (void)calls->Discard(map + (first - mapStart), static_cast<std::size_t>(filled - first));
            at += got;
            result.copied += got;
            if (!Report(progress, got)) {
                status = CopyStatus::Stopped;
                break;
            }
        }
        (void)calls->Unmap(map, mapSize);
        if (status != CopyStatus::Complete)
            return stop(status, error);
    }
    return result;
}

// True, with the reason in result, when what stands at an output's name
// may not be replaced: a folder (EISDIR), or a device node, a FIFO or a
// socket (error 0 and its kind), since removing /dev/sdb's name as root would
// be as bad as writing to it.
bool RefusedAsOutput(const struct stat& named, OpenResult& result)
{
    if (S_ISDIR(named.st_mode))
        result.error = EISDIR;
    else if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode))
        result.kind = KindOf(named.st_mode);
    else
        return false;
    return true;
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
    const int result = calls->Close(Release());
    return result < 0 && errno != EINTR ? errno : 0;
}

OpenResult OpenInput(const std::string& path, Sharing sharing, Links links)
{
    OpenResult result;
    const bool follow = links == Links::Follow;
    // Looked at before it is opened: opening a device or a FIFO can block or
    // act on the device.
    struct stat named {};
    if (calls->StatPath(path.c_str(), &named, follow) < 0) {
        result.error = errno;
        return result;
    }
    if (S_ISLNK(named.st_mode)) {
        result.error = ELOOP; // what O_NOFOLLOW says of a link
        return result;
    }
    if (S_ISDIR(named.st_mode)) {
        result.error = EISDIR;
        return result;
    }
    if (!S_ISREG(named.st_mode)) {
        result.kind = KindOf(named.st_mode);
        return result;
    }
    // Non-blocking, in case the name was swapped for a FIFO since.
    File file(calls->OpenPath(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW),
                              0));
    if (!file.IsOpen()) {
        result.error = errno;
        return result;
    }
    struct stat opened {};
    if ((result.error = ErrnoOf(calls->StatOf(file.Descriptor(), &opened))))
        return result;
    if (!S_ISREG(opened.st_mode) || IsKernelFile(file.Descriptor())) {
        result.kind = S_ISREG(opened.st_mode) ? FileKind::KernelFile : KindOf(opened.st_mode);
        return result;
    }
    if ((result.error = Blocking(file.Descriptor())))
        return result;
    if ((result.error = Lock(file.Descriptor(), sharing)))
        return result;
    result.file = std::move(file);
    return result;
}

namespace {

// Where an output is created: a path, or a name in a folder held open. The
// path's calls stay the path's, so that a lone output costs no folder open.
struct Place {
    int folder; // AT_FDCWD: name is the whole path
    const char* name;

    int Look(struct stat* info) const
    {
        return folder == AT_FDCWD ? calls->StatPath(name, info, false) : calls->StatIn(folder, name, info, false);
    }
    int Open(int flags, mode_t mode) const
    {
        return folder == AT_FDCWD ? calls->OpenPath(name, flags, mode) : calls->OpenIn(folder, name, flags, mode);
    }
    int Unlink() const { return folder == AT_FDCWD ? calls->Unlink(name) : calls->UnlinkIn(folder, name); }
};

// O_NOFOLLOW: the file at this name is written, never one a link leads to.
constexpr int kOutputFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// A file of our own at a name that had none (O_EXCL): EEXIST when the name
// has one.
OpenResult CreateNew(const Place& place, unsigned mode)
{
    OpenResult result;
    File file(place.Open(kOutputFlags | O_CREAT | O_EXCL, static_cast<mode_t>(mode)));
    if (!file.IsOpen()) {
        result.error = errno;
        return result;
    }
    if ((result.error = Lock(file.Descriptor(), Sharing::Exclusive))) {
        // Someone holds the file that this call made: its name goes again,
        // unless another file stands there by now.
        struct stat made {}, named {};
        if (calls->StatOf(file.Descriptor(), &made) == 0 && place.Look(&named) == 0
            && made.st_dev == named.st_dev && made.st_ino == named.st_ino)
            place.Unlink();
        return result;
    }
    result.file = std::move(file);
    return result;
}

// Opens the file at place to be written anew: locked, narrowed to mode,
// emptied. Sets other, with nothing emptied, when what was opened is no
// regular file of one link: then only its name is to go. Without O_TRUNC, and
// non-blocking in case the name became a FIFO since it was looked at.
OpenResult Reuse(const Place& place, unsigned mode, const FileState* avoid, bool& other)
{
    OpenResult result;
    File file(place.Open(kOutputFlags | O_NONBLOCK, 0));
    if (!file.IsOpen()) {
        result.error = errno;
        return result;
    }
    struct stat opened {};
    if ((result.error = ErrnoOf(calls->StatOf(file.Descriptor(), &opened))))
        return result;
    if (avoid && StateFrom(opened).SameFileAs(*avoid)) {
        result.avoided = true;
        return result;
    }
    // A file another process holds locked must not be emptied.
    if ((result.error = Lock(file.Descriptor(), Sharing::Exclusive)))
        return result;
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
        other = true; // a second name of another file: that file keeps its bytes
        return result;
    }
    // Narrowed before a byte is written: what it will hold may be private.
    const mode_t narrowed = opened.st_mode & 07777 & static_cast<mode_t>(mode);
    if (narrowed != (opened.st_mode & 07777)
        && (result.error = ErrnoOf(calls->ChangeMode(file.Descriptor(), narrowed))))
        return result;
    // Truncating an empty (new) file is not free: on ext4 it marks the file as
    // replaced-by-truncate, and its close then forces the data out to disk.
    if (opened.st_size > 0 && (result.error = ErrnoOf(calls->Truncate(file.Descriptor(), 0))))
        return result;
    if ((result.error = Blocking(file.Descriptor())))
        return result;
    result.file = std::move(file);
    return result;
}

OpenResult CreateAt(const Place& place, unsigned mode, NameSeen seen, const FileState* avoid)
{
    if (seen == NameSeen::Absent) {
        OpenResult created = CreateNew(place, mode);
        if (created.error != EEXIST)
            return created;
    }
    if (seen == NameSeen::Regular) {
        bool other = false;
        OpenResult reused = Reuse(place, mode, avoid, other);
        if (reused.error == ENOENT) // gone since: the name is free
            return CreateAt(place, mode, NameSeen::Absent, avoid);
        // ELOOP: a link at the name now.
        if (!other && reused.error != ELOOP)
            return reused;
    }
    OpenResult result;
    struct stat named {};
    if (place.Look(&named) == 0) {
        if (RefusedAsOutput(named, result))
            return result;
        if (S_ISREG(named.st_mode)) {
            bool other = false;
            result = Reuse(place, mode, avoid, other);
            if (!other)
                return result;
        }
        // A symbolic link or a second hard link: only the name goes.
        if (place.Unlink() < 0 && errno != ENOENT) {
            result.error = errno;
            return result;
        }
    } else if (errno != ENOENT) {
        result.error = errno;
        return result;
    }
    return CreateNew(place, mode);
}

EntryKind EntryKindOf(mode_t mode)
{
    return S_ISREG(mode) ? EntryKind::Regular : S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

} // namespace

OpenResult CreateOutput(const std::string& path, unsigned mode)
{
    return CreateAt({AT_FDCWD, path.c_str()}, mode, NameSeen::Unknown, nullptr);
}

OpenResult CreateOutputIn(const Folder& folder, const std::string& name, unsigned mode, NameSeen seen,
                          const FileState& avoid)
{
    return CreateAt({folder.Descriptor(), name.c_str()}, mode, seen, &avoid);
}

int OpenFolderOf(const std::string& path, Folder& folder)
{
    const auto slash = path.find_last_of('/');
    folder.prefix_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    folder.file_ = File(calls->OpenPath(folder.prefix_.empty() ? "." : folder.prefix_.c_str(),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder.IsOpen())
        return errno;
    struct stat info {};
    if (calls->StatOf(folder.Descriptor(), &info) < 0)
        return errno;
    folder.device_ = info.st_dev;
    return 0;
}

int ListFolder(const Folder& folder, const std::function<void(const FolderEntry&)>& each)
{
    File listed(calls->OpenIn(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!listed.IsOpen())
        return errno;
    // Some thousand names a call.
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = calls->ReadFolder(listed.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return ErrnoOf(static_cast<int>(got));
        for (ssize_t at = 0; at < got;) {
            struct dirent64 entry {};
            // The header only: the name ends at its NUL inside the record.
            std::memcpy(&entry, buffer + at, offsetof(struct dirent64, d_name));
            const std::string_view name(buffer + at + offsetof(struct dirent64, d_name));
            at += entry.d_reclen;
            if (name == "." || name == "..")
                continue;
            const EntryKind kind = entry.d_type == DT_REG   ? EntryKind::Regular
                                 : entry.d_type == DT_LNK   ? EntryKind::Link
                                 : entry.d_type == DT_UNKNOWN ? EntryKind::Unknown
                                                              : EntryKind::Other;
            each({name, kind, entry.d_ino});
        }
    }
}

int LookIn(const Folder& folder, const std::string& name, bool follow, EntryKind& kind, FileState& state)
{
    struct stat info {};
    if (calls->StatIn(folder.Descriptor(), name.c_str(), &info, follow) < 0)
        return errno;
    kind = EntryKindOf(info.st_mode);
    state = StateFrom(info);
    return 0;
}

Failure InputFailure(const OpenResult& input, const std::string& path)
{
    if (input.error == 0 || input.error == EISDIR)
        return {Step::Inspect, input.error, path, KindText(input.kind)};
    return {Step::Open, input.error, path, {}};
}

Failure OutputFailure(const OpenResult& output, const std::string& path)
{
    return {Step::Create, output.error, path, output.error == 0 ? KindText(output.kind) : std::string()};
}

std::string KindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Regular: return "is a regular file";
    case FileKind::Folder: return "is a folder";
    case FileKind::Fifo: return "is a FIFO, not a regular file";
    case FileKind::Device: return "is a device, not a regular file";
    case FileKind::Socket: return "is a socket, not a regular file";
    case FileKind::KernelFile: return "is a file of the kernel (/proc, /sys), not a regular file";
    }
    return "is not a regular file";
}

int StateOf(const File& file, FileState& state)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return errno;
    state = StateFrom(info);
    return 0;
}

int StateAt(const std::string& path, FileState& state)
{
    struct stat info {};
    if (calls->StatPath(path.c_str(), &info, true) < 0)
        return errno;
    state = StateFrom(info);
    return 0;
}

int SizeOf(const File& file, std::int64_t& size)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return errno;
    size = info.st_size;
    return 0;
}

int PermissionsOf(const File& file, unsigned& mode)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return errno;
    mode = info.st_mode & 0777;
    return 0;
}

int SeekTo(const File& file, std::int64_t offset)
{
    return calls->Seek(file.Descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int AllowRunning(const File& file)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return errno;
    const mode_t mode = info.st_mode & 07777;
    const mode_t runnable = mode | ((mode & 0444) >> 2);
    if (runnable == mode)
        return 0;
    return calls->ChangeMode(file.Descriptor(), runnable) < 0 ? errno : 0;
}

int WriteAll(const File& file, const void* data, std::size_t size, std::size_t& written)
{
    return WriteAllTo(file.Descriptor(), static_cast<const char*>(data), size, written, nullptr);
}

CopyResult CopyBytes(const File& from, const File& to, std::int64_t count, CopyProgress* progress, bool holes)
{
    if (count <= 0)
        return {};
    SparseStart start;
    if (holes && count >= kSparseMinimum && HoleToKeep(from.Descriptor(), to.Descriptor(), count, start))
        return CopySparse(from.Descriptor(), to.Descriptor(), count, progress, start);
    return CopyData(from.Descriptor(), to.Descriptor(), count, progress);
}

CopyResult CopyBytesAt(const File& from, std::int64_t fromAt, const File& to, std::int64_t toAt, std::int64_t count,
                       CopyProgress* progress, bool endsOutput, bool holes)
{
    const int in = from.Descriptor(), out = to.Descriptor();
    return CopyAtBy(in, fromAt, out, toAt, count, progress, endsOutput, holes, [&](off_t dataFrom, off_t dataTo, std::int64_t length) {
        return CopyDataAt(in, dataFrom, out, dataTo, length, progress);
    });
}

CopyResult CopyBytesMapped(const File& from, std::int64_t fromAt, const File& to, std::int64_t toAt,
                           std::int64_t count, std::int64_t window, Mapping mapping, CopyProgress* progress,
                           bool endsOutput, bool holes)
{
    const bool reserve = mapping == Mapping::Reserved;
    const int in = from.Descriptor(), out = to.Descriptor();
    return CopyAtBy(in, fromAt, out, toAt, count, progress, endsOutput, holes, [&](off_t dataFrom, off_t dataTo, std::int64_t length) {
        bool fallBack = false;
        const CopyResult mapped = CopyDataMapped(in, dataFrom, out, dataTo, length, window, reserve, progress, fallBack);
        if (!fallBack)
            return mapped;
        const auto copied = static_cast<off_t>(mapped.copied);
        CopyResult rest = CopyDataAt(in, dataFrom + copied, out, dataTo + copied, length - mapped.copied, progress);
        rest.copied += mapped.copied;
        return rest;
    });
}

bool HoleWithin(const File& file, std::int64_t from, std::int64_t to)
{
    // The look moves the file's position, which a copy of one stream goes by.
    const int descriptor = file.Descriptor();
    const off_t at = calls->Seek(descriptor, 0, SEEK_CUR);
    const off_t hole = calls->Seek(descriptor, static_cast<off_t>(from), SEEK_HOLE);
    if (at < 0 || calls->Seek(descriptor, at, SEEK_SET) < 0)
        return true;
    return hole >= 0 && hole < to;
}

Mapping MappingFor(const File& file)
{
    struct statfs system {};
    if (calls->StatFileSystem(file.Descriptor(), &system) < 0)
        return Mapping::None;
    // Where the mapped streams were measured. tmpfs reserves a range by
    // allocating and zeroing its pages under the file's lock, which made
    // eight streams half as fast as without. A file system that clones (XFS,
    // Btrfs) keeps the kernel's copy, which shares the blocks instead.
    switch (system.f_type) {
    case EXT4_SUPER_MAGIC: return Mapping::Reserved;
    case TMPFS_MAGIC: return Mapping::Unreserved;
    default: return Mapping::None;
    }
}

int SetSize(const File& file, std::int64_t size) { return ErrnoOf(calls->Truncate(file.Descriptor(), static_cast<off_t>(size))); }

int SizeAt(const std::string& path, std::int64_t& size)
{
    struct stat info {};
    if (calls->StatPath(path.c_str(), &info, true) < 0)
        return errno;
    size = info.st_size;
    return 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return calls->StatPath(path.c_str(), &info, true) == 0 && S_ISDIR(info.st_mode);
}

bool IsNonFolder(const std::string& path)
{
    struct stat info {};
    return calls->StatPath(path.c_str(), &info, true) == 0 && !S_ISDIR(info.st_mode);
}

int MakeFolder(const std::string& path)
{
    return calls->MakeDirectory(path.c_str(), 0777) < 0 ? errno : 0;
}

int DeleteFile(const std::string& path)
{
    return calls->Unlink(path.c_str()) < 0 ? errno : 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return calls->StatPath(a.c_str(), &first, true) == 0 && calls->StatPath(b.c_str(), &second, true) == 0
        && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

int ReadAt(const File& file, std::int64_t offset, void* buffer, std::size_t size, std::size_t& got)
{
    ssize_t read;
    do
        read = calls->ReadAt(file.Descriptor(), buffer, size, static_cast<off_t>(offset));
    while (read < 0 && errno == EINTR);
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read < 0 ? errno : 0;
}

int Read(const File& file, void* buffer, std::size_t size, std::size_t& got)
{
    ssize_t read;
    do
        read = calls->ReadSome(file.Descriptor(), buffer, size);
    while (read < 0 && errno == EINTR);
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read < 0 ? errno : 0;
}

std::unique_ptr<char[]> NewBuffer(std::size_t size) { return std::unique_ptr<char[]>(calls->NewBuffer(size)); }

int Sync(const File& file) { return ErrnoOf(calls->SyncFile(file.Descriptor())); }

int SyncFolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    File opened(calls->OpenPath(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!opened.IsOpen())
        return errno;
    return Sync(opened);
}

OpenResult CreateBeside(const std::string& path, std::string& createdPath, unsigned mode)
{
    OpenResult result;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        createdPath = path + ".tmp" + std::to_string(attempt);
        File file(calls->OpenPath(createdPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                                  static_cast<mode_t>(mode)));
        if (file.IsOpen()) {
            result.file = std::move(file);
            return result;
        }
        if (errno != EEXIST)
            break;
    }
    result.error = errno;
    return result;
}

namespace {

// PutInPlace's Keep: the first way the file system offers that never takes a
// name from another file.
Failure PutInPlaceKeeping(const std::string& from, const std::string& path)
{
    const Failure taken{Step::Create, EEXIST, path, {}};
    if (calls->RenameNoReplace(from.c_str(), path.c_str()) == 0)
        return {};
    if (errno == EEXIST)
        return taken;
    if (errno != EINVAL && errno != ENOSYS)
        return {Step::Create, errno, path, {}};
    // A second name fails where one exists; from is then the file's other
    // name, of no use any more.
    if (calls->Link(from.c_str(), path.c_str()) == 0) {
        (void)calls->Unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST)
        return taken;
    if (errno != EPERM && errno != EOPNOTSUPP)
        return {Step::Create, errno, path, {}};
    // Neither: the narrowest check left is the one just before the rename.
    struct stat named {};
    if (calls->StatPath(path.c_str(), &named, false) == 0)
        return taken;
    if (errno != ENOENT)
        return {Step::Create, errno, path, {}};
    if (calls->Rename(from.c_str(), path.c_str()) < 0)
        return {Step::Create, errno, path, {}};
    return {};
}

} // namespace

Failure PutInPlace(const std::string& from, const std::string& path, AtName atName)
{
    if (atName == AtName::Keep)
        return PutInPlaceKeeping(from, path);
    OpenResult refused;
    File held; // the file at path, locked until its name is taken
    struct stat named {};
    if (calls->StatPath(path.c_str(), &named, false) == 0) {
        if (RefusedAsOutput(named, refused))
            return OutputFailure(refused, path);
        if (S_ISREG(named.st_mode)) {
            held = File(calls->OpenPath(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0));
            if (held.IsOpen() && (refused.error = Lock(held.Descriptor(), Sharing::Exclusive)))
                return OutputFailure(refused, path);
        }
    }
    if (calls->Rename(from.c_str(), path.c_str()) < 0)
        return {Step::Create, errno, path, {}};
    return {};
}

int IoErrorNumber(int error, const std::string& path)
{
    // A missing folder on the way is "path not found", not "file not found".
    const auto slash = path.find_last_of('/');
    const bool folderMissing
        = error == ENOENT && slash != std::string::npos && slash > 0 && !IsFolder(path.substr(0, slash));
    return io::IoErrorNumberOf(error, folderMissing);
}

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
    return ::copy_file_range(from, nullptr, to, nullptr, size, 0);
}

ssize_t SystemCalls::CopyRangeAt(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size)
{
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

int SystemCalls::Allocate(int descriptor, off_t offset, off_t length) { return ::fallocate(descriptor, 0, offset, length); }

void* SystemCalls::MapShared(int descriptor, std::size_t size, off_t offset)
{
    void* const address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, offset);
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
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int SystemCalls::Link(const char* from, const char* to) { return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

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
    return ::getdents64(folder, buffer, size);
}

int SystemCalls::Lock(int descriptor, int operation) { return ::flock(descriptor, operation); }

int SystemCalls::StatOf(int descriptor, struct stat* info) { return ::fstat(descriptor, info); }

int SystemCalls::Truncate(int descriptor, off_t size) { return ::ftruncate(descriptor, size); }

int SystemCalls::SetFlags(int descriptor, int flags) { return ::fcntl(descriptor, F_SETFL, flags); }

int SystemCalls::GetFlags(int descriptor) { return ::fcntl(descriptor, F_GETFL); }

int SystemCalls::Close(int descriptor) { return ::close(descriptor); }

int SystemCalls::StatFileSystem(int descriptor, struct statfs* info) { return ::fstatfs(descriptor, info); }

SystemCalls& Calls() { return *calls; }

void InstallSystemCalls(SystemCalls* installed) { calls = installed ? installed : &realCalls; }

Failure CopyFailure(const CopyResult& copy, const std::string& from, const std::string& to, std::string endedDetail)
{
    switch (copy.status) {
    case CopyStatus::Complete:
    case CopyStatus::Stopped: return {};
    case CopyStatus::SourceEnded: return {Step::Read, 0, from, std::move(endedDetail)};
    case CopyStatus::ReadFailed: return {Step::Read, copy.error, from, {}};
    case CopyStatus::WriteFailed: return {Step::Write, copy.error, to, {}};
    }
    return {};
}

void DiscardOutput(File& file, const std::string& path)
{
    (void)DeleteFile(path);
    (void)file.Close(); // the file is gone: what its close says no longer matters
}

} // namespace zintaro::fs
