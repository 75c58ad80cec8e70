// The file layer's folders and names: looks at names, folders listed,
// files put in place of a name, removed, and made durable in their folder.
#include "FileLayer.h"

#include "FileLayerShared.h"
#include "IoErrorNumbers.h"
#include "rules/FileSystems.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace zintaro::fs {

using namespace detail;

namespace {

EntryKind EntryKindOf(mode_t mode)
{
    return S_ISREG(mode) ? EntryKind::Regular : S_ISLNK(mode) ? EntryKind::Link : EntryKind::Other;
}

} // namespace

Expected<Folder> OpenFolderOf(const std::string& path)
{
    Folder folder;
    const auto slash = path.find_last_of('/');
    folder.prefix_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    folder.file_ = File(calls->OpenPath(folder.prefix_.empty() ? "." : folder.prefix_.c_str(),
                                        O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!folder.IsOpen())
        return Errno{errno};
    struct stat info {};
    if (calls->StatOf(folder.Descriptor(), &info) < 0)
        return Errno{errno};
    folder.device_ = info.st_dev;
    return folder;
}

int OpenFolderOf(const std::string& path, Folder& folder)
{
    Expected<Folder> opened = OpenFolderOf(path);
    if (opened)
        folder = std::move(*opened);
    return opened.Error();
}

std::int64_t LargestFileIn(const Folder& folder)
{
    struct statfs system {};
    if (calls->StatFileSystem(folder.Descriptor(), &system) < 0)
        return 0;
    return rules::LargestFileOn(static_cast<unsigned long>(system.f_type));
}

Expected<void> ListFolder(const Folder& folder, const std::function<void(const FolderEntry&)>& each)
{
    File listed(calls->OpenIn(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!listed.IsOpen())
        return Errno{errno};
    // Some thousand names a call.
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = calls->ReadFolder(listed.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Errno{ErrnoOf(static_cast<int>(got))};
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

Expected<NameLook> LookIn(const Folder& folder, const std::string& name, bool follow)
{
    struct stat info {};
    if (calls->StatIn(folder.Descriptor(), name.c_str(), &info, follow) < 0)
        return Errno{errno};
    return NameLook{EntryKindOf(info.st_mode), StateFrom(info)};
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

Expected<void> MakeFolder(const std::string& path)
{
    return Errno{calls->MakeDirectory(path.c_str(), 0777) < 0 ? errno : 0};
}

Expected<void> DeleteFile(const std::string& path)
{
    return Errno{calls->Unlink(path.c_str()) < 0 ? errno : 0};
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return calls->StatPath(a.c_str(), &first, true) == 0 && calls->StatPath(b.c_str(), &second, true) == 0
        && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

Expected<void> SyncFolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    File opened(calls->OpenPath(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!opened.IsOpen())
        return Errno{errno};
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

// On FAT a file's size and first cluster live in its folder entry, which a
// rename makes anew and fills in only when the file itself is written back:
// the folder's sync after the rename would keep the name at 0 bytes. There
// the file is synced once more at its new name; elsewhere the name is all
// the rename changed, and the folder's sync keeps it.
Failure SyncWhereTheEntryHoldsTheSize(const std::string& path)
{
    File placed(calls->OpenPath(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    struct statfs system {};
    if (!placed.IsOpen() || calls->StatFileSystem(placed.Descriptor(), &system) < 0)
        return {Step::Write, errno, path, {}};
    if (system.f_type != MSDOS_SUPER_MAGIC)
        return {};
    placed = File(calls->OpenPath(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!placed.IsOpen())
        return {Step::Write, errno, path, {}};
    return Sync(placed).FailureOf(Step::Write, path);
}

} // namespace

Failure PutInPlace(const std::string& from, const std::string& path, AtName atName)
{
    if (atName == AtName::Keep) {
        if (Failure failure = PutInPlaceKeeping(from, path))
            return failure;
        return SyncWhereTheEntryHoldsTheSize(path);
    }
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
    return SyncWhereTheEntryHoldsTheSize(path);
}

int IoErrorNumber(int error, const std::string& path)
{
    // A missing folder on the way is "path not found", not "file not found".
    const auto slash = path.find_last_of('/');
    const bool folderMissing
        = error == ENOENT && slash != std::string::npos && slash > 0 && !IsFolder(path.substr(0, slash));
    return io::IoErrorNumberOf(error, folderMissing);
}

void DiscardOutput(File& file, const std::string& path)
{
    (void)DeleteFile(path);
    (void)file.Close(); // the file is gone: what its close says no longer matters
}

} // namespace zintaro::fs
