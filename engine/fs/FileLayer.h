// The engines' file layer: their code that touches file descriptors, locks
// and errno, every system call through the seam of SystemCalls.h. Every call
// reports failure as an errno value, inside its Expected (Expected.h) or
// beside its partial result (the reads, writes and copies), so the engines
// above stay portable and decide themselves what a failure means.
#pragma once

#include "Errors.h"
#include "Expected.h"
#include "Progress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zintaro::fs {

// An open file; closes itself when it goes out of scope.
class File {
public:
    File() = default;
    explicit File(int descriptor) : descriptor_(descriptor) {}
    File(File&& other) noexcept : descriptor_(other.Release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { (void)Close(); }

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    int Release();
    Expected<void> Close();

private:
    int descriptor_ = -1;
};

// The kinds of file an input may turn out to be. Only Regular is read: the
// others either block (a FIFO), never end (a device), or say nothing true of
// their bytes in their size (the kernel's files under /proc and /sys).
enum class FileKind { Regular, Folder, Fifo, Device, Socket, KernelFile };

// "is a folder", "is a FIFO", ... for messages.
std::string KindText(FileKind kind);

// The advisory lock (flock, never waited for) an open takes. Unlocked takes
// none. Readers takes a shared lock: a file another Zintaro is writing is
// refused (EWOULDBLOCK), other readers are welcome, and no Zintaro starts
// writing it meanwhile. Exclusive refuses a file anyone holds locked and
// keeps every cooperating program away while we hold it. On a file system
// that keeps no locks (rules::KeepsNoLocks) the file is used unlocked.
enum class Sharing { Unlocked, Readers, Exclusive };

struct OpenResult {
    File file;
    int error = 0;                    // errno of the failed call
    FileKind kind = FileKind::Regular; // an input that is not Regular is refused with error 0
    bool avoided = false;             // CreateOutputIn: the name leads to the file to avoid (error 0)
    explicit operator bool() const { return file.IsOpen(); }
};

// Whether an input may be reached through a symbolic link at its name.
// Refuse: the link is refused with ELOOP, and never followed, not even when
// it appears between the look at the name and the open (O_NOFOLLOW).
enum class Links { Follow, Refuse };

// Opens an existing file for reading only. Never blocks in the open (a FIFO
// with no writer), and refuses whatever is not a regular file (kind says what
// it is, error is 0) or is a folder (EISDIR).
[[nodiscard]] OpenResult OpenInput(const std::string& path, Sharing sharing, Links links = Links::Follow);

// Why OpenInput refused an input: looked at and refused (step Inspect: a
// folder, a FIFO, ...) or the open failed (step Open).
Failure InputFailure(const OpenResult& input, const std::string& path);

// Creates an output for reading and writing, locked exclusively, and empties
// it. The name gets a regular file of its own: a symbolic link or a second
// hard link at that name is removed first (what it leads to is never
// written), a regular file of one link is reused. A new file gets mode less
// the umask; a reused one keeps its mode less the permission bits that mode
// lacks, so that a private source never leaves an open output (a chmod the
// file's owner alone may make: refused, EPERM, with nothing emptied). A file
// another program holds locked is refused with EWOULDBLOCK before anything is
// emptied; a folder with EISDIR; a device node, a FIFO or a socket with error
// 0 and its kind.
[[nodiscard]] OpenResult CreateOutput(const std::string& path, unsigned mode = 0666);

// What identifies a file and tells whether it changed: device and inode, size,
// the time of its last change of content, and the time of the last change of
// anything about it (st_ctim: a rewrite that sets the old modification time
// back changes it, and no user can set it back).
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    unsigned permissions = 0; // mode & 0777: what outputs made from the file take
    bool SameFileAs(const FileState& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileState&) const = default;
};

// The folder of many outputs, opened once, so that each name in it is
// reached from it (openat) and not from the root again. Opened for lookups
// only (O_PATH): a folder its user may enter but not read serves as well.
class Folder {
public:
    bool IsOpen() const { return file_.IsOpen(); }
    int Descriptor() const { return file_.Descriptor(); }
    std::uint64_t Device() const { return device_; }
    // How the names in it are spelled: "" (the working folder) or "dir/".
    const std::string& Prefix() const { return prefix_; }

private:
    friend Expected<Folder> OpenFolderOf(const std::string& path);
    File file_;
    std::uint64_t device_ = 0;
    std::string prefix_;
};

// Opens the folder that holds path: its folder part, the working folder for
// a bare name.
Expected<Folder> OpenFolderOf(const std::string& path);
// The same for the front ends' callers: 0 or errno.
[[nodiscard]] int OpenFolderOf(const std::string& path, Folder& folder);

// The largest file the folder's file system holds (rules::LargestFileOn):
// 0 when it has no limit of its own, or cannot be asked.
std::int64_t LargestFileIn(const Folder& folder);

