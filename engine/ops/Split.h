// The split engine: one source file into N numbered part files beside it.
#pragma once

#include "Errors.h"
#include "Paths.h"
#include "Progress.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

namespace fs {
struct FileState;
}

// The units a part size is given in.
enum class SizeUnit : std::int64_t { Bytes = 1, KiB = 1024, MiB = 1024 * 1024 };

struct SplitRequest {
    std::string SourcePath;
    bool BySize = false;        // set: PartSize gives the size; clear: PartCount
    std::int64_t PartSize = 0;  // bytes per part when BySize; 0 fails as a division by zero
    // A part size given as text that reads as no number (see ReadPartSize);
    // when BySize, the split fails with it in its plan, after the source was
    // opened and measured, as the count's checks do.
    std::string UnreadablePartSize;
    std::int32_t PartCount = 2; // parts when splitting by count
    std::string LabelText;      // put in front of the part number; empty for none
    bool DeleteSource = false;  // delete the source after a successful split
    // The front end's last step of a whole split (writing the restorer): run
    // once every part is complete, and with DeleteSource on the disk, before
    // the source is deleted, so that what it writes can be made durable
    // before the only other copy goes. false keeps the source.
    std::function<bool()> LastStep = {};
    CopyStreams Streams = {};
};

enum class SplitOutcome {
    SourceMissing, // nothing exists at SourcePath; nothing touched
    TooSmall,      // fewer bytes than parts; nothing written or deleted
    Done,          // every part written; see SplitResult::source for the source
    Stopped,       // the sink or observer asked to stop (see SplitFile); with partsCompleted
                   // == partsPlanned every part is complete and none was removed
    Failed,        // a step failed; SplitResult::failure says which
    PartsTooLarge, // a part would be larger than the file system of the parts' folder
                   // holds (FAT: 4 GiB - 1 byte; see SplitResult::largestFitting);
                   // nothing written or deleted
};

// What became of the source.
enum class SourceFate {
    Kept,      // not asked to delete it, or the split did not end in Done
    Deleted,   // asked, and it was still the file that was split
    Changed,   // asked, but kept: the path no longer names the file as it was
               // when the split began (replaced, grown, rewritten)
    Undeleted, // asked, but deleting it failed (failure holds the cause)
    NoParts,   // asked, but kept: the split wrote no part (an empty source split by size)
};

struct [[nodiscard]] SplitResult {
    SplitOutcome outcome = SplitOutcome::Done;
    std::int64_t partsPlanned = 0;   // N, once the source was measured
    std::int64_t partsCompleted = 0; // parts written in full, numbered 1 to this
    // Stopped on several streams: the parts after partsCompleted + 1 (which
    // is not complete) that were complete and are kept, ascending.
    std::vector<std::int64_t> partsCompletedAfter;
    SourceFate source = SourceFate::Kept;
    std::int64_t largestFitting = 0; // PartsTooLarge: the largest part that file system holds
    // Failed: why. Done with SourceFate::Undeleted: why the deletion failed.
    Failure failure;
    // The source's device and inode, once it was opened.
    std::uint64_t sourceDevice = 0;
    std::uint64_t sourceInode = 0;
    // Done: the files of an earlier split at this set's names that were
    // removed (RemoveStaleMembers, Checksums.h), and those left, with why.
    std::vector<std::string> staleRemoved;
    std::vector<Failure> staleLeft;

    // The window's text for a Failed split, shown in its general error box:
    // "Cannot open file %s", "Cannot create file %s", "Stream read error",
    // "Stream write error", "'%s' is not a valid integer value", "Floating
    // point division by zero", "Invalid floating point operation".
    std::string Message() const;

    // The complete parts kept: partsCompleted and partsCompletedAfter.
    std::int64_t PartsKept() const;
    // Their numbers in runs, "1-4, 6, 8": every complete part kept.
    std::string KeptPartNumbers() const;
};

