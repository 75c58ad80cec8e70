// SHA-256 lists in the format of coreutils sha256sum, and hashing files for
// them in parallel.
#pragma once

#include "Errors.h"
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

    void Add(const void* data, std::size_t size);
    Digest Finish(); // the digest of everything added; the object is spent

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
    std::size_t BadLines = 0;           // lines that are not "DIGEST  NAME"
    std::vector<std::size_t> BadLineNumbers; // those lines, counted from 1
};

// "DIGEST  NAME\n" as sha256sum writes it. A name holding a backslash, a
// line break or a carriage return is escaped as sha256sum escapes it: the
// line starts with a backslash and the name has \\, \n and \r in their place.
std::string ChecksumLine(const ChecksumEntry& entry);

// The name as sha256sum -c prints it in its "NAME: OK" lines: unchanged,
// unless it holds a line break; then escaped as above, with a backslash in
// front.
std::string CheckedName(const std::string& name);

// Reads the lines that sha256sum -c accepts: "DIGEST  NAME" or
// "DIGEST *NAME" (binary mode, the same digest on Linux), a leading backslash
// for an escaped name, upper- or lowercase digits. Lines starting with "#"
// are skipped; anything else counts as a bad line.
ChecksumList ParseChecksumList(std::string_view text);

// The list file, read whole (a list is some 80 bytes a file); EFBIG for a
// file too large to be a list.
Failure ReadChecksumList(const std::string& path, ChecksumList& list);

// Writes the list to path: to a new file beside it first (mode less the
// umask), on the disk before it is renamed into place once complete, and the
// folder's names after, so that no reader ever sees half a list, a failure
// leaves what was at path before and a power cut one list or the other.
Failure WriteChecksumList(const std::string& path, const std::vector<ChecksumEntry>& entries,
                          unsigned mode = 0666);

// The path of a file that a list names: relative names count from the list's
// folder (empty: the working folder).
std::string ListedPath(const std::string& name, const std::string& folder);

// Hashes files on a few threads of its own, each file read once from its
// start to its end through one buffer. Files are started in the order they
// are added. Bytes hashed so far can be read at any time, from any thread.
class HashPool {
public:
    struct Result {
        Failure failure;        // opening or reading; ECANCELED when stopped
        Digest sum;             // when there is no failure
        std::int64_t bytes = 0; // bytes hashed
    };

    // threads 0: a number that suits the machine.
    explicit HashPool(unsigned threads = 0);
    ~HashPool(); // stops and waits for the threads
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // Queues a file; returns its number, counted from 0.
    std::size_t Add(const std::string& path);

    // Waits for every queued file, calling tick first, then about ten times
    // a second and once more when the last file is done, so that a stop
    // asked while it waited is never lost; tick returning false stops the
    // pool and Wait returns false.
    template <typename Tick> bool Wait(Tick tick)
    {
        for (bool over = false;; over = WaitFor(100)) {
            if (!tick()) {
                Stop();
                return false;
            }
            if (over)
                return !stopped_;
        }
    }
    bool Wait() { return Wait([] { return true; }); }

    void Stop(); // files not yet hashed fail with ECANCELED
    std::int64_t BytesHashed() const { return hashed_.load(std::memory_order_relaxed); }
    const Result& ResultOf(std::size_t file) const { return results_[file]; }

private:
    struct Job {
        std::string path;
        std::size_t index;
    };

    bool WaitFor(int milliseconds); // true once every file is done
    void Work();
    Result Hash(const std::string& path);

    unsigned threadCount_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::deque<Result> results_; // stable addresses while files are added
    std::size_t pending_ = 0;
    std::atomic<bool> stopped_{false};
    std::atomic<std::int64_t> hashed_{0};
};

// Hashes the files in parallel, telling observer of the bytes hashed against
// their sizes together. Nothing when the observer stopped it.
std::optional<std::vector<HashPool::Result>> HashFiles(const std::vector<std::string>& paths,
                                                       const ProgressObserver& observer = {});

// The list that a split with checksums writes: SOURCE.sha256.
std::string ChecksumListPath(const std::string& sourcePath);

// SplitFile, and then SOURCE.sha256 beside the parts: one line per part in
// part order, then one for the source under its own file name. The source is
// hashed while the kernel copies it, each part as soon as it is complete, on
// threads of their own. The list is written only when every part is complete
// and the source's bytes are the parts' bytes, and only then is the source
// deleted when asked (and only while it is the file as it was split). A
// split that fails, stops or is refused writes no list; so does one whose
// source changed meanwhile (step Read, error 0). The list takes the source's
// permissions; the request's LastStep runs once the list is in place.
SplitResult SplitWithChecksums(const SplitRequest& request, const ProgressObserver& observer = {});

} // namespace zintaro