// What stands at a name, as a folder's listing or a look at the name tells.
enum class EntryKind { Regular, Link, Other, Unknown };

struct FolderEntry {
    std::string_view name;
    EntryKind kind = EntryKind::Unknown; // Unknown: the file system's listing does not say
    std::uint64_t inode = 0;
};

// Calls each for every name in the folder but "." and "..": a few calls for
// a folder of thousands of names. Fails with EACCES for a folder that may be
// entered but not read.
Expected<void> ListFolder(const Folder& folder, const std::function<void(const FolderEntry&)>& each);

// What a look at a name in a folder found.
struct NameLook {
    EntryKind kind = EntryKind::Unknown;
    FileState state;
};

// Looks at name in folder: its kind and the state of the file, ENOENT when
// nothing is there. follow: through a symbolic link, to the file it leads to
// (kind then never Link).
Expected<NameLook> LookIn(const Folder& folder, const std::string& name, bool follow);

// What the caller knows of an output's name from a look taken a moment ago.
// A guess, never trusted: a name found Absent that exists now, or found
// Regular that is something else now, is treated as Unknown.
enum class NameSeen { Unknown, Absent, Regular };

// CreateOutput for name in folder, under the same rules. Absent skips the
// look before the creation, Regular the look before the open. A name that
// turns out to lead to avoid (a file bound over it since it was looked at) is
// refused with avoided set, before anything is emptied.
[[nodiscard]] OpenResult CreateOutputIn(const Folder& folder, const std::string& name, unsigned mode,
                                        NameSeen seen, const FileState& avoid);

// Why CreateOutput refused an output (step Create).
Failure OutputFailure(const OpenResult& output, const std::string& path);

Expected<FileState> StateOf(const File& file);
Expected<FileState> StateAt(const std::string& path); // follows symbolic links

Expected<std::int64_t> SizeOf(const File& file);
Expected<std::int64_t> SizeAt(const std::string& path); // without opening it
// The same for the front ends' callers: 0 or errno, the size in size.
[[nodiscard]] int SizeOf(const File& file, std::int64_t& size);
[[nodiscard]] int SizeAt(const std::string& path, std::int64_t& size);
Expected<void> SeekTo(const File& file, std::int64_t offset);
// The file's permission bits (mode & 0777), as cp gives them to its copy.
Expected<unsigned> PermissionsOf(const File& file);

// Adds the run bit wherever the file's mode has the read bit (0640 -> 0750).
Expected<void> AllowRunning(const File& file);

// Writes all of data; written tells how much went out before a failure.
[[nodiscard]] int WriteAll(const File& file, const void* data, std::size_t size, std::size_t& written);
// The same, for a caller that keeps nothing of a failed write.
Expected<void> WriteAll(const File& file, const void* data, std::size_t size);

enum class CopyStatus {
    Complete,   // all count bytes copied
    SourceEnded,// the source ended first
    ReadFailed, // reading failed (error holds errno)
    WriteFailed,// writing failed or came up short (error holds errno)
    Stopped,    // the observer asked to stop, also when a call was interrupted (EINTR)
};

struct CopyResult {
    std::int64_t copied = 0;
    CopyStatus status = CopyStatus::Complete;
    int error = 0;
};

// One of several streams copying at once: told of every transfer instead of
// the observer, which only the thread that started the streams calls.
class CopyStream {
public:
    // bytes more were moved (0: a call was interrupted); false asks this
    // stream to stop.
    virtual bool Moved(std::int64_t bytes) = 0;

protected:
    ~CopyStream() = default;
};

// Progress of one operation across several copies.
struct CopyProgress {
    const ProgressObserver* observer = nullptr;
    std::int64_t done = 0;
    std::int64_t total = 0;
    CopyStream* stream = nullptr; // set: the observer is not called
};

// Copies count bytes from the current position of one file to the current
// position of another, in the kernel where it can (copy_file_range) and else
// through a buffer of 61,440 bytes. Every byte reported copied is in the
// output, and both positions end after them. Holes of the source stay holes
// in the output when it is a regular file positioned at its end (a new file,
// or an append); progress counts their bytes as copied. progress may be null.
// A call interrupted by a signal (EINTR) asks the observer whether to go on:
// a front end whose interrupt handler does not restart calls stops a blocked
// read or write so.
// holes false: the caller found none in the source's range, and the look
// for them is skipped (on tmpfs each look walks the file's pages up to the
// next hole, under the file's lock).
[[nodiscard]] CopyResult CopyBytes(const File& from, const File& to, std::int64_t count, CopyProgress* progress,
                                   bool holes = true);

