// SHA-256 lists and the threads that hash files for them.
#include "Checksums.h"

#include "FileLayer.h"
#include "Paths.h"
#include "Recovery.h"
#include "SystemCalls.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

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
// A part this long of a split with recovery parts is hashed while it is
// copied, so that its digest, which the recovery headers wait for, is ready
// soon after its last byte instead of a part's hashing after it; shorter
// ones are hashed once complete, each at once. Without recovery parts the
// source's one digest is what the split waits for last: hashing its parts
// while copied made it no faster.
constexpr std::int64_t kHashedWhileCopied = 16 * 1024 * 1024;

bool NeedsEscape(std::string_view name) { return name.find_first_of("\\\n\r") != std::string_view::npos; }

std::string Escaped(std::string_view name)
{
    std::string text;
    for (const char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

bool Unescape(std::string_view name, std::string& text)
{
    text.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            text += name[i];
            continue;
        }
        if (++i == name.size())
            return false;
        switch (name[i]) {
        case '\\': text += '\\'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        default: return false;
        }
    }
    return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

constexpr std::size_t kDigits = 64;

bool TakeDigest(std::string_view digits, Digest& sum)
{
    if (digits.size() != kDigits || !std::all_of(digits.begin(), digits.end(), IsHex))
        return false;
    sum.assign(digits);
    std::transform(sum.begin(), sum.end(), sum.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return true;
}

bool TakeName(std::string_view name, bool escaped, std::string& text)
{
    if (escaped)
        return Unescape(name, text);
    text.assign(name);
    return true;
}

// Which of the untagged forms a list uses, known from its first such line:
// sha256sum refuses to mix them, so that a name with a leading blank cannot
// pass for a line of the other form.
enum class Form { Unknown, TwoCharacters, OneBlank };

// "NAME) = DIGEST", what follows "SHA256 (".
bool ParseTagged(std::string_view rest, bool escaped, ChecksumEntry& entry)
{
    const std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos || !TakeName(rest.substr(0, close), escaped, entry.Name))
        return false;
    std::size_t at = SkipBlanks(rest, close + 1);
    if (at == rest.size() || rest[at] != '=')
        return false;
    at = SkipBlanks(rest, at + 1);
    return TakeDigest(rest.substr(at), entry.Sum);
}

// One line without its line break or a NUL byte, or false when it is bad.
bool ParseLine(std::string_view line, Form& form, ChecksumEntry& entry)
{
    std::size_t at = SkipBlanks(line, 0);
    const bool escaped = at < line.size() && line[at] == '\\';
    line.remove_prefix(at + escaped);

    constexpr std::string_view kTag = "SHA256";
    if (line.starts_with(kTag)) {
        at = kTag.size();
        at += at < line.size() && line[at] == ' ';
        return at < line.size() && line[at] == '(' && ParseTagged(line.substr(at + 1), escaped, entry);
    }

    if (line.size() < kDigits + 2 || !IsBlank(line[kDigits]) || !TakeDigest(line.substr(0, kDigits), entry.Sum))
        return false;
    at = kDigits + 1;
    if (line.size() - at == 1 || (line[at] != ' ' && line[at] != '*')) {
        if (form == Form::TwoCharacters)
            return false;
        form = Form::OneBlank;
    } else if (form != Form::OneBlank) {
        form = Form::TwoCharacters;
        ++at; // the mode character
    }
    return TakeName(line.substr(at), escaped, entry.Name);
}

// Reads a list fed in pieces of any size, holding no more of a line than
// the longest a list may have.
class ListReader {
public:
    void Add(std::string_view text)
    {
        for (;;) {
            const std::size_t end = text.find('\n');
            Hold(text.substr(0, end));
            if (end == std::string_view::npos)
                return;
            text.remove_prefix(end + 1);
            EndLine();
        }
    }

    ChecksumList Finish()
    {
        if (started_) // a last line without its line break
            EndLine();
        FindDuplicates();
        return std::move(list_);
    }

private:
    void Hold(std::string_view piece)
    {
        if (piece.empty())
            return;
        if (!started_)
            comment_ = piece.front() == '#';
        started_ = true;
        if (overlong_ || comment_)
            return;
        if (line_.size() + piece.size() > kLongestChecksumLine) {
            overlong_ = true;
            line_.clear();
            return;
        }
        line_.append(piece);
    }

    void EndLine()
    {
        ++number_;
        std::string_view line = line_;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!comment_ && (overlong_ || !line.empty())) {
            ChecksumEntry entry;
            entry.Line = number_;
            if (!overlong_ && line.find('\0') == std::string_view::npos && ParseLine(line, form_, entry))
                list_.Entries.push_back(std::move(entry));
            else
                Bad();
        }
        line_.clear();
        started_ = comment_ = overlong_ = false;
    }

    void Bad()
    {
        ++list_.BadLines;
        if (list_.BadLineNumbers.size() < kMostBadLineNumbers)
            list_.BadLineNumbers.push_back(number_);
    }

    void FindDuplicates()
    {
        const std::vector<ChecksumEntry>& entries = list_.Entries;
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return entries[a].Name < entries[b].Name; });
        for (std::size_t k = 1; k < order.size(); ++k)
            if (entries[order[k]].Name == entries[order[k - 1]].Name)
                list_.DuplicateLineNumbers.push_back(entries[order[k]].Line);
        std::sort(list_.DuplicateLineNumbers.begin(), list_.DuplicateLineNumbers.end());
    }

    ChecksumList list_;
    std::string line_;
    std::size_t number_ = 0;
    Form form_ = Form::Unknown;
    bool started_ = false;  // some of the line is read
    bool comment_ = false;  // it starts with "#"
    bool overlong_ = false; // it passed kLongestChecksumLine: bad, and no more of it is kept
};

