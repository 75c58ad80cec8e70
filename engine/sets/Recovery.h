// Recovery parts: Reed-Solomon data (Intel ISA-L's Cauchy code over
// GF(2^8)) written beside a split's parts, from which any M lost or damaged
// parts of the set are rebuilt.
#pragma once

#include "CheckedJoin.h"
#include "Checksums.h"
#include "Errors.h"
#include "FileLayer.h"
#include "PartSet.h"
#include "Progress.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zintaro {

constexpr std::uint32_t kRecoveryFormat = 1;

// What a data part is, as a recovery part's header tells it.
struct RecoveredPart {
    std::string Name; // plain file name, in the parts' folder
    std::int64_t Size = 0;
    Digest Sum;
};

// The header at the start of every recovery part. Everything but Index and
// DataSum is the same in all recovery parts of one set.
struct RecoveryHeader {
    std::uint32_t Index = 1;         // 1 to Count
    std::uint32_t Count = 1;         // M, the set's recovery parts
    std::int64_t ShardSize = 0;      // the largest data part; shorter ones count as padded with zeros
    std::string SourceName;          // file name only
    std::int64_t SourceSize = 0;
    std::vector<RecoveredPart> Parts; // in part order
    Digest DataSum;                  // of the ShardSize bytes of recovery data after the header

    bool SameSetAs(const RecoveryHeader& other) const;
};

// The header's bytes (see the README's section on sets for the layout) and
// their reading; nothing when bytes do not start with a whole, intact header.
std::string HeaderBytes(const RecoveryHeader& header);
std::optional<RecoveryHeader> ParseRecoveryHeader(std::string_view bytes, std::size_t& headerSize);

// Reads the header of a recovery part; nothing when the file holds none.
std::optional<RecoveryHeader> ReadRecoveryHeader(const std::string& path, std::size_t& headerSize);

// Why count recovery parts cannot be made for a split into parts parts
// (step Plan); empty when they can: 1 <= count <= parts, parts + count <= 255.
Failure RecoveryCountRefusal(std::int64_t parts, std::int64_t count);

struct ShardOutput; // where a rebuilt shard goes

// The recovery parts of a split computed while it copies: from the source,
// read at each planned part's offset (out of the page cache the copy fills),
// on a few threads of its own that start at once. The parts' digests go into the
// headers once they are known (Finish); until then the files hold headers
// without them. Recovery parts not finished are removed when it goes.
// It is made whole or not at all: its thread and all the memory the code
// needs are had before the constructor returns; without them StartFailure
// says why and no recovery part is left.
class RecoveryEncoder {
public:
    RecoveryEncoder(const std::string& sourcePath, const std::vector<std::string>& partPaths,
                    const std::vector<std::int64_t>& partSizes, std::uint32_t count, unsigned mode);
    ~RecoveryEncoder();
    RecoveryEncoder(const RecoveryEncoder&) = delete;
    RecoveryEncoder& operator=(const RecoveryEncoder&) = delete;

    // Why no recovery part is being made (a recovery part that cannot be
    // created, no thread, no memory for the code); empty once it runs.
    const Failure& StartFailure() const { return startFailure_; }

    // Waits for the data, calling tick about ten times a second (false
    // stops it: ECANCELED), then puts the parts' digests (in part order)
    // into the headers. durable: each file is on the disk after.
    Failure Finish(const std::vector<Digest>& partSums, bool durable, const std::function<bool()>& tick);
    // The recovery parts go with it after all, finished or not.
    void Discard() { kept_ = false; }

private:
    // Opens the source and makes the recovery parts; outputs: where the thread writes.
    Failure Start(const std::string& sourcePath, unsigned mode, std::vector<ShardOutput>& outputs);

    // Removes the recovery parts made so far; the thread is over.
    void RemoveParts();

    RecoveryHeader header_;
    Failure startFailure_;
    fs::File source_;
    std::vector<fs::File> files_;
    std::vector<std::string> paths_;
    std::vector<std::unique_ptr<Sha256>> sums_;
    Failure failure_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false; // the code has its memory
    bool done_ = false;
    bool kept_ = false;
    std::thread thread_;
};

