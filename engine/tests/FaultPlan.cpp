// The test fault plans over the file layer's system calls.
#include "FaultPlan.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zintaro::fs {
namespace {

// How much of size a budget lets through; 0 when it is spent.
std::size_t Allowed(std::int64_t budget, std::size_t size)
{
    if (budget < 0)
        return size;
    return static_cast<std::size_t>(std::min<std::int64_t>(budget, static_cast<std::int64_t>(size)));
}

// Charges only what was really moved. A failed call returns -1, which must not raise the budget,
// and a negative budget stays as it is because it means no limit.
void Spend(std::int64_t& budget, ssize_t moved)
{
    if (budget >= 0 && moved > 0)
        budget -= moved;
}

// A call that failed with error, as the system reports it.
int Failed(int error)
{
    errno = error;
    return -1;
}

} // namespace

std::size_t FaultPlan::Limited(std::size_t size) const
{
    return transferLimit > 0 ? std::min(size, transferLimit) : size;
}

ssize_t FaultPlan::ReadSpent() const { return readError == 0 ? 0 : Failed(readError); }

int FaultPlan::OpenPath(const char* path, int flags, mode_t mode)
{
    // O_RDONLY is 0 on Linux, so it cannot be tested as a bit. Masking with O_ACCMODE makes both
    // O_WRONLY and O_RDWR count as writing.
    if (const int error = Open(path, (flags & O_ACCMODE) != O_RDONLY))
        return Failed(error);
    // The qualified name reaches the real call in the base; an unqualified one would dispatch back
    // to this override and recurse.
    const int descriptor = SystemCalls::OpenPath(path, flags, mode);
    if (descriptor >= 0 && (flags & O_DIRECTORY)) {
        // "." is the folder of bare names; any other folder is opened by its
        // names' common beginning ("dir/").
        const std::lock_guard lock(foldersMutex_);
        folders_[descriptor] = std::string(path) == "." ? std::string() : std::string(path);
    }
    // The lock above has ended with its block, as it must: Opened takes the same mutex, which is
    // not recursive.
    Opened(descriptor, path);
    return descriptor;
}

void FaultPlan::Opened(int descriptor, std::string path)
{
    if (descriptor < 0)
        return;
    const std::lock_guard lock(foldersMutex_);
    // Assignment replaces what an earlier file with the same descriptor number may have left.
    opened_[descriptor] = std::move(path);
}

int FaultPlan::FailsOn(Call call, int descriptor)
{
    // The path is copied under the lock and Fails is called after it is released, so an override
    // may itself call PathIn without deadlock.
    std::string path;
    {
        const std::lock_guard lock(foldersMutex_);
        const auto known = opened_.find(descriptor);
        if (known != opened_.end())
            path = known->second;
    }
    return Fails(call, path);
}

// Joins by plain concatenation, so the folder must have been opened with its trailing slash:
// "dir/" and "a" give "dir/a". A folder that is not in the map, such as AT_FDCWD, gives the bare
// name.
std::string FaultPlan::PathIn(int folder, const char* name)
{
    const std::lock_guard lock(foldersMutex_);
    const auto known = folders_.find(folder);
    return known == folders_.end() ? std::string(name) : known->second + name;
}

int FaultPlan::OpenIn(int folder, const char* name, int flags, mode_t mode)
{
    std::string path = PathIn(folder, name);
    if (const int error = Open(path, (flags & O_ACCMODE) != O_RDONLY))
        return Failed(error);
    const int descriptor = SystemCalls::OpenIn(folder, name, flags, mode);
    Opened(descriptor, std::move(path));
    return descriptor;
}

int FaultPlan::UnlinkIn(int folder, const char* name)
{
    if (const int error = Delete(PathIn(folder, name)))
        return Failed(error);
    return SystemCalls::UnlinkIn(folder, name);
}

ssize_t FaultPlan::ReadSome(int descriptor, void* buffer, std::size_t size)
{
    // The hook runs before the lock is taken, so one that pauses does not hold up the other
    // streams' transfers.
    if (beforeTransfer)
        beforeTransfer();
    // Held over the check, the transfer and the charge. Otherwise two streams could both see the
    // same 50 bytes left and move 100 between them.
    const std::lock_guard alone(budgets_);
    // Must be caught before the real call: Allowed would cut the size to 0, and a read of 0 bytes
    // looks like the end of the file even when readError is set.
    if (readBudget == 0)
        return ReadSpent();
    const ssize_t got = SystemCalls::ReadSome(descriptor, buffer, Allowed(readBudget, Limited(size)));
    Spend(readBudget, got);
    return got;
}