// Splits as the request says and never raises. On a failure the parts
// finished before it stay, the part being written stays as far as it was
// copied, no later part is made and the source is kept. On a stop the parts
// being written are removed (they are incomplete; a stop that comes with a
// part's last byte keeps that part), the finished parts stay (on several
// streams also some after one removed: partsCompletedAfter), the source is
// kept and the outcome is Stopped. Every part name gets a file of its own,
// never written through: a symbolic or hard link at a part's name is
// replaced and what it leads to is untouched; a device node, FIFO or socket
// there is refused. Each part is locked while written. A source that is not
// a regular file, or a part name that leads back to the source, fails before
// any part is created.
//
// Asked to delete the source, the split puts each part on the disk (fsync)
// as it is completed, then the names of the parts' folder, and after the
// deletion the names of the source's folder: a power cut at any moment
// leaves the source or complete parts. Without it nothing is synced.
//
class CopyWatch;

// What a split tells its caller as it runs: the front ends implement the
// members they need; each does nothing by default.
class SplitSink {
public:
    virtual ~SplitSink() = default;

    // The bytes done so far of the total, between transfers and on any
    // thread (see ProgressObserver); false asks the split to stop.
    virtual bool Progress(std::int64_t done, std::int64_t total);

    // Part k of count bytes is made and its first byte not yet copied, on the
    // thread that called the split (not for small parts written one after
    // another from one buffer). The watch returned (or none) is told of the
    // part's bytes as they land, on a stream's thread, while the part is
    // copied whole by one stream. It may be told of a part that never
    // completes.
    virtual CopyWatch* PartStarted(std::int64_t k, const std::string& partPath, std::int64_t count);

    // SplitFile: part k is complete, on the thread that called it; closed,
    // unless the source is to be deleted: then it may still be being synced.
    // Several streams complete parts out of order: part k + 1 may be told
    // before part k, and a part told of is removed again when an earlier
    // part fails. By default tells OutputDone.
    virtual void PartDone(std::int64_t k, const std::string& partPath);

    // An output is complete: SplitFile's parts (through PartDone), or every
    // output of a checked split once it is Done (see SplitWithChecksums).
    virtual void OutputDone(const std::string& path);
};

SplitResult SplitFile(const SplitRequest& request, SplitSink& sink);
// The split watched through an observer alone; with none, progress costs
// nothing.
SplitResult SplitFile(const SplitRequest& request, const ProgressObserver& observer = {});

// The last step of a split asked to delete its source: deletes it by name
// only while the name still leads to the file as it was when the split began
// (atStart: device, inode, size, modification and change time), since an
// editor may have saved a new file under it or rewritten it in place, or bytes
// may have been added that no part holds; and only when a part was written.
// Then syncs the names of the source's folder. Sets result.source, and
// result.failure when the deletion fails.
void DeleteSplitSource(const std::string& sourcePath, const fs::FileState& atStart, SplitResult& result);

// Reads a part size as a user typed it, in unit, into request: a signed
// 32-bit decimal whole number of 0 or more (64-bit product: 4096 MiB is
// 4 GiB, not a wrapped zero) goes to PartSize; any other text to
// UnreadablePartSize; an empty text or "0" clears BySize, for a split by
// count ("00" stays a size of 0).
void ReadPartSize(SplitRequest& request, std::string_view text, SizeUnit unit);

// How many parts the request makes of a source of sourceSize bytes, and the
// size of each but the last, which takes the rest; false when it cannot be
// split so.
bool PlannedParts(const SplitRequest& request, std::int64_t sourceSize, std::int64_t& parts, std::int64_t& partSize);

// Whether the parts that request makes of a source of sourceSize bytes fit
// the file system of their folder, beside the source, as SplitFile checks
// before it makes any: when not, result says so (PartsTooLarge). For a
// caller that writes files of its own beside the parts before SplitFile
// runs. A request that cannot be planned is left to SplitFile.
bool PartsFitTheirFolder(const SplitRequest& request, std::int64_t sourceSize, SplitResult& result);

// Name of part k: the label text and k in decimal inserted in front of the
// last four characters of the file name (the text after the last separator),
// or at the start of a file name shorter than that.
std::string PartFileName(std::string_view sourcePath, std::string_view labelText, std::int64_t k,
                         std::string_view separators = kPathSeparators);

} // namespace zintaro
