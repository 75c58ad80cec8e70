// The recovery parts of a split, computed from its source while it copies.
#pragma once

#include "ChecksumList.h"
#include "Hashing.h"
#include "Errors.h"
#include "FileLayer.h"
#include "RecoveryFormat.h"
#include "WorkerThreads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zintaro {

struct ShardInput;  // where a shard is read from
struct ShardOutput; // where a computed shard goes

// The recovery parts of a split computed while it copies: from the source,
// read at each planned part's offset (out of the page cache the copy fills),
// on a few threads of its own that start at once. The parts' digests go into the
// headers once they are known (Finish); until then the files hold headers
// without them. Recovery parts not finished are removed when it goes.
// It is made whole or not at all: its thread and all the memory the code
// needs are had before the constructor returns; without them StartFailure
// says why and no recovery part is left. Its thread runs the code's rounds
// (Transcode, which takes what threads it gets beside it); nothing calls
// back from them (Finish's tick runs on the waiting thread), and a stop ends
// them at the next round.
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

    // The thread's work: the code over the source, into outputs_.
    void Encode();
    // Removes the recovery parts made so far; the thread is over.
    void RemoveParts();

    RecoveryHeader header_;
    Failure startFailure_;
    fs::File source_;
    std::vector<fs::File> files_;
    std::vector<std::string> paths_;
    std::vector<std::unique_ptr<Sha256>> sums_;
    std::vector<ShardInput> inputs_;   // the planned parts, in the source
    std::vector<ShardOutput> outputs_; // the recovery parts
    Failure failure_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false; // the code has its memory
    bool done_ = false;
    bool kept_ = false;
    WorkerThreads thread_; // last: joined before the rest goes
};

} // namespace zintaro