ssize_t FaultPlan::ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset)
{
    // Calling an empty std::function throws, hence the test first. No lock is held here, so the
    // hook may run on several threads at once.
    if (const int error = positionedRead ? positionedRead() : 0)
        return Failed(error);
    return SystemCalls::ReadAt(descriptor, buffer, size, offset);
}

ssize_t FaultPlan::WriteSome(int descriptor, const void* data, std::size_t size)
{
    if (beforeTransfer)
        beforeTransfer();
    const std::lock_guard alone(budgets_);
    // A write cut to 0 bytes would return 0 instead of an error, so a spent budget fails here.
    if (writeBudget == 0)
        return Failed(writeError);
    const ssize_t put = SystemCalls::WriteSome(descriptor, data, Allowed(writeBudget, Limited(size)));
    Spend(writeBudget, put);
    return put;
}

template <typename Move> ssize_t FaultPlan::KernelCopy(std::size_t size, Move move)
{
    // Refused before beforeTransfer is called, so the hook counts or delays only the buffered
    // transfers that follow.
    if (!kernelCopy)
        return Failed(EXDEV);
    if (beforeTransfer)
        beforeTransfer();
    const std::lock_guard alone(budgets_);
    // A spent budget fails as the kernel would: the buffered copy that the
    // layer falls back to then meets the same fault and tells its side.
    if (readBudget == 0)
        return ReadSpent();
    // With both budgets spent the read side has already answered, as it would in a buffered copy,
    // which reads before it writes.
    if (writeBudget == 0)
        return Failed(writeError);
    // The smallest limit wins: a size of 100000 with transferLimit 50000, readBudget 123456 and
    // writeBudget 20000 goes 50000, 50000, 20000.
    const ssize_t moved = move(Allowed(writeBudget, Allowed(readBudget, Limited(size))));
    // The same bytes are read and written, so both budgets pay for them; a failed move charges
    // neither.
    Spend(readBudget, moved);
    Spend(writeBudget, moved);
    return moved;
}

ssize_t FaultPlan::CopyRange(int from, int to, std::size_t size)
{
    return KernelCopy(size, [&](std::size_t allowed) { return SystemCalls::CopyRange(from, to, allowed); });
}

ssize_t FaultPlan::CopyRangeAt(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size)
{
    // The offset pointers are used only inside the move, so a call refused by the plan leaves both
    // offsets unchanged.
    return KernelCopy(size, [&](std::size_t allowed) {
        return SystemCalls::CopyRangeAt(from, fromOffset, to, toOffset, allowed);
    });
}

ssize_t FaultPlan::ReadSomeAt(int descriptor, void* buffer, std::size_t size, off_t offset)
{
    if (beforeTransfer)
        beforeTransfer();
    const std::lock_guard alone(budgets_);
    // The budget counts bytes, not positions: reading the same range twice is charged twice.
    if (readBudget == 0)
        return ReadSpent();
    const ssize_t got = SystemCalls::ReadSomeAt(descriptor, buffer, Allowed(readBudget, Limited(size)), offset);
    Spend(readBudget, got);
    return got;
}

ssize_t FaultPlan::WriteSomeAt(int descriptor, const void* data, std::size_t size, off_t offset)
{
    if (beforeTransfer)
        beforeTransfer();
    // Streams at different offsets share one budget, so which of them meets the fault depends on
    // the order in which they get this lock.
    const std::lock_guard alone(budgets_);
    if (writeBudget == 0)
        return Failed(writeError);
    const ssize_t put = SystemCalls::WriteSomeAt(descriptor, data, Allowed(writeBudget, Limited(size)), offset);
    Spend(writeBudget, put);
    return put;
}

off_t FaultPlan::Seek(int descriptor, off_t offset, int whence)
{
    // Ordinary positioning must go on working, so only the two queries about holes fail.
    if (holeQueryError && (whence == SEEK_DATA || whence == SEEK_HOLE))
        return Failed(holeQueryError);
    return SystemCalls::Seek(descriptor, offset, whence);
}

int FaultPlan::Allocate(int descriptor, off_t offset, off_t length)
{
    if (allocateError)
        return Failed(allocateError);
    const std::lock_guard alone(budgets_);
    // Unlike a write, a reservation is never shortened. With 150 left, a length of 200 fails and
    // leaves the budget at 150, while 150 passes and leaves 0.
    if (writeBudget >= 0 && length > writeBudget)
        return Failed(writeError);
    const int result = SystemCalls::Allocate(descriptor, offset, length);
    // Success is reported as 0, not as a byte count, so the length itself is charged.
    if (result == 0)
        Spend(writeBudget, length);
    return result;
}

