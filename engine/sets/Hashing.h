// SHA-256 of bytes, and of files hashed in parallel on threads of their own.
#pragma once

#include "CopyPool.h"
#include "Errors.h"
#include "Progress.h"
#include "WorkQueue.h"
#include "WorkerThreads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintaro {

namespace fs {
class File;
}

// A SHA-256 digest as 64 lowercase hexadecimal digits.
using Digest = std::string;
constexpr std::size_t kDigestDigits = 64;

// SHA-256 of bytes fed in pieces (OpenSSL's libcrypto, which uses the CPU's
// SHA instructions where there are any).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Short of memory: the constructor throws std::bad_alloc, and so does
    // Finish when a step on the way was refused.
    void Add(const void* data, std::size_t size);
    Digest Finish(); // the digest of everything added; then Restart
    // Starts a new digest; false when memory is short (Finish throws then).
    bool Restart();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Digest Sha256Of(std::string_view bytes);

// The wait of a hashing object: tick first, then about ten times a second
// and once more when the work is done; tick returning false stops it.
template <typename Hashing, typename Tick> bool WaitTicking(Hashing& hashing, Tick tick)
{
    for (bool over = false;; over = hashing.WaitFor(100)) {
        if (!tick()) {
            hashing.Stop();
            return false;
        }
        if (over)
            return !hashing.stopped_;
    }
}

// Hashes files, or ranges of them, on a few threads of its own, each read
// once from its start to its end through one buffer. Files are started in
// the order they are added and finish in any order; each result is kept
// under its number. Nothing calls back from its threads: Wait's tick runs
// on the waiting thread, and a Growing file is told of its bytes by its
// writer's thread. A stop fails the files not begun with ECANCELED at once
// and those being hashed at their next read. Bytes hashed so far can be
// read at any time, from any thread.
// The threads, their buffers and their digests are all made when the pool
// is, on the caller's thread: a pool that gets fewer than it asked for works
// with those, and one that gets none says so (StartFailure) before any file
// is added, instead of ending the program from a thread. A file whose digest
// is refused memory later fails as a read (ENOMEM).
class HashPool {
public:
    struct Result {
        Failure failure;        // opening or reading; ECANCELED when stopped
        Digest sum;             // when there is no failure
        std::int64_t bytes = 0; // bytes hashed
    };

    // threads 0: a number that suits the machine.
    explicit HashPool(unsigned threads = 0);
    static unsigned SuitedThreads();
    ~HashPool(); // stops and waits for the threads
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // Queues a file; returns its number, counted from 0.
    std::size_t Add(const std::string& path);
    // Queues the length bytes at offset of a file, hashed as one stream of
    // their own (a range that the file no longer holds whole fails, step
    // Read, "it ended early"); returns its number.
    std::size_t Add(const std::string& path, std::int64_t offset, std::int64_t length);

    // A file that length bytes are being written into, from its start:
    // hashed no further than its writer told (Copied) while it grows, and to
    // its end once told that it is complete. Until then a read that finds
    // nothing waits for more; a pool stopped first fails it with ECANCELED,
    // so that no digest is had of a file never complete.
    class Growing final : public CopyWatch {
    public:
        Growing(HashPool& pool, std::size_t job) : pool_(pool), job_(job) {}
        void Copied(std::int64_t bytes) override;
        void Complete();
        std::size_t Job() const { return job_; }

    private:
        friend class HashPool;
        HashPool& pool_;
        const std::size_t job_;
        std::int64_t landed_ = 0; // the pool's lock held
        bool complete_ = false;   // the pool's lock held
    };
    Growing& AddGrowing(const std::string& path, std::int64_t length);

    // Waits for every queued file, calling tick first, then about ten times
    // a second and once more when the last file is done, so that a stop
    // asked while it waited is never lost; tick returning false stops the
    // pool and Wait returns false.
    template <typename Tick> bool Wait(Tick tick) { return WaitTicking(*this, tick); }
    bool Wait() { return Wait([] { return true; }); }

    // Not a thread (ThreadNotStarted) or not a buffer (step Plan, ENOMEM,
    // "Out of memory") could be had: every file added fails so at once.
    // Empty otherwise.
    const Failure& StartFailure() const { return startFailure_; }

    void Stop(); // files not yet hashed fail with ECANCELED
    std::int64_t BytesHashed() const { return hashed_.load(std::memory_order_relaxed); }
    const Result& ResultOf(std::size_t file) const { return results_[file]; }

private:
    struct Job {
        std::string path;
        std::size_t index;
        std::int64_t offset = 0;
        std::int64_t length = -1; // -1: to the file's end
        Growing* growing = nullptr;
    };