// A set with recovery parts as found from a name: part 1, the set's list or
// one of its recovery parts.
struct RecoverySet {
    std::string Folder;     // "" or ending in "/"
    std::string ListPath;   // empty without a list
    RecoveryHeader Header;  // the set as its recovery parts tell it (Index, DataSum: of no part)
    std::vector<std::string> RecoveryPaths; // by index - 1; "" for a recovery part not there or refused
    std::vector<Digest> RecoverySums;       // by index - 1, from the list; empty without one
    std::vector<Digest> DataSums;           // by index - 1: what each header says of its recovery data
    std::vector<std::size_t> HeaderSizes;   // by index - 1
    // Files at the set's recovery part names, or recovery parts that name
    // its part 1, whose header does not read or is another set's: not used.
    std::vector<std::string> Foreign;
    Digest SourceSum;                       // from the list

    std::string PartPath(std::size_t i) const { return Folder + Header.Parts[i].Name; }
};

// What is lost of a set, every file present read once.
struct SetDamage {
    std::vector<std::size_t> LostParts;    // data parts missing or damaged, 0-based, ascending
    std::vector<std::size_t> LostRecovery; // recovery parts missing or damaged, 0-based
    std::size_t UsableRecovery() const;    // recovery parts intact
    std::size_t RecoveryCount = 0;
    std::size_t PartCount = 0;
    std::size_t PresentParts = 0;          // data parts there at their names, intact or not
    // Set when a file could not be read for want of memory (ENOMEM): then
    // nothing is known of the damage, and nothing else here is filled in.
    Failure Cause;
    bool Repairable() const { return LostParts.size() <= UsableRecovery(); }
    // Without a list, recovery parts whose header matches not one of the
    // data parts there tell of another set: they rebuild nothing.
    bool Disowned() const { return PresentParts > 0 && LostParts.size() == PartCount; }
    bool Intact() const { return LostParts.empty() && LostRecovery.empty(); }
};

enum class RecoverySearch {
    Found,
    NoRecovery, // no recovery part of the set is there: a plain set
    Refused,    // message says why
};

// Finds the set of a name and its recovery parts: a .sha256 list, a file
// with a recovery header, or part 1 (found as FindPartSet finds it, also
// with parts missing). Recovery parts are SOURCE.rec<k> beside the set;
// one whose header is not this set's (other digests, sizes or names than
// the list's or than the other recovery parts') is Foreign and not used.
RecoverySearch FindRecoverySet(const std::string& named, RecoverySet& set, std::string& message);

// Reads every data and recovery part there is and tells which are lost.
// Nothing when the observer stopped it.
std::optional<SetDamage> AssessSet(const RecoverySet& set, const ProgressObserver& observer = {});

// "'a' and 'b'", "'a', 'b' and 'c'": the lost data parts' names, quoted.
std::string LostPartNames(const RecoverySet& set, const std::vector<std::size_t>& parts);

// Rebuilds the lost parts (data and recovery) into new files beside their
// targets (CreateBeside), each checked against its digest and synced;
// returns their paths in the order of damage.LostParts, then (withRecovery)
// damage.LostRecovery. On a failure nothing it made is left.
Failure RebuildBeside(const RecoverySet& set, const SetDamage& damage, const std::vector<std::string>& targets,
                      std::vector<std::string>& made, const ProgressObserver& observer = {},
                      bool withRecovery = true);

// repair LIST: rebuilds the lost part files of the set in their folder,
// each synced and renamed into place, the folder synced after.
enum class RepairOutcome { Intact, Repaired, TooManyLost, Refused, Failed, Stopped };
struct RepairResult {
    RepairOutcome Outcome = RepairOutcome::Intact;
    RecoverySet Set;
    SetDamage Damage;
    std::string Message; // Refused: why
    Failure Cause;       // Failed
    // The files put in place at their names, in order: all the lost ones
    // when Repaired, those before the failure when it Failed after some.
    std::vector<std::string> Rebuilt;
};
RepairResult RepairSet(const std::string& named, const ProgressObserver& observer = {});

// join --set with recovery parts: the lost data parts are rebuilt beside the
// output, joined in place of the lost ones, checked as JoinChecked checks,
// and removed again.
CheckedJoinResult JoinRecovering(const RecoverySet& set, const SetDamage& damage, const std::string& output,
                                 const ProgressObserver& observer, const CheckedJoinOptions& options);

} // namespace zintaro
