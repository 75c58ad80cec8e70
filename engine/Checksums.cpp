// SHA-256 lists and the threads that hash files for them.
#include "Checksums.h"

#include "FileLayer.h"
#include "Paths.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace zintaro {
namespace {

// Large enough that a read costs little beside hashing it, small enough to
// stay in the cache: 8 threads hold 2 MiB in all.
constexpr std::size_t kHashBuffer = 256 * 1024;

// A list larger than this is no list of ours: a million parts take 80 MiB.
constexpr std::int64_t kLargestList = std::int64_t{1} << 30;

// Decides between the two forms in ChecksumLine. These three characters are exactly the ones
// Escaped rewrites, so the two must change together.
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

// Undoes Escaped: the four characters a, backslash, n, b become a, a line break, b. After false,
// text holds only the part decoded so far, so the caller must drop it.
bool Unescape(std::string_view name, std::string& text)
{
    text.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            text += name[i];
            continue;
        }
        // Steps onto the character after the backslash. A backslash that ends the name has none,
        // so the name is malformed.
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

// One line without its line break, or false when it is not one of ours.
bool ParseLine(std::string_view line, ChecksumEntry& entry)
{
    const bool escaped = !line.empty() && line.front() == '\\';
    if (escaped)
        line.remove_prefix(1);
    constexpr std::size_t kDigits = 64;
    // 64 digits, two separators and at least one character of name make 67. The length is tested
    // first because the indexing after it relies on it.
    if (line.size() < kDigits + 3 || line[kDigits] != ' ' || (line[kDigits + 1] != ' ' && line[kDigits + 1] != '*'))
        return false;
    const std::string_view digits = line.substr(0, kDigits);
    if (!std::all_of(digits.begin(), digits.end(), IsHex))
        return false;
    entry.Sum.assign(digits);
    // Lowercased to match what Sha256::Finish produces, so that digests can be compared as plain
    // strings.
    std::transform(entry.Sum.begin(), entry.Sum.end(), entry.Sum.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string_view name = line.substr(kDigits + 2);
    // Without the leading backslash the name is taken as it stands, so a backslash inside it is an
    // ordinary character.
    if (!escaped) {
        entry.Name.assign(name);
        return true;
    }
    return Unescape(name, entry.Name);
}

} // namespace

// Defined here, so that the header needs nothing from OpenSSL.
struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

// Either failure is raised as bad_alloc, so a constructed object has a context ready for Add.
Sha256::Sha256() : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Must stand after State's definition: the unique_ptr member can only destroy a complete type.
Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Add(const void* data, std::size_t size)
{
    // Cannot fail for a context set up for SHA-256.
    EVP_DigestUpdate(state_->context, data, size);
}

// Each byte gives two digits, high half first: 0xAF becomes "af". The 32 bytes of SHA-256 thus
// make the 64 digits that ParseLine expects.
Digest Sha256::Finish()
{
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->context, sum, &size);
    static constexpr char kHex[] = "0123456789abcdef";
    Digest text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kHex[sum[i] >> 4];
        text += kHex[sum[i] & 15];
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

// A backslash or carriage return alone does not trigger escaping here, unlike in ChecksumLine.
// Once a line break does, Escaped rewrites all three.
std::string CheckedName(const std::string& name)
{
    if (name.find('\n') == std::string::npos)
        return name;
    return "\\" + Escaped(name);
}

ChecksumList ParseChecksumList(std::string_view text)
{
    ChecksumList list;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line break is still read, and a final line break adds no empty
        // line after it. An empty line elsewhere goes to ParseLine and counts as bad.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Skipped only after number was raised, so later entries keep their true line numbers.
        if (!line.empty() && line.front() == '#')
            continue;
        ChecksumEntry entry;
        entry.Line = number;
        if (ParseLine(line, entry))
            list.Entries.push_back(std::move(entry));
        else {
            ++list.BadLines;
            list.BadLineNumbers.push_back(number);
        }
    }
    return list;
}

