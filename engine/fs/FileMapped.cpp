// The file layer's mapped copies: one output that several streams write
// through windows of a shared mapping.
#include "FileLayer.h"

#include "FileLayerShared.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zintaro::fs {

using namespace detail;

namespace {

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

} // namespace

CopyResult detail::CopyDataMapped(int from, off_t fromAt, int to, off_t toAt, std::int64_t count, std::int64_t window,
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

} // namespace zintaro::fs