    struct Worker {
        std::unique_ptr<char[]> buffer;
        std::unique_ptr<Sha256> sha;
    };

    template <typename Hashing, typename Tick> friend bool WaitTicking(Hashing&, Tick);
    bool WaitFor(int milliseconds); // true once every file is done
    void Work(Worker& worker);
    Result Hash(const Job& job, Worker& worker);
    // Until at least the bytes before need landed (or it is complete, or
    // the pool stopped); false when stopped.
    bool AwaitLanded(const Growing& file, std::int64_t need);

    Failure startFailure_;
    std::vector<Worker> workers_; // one per thread, in the same order
    WorkQueue<Job> queue_; // closed by Stop; its lock taken inside mutex_, never around it
    std::mutex mutex_;
    std::condition_variable changed_; // a file done
    std::condition_variable grown_;   // a growing file got bytes, or completed
    std::deque<Result> results_; // stable addresses while files are added
    std::deque<Growing> growing_;
    std::size_t pending_ = 0;
    std::atomic<bool> stopped_{false};
    std::atomic<std::int64_t> hashed_{0};
    WorkerThreads threads_; // last: joined before the rest goes
};

// Hashes one file from its start to its end as fast as its one digest can
// go: a thread of its own does nothing but hash, while a second one reads
// ahead of it into a few buffers, so that neither the copy out of the page
// cache nor memory that other threads compete for waits on the digest's
// path. Both threads start at once, when it is made; the buffers are
// hashed in the order they were read. Nothing calls back from its threads
// (Wait's tick runs on the waiting thread). A stop fails the result with
// ECANCELED unless it is complete, at the next buffer.
// The threads, the buffers and the digest are made on the caller's thread:
// with fewer buffers it works with those, with one or without the reader's
// thread the hashing thread reads for itself, and without a buffer, the
// digest or the hashing thread it says so (StartFailure) and hashes nothing.
class StreamHasher {
public:
    explicit StreamHasher(std::string path);
    ~StreamHasher(); // stops and waits for the threads
    StreamHasher(const StreamHasher&) = delete;
    StreamHasher& operator=(const StreamHasher&) = delete;

    // As HashPool::Wait, for the one file.
    template <typename Tick> bool Wait(Tick tick) { return WaitTicking(*this, tick); }
    bool Wait() { return Wait([] { return true; }); }

    // As for the pool (ThreadNotStarted, or "Out of memory"); the result fails so.
    const Failure& StartFailure() const { return startFailure_; }
    void Stop(); // the result fails with ECANCELED unless it is complete
    std::int64_t BytesHashed() const { return hashed_.load(std::memory_order_relaxed); }
    // Once Wait returned true (or StartFailure is set): the file's result.
    const HashPool::Result& Result() const { return result_; }

private:
    template <typename Hashing, typename Tick> friend bool WaitTicking(Hashing&, Tick);
    bool WaitFor(int milliseconds); // true once the file is done
    void Read();                    // the reader's thread
    void Hash();                    // the hashing thread
    HashPool::Result HashAll();
    // Opens the file on the thread that reads it; false when it cannot.
    bool Open(fs::File& file);
    // Fills the next free buffer, the lock released meanwhile; false once
    // nothing more is to be read.
    bool ReadNext(const fs::File& file, std::unique_lock<std::mutex>& lock);

    const std::string path_;
    Failure startFailure_;
    std::vector<std::unique_ptr<char[]>> buffers_; // a ring, filled in turn
    std::vector<std::size_t> filled_;              // bytes in each
    std::unique_ptr<Sha256> sha_;
    bool alone_ = true; // no reader: the hashing thread reads
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t read_ = 0;    // buffers filled so far
    std::uint64_t taken_ = 0;   // buffers hashed so far
    std::int64_t offset_ = 0;   // where the next read starts
    bool ended_ = false;        // nothing more is read: the end, or a failure
    Failure readFailure_;
    Failure outOfMemory_; // made beforehand: a thread short of memory cannot make it
    bool done_ = false;
    HashPool::Result result_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::int64_t> hashed_{0};
    WorkerThreads threads_; // the reader, if any, then the hashing thread
};

// Hashes the files in parallel, telling observer of the bytes hashed against
// their sizes together. Nothing when the observer stopped it.
std::optional<std::vector<HashPool::Result>> HashFiles(const std::vector<std::string>& paths,
                                                       const ProgressObserver& observer = {});

} // namespace zintaro