Failure TooLargeForAList(const std::string& path)
{
    return {Step::Inspect, 0, path,
            "is larger than any checksum list (" + std::to_string(kLargestChecksumList >> 20) + " MiB)"};
}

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
    if (state_->failed || EVP_DigestFinal_ex(state_->context, sum, &size) != 1 || size != kDigits / 2) {
        state_->failed = true;
        throw std::bad_alloc();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    Digest text(kDigits, '0');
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

std::string ChecksumLine(const ChecksumEntry& entry)
{
    if (NeedsEscape(entry.Name))
        return "\\" + entry.Sum + "  " + Escaped(entry.Name) + "\n";
    return entry.Sum + "  " + entry.Name + "\n";
}

std::string CheckedName(const std::string& name)
{
    if (name.find('\n') == std::string::npos)
        return name;
    return "\\" + Escaped(name);
}

ChecksumList ParseChecksumList(std::string_view text)
{
    ListReader reader;
    reader.Add(text);
    return reader.Finish();
}

Failure ReadChecksumList(const std::string& path, ChecksumList& list)
{
    fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Unlocked);
    if (!opened)
        return fs::InputFailure(opened, path);
    std::int64_t size = 0;
    if (const int error = fs::SizeOf(opened.file, size))
        return {Step::Read, error, path, {}};
    if (size > kLargestChecksumList)
        return TooLargeForAList(path);
    ListReader reader;
    std::string buffer(kLongestChecksumLine, '\0');
    // Never more than one byte past the bound, however much the file grows.
    for (std::int64_t offset = 0; offset <= kLargestChecksumList;) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()),
                                                            kLargestChecksumList + 1 - offset));
        std::size_t got = 0;
        if (const int error = fs::ReadAt(opened.file, offset, buffer.data(), wanted, got))
            return {Step::Read, error, path, {}};
        if (got == 0) {
            list = reader.Finish();
            return {};
        }
        reader.Add({buffer.data(), got});
        offset += static_cast<std::int64_t>(got);
    }
    return TooLargeForAList(path);
}

