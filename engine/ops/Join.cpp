// The join engine.
#include "Join.h"

#include "CopyPool.h"
#include "FileLayer.h"
#include "Paths.h"
#include "Quoting.h"

#include <cerrno>
#include <limits>
#include <map>

namespace zintaro {

JoinResult JoinFiles(const JoinRequest& request, const ProgressObserver& observer)
{
    JoinResult result;
    const auto fail = [&result](Failure failure) {
        result.outcome = JoinOutcome::Failed;
        result.failure = std::move(failure);
        return result;
    };
    const std::string& outputPath = request.OutputPath;
    // A refused name writes nothing: no stray output in the working folder.
    if (Failure failure = PrepareOutputFolders(outputPath))
        return fail(std::move(failure));

    // Every input looked at before the output is created, so that a mistyped
    // name, a FIFO or /proc file empties no existing output.
    const fs::Expected<fs::FileState> outputState = fs::StateAt(outputPath);
    std::int64_t total = 0; // an estimate for the observer: the size taken at each open is copied
    unsigned permissions = 0666; // the first input's, as cp gives its copy
    for (const std::string& inputPath : request.InputPaths) {
        fs::OpenResult input = fs::OpenInput(inputPath, fs::Sharing::Unlocked);
        if (!input)
            return fail(fs::InputFailure(input, inputPath));
        const fs::Expected<fs::FileState> state = fs::StateOf(input.file);
        if (!state)
            return fail(state.FailureOf(Step::Read, inputPath));
        // Creating the output would empty an input that it names.
        if (outputState && state->SameFileAs(*outputState))
            return fail({Step::Create, 0, outputPath, "is one of the inputs (" + QuotedName(inputPath) + ")"});
        if (&inputPath == &request.InputPaths.front())
            permissions = state->permissions;
        total += state->size;
    }

    fs::OpenResult output = fs::CreateOutput(outputPath, permissions);
    if (!output)
        return fail(fs::OutputFailure(output, outputPath));
    // Inputs are opened here in order and copied by the streams, each at its
    // place in the output; those not yet copied stay open here.
    struct Open {
        fs::File file;
        std::int64_t pending = 0; // ranges not yet finished
        bool whole = true;
    };
    std::map<std::int64_t, Open> open;
    std::int64_t copiedInputs = 0;
    // The failure of the earliest input (and range) that failed, and the
    // output's bytes that stay: the inputs before it and what of it was copied.
    struct FirstFailure {
        std::int64_t input = std::numeric_limits<std::int64_t>::max();
        std::int64_t at = 0;
        Failure failure;
        std::int64_t keep = 0;
    } first;
    const auto failed = [&](std::int64_t k, std::int64_t at, Failure failure, std::int64_t keep) {
        if (k < first.input || (k == first.input && at < first.at))
            first = {k, at, std::move(failure), keep};
    };
    CopyPool pool(request.Streams, total, 1, observer, [&](const CopyRange& range, const fs::CopyResult& copy) {
        const auto found = open.find(range.owner);
        Open& input = found->second;
        const std::string& inputPath = request.InputPaths[static_cast<std::size_t>(range.owner)];
        if (Failure failure = fs::CopyFailure(copy, inputPath, outputPath))
            failed(range.owner, range.fromAt, std::move(failure), range.toAt + copy.copied);
        if (copy.copied < range.count)
            input.whole = false;
        if (--input.pending > 0 || !input.whole)
            return;
        ++copiedInputs;
        open.erase(found);
    }, fs::MappingFor(output.file));
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < request.InputPaths.size() && !pool.Ending(); ++k) {
        const std::string& inputPath = request.InputPaths[k];
        const auto number = static_cast<std::int64_t>(k);
        fs::OpenResult input = fs::OpenInput(inputPath, fs::Sharing::Exclusive);
        if (!input && input.error == EWOULDBLOCK && !open.empty()) {
            // A repeated input still being copied holds a lock of its own:
            // once it is in, it opens again.
            pool.Wait();
            // Stopped or failed meanwhile: its own lock may still be held.
            if (pool.Ending())
                break;
            input = fs::OpenInput(inputPath, fs::Sharing::Exclusive);
        }
        if (!input) {
            failed(number, 0, fs::InputFailure(input, inputPath), offset);
            break;
        }
        const fs::Expected<std::int64_t> size = fs::SizeOf(input.file);
        if (!size) {
            failed(number, 0, size.FailureOf(Step::Read, inputPath), offset);
            break;
        }
        Open& opened = open[number];
        opened.file = std::move(input.file);
        opened.pending = pool.SlicesOf(*size);
        pool.Add({&opened.file, 0, &output.file, offset, *size, false, number, fs::HoleWithin(opened.file, 0, *size)});
        offset += *size;
    }
    pool.Wait();

    if (first.failure) {
        if (pool.Streams() > 1)
            (void)fs::SetSize(output.file, first.keep);
        return fail(std::move(first.failure));
    }
    // A stop that came with the last byte of the last input leaves the join complete.
    if (copiedInputs < static_cast<std::int64_t>(request.InputPaths.size())) {
        open.clear();
        fs::DiscardOutput(output.file, outputPath);
        result.outcome = JoinOutcome::Stopped;
        return result;
    }
    // Ranges leave holes at their ends unwritten: the output's last bytes
    // may be one.
    if (pool.Streams() > 1) {
        const fs::Expected<std::int64_t> size = fs::SizeOf(output.file);
        if (!size)
            return fail(size.FailureOf(Step::Write, outputPath));
        if (*size < offset)
            if (Failure failure = fs::SetSize(output.file, offset).FailureOf(Step::Write, outputPath))
                return fail(std::move(failure));
    }
    if (Failure failure = output.file.Close().FailureOf(Step::Close, outputPath))
        return fail(std::move(failure));
    return result;
}

} // namespace zintaro
