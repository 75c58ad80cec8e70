// The file layer's copies: the kernel's, through a buffer, the sparse walk
// that keeps holes, and the same at explicit offsets for several streams.
#include "FileLayer.h"

#include "FileLayerShared.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::fs {

using namespace detail;

bool detail::Report(CopyProgress* progress, std::int64_t moved)
{
    if (!progress)
        return true;
    progress->done += moved;
    if (progress->stream)
        return progress->stream->Moved(moved);
    return !progress->observer || !*progress->observer || (*progress->observer)(progress->done, progress->total);
}

namespace {

// 61,440 bytes: the largest transfer buffer the engines may hold.
constexpr std::size_t kBufferSize = 61440;

// copy_file_range moves at most this much per call: glibc 2.41/2.42 corrupted
// ranges over 2 GiB, and smaller calls let the observer see progress.
constexpr std::int64_t kKernelChunk = std::int64_t{32} << 20;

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

// The buffered path: read(buffer, want, copied) and write(data, size,
// copied) move the bytes after the copied ones.
template <typename Read, typename Write>
CopyResult CopyThroughBufferBy(std::int64_t count, CopyProgress* progress, Read read, Write write)
{
    CopyResult result;
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, kBufferSize));
    const std::unique_ptr<char[]> buffer(calls->NewBuffer(size));
    const auto stop = [&](CopyStatus status, int error) {
        result.status = status;
        result.error = error;
        return result;
    };
    if (!buffer)
        return stop(CopyStatus::ReadFailed, ENOMEM);
    while (result.copied < count) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - result.copied, size));
        const ssize_t got = read(buffer.get(), want, result.copied);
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
            const ssize_t put = write(buffer.get() + written, static_cast<std::size_t>(got) - written, result.copied);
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

CopyResult CopyThroughBuffer(int from, int to, std::int64_t count, CopyProgress* progress)
{
    return CopyThroughBufferBy(
        count, progress, [&](char* buffer, std::size_t want, std::int64_t) { return calls->ReadSome(from, buffer, want); },
        [&](const char* data, std::size_t size, std::int64_t) { return calls->WriteSome(to, data, size); });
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
    return CopyThroughBufferBy(
        count, progress,
        [&](char* buffer, std::size_t want, std::int64_t copied) {
            return calls->ReadSomeAt(from, buffer, want, fromAt + static_cast<off_t>(copied));
        },
        [&](const char* data, std::size_t size, std::int64_t copied) {
            return calls->WriteSomeAt(to, data, size, toAt + static_cast<off_t>(copied));
        });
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

// The sparse walk at the files' positions, which it leaves after the range.
CopyResult CopySparse(int from, int to, std::int64_t count, CopyProgress* progress, SparseStart start)
{
    CopyResult result = CopySparseAt(
        from, start.source, to, start.output, count, progress, true,
        [&](off_t fromAt, off_t toAt, std::int64_t length) {
            CopyResult placed;
            if (calls->Seek(from, fromAt, SEEK_SET) < 0) {
                placed.status = CopyStatus::ReadFailed;
                placed.error = errno;
            } else if (calls->Seek(to, toAt, SEEK_SET) < 0) {
                placed.status = CopyStatus::WriteFailed;
                placed.error = errno;
            } else {
                placed = CopyData(from, to, length, progress);
            }
            return placed;
        });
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

} // namespace

int WriteAll(const File& file, const void* data, std::size_t size, std::size_t& written)
{
    return WriteAllTo(file.Descriptor(), static_cast<const char*>(data), size, written, nullptr);
}

Expected<void> WriteAll(const File& file, const void* data, std::size_t size)
{
    std::size_t written = 0;
    return Errno{WriteAll(file, data, size, written)};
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

} // namespace zintaro::fs