Failure WriteChecksumList(const std::string& path, const std::vector<ChecksumEntry>& entries, unsigned mode)
{
    std::string text;
    for (const ChecksumEntry& entry : entries)
        text += ChecksumLine(entry);
    std::string temporary;
    fs::OpenResult created = fs::CreateBeside(path, temporary, mode);
    if (!created)
        return {Step::Create, created.error, path, {}};
    Failure failure;
    std::size_t written = 0;
    if (const int error = fs::WriteAll(created.file, text.data(), text.size(), written))
        failure = {Step::Write, error, path, {}};
    // On the disk before its name replaces an older list: a power cut must
    // leave the one or the other, never an empty file.
    else if (const int error = fs::Sync(created.file))
        failure = {Step::Write, error, path, {}};
    if (const int error = created.file.Close(); error && !failure)
        failure = {Step::Close, error, path, {}};
    if (!failure)
        failure = fs::PutInPlace(temporary, path);
    if (failure) {
        (void)fs::DeleteFile(temporary); // ours alone, and of no use
        return failure;
    }
    if (const int error = fs::SyncFolderOf(path))
        return {Step::Write, error, path, {}};
    return {};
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
    bool noThread = false;
    try {
        const std::unique_ptr<char[]> keptBack(fs::Calls().NewBuffer(kKeptBack));
        if (keptBack) {
            workers_.reserve(threads);
            threads_.reserve(threads);
            while (threads_.size() < threads) {
                Worker worker{std::unique_ptr<char[]>(fs::Calls().NewBuffer(kHashBuffer)), std::make_unique<Sha256>()};
                if (!worker.buffer)
                    break;
                workers_.push_back(std::move(worker));
                threads_.emplace_back([this, own = &workers_.back()] { Work(*own); });
            }
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
        noThread = true;
    }
    workers_.resize(threads_.size()); // a worker whose thread could not be made
    if (threads_.empty())
        startFailure_ = noThread ? ThreadNotStarted() : Failure{Step::Plan, ENOMEM, {}, "Out of memory"};
}

HashPool::~HashPool()
{
    Stop();
    for (std::thread& thread : threads_)
        thread.join();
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
    queue_.push_back({path, index, offset, length});
    ++pending_;
    changed_.notify_one();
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
    queue_.push_back({path, index, 0, length, &growing});
    ++pending_;
    changed_.notify_one();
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
    for (const Job& job : queue_) {
        results_[job.index].failure = {Step::Read, ECANCELED, job.path, {}};
        --pending_;
    }
    queue_.clear();
    changed_.notify_all();
}

bool HashPool::WaitFor(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return pending_ == 0; });
}

void HashPool::Work(Worker& worker)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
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
        lock.lock();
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
        std::size_t got = 0;
        if (const int error = fs::ReadAt(opened.file, job.offset + result.bytes, worker.buffer.get(), want, got)) {
            result.failure = {Step::Read, error, path, {}};
            return result;
        }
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
        if (!buffers_.empty()) {
            sha_ = std::make_unique<Sha256>();
            // With one buffer a reader could only take turns with the hash.
            // Without either, the hashing thread reads for itself.
            try {
                if (buffers_.size() > 1)
                    reader_ = std::thread([this] { Read(); });
            } catch (const std::system_error&) {
            }
            alone_ = !reader_.joinable();
            hasher_ = std::thread([this] { Hash(); });
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
        startFailure_ = ThreadNotStarted();
    }
    if (hasher_.joinable())
        return;
    if (reader_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true; // nothing is to be read for a digest never made
            changed_.notify_all();
        }
        reader_.join();
    }
    if (!startFailure_)
        startFailure_ = {Step::Plan, ENOMEM, {}, "Out of memory"};
    result_.failure = startFailure_;
    done_ = true;
}

