// Copies to standard output and from standard input through the file layer.
#include "Streams.h"

#include "FileLayer.h"

#include <cerrno>
#include <memory>

namespace zintaro::cli {
namespace {

// The two copying loops read at most this much, 1048576 bytes, between two questions to the
// observer, so the size also sets how finely progress is counted and how soon a stop is noticed.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// A descriptor of the process's own, borrowed: never closed here.
class Borrowed {
public:
    explicit Borrowed(int descriptor) : file_(descriptor) {}
    // Release takes the descriptor out of the File before the member is destroyed, so the File has
    // nothing left to close and the stream stays usable for the rest of the process.
    ~Borrowed() { (void)file_.Release(); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    const fs::File& operator*() const { return file_; }

private:
    fs::File file_;
};

// Sets partsCompleted to 0, so it suits failures before any part is finished. Once
// SplitStandardInput is reading, it fills its own result instead and keeps the count.
StreamResult Failed(Failure failure) { return {StreamOutcome::Failed, std::move(failure), 0}; }

// A failed write to standard output: a reader that went away ends the work
// quietly, anything else is a failure of the stream.
StreamResult WriteFailed(int error)
{
    if (error == EPIPE)
        return {StreamOutcome::ClosedPipe, {}, 0};
    return Failed({Step::Write, error, "", {}});
}

} // namespace

StreamResult CopyToStandardOutput(const std::vector<Piece>& pieces, const ProgressObserver& observer)
{
    struct Open {
        fs::File file;
        std::int64_t offset, length;
    };
    std::vector<Open> inputs;
    std::int64_t total = 0;
    // One pass opens, measures and checks the inputs before the copy starts, so one that is absent
    // or too short is refused with nothing sent. The files stay open for the copy, which reads the
    // same files that were measured.
    for (const Piece& piece : pieces) {
        fs::OpenResult input = fs::OpenInput(piece.path, fs::Sharing::Readers);
        if (!input)
            return Failed(fs::InputFailure(input, piece.path));
        std::int64_t size = 0;
        if (const int error = fs::SizeOf(input.file, size))
            return Failed({Step::Inspect, error, piece.path, {}});
        // A negative length becomes the measured size, which passes the check below only with
        // offset 0.
        std::int64_t length = piece.length < 0 ? size : piece.length;
        // The offset is compared first, so the subtraction cannot go negative. With 100 bytes,
        // offset 90 and length 20, the 20 exceeds the 10 left and the message names byte 110.
        if (piece.offset > size || length > size - piece.offset)
            return Failed({Step::Read, 0, piece.path,
                           "it has " + std::to_string(size) + " bytes, the range ends at byte "
                               + std::to_string(piece.offset + length) + "; nothing was written"});
        if (piece.offset > 0)
            if (Failure failure = fs::SeekTo(input.file, piece.offset).FailureOf(Step::Read, piece.path))
                return Failed(std::move(failure));
        total += length;
        inputs.push_back({std::move(input.file), piece.offset, length});
    }

    const std::unique_ptr<char[]> buffer = fs::NewBuffer(kBufferBytes);
    if (!buffer)
        return Failed({Step::Read, ENOMEM, pieces.front().path, {}});
    const Borrowed out(kStandardOutput);
    std::int64_t done = 0;
    if (observer && !observer(done, total))
        return {StreamOutcome::Stopped, {}, 0};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Only the length settled above is copied, so a file that grows meanwhile adds nothing. A
        // piece of length 0 skips the loop.
        for (std::int64_t left = inputs[i].length; left > 0;) {
            std::size_t got = 0;
            const int error = fs::Read(inputs[i].file, buffer.get(),
                                       static_cast<std::size_t>(std::min<std::int64_t>(left, kBufferBytes)), got);
            // A signal broke the read off. The observer decides whether that means stop; otherwise
            // the same read is tried again with left unchanged.
            if (error == EINTR && observer && !observer(done, total))
                return {StreamOutcome::Stopped, {}, 0};
            if (error == EINTR)
                continue;
            // No bytes while some are still due means the file became shorter after it was
            // measured. That has no errno, so error stays 0 and the text gives the cause.
            if (error || got == 0)
                return Failed({Step::Read, error, pieces[i].path, error ? "" : "it ended early"});
            std::size_t written = 0;
            if (const int writeError = fs::WriteAll(*out, buffer.get(), got, written))
                return WriteFailed(writeError);
            left -= static_cast<std::int64_t>(got);
            done += static_cast<std::int64_t>(got);
            if (observer && !observer(done, total))
                return {StreamOutcome::Stopped, {}, 0};
        }
    }
    return {};
}

StreamResult SplitStandardInput(std::int64_t partBytes, const std::function<std::string(std::int64_t)>& partName,
                                const ProgressObserver& observer,
                                const std::function<void(std::int64_t, const std::string&)>& partDone)
{
    const std::unique_ptr<char[]> buffer = fs::NewBuffer(kBufferBytes);
    if (!buffer)
        return Failed({Step::Read, ENOMEM, "", {}});
    const Borrowed in(kStandardInput);
    StreamResult result;
    fs::File part;
    std::string partPath;
    std::int64_t inPart = 0, done = 0;
    // Only a part still open is discarded: one that reached partBytes is already closed and
    // counted, and stays. The result keeps partsCompleted, so the caller learns how many parts are
    // whole.
    const auto stop = [&] {
        if (part.IsOpen())
            fs::DiscardOutput(part, partPath);
        result.outcome = StreamOutcome::Stopped;
        return result;
    };
    // The size is unknown until the input ends: the progress shows what was read.
    constexpr std::int64_t kUnknown = -1;
    if (observer && !observer(done, kUnknown))
        return stop();
    for (;;) {
        std::size_t got = 0;
        // The request is capped at what the part still lacks, so one read never spans two parts.
        // With partBytes 1500000 the first read asks for 1048576 bytes and, if that is filled, the
        // next for 451424. partBytes must be at least 1.
        const int error = fs::Read(*in, buffer.get(),
                                   static_cast<std::size_t>(std::min<std::int64_t>(partBytes - inPart, kBufferBytes)), got);
        if (error == EINTR && observer && !observer(done, kUnknown))
            return stop();
        if (error == EINTR)
            continue;
        if (error) {
            result.outcome = StreamOutcome::Failed;
            result.failure = {Step::Read, error, "", {}};
            return result;
        }
        if (got == 0)
            break;
        // A part is created only once there are bytes for it. So 2000 bytes in parts of 1000 make
        // two files: the third read gets nothing and the loop ends before a third name is asked
        // for.
        if (!part.IsOpen()) {
            partPath = partName(result.partsCompleted + 1);
            fs::OpenResult output = fs::CreateOutput(partPath);
            if (!output) {
                result.outcome = StreamOutcome::Failed;
                result.failure = fs::OutputFailure(output, partPath);
                return result;
            }
            part = std::move(output.file);
        }
        std::size_t written = 0;
        if (const int writeError = fs::WriteAll(part, buffer.get(), got, written)) {
            result.outcome = StreamOutcome::Failed;
            result.failure = {Step::Write, writeError, partPath, {}};
            return result;
        }
        inPart += static_cast<std::int64_t>(got);
        done += static_cast<std::int64_t>(got);
        // Equality is enough, as the capped read cannot overshoot. The part is counted and told to
        // partDone only after its close succeeded, since some write errors show up only there.
        if (inPart == partBytes) {
            if (Failure failure = part.Close().FailureOf(Step::Close, partPath)) {
                result.outcome = StreamOutcome::Failed;
                result.failure = std::move(failure);
                return result;
            }
            inPart = 0;
            ++result.partsCompleted;
            if (partDone)
                partDone(result.partsCompleted, partPath);
        }
        if (observer && !observer(done, kUnknown))
            return stop();
    }
    // Still open here means a last part shorter than partBytes; it is closed and counted like the
    // others.
    if (part.IsOpen()) {
        if (Failure failure = part.Close().FailureOf(Step::Close, partPath)) {
            result.outcome = StreamOutcome::Failed;
            result.failure = std::move(failure);
            return result;
        }
        ++result.partsCompleted;
        if (partDone)
            partDone(result.partsCompleted, partPath);
    }
    return result;
}

bool ReadStandardInput(std::string& text, std::int64_t limit, Failure& failure)
{
    const Borrowed in(kStandardInput);
    char buffer[64 * 1024];
    for (;;) {
        std::size_t got = 0;
        const int error = fs::Read(*in, buffer, sizeof buffer, got);
        if (error == EINTR)
            continue;
        if (error) {
            failure = {Step::Read, error, "", {}};
            return false;
        }
        if (got == 0)
            return true;
        // Checked before the append, so text never grows past limit, while exactly limit bytes are
        // accepted. What text held before the call counts too, and after a refusal it keeps what
        // was read so far.
        if (static_cast<std::int64_t>(text.size() + got) > limit) {
            failure = {Step::Read, 0, "", "it holds more than a checksum list may"};
            return false;
        }
        text.append(buffer, got);
    }
}

} // namespace zintaro::cli
