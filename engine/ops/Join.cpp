// The join engine.
#include "Join.h"

#include "CopyPool.h"
#include "FileLayer.h"
#include "Paths.h"
#include "Quoting.h"

#include <cerrno>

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
    if (Failure failure = PrepareOutputFolders(outputPath, request.Relative))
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
    // place in the output; the pool holds those not yet copied.
    const auto describe = [&](const CopyRange& range, const fs::CopyResult& copy) {
        return fs::CopyFailure(copy, request.InputPaths[static_cast<std::size_t>(range.owner)], outputPath);
    };
    CopyPool pool(request.Streams, total, 1, observer, describe, {}, fs::MappingFor(output.file));
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < request.InputPaths.size() && !pool.Ending(); ++k) {
        const std::string& inputPath = request.InputPaths[k];
        const auto number = static_cast<std::int64_t>(k);
        fs::OpenResult input = fs::OpenInput(inputPath, fs::Sharing::Exclusive);
        if (!input && input.error == EWOULDBLOCK && pool.Holding()) {
            // A repeated input still being copied holds a lock of its own:
            // once it is in, it opens again.
            pool.Wait();
            // Stopped or failed meanwhile: its own lock may still be held.
            if (pool.Ending())
                break;
            input = fs::OpenInput(inputPath, fs::Sharing::Exclusive);
        }
        if (!input) {
            pool.Fail(number, 0, fs::InputFailure(input, inputPath), offset);
            break;
        }
        const fs::Expected<std::int64_t> size = fs::SizeOf(input.file);
        if (!size) {
            pool.Fail(number, 0, size.FailureOf(Step::Read, inputPath), offset);
            break;
        }
        const fs::File& held = pool.Hold(number, std::move(input.file));
        pool.Add({&held, 0, &output.file, offset, *size, false, number, fs::HoleWithin(held, 0, *size)});
        offset += *size;
    }
    pool.Wait();

    if (const FirstFailure& first = pool.First()) {
        if (pool.Streams() > 1)
            (void)fs::SetSize(output.file, first.keep);
        return fail(first.failure);
    }
    // A stop that came with the last byte of the last input leaves the join complete.
    if (pool.CompletedOwners() < static_cast<std::int64_t>(request.InputPaths.size())) {
        (void)pool.TakeHeld(); // the inputs closed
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