void* FaultPlan::MapShared(int descriptor, std::size_t size, off_t offset)
{
    if (mapError) {
        // Failed returns an int, which does not fit a pointer result, so errno is set by hand.
        errno = mapError;
        return nullptr;
    }
    return SystemCalls::MapShared(descriptor, size, offset);
}

int FaultPlan::Unlink(const char* path)
{
    // UnlinkIn asks the same Delete with the folder's prefix added, so one override covers both
    // ways of removing a file.
    if (const int error = Delete(path))
        return Failed(error);
    return SystemCalls::Unlink(path);
}

int FaultPlan::MakeDirectory(const char* path, mode_t mode)
{
    if (const int error = MakeFolder(path))
        return Failed(error);
    return SystemCalls::MakeDirectory(path, mode);
}

int FaultPlan::RenameNoReplace(const char* from, const char* to)
{
    // Fails is not asked here: an override that handles Call::Rename sees plain renames only.
    if (noReplaceRenameError)
        return Failed(noReplaceRenameError);
    return SystemCalls::RenameNoReplace(from, to);
}

int FaultPlan::Link(const char* from, const char* to)
{
    if (linkError)
        return Failed(linkError);
    return SystemCalls::Link(from, to);
}

int FaultPlan::SyncFile(int descriptor)
{
    if (const int error = FailsOn(Call::Sync, descriptor))
        return Failed(error);
    return SystemCalls::SyncFile(descriptor);
}

int FaultPlan::Rename(const char* from, const char* to)
{
    // The entries in opened_ do not follow a rename. A descriptor opened as "x.tmp" is still given
    // to Fails as "x.tmp" after the file has been renamed to "x".
    if (const int error = Fails(Call::Rename, to))
        return Failed(error);
    return SystemCalls::Rename(from, to);
}

int FaultPlan::Truncate(int descriptor, off_t size)
{
    if (const int error = FailsOn(Call::Truncate, descriptor))
        return Failed(error);
    return SystemCalls::Truncate(descriptor, size);
}

int FaultPlan::ChangeMode(int descriptor, mode_t mode)
{
    if (const int error = FailsOn(Call::ChangeMode, descriptor))
        return Failed(error);
    return SystemCalls::ChangeMode(descriptor, mode);
}

int FaultPlan::StatOf(int descriptor, struct stat* info)
{
    if (const int error = FailsOn(Call::StatOf, descriptor))
        return Failed(error);
    return SystemCalls::StatOf(descriptor, info);
}

int FaultPlan::StatFileSystem(int descriptor, struct statfs* info)
{
    if (const int error = FailsOn(Call::StatFileSystem, descriptor))
        return Failed(error);
    const int result = SystemCalls::StatFileSystem(descriptor, info);
    // Only the type is replaced, and only after success; the other fields keep what the real call
    // told. The cast follows f_type's own type, which differs between architectures.
    if (result == 0 && fileSystemType != 0)
        info->f_type = static_cast<decltype(info->f_type)>(fileSystemType);
    return result;
}

int FaultPlan::Close(int descriptor)
{
    // Asked first, while the descriptor's path is still in the map.
    const int error = FailsOn(Call::Close, descriptor);
    {
        // Erased before the real close: once the number is free, another thread's open may get it,
        // and erasing later would drop that thread's new entry.
        const std::lock_guard lock(foldersMutex_);
        opened_.erase(descriptor);
        folders_.erase(descriptor);
    }
    const int result = SystemCalls::Close(descriptor);
    // errno is set last, so that the real close cannot overwrite it.
    return error ? Failed(error) : result;
}

int FaultPlan::Lock(int descriptor, int operation)
{
    if (const int error = FailsOn(Call::Lock, descriptor))
        return Failed(error);
    return SystemCalls::Lock(descriptor, operation);
}

int FaultPlan::GetFlags(int descriptor)
{
    if (const int error = FailsOn(Call::GetFlags, descriptor))
        return Failed(error);
    return SystemCalls::GetFlags(descriptor);
}

int FaultPlan::SetFlags(int descriptor, int flags)
{
    if (const int error = FailsOn(Call::SetFlags, descriptor))
        return Failed(error);
    return SystemCalls::SetFlags(descriptor, flags);
}

ssize_t FaultPlan::ReadFolder(int folder, void* buffer, std::size_t size)
{
    // Listing a folder spends no budget and does not call beforeTransfer; only Fails can stop it.
    if (const int error = FailsOn(Call::ReadFolder, folder))
        return Failed(error);
    return SystemCalls::ReadFolder(folder, buffer, size);
}

// Only the pointer is passed on, so the plan must outlive its installation.
void SetFaultPlan(FaultPlan* plan) { InstallSystemCalls(plan); }

} // namespace zintaro::fs