// The bytes gathered so far serve as the next read's offset, so short reads need no special care.
// The caller's list is replaced only after the whole file was read; a failure leaves it as it was.
Failure ReadChecksumList(const std::string& path, ChecksumList& list)
{
    fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Shared);
    if (!opened)
        return fs::InputFailure(opened, path);
    std::string text;
    std::string buffer(kHashBuffer, '\0');
    for (;;) {
        std::size_t got = 0;
        if (const int error = fs::ReadAt(opened.file, static_cast<std::int64_t>(text.size()), buffer.data(),
                                         buffer.size(), got))
            return {Step::Read, error, path, {}};
        if (got == 0)
            break;
        text.append(buffer, 0, got);
        // Tested after each piece, so the text outgrows the limit by one buffer at most before the
        // read is given up.
        if (static_cast<std::int64_t>(text.size()) > kLargestList)
            return {Step::Read, EFBIG, path, {}};
    }
    list = ParseChecksumList(text);
    return {};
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
    // Closed even after a failed write or sync, but the first failure is the one reported.
    if (const int error = created.file.Close(); error && !failure)
        failure = {Step::Close, error, path, {}};
    if (!failure)
        failure = fs::PutInPlace(temporary, path);
    if (failure) {
        (void)fs::DeleteFile(temporary); // ours alone, and of no use
        return failure;
    }
    // The new list already stands at path by now, so a failure here reports doubtful durability
    // and does not bring the old list back.
    if (const int error = fs::SyncFolderOf(path))
        return {Step::Write, error, path, {}};
    return {};
}

// "a.bin" with folder "lists" gives "lists/a.bin", and with folder "/" it gives "/a.bin". An
// absolute name ignores the folder.
std::string ListedPath(const std::string& name, const std::string& folder)
{
    if (folder.empty() || (!name.empty() && name.front() == '/'))
        return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// Only settles the limit; Add starts the threads. hardware_concurrency may return 0 when it cannot
// tell, which the clamp turns into 2, while 16 becomes 8. A number given by the caller is not
// clamped.
HashPool::HashPool(unsigned threads)
{
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    threadCount_ = threads;
}

// Stop lets go of the mutex before the joins, since a worker needs it to store its last result and
// leave.
HashPool::~HashPool()
{
    Stop();
    for (std::thread& thread : threads_)
        thread.join();
}

std::size_t HashPool::Add(const std::string& path)
{
    std::lock_guard lock(mutex_);
    const std::size_t index = results_.size();
    results_.emplace_back();
    queue_.push_back({path, index});
    ++pending_;
    // A thread per file up to the limit: one-file pools start one thread.
    if (threads_.size() < threadCount_ && threads_.size() < pending_)
        threads_.emplace_back([this] { Work(); });
    // Workers and waiters share this one condition variable, so waking a single thread might reach
    // a waiter and leave the job lying.
    changed_.notify_all();
    return index;
}

// Settles only the jobs still queued. One in a worker's hands stays pending until Hash notices
// stopped_ and Work stores its result. A second call finds the queue empty and changes nothing.
void HashPool::Stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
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

// Each worker's loop. The mutex guards the queue, the results and the pending count, and is
// released only while a file is hashed, which is what lets the files run in parallel.
void HashPool::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        // Woken with nothing queued means the pool was stopped.
        if (queue_.empty())
            return;
        const Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Result result = Hash(job.path);
        lock.lock();
        // Stored before the count drops, under the same lock, so whoever sees pending_ at 0 can
        // read every result.
        results_[job.index] = std::move(result);
        --pending_;
        changed_.notify_all();
    }
}

// Runs without the mutex, so of the pool's members it touches only the atomics stopped_ and
// hashed_. result.bytes is both the count and the next read's offset.
HashPool::Result HashPool::Hash(const std::string& path)
{
    Result result;
    fs::OpenResult opened = fs::OpenInput(path, fs::Sharing::Shared);
    if (!opened) {
        result.failure = fs::InputFailure(opened, path);
        return result;
    }
    Sha256 sha;
    const std::unique_ptr<char[]> buffer(new char[kHashBuffer]);
    for (;;) {
        // Looked at before every read, so a stop waits for one buffer's work at most, not for the
        // rest of a large file.
        if (stopped_) {
            result.failure = {Step::Read, ECANCELED, path, {}};
            return result;
        }
        std::size_t got = 0;
        if (const int error = fs::ReadAt(opened.file, result.bytes, buffer.get(), kHashBuffer, got)) {
            result.failure = {Step::Read, error, path, {}};
            return result;
        }
        if (got == 0)
            break;
        sha.Add(buffer.get(), got);
        result.bytes += static_cast<std::int64_t>(got);
        // Relaxed is enough: the sum only feeds progress, and results are handed over under the
        // mutex.
        hashed_.fetch_add(static_cast<std::int64_t>(got), std::memory_order_relaxed);
    }
    result.sum = sha.Finish();
    return result;
}

