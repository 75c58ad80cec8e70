// SHA-256 lists in the format of coreutils sha256sum, and hashing files for
// them in parallel.
#pragma once

#include "CopyPool.h"
#include "Errors.h"
#include "SetNames.h"
#include "Split.h"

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
#include <thread>
#include <vector>

namespace zintaro {

namespace fs {
class File;
}

// A SHA-256 digest as 64 lowercase hexadecimal digits.
using Digest = std::string;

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

// One line of a list: a file's name (as the list has it: relative names count
// from the list's folder) and its digest.
struct ChecksumEntry {
    std::string Name;
    Digest Sum;
    std::size_t Line = 0; // where the list has it, counted from 1; 0 for a line not read from a list
};

struct ChecksumList {
    std::vector<ChecksumEntry> Entries; // in the list's order
    std::size_t BadLines = 0;           // lines that are neither an entry, a comment nor empty
    // Those lines, counted from 1, in order: the first kMostBadLineNumbers
    // of them, so that a list of nothing but junk costs no more than itself.
    std::vector<std::size_t> BadLineNumbers;
    // Lines that name a file an earlier line names already (with the same
    // digest or not), counted from 1, in order. Each is an entry as well.
    std::vector<std::size_t> DuplicateLineNumbers;
};

// Bounds on what a list may hold: no real list comes near them (a million
// parts take some 80 MiB), and a file from elsewhere is never read past them.
constexpr std::int64_t kLargestChecksumList = std::int64_t{64} << 20; // bytes of the whole file
constexpr std::size_t kLongestChecksumLine = 64 * 1024;                // bytes before a "\n", a CR included
constexpr std::size_t kMostBadLineNumbers = 1000;

// "DIGEST  NAME\n" as sha256sum writes it. A name holding a backslash, a
// line break or a carriage return is escaped as sha256sum escapes it: the
// line starts with a backslash and the name has \\, \n and \r in their place.
std::string ChecksumLine(const ChecksumEntry& entry);

// The name as sha256sum -c prints it in its "NAME: OK" lines: unchanged,
// unless it holds a line break; then escaped as above, with a backslash in
// front.
std::string CheckedName(const std::string& name);

// Reads the lines that sha256sum -c (coreutils) reads, with their numbers:
// - "DIGEST  NAME" and "DIGEST *NAME" (binary mode, the same digest on
//   Linux), and "DIGEST NAME" with one blank (BSD's md5 -r form). The
//   form of the list's first such line holds for the rest: after a line of
//   the two-character form a one-blank line is bad; after a one-blank line
//   all that follows the blank is the name (" NAME", "*NAME");
// - the tagged form "SHA256 (NAME) = DIGEST", the name ending at the line's
//   last ")";
// - blanks (spaces, tabs) before either form, then an optional backslash
//   that marks an escaped name (\\, \n and \r; any other escape is bad);
// - upper- or lowercase digits (kept in lowercase), the blank between digest
//   and name a space or a tab;
// - a line break "\n" or "\r\n" (the CR is not part of the name).
// Lines starting with "#" are comments and empty lines are skipped; both
// still count for the numbers. Anything else is a bad line: a byte-order
// mark, junk, a line holding a NUL byte (never a name cut short at it) and
// a line longer than kLongestChecksumLine.
ChecksumList ParseChecksumList(std::string_view text);

// The list file, read as ParseChecksumList reads text, a piece at a time:
// never more than one line's bound of it held at once. Whatever is no
// regular file is refused without being opened for reading (step Inspect),
// and so is a file larger than kLargestChecksumList, by its size before any
// byte is read and, should it grow meanwhile, as soon as it passes it.
Failure ReadChecksumList(const std::string& path, ChecksumList& list);

// Writes the list to path: to a new file beside it first (mode less the
// umask), on the disk before it is renamed into place once complete, and the
// folder's names after, so that no reader ever sees half a list, a failure
// leaves what was at path before and a power cut one list or the other.
Failure WriteChecksumList(const std::string& path, const std::vector<ChecksumEntry>& entries,
                          unsigned mode = 0666);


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
// the order they are added. Bytes hashed so far can be read at any time,
// from any thread.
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
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable grown_; // a growing file got bytes, or completed
    std::deque<Job> queue_;
    std::deque<Result> results_; // stable addresses while files are added
    std::deque<Growing> growing_;
    std::size_t pending_ = 0;
    std::atomic<bool> stopped_{false};
    std::atomic<std::int64_t> hashed_{0};
};

// Hashes one file from its start to its end as fast as its one digest can
// go: a thread of its own does nothing but hash, while a second one reads
// ahead of it into a few buffers, so that neither the copy out of the page
// cache nor memory that other threads compete for waits on the digest's
// path. Both threads start at once, when it is made.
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
    std::thread hasher_;
    std::thread reader_;
};

// Hashes the files in parallel, telling observer of the bytes hashed against
// their sizes together. Nothing when the observer stopped it.
std::optional<std::vector<HashPool::Result>> HashFiles(const std::vector<std::string>& paths,
                                                       const ProgressObserver& observer = {});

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
struct ChecksumSplitOptions {
    std::uint32_t RecoveryParts = 0;
    bool WriteList = true; // clear: the recovery parts without SOURCE.sha256
};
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
