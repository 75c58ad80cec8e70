// What the file layer's parts share: the system calls in use and the small
// rules of more than one part. Inside the engine only; FileLayer.h is the
// file layer's face.
#pragma once

#include "FileLayer.h"
#include "SystemCalls.h"

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <sys/types.h>

namespace zintaro::fs::detail {

// The calls in use (see InstallSystemCalls).
extern SystemCalls* calls;

// 0, or the errno of a call that returned a negative value.
inline int ErrnoOf(int result) { return result < 0 ? errno : 0; }

FileState StateFrom(const struct stat& info);

// Takes the lock without waiting: 0, or EWOULDBLOCK when another holds it.
// A file system that keeps no locks (some network and FUSE mounts) gives no
// protection, but must not make every output fail.
int Lock(int descriptor, Sharing sharing);

// True, with the reason in result, when what stands at an output's name
// may not be replaced: a folder (EISDIR), or a device node, a FIFO or a
// socket (error 0 and its kind), since removing /dev/sdb's name as root would
// be as bad as writing to it.
bool RefusedAsOutput(const struct stat& named, OpenResult& result);

// moved more bytes done: false when the observer (or the stream) says stop.
bool Report(CopyProgress* progress, std::int64_t moved);

// A call interrupted by a signal: the observer decides whether that was a
// request to stop (the command line's Ctrl+C) or the work goes on.
inline bool GoOnAfterInterrupt(CopyProgress* progress) { return Report(progress, 0); }

// count bytes of data from fromAt into the output at toAt, through windows of
// window bytes at multiples of window in the output. fallBack set: the file
// system refused fallocate or mmap, and the rest (count less what was
// copied) goes the kernel's way.
CopyResult CopyDataMapped(int from, off_t fromAt, int to, off_t toAt, std::int64_t count, std::int64_t window,
                          bool reserve, CopyProgress* progress, bool& fallBack);

} // namespace zintaro::fs::detail
