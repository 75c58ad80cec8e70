// SHA-256 of bytes and of files, on threads of their own.
#include "Hashing.h"

#include "FileLayer.h"
#include "SystemCalls.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <new>

namespace zintaro {
namespace {

// Large enough that a read costs little beside hashing it, small enough to
// stay in the cache: 8 threads hold 2 MiB in all.
constexpr std::size_t kHashBuffer = 256 * 1024;
// The source of a checksummed split, read ahead of its digest: a few
// buffers, so that the reader fills half of them at each turn and waits
// seldom, all of them staying in the cache the two threads share.
constexpr std::size_t kAheadBuffer = 256 * 1024;
constexpr std::size_t kAheadBuffers = 4;
// Memory that a hashing pool leaves to the rest of its job: the copy's
// buffer, the names and the messages.
constexpr std::size_t kKeptBack = 4 * 1024 * 1024;
// OpenSSL's SHA-256 from a library context of this program's own, made
// once: the library's default context, should its set-up be refused memory,
// is used half made and crashes the next caller, where a context of one's
// own is either made whole or not at all, and can be asked for again.
const EVP_MD* Sha256Method()
{
    static std::mutex making;
    static OSSL_LIB_CTX* library = nullptr;
    static EVP_MD* method = nullptr;
    std::lock_guard lock(making);
    if (!library)
        library = OSSL_LIB_CTX_new();
    if (library && !method)
        method = EVP_MD_fetch(library, "SHA256", nullptr);
    return method;
}

} // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || !Restart()) {
        EVP_MD_CTX_free(state_->context);
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

bool Sha256::Restart()
{
    const EVP_MD* const method = Sha256Method();
    state_->failed = !method || EVP_DigestInit_ex(state_->context, method, nullptr) != 1;
    return !state_->failed;
}

void Sha256::Add(const void* data, std::size_t size)
{
    if (!state_->failed && EVP_DigestUpdate(state_->context, data, size) != 1)
        state_->failed = true;
}

Digest Sha256::Finish()
{
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A digest can only fail for want of memory; none is ever made of less.
    if (state_->failed || EVP_DigestFinal_ex(state_->context, sum, &size) != 1 || size != kDigestDigits / 2) {
        state_->failed = true;
        throw std::bad_alloc();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    Digest text(kDigestDigits, '0');
    for (unsigned int i = 0; i < size; ++i) {
        text[2 * i] = kHex[sum[i] >> 4];
        text[2 * i + 1] = kHex[sum[i] & 15];
    }
    return text;
}

Digest Sha256Of(std::string_view bytes)
{
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    return sha.Finish();
}

unsigned HashPool::SuitedThreads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

HashPool::HashPool(unsigned threads)
{
    if (threads == 0)
        threads = SuitedThreads();
    // Short of memory (an address-space limit, no thread to be had) the
    // pool takes what it gets. All that a thread needs is made here, on the
    // caller's thread, and so much is kept back meanwhile that the rest of
    // the job can still be done with what the threads leave.
    std::unique_ptr<char[]> keptBack;
    try {
        keptBack.reset(fs::Calls().NewBuffer(kKeptBack));
        if (keptBack) {
            workers_.reserve(threads);
            while (workers_.size() < threads) {
                Worker worker{std::unique_ptr<char[]>(fs::Calls().NewBuffer(kHashBuffer)), std::make_unique<Sha256>()};
                if (!worker.buffer)
                    break;
                workers_.push_back(std::move(worker));
            }
        }
    } catch (const std::bad_alloc&) {
    }
    Worker* const own = workers_.data(); // the threads' own, whatever becomes of the rest
    threads_.Start(static_cast<unsigned>(workers_.size()), [this, own](unsigned k) { Work(own[k]); });
    keptBack.reset();
    workers_.resize(threads_.Count()); // a worker whose thread could not be made
    if (threads_.Count() == 0)
        startFailure_ = threads_.Short() == WorkerThreads::Shortage::Threads
            ? ThreadNotStarted()
            : Failure{Step::Plan, ENOMEM, {}, "Out of memory"};
}

HashPool::~HashPool()
{
    Stop();
    threads_.Join();
}

std::size_t HashPool::Add(const std::string& path) { return Add(path, 0, -1); }

std::size_t HashPool::Add(const std::string& path, std::int64_t offset, std::int64_t length)
{
    std::lock_guard lock(mutex_);
    const std::size_t index = results_.size();
    results_.emplace_back();
    if (startFailure_) {
        results_.back().failure = startFailure_;
        return index;
    }
    queue_.Push({path, index, offset, length});
    ++pending_;
    return index;
}

HashPool::Growing& HashPool::AddGrowing(const std::string& path, std::int64_t length)
{
    std::lock_guard lock(mutex_);
    const std::size_t index = results_.size();
    results_.emplace_back();
    Growing& growing = growing_.emplace_back(*this, index);
    if (startFailure_) {
        results_.back().failure = startFailure_;
        return growing;
    }
    queue_.Push({path, index, 0, length, &growing});
    ++pending_;
    return growing;
}

void HashPool::Growing::Copied(std::int64_t bytes)
{
    {
        const std::lock_guard lock(pool_.mutex_);
        landed_ += bytes;
    }
    pool_.grown_.notify_all();
}

void HashPool::Growing::Complete()
{
    {
        const std::lock_guard lock(pool_.mutex_);
        complete_ = true;
    }
    pool_.grown_.notify_all();
}

bool HashPool::AwaitLanded(const Growing& file, std::int64_t need)
{
    std::unique_lock lock(mutex_);
    grown_.wait(lock, [&] { return stopped_ || file.complete_ || file.landed_ >= need; });
    return !stopped_;
}

void HashPool::Stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    grown_.notify_all();
    for (const Job& job : queue_.Drain()) {
        results_[job.index].failure = {Step::Read, ECANCELED, job.path, {}};
        --pending_;
    }
    changed_.notify_all();
}

bool HashPool::WaitFor(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return pending_ == 0; });
}