StreamHasher::~StreamHasher()
{
    Stop();
    if (hasher_.joinable())
        hasher_.join();
    if (reader_.joinable())
        reader_.join();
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
    std::size_t got = 0;
    const int error = fs::ReadAt(file, offset_, buffers_[slot].get(), kAheadBuffer, got);
    lock.lock();
    if (error)
        readFailure_ = {Step::Read, error, path_, {}};
    if (error || got == 0) {
        ended_ = true;
        changed_.notify_all();
        return false;
    }
    filled_[slot] = got;
    offset_ += static_cast<std::int64_t>(got);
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
    for (const std::string& path : paths) {
        std::int64_t size = 0;
        if (fs::SizeAt(path, size) == 0)
            total += size;
    }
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


SplitResult SplitWithChecksums(const SplitRequest& request, const ProgressObserver& observer,
                               const ChecksumSplitOptions& options)
{
    const std::string& sourcePath = request.SourcePath;

    // What the source is now: the list is written, and the source deleted,
    // only while it still is that file with those bytes.
    fs::FileState atStart;
    const bool measured = fs::StateAt(sourcePath, atStart) == 0;
    const std::uint32_t recovery = options.RecoveryParts;
    std::int64_t planned = 0, partSize = 0;
    if (recovery > 0 && measured && PlannedParts(request, atStart.size, planned, partSize))
        if (Failure refused = RecoveryCountRefusal(planned, recovery)) {
            SplitResult result;
            result.outcome = SplitOutcome::Failed;
            result.failure = std::move(refused);
            return result;
        }

    // Before the recovery parts are made (emptying what stood at their
    // names): SplitFile's own check would come after them.
    if (SplitResult refused; measured && !PartsFitTheirFolder(request, atStart.size, refused))
        return refused;

    // The source's digest is the one stream that cannot be split: it starts
    // before any part is made, on threads of its own, and the parts are
    // hashed on the others as each is complete.
    // Without a list the source's digest is of no use: the recovery parts
    // need only the parts'.
    std::optional<StreamHasher> source;
    if (options.WriteList)
        source.emplace(sourcePath);
    HashPool pool(std::max(HashPool::SuitedThreads() - 1, 1u));
    if (const Failure& shortOf = source && source->StartFailure() ? source->StartFailure() : pool.StartFailure()) {
        SplitResult refused; // before any part is made
        refused.outcome = SplitOutcome::Failed;
        refused.failure = shortOf;
        return refused;
    }
    // The recovery data from the source while the kernel copies it, from
    // the same pages.
    std::optional<RecoveryEncoder> encoder;
    std::int64_t readBack = 0; // the recovery parts' data, hashed for the list
    if (recovery > 0 && planned > 0) {
        std::vector<std::string> paths;
        std::vector<std::int64_t> sizes;
        for (std::int64_t k = 1; k <= planned; ++k) {
            paths.push_back(PartFileName(sourcePath, request.LabelText, k));
            sizes.push_back(k < planned ? partSize : atStart.size - (planned - 1) * partSize);
        }
        if (options.WriteList)
            readBack = std::int64_t{recovery} * *std::max_element(sizes.begin(), sizes.end());
        encoder.emplace(sourcePath, paths, sizes, recovery, atStart.permissions);
        if (encoder->StartFailure()) {
            SplitResult refused; // before any part is made, and no recovery part left
            refused.outcome = SplitOutcome::Failed;
            refused.failure = encoder->StartFailure();
            return refused;
        }
    }
    // Progress counts the bytes copied and the bytes hashed: the source twice
    // over (with a list, three times), then the recovery parts read back,
    // whose headers are left out of the total.
    const std::int64_t total = (source ? 3 : 2) * atStart.size + readBack;
    const auto tell = [&](std::int64_t copied) {
        const std::int64_t done = copied + pool.BytesHashed() + (source ? source->BytesHashed() : 0);
        return !observer || observer(std::min(done, total), total);
    };
    // By part number: several streams complete parts out of order.
    std::map<std::int64_t, std::pair<std::string, std::size_t>> parts;
    // Parts hashed as they are copied; their jobs are in parts from the
    // start, and end only once the part is complete.
    std::map<std::int64_t, HashPool::Growing*> growing;

    // Run by the split once every part is complete (and durable when the
    // source is to go), before it deletes the source: the list, then the
    // front end's own last step. What ends it early is told here.
    std::optional<SplitOutcome> endedAs;
    Failure failure;
    const auto writeList = [&] {
        const auto end = [&](SplitOutcome outcome, Failure why = {}) {
            if (encoder)
                encoder->Discard(); // no recovery part without its list
            endedAs = outcome;
            failure = std::move(why);
            return false;
        };
        const auto tick = [&] { return tell(atStart.size); };
        if (!pool.Wait(tick) || (source && !source->Wait(tick)))
            return end(SplitOutcome::Stopped);
        std::vector<ChecksumEntry> entries;
        std::int64_t partBytes = 0;
        for (const auto& [k, named] : parts) {
            const auto& [path, job] = named;
            const HashPool::Result& part = pool.ResultOf(job);
            if (part.failure)
                return end(SplitOutcome::Failed, part.failure);
            partBytes += part.bytes;
            entries.push_back({FileNamePart(path), part.sum});
        }
        const HashPool::Result whole = source ? source->Result() : HashPool::Result{{}, {}, atStart.size};
        if (whole.failure)
            return end(SplitOutcome::Failed, whole.failure);
        fs::FileState now;
        if (!measured || fs::StateAt(sourcePath, now) != 0 || now != atStart || whole.bytes != partBytes)
            return end(SplitOutcome::Failed, {Step::Read, 0, sourcePath, "it changed while it was split"});
        if (recovery > 0) {
            if (!encoder)
                return end(SplitOutcome::Failed, {Step::Plan, 0, sourcePath, "its parts could not be planned"});
            std::vector<Digest> sums;
            for (const auto& [k, named] : parts)
                sums.push_back(pool.ResultOf(named.second).sum);
            if (Failure failed = encoder->Finish(sums, request.DeleteSource, tick))
                return end(failed.error == ECANCELED ? SplitOutcome::Stopped : SplitOutcome::Failed, std::move(failed));
            // A recovery part's line is of the whole file, its header too:
            // it is read again only for a list to hold it.
            if (options.WriteList) {
                std::vector<std::size_t> jobs;
                for (std::uint32_t k = 1; k <= recovery; ++k)
                    jobs.push_back(pool.Add(RecoveryPartPath(sourcePath, k)));
                if (!pool.Wait(tick))
                    return end(SplitOutcome::Stopped);
                for (std::uint32_t k = 1; k <= recovery; ++k) {
                    const HashPool::Result& part = pool.ResultOf(jobs[k - 1]);
                    if (part.failure)
                        return end(SplitOutcome::Failed, part.failure);
                    entries.push_back({FileNamePart(RecoveryPartPath(sourcePath, k)), part.sum});
                }
            }
            if (!options.WriteList && request.DeleteSource)
                if (const int error = fs::SyncFolderOf(sourcePath))
                    return end(SplitOutcome::Failed, {Step::Write, error, RecoveryPartPath(sourcePath, 1), {}});
        }
        entries.push_back({FileNamePart(sourcePath), whole.sum});
        if (options.WriteList)
            if (Failure written = WriteChecksumList(ChecksumListPath(sourcePath), entries, atStart.permissions))
                return end(SplitOutcome::Failed, std::move(written));
        return !request.LastStep || request.LastStep();
    };

    SplitRequest split = request;
    split.LastStep = writeList;
    SplitResult result = SplitFile(
        split, [&](std::int64_t copied, std::int64_t) { return tell(copied); },
        [&](std::int64_t k, const std::string& path) {
            if (const auto found = growing.find(k); found != growing.end())
                found->second->Complete();
            else
                parts.emplace(k, std::pair{path, pool.Add(path)});
        },
        [&](std::int64_t k, const std::string& path, std::int64_t count) -> CopyWatch* {
            if (recovery == 0 || count < kHashedWhileCopied)
                return nullptr;
            HashPool::Growing& part = pool.AddGrowing(path, count);
            growing.emplace(k, &part);
            parts.emplace(k, std::pair{path, part.Job()});
            return &part;
        });
    if (endedAs) {
        result.outcome = *endedAs;
        result.failure = std::move(failure);
    }
    RemoveStaleMembers(request, options, result);
    return result;
}

void RemoveStaleMembers(const SplitRequest& request, const ChecksumSplitOptions& written, SplitResult& result)
{
    if (result.outcome != SplitOutcome::Done || result.partsPlanned == 0)
        return;
    const std::string& sourcePath = request.SourcePath;
    fs::Folder folder;
    if (fs::OpenFolderOf(sourcePath, folder) != 0)
        return; // the parts were just made in it: nothing else can be looked at there either
    struct Stale {
        std::string path;
        fs::FileState state;
    };
    std::vector<Stale> found;
    // Looks at path: false when nothing is there, or when it cannot be told.
    const auto look = [&](const std::string& path) {
        fs::EntryKind kind = fs::EntryKind::Unknown;
        fs::FileState state;
        const int error = fs::LookIn(folder, FileNamePart(path), false, kind, state);
        if (error == ENOENT || error == ENAMETOOLONG)
            return false;
        if (error) {
            result.staleLeft.push_back({Step::Delete, error, path, {}});
            return false;
        }
        if (kind == fs::EntryKind::Regular && state.device == result.sourceDevice && state.inode == result.sourceInode)
            result.staleLeft.push_back({Step::Delete, 0, path, "it is the file that was split"});
        else if (kind == fs::EntryKind::Regular)
            found.push_back({path, state});
        else
            result.staleLeft.push_back({Step::Delete, 0, path,
                                        kind == fs::EntryKind::Link
                                            ? "it is a symbolic link; only regular files are removed"
                                            : "it is no regular file; only regular files are removed"});
        return true;
    };
    for (std::int64_t k = result.partsPlanned + 1; look(PartFileName(sourcePath, request.LabelText, k)); ++k) {
    }
    if (!written.WriteList)
        (void)look(ChecksumListPath(sourcePath));
    for (auto k = static_cast<std::uint32_t>(written.RecoveryParts + 1); k <= kMostShards; ++k)
        (void)look(RecoveryPartPath(sourcePath, k));
    if (found.empty())
        return;

    // What this split made, by identity, and on the disk: a split that
    // deleted its source synced its parts, its recovery parts and their
    // folder before the source went, a list is synced always, and anything
    // else is synced here.
    using Identity = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<Identity> made;
    std::vector<std::string> paths;
    for (std::int64_t k = 1; k <= result.partsPlanned; ++k)
        paths.push_back(PartFileName(sourcePath, request.LabelText, k));
    for (std::uint32_t k = 1; k <= written.RecoveryParts; ++k)
        paths.push_back(RecoveryPartPath(sourcePath, k));
    const bool sync = !request.DeleteSource;
    Failure unsynced;
    for (const std::string& path : paths) {
        fs::FileState state;
        fs::OpenResult file = fs::OpenInput(path, fs::Sharing::Unlocked, fs::Links::Refuse);
        if (!file)
            unsynced = fs::InputFailure(file, path);
        else if (const int error = fs::StateOf(file.file, state))
            unsynced = {Step::Read, error, path, {}};
        else if (const int error = sync ? fs::Sync(file.file) : 0)
            unsynced = {Step::Write, error, path, {}};
        if (unsynced)
            break;
        made.push_back({state.device, state.inode});
    }
    if (written.WriteList) {
        fs::FileState state;
        if (fs::StateAt(ChecksumListPath(sourcePath), state) == 0)
            made.push_back({state.device, state.inode});
    }
    if (!unsynced && sync)
        if (const int error = fs::SyncFolderOf(sourcePath))
            unsynced = {Step::Write, error, sourcePath, {}};
    if (unsynced) {
        result.staleLeft.push_back(std::move(unsynced));
        for (const Stale& stale : found)
            result.staleLeft.push_back({Step::Delete, 0, stale.path, "kept: the set just made is not on the disk"});
        return;
    }
    std::sort(made.begin(), made.end());
    for (const Stale& stale : found) {
        if (std::binary_search(made.begin(), made.end(), Identity{stale.state.device, stale.state.inode}))
            continue; // this split's own file, under another spelling
        if (const int error = fs::DeleteFile(stale.path))
            result.staleLeft.push_back({Step::Delete, error, stale.path, {}});
        else
            result.staleRemoved.push_back(stale.path);
    }
}

} // namespace zintaro
