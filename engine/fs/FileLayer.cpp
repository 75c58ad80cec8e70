// The file layer's opening and identity: inputs and outputs opened under
// their locks, and what a file is.
#include "FileLayer.h"

#include "FileLayerShared.h"
#include "rules/FileSystems.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace zintaro::fs {

using namespace detail;

namespace {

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

// Clears O_NONBLOCK once the open is known to be of a regular file. The
// opens that come here set no other flag that F_SETFL changes (O_APPEND,
// O_DIRECT, O_NOATIME), so none need be read first.
int Blocking(int descriptor) { return ErrnoOf(calls->SetFlags(descriptor, 0)); }

} // namespace

int detail::Lock(int descriptor, Sharing sharing)
{
    if (sharing == Sharing::Unlocked)
        return 0;
    const int error = ErrnoOf(calls->Lock(descriptor, (sharing == Sharing::Readers ? LOCK_SH : LOCK_EX) | LOCK_NB));
    return rules::KeepsNoLocks(error) ? 0 : error;
}

FileState detail::StateFrom(const struct stat& info)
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

bool detail::RefusedAsOutput(const struct stat& named, OpenResult& result)
{
    if (S_ISDIR(named.st_mode))
        result.error = EISDIR;
    else if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode))
        result.kind = KindOf(named.st_mode);
    else
        return false;
    return true;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        (void)Close();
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

Expected<void> File::Close()
{
    if (descriptor_ < 0)
        return {};
    // A failed close still releases the descriptor on Linux: never retry it.
    const int result = calls->Close(Release());
    return Errno{result < 0 && errno != EINTR ? errno : 0};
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

Expected<FileState> StateOf(const File& file)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return Errno{errno};
    return StateFrom(info);
}

Expected<FileState> StateAt(const std::string& path)
{
    struct stat info {};
    if (calls->StatPath(path.c_str(), &info, true) < 0)
        return Errno{errno};
    return StateFrom(info);
}

Expected<std::int64_t> SizeOf(const File& file)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return Errno{errno};
    return std::int64_t{info.st_size};
}

Expected<std::int64_t> SizeAt(const std::string& path)
{
    struct stat info {};
    if (calls->StatPath(path.c_str(), &info, true) < 0)
        return Errno{errno};
    return std::int64_t{info.st_size};
}

int SizeOf(const File& file, std::int64_t& size)
{
    const Expected<std::int64_t> got = SizeOf(file);
    if (got)
        size = *got;
    return got.Error();
}

int SizeAt(const std::string& path, std::int64_t& size)
{
    const Expected<std::int64_t> got = SizeAt(path);
    if (got)
        size = *got;
    return got.Error();
}

Expected<unsigned> PermissionsOf(const File& file)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return Errno{errno};
    return static_cast<unsigned>(info.st_mode & 0777);
}

Expected<void> SeekTo(const File& file, std::int64_t offset)
{
    return Errno{calls->Seek(file.Descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0};
}

Expected<void> AllowRunning(const File& file)
{
    struct stat info {};
    if (calls->StatOf(file.Descriptor(), &info) < 0)
        return Errno{errno};
    const mode_t mode = info.st_mode & 07777;
    const mode_t runnable = mode | ((mode & 0444) >> 2);
    if (runnable == mode)
        return {};
    return Errno{calls->ChangeMode(file.Descriptor(), runnable) < 0 ? errno : 0};
}

Expected<void> SetSize(const File& file, std::int64_t size)
{
    return Errno{ErrnoOf(calls->Truncate(file.Descriptor(), static_cast<off_t>(size)))};
}

Expected<std::size_t> ReadAt(const File& file, std::int64_t offset, void* buffer, std::size_t size)
{
    ssize_t read;
    do
        read = calls->ReadAt(file.Descriptor(), buffer, size, static_cast<off_t>(offset));
    while (read < 0 && errno == EINTR);
    if (read < 0)
        return Errno{errno};
    return static_cast<std::size_t>(read);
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

Expected<void> Sync(const File& file) { return Errno{ErrnoOf(calls->SyncFile(file.Descriptor()))}; }

} // namespace zintaro::fs