void HashPool::Work(Worker& worker)
{
    while (std::optional<Job> taken = queue_.Take()) {
        Job& job = *taken;
        Result result;
        try {
            result = Hash(job, worker);
        } catch (const std::bad_alloc&) {
            // A digest or a message's text refused: the file fails as a
            // read would, and the pool goes on. Nothing allocated here: the
            // failure takes the job's own path.
            result = Result{};
            result.failure.step = Step::Read;
            result.failure.error = ENOMEM;
            result.failure.path = std::move(job.path);
        }
        const std::lock_guard lock(mutex_);
        results_[job.index] = std::move(result);
        --pending_;
        changed_.notify_all();
    }
}

HashPool::Result HashPool::Hash(const Job& job, Worker& worker)
{
    Result result;
    const std::string& path = job.path;
    fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Unlocked);
    if (!opened) {
        result.failure = fs::InputFailure(opened, path);
        return result;
    }
    Sha256& sha = *worker.sha;
    if (!sha.Restart())
        throw std::bad_alloc();
    const auto cancelled = [&] {
        result.failure = {Step::Read, ECANCELED, path, {}};
        return result;
    };
    // Of a growing file: whether it was complete before the next read.
    // Until then each read waits for a whole buffer's bytes to land, and a
    // hole its writer skipped near its end is there only once it is
    // complete: a read that finds the file's end early waits for that.
    bool complete = job.growing == nullptr;
    bool toEnd = false;
    while (job.length < 0 || result.bytes < job.length) {
        if (stopped_)
            return cancelled();
        const std::size_t want = job.length < 0
            ? kHashBuffer
            : static_cast<std::size_t>(std::min<std::int64_t>(job.length - result.bytes, kHashBuffer));
        if (!complete) {
            const std::int64_t need = toEnd ? std::numeric_limits<std::int64_t>::max()
                                            : result.bytes + static_cast<std::int64_t>(want);
            if (!AwaitLanded(*job.growing, need))
                return cancelled();
            const std::lock_guard lock(mutex_);
            complete = job.growing->complete_;
        }
        const fs::Expected<std::size_t> read
            = fs::ReadAt(opened.file, job.offset + result.bytes, worker.buffer.get(), want);
        if (!read) {
            result.failure = read.FailureOf(Step::Read, path);
            return result;
        }
        const std::size_t got = *read;
        if (got == 0 && !complete) {
            toEnd = true;
            continue;
        }
        if (got == 0 && job.length >= 0) {
            result.failure = {Step::Read, 0, path, "it ended early"};
            return result;
        }
        if (got == 0)
            break;
        sha.Add(worker.buffer.get(), got);
        result.bytes += static_cast<std::int64_t>(got);
        hashed_.fetch_add(static_cast<std::int64_t>(got), std::memory_order_relaxed);
    }
    // Every byte told of is no digest yet: the part may still fail.
    if (!complete && !AwaitLanded(*job.growing, std::numeric_limits<std::int64_t>::max()))
        return cancelled();
    result.sum = sha.Finish();
    return result;
}

StreamHasher::StreamHasher(std::string path)
    : path_(std::move(path)), outOfMemory_{Step::Read, ENOMEM, path_, {}}
{
    try {
        while (buffers_.size() < kAheadBuffers) {
            std::unique_ptr<char[]> buffer(fs::Calls().NewBuffer(kAheadBuffer));
            if (!buffer)
                break;
            buffers_.push_back(std::move(buffer));
        }
        filled_.resize(buffers_.size());
        if (!buffers_.empty())
            sha_ = std::make_unique<Sha256>();
    } catch (const std::bad_alloc&) {
    }
    if (sha_) {
        // With one buffer a reader could only take turns with the hash.
        // Without either, the hashing thread reads for itself.
        alone_ = buffers_.size() < 2 || threads_.Start(1, [this](unsigned) { Read(); }) == 0;
        if (threads_.Start(1, [this](unsigned) { Hash(); }) == 1)
            return;
        if (threads_.Short() == WorkerThreads::Shortage::Threads)
            startFailure_ = ThreadNotStarted();
    }
    if (threads_.Count() > 0) {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true; // nothing is to be read for a digest never made
            changed_.notify_all();
        }
        threads_.Join();
    }
    if (!startFailure_)
        startFailure_ = {Step::Plan, ENOMEM, {}, "Out of memory"};
    result_.failure = startFailure_;
    done_ = true;
}