std::optional<std::vector<HashPool::Result>> HashFiles(const std::vector<std::string>& paths,
                                                       const ProgressObserver& observer)
{
    std::int64_t total = 0;
    for (const std::string& path : paths) {
        std::int64_t size = 0;
        // A file whose size cannot be read adds nothing to the total; it is queued all the same.
        if (fs::SizeAt(path, size) == 0)
            total += size;
    }
    HashPool pool;
    for (const std::string& path : paths)
        pool.Add(path);
    // The cap keeps progress from passing the total when a file grew after it was measured.
    if (!pool.Wait([&] { return !observer || observer(std::min(pool.BytesHashed(), total), total); }))
        return std::nullopt;
    std::vector<HashPool::Result> results;
    // Add numbers files from 0 in order, so result i belongs to paths[i].
    for (std::size_t i = 0; i < paths.size(); ++i)
        results.push_back(pool.ResultOf(i));
    return results;
}

std::string ChecksumListPath(const std::string& sourcePath) { return sourcePath + ".sha256"; }

SplitResult SplitWithChecksums(const SplitRequest& request, const ProgressObserver& observer)
{
    const std::string& sourcePath = request.SourcePath;

    // What the source is now: the list is written, and the source deleted,
    // only while it still is that file with those bytes.
    fs::FileState atStart;
    // A failed look does not end the split here; writeList refuses the list later because of it.
    const bool measured = fs::StateAt(sourcePath, atStart) == 0;

    // Progress counts the bytes copied and the bytes hashed, twice the source.
    HashPool pool;
    // For a source of 100 bytes the total is 300: 100 copied, 100 hashed from the source and 100
    // from the parts.
    const auto tell = [&](std::int64_t copied) {
        return !observer || observer(copied + pool.BytesHashed(), 3 * atStart.size);
    };
    const std::size_t sourceJob = pool.Add(sourcePath);
    std::vector<std::pair<std::string, std::size_t>> parts;

    // Run by the split once every part is complete (and durable when the
    // source is to go), before it deletes the source: the list, then the
    // front end's own last step. What ends it early is told here.
    std::optional<SplitOutcome> endedAs;
    Failure failure;
    const auto writeList = [&] {
        // Records why the list step ended and returns the false that writeList passes back to the
        // split.
        const auto end = [&](SplitOutcome outcome, Failure why = {}) {
            endedAs = outcome;
            failure = std::move(why);
            return false;
        };
        // All copying is done by now, so the source's full size stands for the copied bytes while
        // the hashes catch up.
        if (!pool.Wait([&] { return tell(atStart.size); }))
            return end(SplitOutcome::Stopped);
        std::vector<ChecksumEntry> entries;
        std::int64_t partBytes = 0;
        for (const auto& [path, job] : parts) {
            const HashPool::Result& part = pool.ResultOf(job);
            if (part.failure)
                return end(SplitOutcome::Failed, part.failure);
            partBytes += part.bytes;
            entries.push_back({FileNamePart(path), part.sum});
        }
        const HashPool::Result& source = pool.ResultOf(sourceJob);
        if (source.failure)
            return end(SplitOutcome::Failed, source.failure);
        fs::FileState now;
        // The state catches a source replaced or altered since the start. The byte count must
        // agree too: parts of 4, 4 and 2 bytes need a source hashed over 10.
        if (!measured || fs::StateAt(sourcePath, now) != 0 || now != atStart || source.bytes != partBytes)
            return end(SplitOutcome::Failed, {Step::Read, 0, sourcePath, "it changed while it was split"});
        entries.push_back({FileNamePart(sourcePath), source.sum});
        if (Failure written = WriteChecksumList(ChecksumListPath(sourcePath), entries, atStart.permissions))
            return end(SplitOutcome::Failed, std::move(written));
        // A false from the caller's own step leaves endedAs unset, so the outcome SplitFile gives
        // stands.
        return !request.LastStep || request.LastStep();
    };

    // A copy, so that writeList can still reach the caller's LastStep through request; reading it
    // from split would make writeList call itself.
    SplitRequest split = request;
    split.LastStep = writeList;
    // The split's own total is ignored, as tell measures against three times the source. Each
    // finished part is queued at once and noted with its job number, which keeps the list in the
    // order the parts were reported.
    SplitResult result = SplitFile(
        split, [&](std::int64_t copied, std::int64_t) { return tell(copied); },
        [&](std::int64_t, const std::string& path) { parts.emplace_back(path, pool.Add(path)); });
    // What writeList recorded replaces SplitFile's outcome, which knows only that its last step
    // returned false.
    if (endedAs) {
        result.outcome = *endedAs;
        result.failure = std::move(failure);
    }
    return result;
}

} // namespace zintaro
