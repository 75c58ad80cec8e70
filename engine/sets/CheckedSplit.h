// The split with checksums: SOURCE.sha256 and the recovery parts beside the
// parts, and the clearing of what an earlier split left at the set's names.
#pragma once

#include "Progress.h"
#include "Split.h"

#include <cstdint>

namespace zintaro {

// SplitFile, and then SOURCE.sha256 beside the parts: one line per part in
// part order, then one for the source under its own file name. The source is
// hashed while the kernel copies it, each part as soon as it is complete, on
// threads of their own. The list is written only when every part is complete
// and the source's bytes are the parts' bytes, and only then is the source
// deleted when asked (and only while it is the file as it was split). A
// split that fails, stops or is refused writes no list; so does one whose
// source changed meanwhile (step Read, error 0). The list takes the source's
// permissions; the request's LastStep runs once the list is in place.
//
// With RecoveryParts M, M recovery parts (see Recovery.h) are computed from
// the source while the kernel copies it, on a thread of their own, and
// complete before the list, which holds their lines after the parts' and
// before the source's; with DeleteSource they are on the disk before the
// source goes. A split that ends otherwise than Done leaves none. A count
// the set cannot have is refused before any part is made.
//
// The sink's Progress counts the copy and the hashing as one (the source
// two or three times over); its PartStarted and PartDone are not told. Once
// the split is Done, OutputDone tells every file it wrote in the list's
// order: the parts, the recovery parts, the list; nothing otherwise.
struct ChecksumSplitOptions {
    std::uint32_t RecoveryParts = 0;
    bool WriteList = true; // clear: the recovery parts without SOURCE.sha256
};
SplitResult SplitWithChecksums(const SplitRequest& request, SplitSink& sink, const ChecksumSplitOptions& options = {});
// The checked split watched through an observer alone.
SplitResult SplitWithChecksums(const SplitRequest& request, const ProgressObserver& observer = {},
                               const ChecksumSplitOptions& options = {});

// After a split that ended Done (SplitWithChecksums does it itself, with
// written its options): removes what an earlier split left at the names of
// the set just made, so that the folder reads as this split alone. Those are
// the parts numbered from partsPlanned + 1 up, as far as they run without a
// gap; SOURCE.sha256 unless written.WriteList; SOURCE.rec<k> for every k
// above written.RecoveryParts. Only regular files go: never a link, a folder
// or another kind, never the source nor a file the split wrote, by device
// and inode whatever the name. And only once the set just made is on the
// disk: a split that did not delete its source syncs its parts, its
// recovery parts and their folder first, only when there is something to
// remove. A split that wrote no part removes nothing. result.staleRemoved
// gets the paths removed; result.staleLeft what was left and why.
void RemoveStaleMembers(const SplitRequest& request, const ChecksumSplitOptions& written, SplitResult& result);

} // namespace zintaro