// CopyBytes at explicit offsets: count bytes from offset fromAt of one file to
// offset toAt of another, leaving both files' positions alone, so that
// several threads may copy between the same files at once. The output's bytes
// in the range must read as zeros (a new or emptied output): the source's
// holes are left unwritten there. endsOutput: the range ends the output, and
// a hole at its end extends the file over it; another range must not, since
// it could shorten the file below what a later range already wrote.
[[nodiscard]] CopyResult CopyBytesAt(const File& from, std::int64_t fromAt, const File& to, std::int64_t toAt,
                                     std::int64_t count, CopyProgress* progress, bool endsOutput, bool holes = true);

// How several streams write one output on a file system: through the
// kernel's copy only (None: they would take turns), or through mappings of
// it, with each range's space reserved first (Reserved) or the file extended
// over it (Unreserved).
enum class Mapping { None, Reserved, Unreserved };
Mapping MappingFor(const File& file);

// CopyBytesAt for one of several streams writing one output at once: the
// source read straight into windows of window bytes of a shared mapping of
// the output. A fault in the mapping (the output truncated by another
// program, an I/O error, a full file system that reserved nothing) fails the
// write with EIO (ENOSPC when the file system is full); a file system that
// refuses the reservation or the mapping gets the kernel's copy.
[[nodiscard]] CopyResult CopyBytesMapped(const File& from, std::int64_t fromAt, const File& to, std::int64_t toAt,
                                         std::int64_t count, std::int64_t window, Mapping mapping,
                                         CopyProgress* progress, bool endsOutput, bool holes = true);

// Whether a hole lies in the file between from and to (lseek SEEK_HOLE; the
// file's position stays): false also when the file system cannot tell.
bool HoleWithin(const File& file, std::int64_t from, std::int64_t to);

// Cuts a file, or extends it with a hole, to size bytes (ftruncate).
Expected<void> SetSize(const File& file, std::int64_t size);

// Why a copy from the file at from into the one at to ended neither complete
// nor stopped: the read failed, or the source ended first (step Read, error
// 0, endedDetail), or the write failed.
Failure CopyFailure(const CopyResult& copy, const std::string& from, const std::string& to,
                    std::string endedDetail = "it ended early");

// An output of no use (incomplete after a stop): deleted while its lock is
// still held, so that no other writer's file goes instead, then closed.
void DiscardOutput(File& file, const std::string& path);

bool IsFolder(const std::string& path);
bool IsNonFolder(const std::string& path); // exists and is not a folder
Expected<void> MakeFolder(const std::string& path);
Expected<void> DeleteFile(const std::string& path);

// True when both paths name one existing file (same device and inode, after
// following symbolic links), whatever their spelling.
bool SameFile(const std::string& a, const std::string& b);

// Reads up to size bytes from the file's position, which moves after them;
// got is 0 at its end. 0 or errno.
[[nodiscard]] int Read(const File& file, void* buffer, std::size_t size, std::size_t& got);

// A buffer that a copy cannot do without; none when memory is short.
std::unique_ptr<char[]> NewBuffer(std::size_t size);

// Reads up to size bytes at offset, leaving the file's position alone (so
// that several threads can read one file): how many, 0 at its end.
Expected<std::size_t> ReadAt(const File& file, std::int64_t offset, void* buffer, std::size_t size);

// Puts the file's bytes on the disk (fsync): owed before the only other copy
// of them is removed, or before a rename puts the file in place of a name.
Expected<void> Sync(const File& file);

// Puts the names of the folder that holds path (its folder part; the working
// folder for a bare name) on the disk: after a file was created, renamed or
// removed there, when that must survive a power cut.
Expected<void> SyncFolderOf(const std::string& path);

// Creates a new file beside path, named path + ".tmp" and a number, that no
// other file had, with mode less the umask; its name goes into createdPath.
[[nodiscard]] OpenResult CreateBeside(const std::string& path, std::string& createdPath, unsigned mode = 0666);

// What PutInPlace does with a file found at the name.
enum class AtName { Replace, Keep };

// Puts the file at from in place of path in one step (rename), under the
// rules of CreateOutput: a symbolic link or another file at path loses only
// its name; a file another program holds locked, a folder, a device node, a
// FIFO or a socket there is refused (step Create) and from is left as it is.
// Keep: whatever is at path stays as it is and the call fails with EEXIST
// (step Create), from left as it is. That takes renameat2's
// RENAME_NOREPLACE, else a hard link and the unlink of from; on a file
// system with neither (vfat, some network file systems) the name is looked
// at just before a plain rename, and a file that appears between the two
// calls is replaced. The caller syncs the file before and the folder after;
// on FAT (vfat, msdos), where the rename leaves the file's size in a folder
// entry that only the file's own sync writes, the file is synced again here
// at its new name (step Write when that fails, with the file at path).
[[nodiscard]] Failure PutInPlace(const std::string& from, const std::string& path,
                                 AtName atName = AtName::Replace);

// The numbered I/O error for an errno of a call on path (IoErrorNumbers.h):
// ENOENT is 2 when the folder of path exists, else 3.
int IoErrorNumber(int error, const std::string& path);

} // namespace zintaro::fs