StreamHasher::~StreamHasher()
{
    Stop();
    threads_.Join();
}

void StreamHasher::Stop()
{
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

bool StreamHasher::WaitFor(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return done_; });
}

bool StreamHasher::Open(fs::File& file)
{
    fs::OpenResult opened = fs::OpenInput(path_, fs::Sharing::Unlocked);
    if (opened) {
        file = std::move(opened.file);
        return true;
    }
    Failure failure = fs::InputFailure(opened, path_);
    const std::lock_guard lock(mutex_);
    readFailure_ = std::move(failure);
    ended_ = true;
    changed_.notify_all();
    return false;
}

bool StreamHasher::ReadNext(const fs::File& file, std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return stopped_ || ended_ || read_ - taken_ < buffers_.size(); });
    if (stopped_ || ended_) {
        ended_ = true;
        return false;
    }
    const std::size_t slot = read_ % buffers_.size();
    lock.unlock();
    const fs::Expected<std::size_t> got = fs::ReadAt(file, offset_, buffers_[slot].get(), kAheadBuffer);
    lock.lock();
    if (!got)
        readFailure_ = got.FailureOf(Step::Read, path_);
    if (!got || *got == 0) {
        ended_ = true;
        changed_.notify_all();
        return false;
    }
    filled_[slot] = *got;
    offset_ += static_cast<std::int64_t>(*got);
    ++read_;
    changed_.notify_all();
    return true;
}

void StreamHasher::Read()
{
    try {
        fs::File file;
        if (!Open(file))
            return;
        std::unique_lock lock(mutex_);
        while (ReadNext(file, lock)) {
        }
    } catch (const std::bad_alloc&) {
        // A message's text refused: the digest fails as a read would.
        const std::lock_guard lock(mutex_);
        readFailure_ = std::move(outOfMemory_);
        ended_ = true;
        changed_.notify_all();
    }
}

void StreamHasher::Hash()
{
    HashPool::Result result;
    try {
        result = HashAll();
    } catch (const std::bad_alloc&) {
        const std::lock_guard lock(mutex_);
        result = HashPool::Result{};
        result.failure = std::move(outOfMemory_);
    }
    const std::lock_guard lock(mutex_);
    result_ = std::move(result);
    done_ = true;
    changed_.notify_all();
}

HashPool::Result StreamHasher::HashAll()
{
    HashPool::Result result;
    fs::File file; // read here only without a reader
    if (!sha_->Restart())
        throw std::bad_alloc();
    if (alone_)
        (void)Open(file);
    const std::size_t ring = buffers_.size();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!alone_)
            changed_.wait(lock, [this] { return stopped_ || read_ > taken_ || ended_; });
        else if (read_ == taken_ && !ended_)
            (void)ReadNext(file, lock);
        if (stopped_) {
            result.failure = {Step::Read, ECANCELED, path_, {}};
            return result;
        }
        if (readFailure_) {
            result.failure = std::move(readFailure_);
            return result;
        }
        if (read_ == taken_)
            break; // the end, every byte hashed
        const std::size_t slot = taken_ % ring;
        const std::size_t size = filled_[slot];
        lock.unlock();
        sha_->Add(buffers_[slot].get(), size);
        result.bytes += static_cast<std::int64_t>(size);
        hashed_.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
        lock.lock();
        ++taken_;
        // The reader is woken once half the ring is free, not at each buffer.
        if (ring - (read_ - taken_) == (ring + 1) / 2)
            changed_.notify_all();
    }
    lock.unlock();
    result.sum = sha_->Finish();
    return result;
}

std::optional<std::vector<HashPool::Result>> HashFiles(const std::vector<std::string>& paths,
                                                       const ProgressObserver& observer)
{
    std::int64_t total = 0;
    for (const std::string& path : paths)
        if (const fs::Expected<std::int64_t> size = fs::SizeAt(path))
            total += *size;
    HashPool pool(static_cast<unsigned>(std::clamp<std::size_t>(paths.size(), 1, HashPool::SuitedThreads())));
    for (const std::string& path : paths)
        pool.Add(path);
    if (!pool.Wait([&] { return !observer || observer(std::min(pool.BytesHashed(), total), total); }))
        return std::nullopt;
    std::vector<HashPool::Result> results;
    for (std::size_t i = 0; i < paths.size(); ++i)
        results.push_back(pool.ResultOf(i));
    return results;
}


} // namespace zintaro
