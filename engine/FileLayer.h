// The engines' file layer: the only code that touches file descriptors, locks
// and errno. Every call reports failure as an errno value (0 for success), so
// the engines above stay portable and decide themselves what a failure means.
#pragma once

#include "Progress.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
    ~File() { Close(); }

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    int Release();
    int Close(); // 0 or the errno of a failed close

private:
    int descriptor_ = -1;
};

enum class Access { Read, ReadWrite };

// Exclusive takes a non-blocking exclusive advisory lock (flock): a file that
// another process holds so cannot be opened (EWOULDBLOCK), and while we hold
// it, cooperating programs cannot open it either.
enum class Sharing { Shared, Exclusive };

struct OpenResult {
    File file;
    int error = 0;
};

// Opens an existing file (never creates one).
OpenResult OpenExisting(const std::string& path, Access access, Sharing sharing);

// Creates a file for reading and writing, or empties an existing one. With
// Exclusive the lock is taken before the file is emptied, so a locked file is
// left as it was.
OpenResult CreateOrReplace(const std::string& path, Sharing sharing, unsigned mode = 0666);

int SizeOf(const File& file, std::int64_t& size);
int SizeAt(const std::string& path, std::int64_t& size); // without opening it
int SeekTo(const File& file, std::int64_t offset);

// Adds the run bit wherever the file's mode has the read bit (0640 -> 0750).
int AllowRunning(const File& file);

// Writes all of data; written tells how much went out before a failure.
int WriteAll(const File& file, const void* data, std::size_t size, std::size_t& written);

enum class CopyStatus {
    Complete,   // all count bytes copied
    SourceEnded,// the source ended first
    ReadFailed, // reading failed (error holds errno)
    WriteFailed,// writing failed or came up short (error holds errno)
    Stopped,    // the observer asked to stop
};

struct CopyResult {
    std::int64_t copied = 0;
    CopyStatus status = CopyStatus::Complete;
    int error = 0;
};

// Progress of one operation across several copies.
struct CopyProgress {
    const ProgressObserver* observer = nullptr;
    std::int64_t done = 0;
    std::int64_t total = 0;
};

// Copies count bytes from the current position of one file to the current
// position of another, in the kernel where it can (copy_file_range) and else
// through a buffer of 61,440 bytes. Every byte reported copied is in the
// output. progress may be null.
CopyResult CopyBytes(const File& from, const File& to, std::int64_t count, CopyProgress* progress);

bool IsFolder(const std::string& path);
bool IsNonFolder(const std::string& path); // exists and is not a folder
int MakeFolder(const std::string& path);
int DeleteFile(const std::string& path);

// True when both paths name one existing file (same device and inode, after
// following symbolic links), whatever their spelling.
bool SameFile(const std::string& a, const std::string& b);

// The numbered I/O error for an errno of a call on path (IoErrorNumbers.h):
// ENOENT is 2 when the folder of path exists, else 3.
int IoErrorNumber(int error, const std::string& path);

// Test seam: a fault plan, when set, can make calls fail as a disk, a
// read-only file or a full disk would, which the tests (run as root) could
// not provoke otherwise.
struct FaultPlan {
    virtual ~FaultPlan() = default;
    // errno that opening or creating path fails with, or 0 to go ahead.
    virtual int Open(const std::string& /*path*/, bool /*create*/) { return 0; }
    virtual int Delete(const std::string& /*path*/) { return 0; }
    virtual int MakeFolder(const std::string& /*path*/) { return 0; }
    // Bytes that writes may still put out; beyond that a write fails with
    // writeError (or is short first, when it straddles the limit). Negative:
    // no limit.
    std::int64_t writeBudget = -1;
    int writeError = 28; // ENOSPC
    // Bytes that reads may still yield; beyond that they fail with readError,
    // or report the end of the file when readError is 0. Negative: no limit.
    std::int64_t readBudget = -1;
    int readError = 0;
};

// Installs plan for the calls that follow (nullptr removes it). Not for
// production code.
void SetFaultPlan(FaultPlan* plan);

} // namespace zintaro::fs
