// The numbered I/O errors that users read, and how errno values map onto
// them: one table for the engines and for the restorer, so that one fault
// gets one number everywhere. Header only and free of the C++ runtime: the
// restorer includes it in a static build against the C library alone.
#pragma once

#include <errno.h>

namespace zintaro::io {

inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3; // a folder on the path is missing or not a folder
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5; // also: a folder, a read-only file or medium
inline constexpr int kReadBeyondEnd = 100; // the file ended before its size
inline constexpr int kDiskFull = 101; // a short write, no room, or the file may not grow
inline constexpr int kInvalidNumericInput = 106;
// Faults a device reports as critical: 150 plus the fault's code.
inline constexpr int kDriveNotReady = 152;
inline constexpr int kDeviceFault = 162; // "general failure", 150 + 12

// The message of a number of the table, or nullptr for any other number,
// which reads "I/O error N".
constexpr const char* IoErrorText(int number)
{
    switch (number) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kAccessDenied: return "File access denied";
    case kReadBeyondEnd: return "Read beyond end of file";
    case kDiskFull: return "Disk full";
    case kInvalidNumericInput: return "Invalid numeric input";
    }
    return nullptr;
}

// The number for an errno. ENOENT is 2, or 3 when the caller found the
// folder that should hold the file missing. An errno without a row keeps its
// own value ("I/O error 11" for a lock another program holds), unless that
// value is a number of the table with another meaning: then it is a device
// fault. Linux's errno values stay below 150, so they never read as one of
// the critical faults.
constexpr int IoErrorNumberOf(int error, bool folderMissing = false)
{
    switch (error) {
    case ENOENT: return folderMissing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: // the file may not be opened for writing
    case ETXTBSY: return kAccessDenied;
    case ENOSPC:
#ifdef EDQUOT // not in MinGW's table, whose restorer maps Win32 codes itself
    case EDQUOT:
#endif
    case EFBIG: return kDiskFull;
    case ENXIO:
    case ENODEV: return kDriveNotReady;
    case EIO: return kDeviceFault; // errno 5 would read "File access denied"
    }
    if (IoErrorText(error) != nullptr || error <= 0)
        return kDeviceFault;
    return error;
}

} // namespace zintaro::io
