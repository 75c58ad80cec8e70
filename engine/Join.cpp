// The join engine.
#include "Join.h"

#include "FileLayer.h"
#include "Paths.h"
#include "Quoting.h"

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
    fs::FileState outputState;
    const bool outputExists = fs::StateAt(outputPath, outputState) == 0;
    std::int64_t total = 0; // an estimate for the observer: the size taken at each open is copied
    unsigned permissions = 0666; // the first input's, as cp gives its copy
    for (const std::string& inputPath : request.InputPaths) {
        fs::OpenResult input = fs::OpenInput(inputPath, fs::Sharing::Shared);
        if (!input)
            return fail(fs::InputFailure(input, inputPath));
        fs::FileState state;
        if (const int error = fs::StateOf(input.file, state))
            return fail({Step::Read, error, inputPath, {}});
        // Creating the output would empty an input that it names.
        if (outputExists && state.SameFileAs(outputState))
            return fail({Step::Create, 0, outputPath, "is one of the inputs (" + QuotedName(inputPath) + ")"});
        if (&inputPath == &request.InputPaths.front())
            permissions = state.permissions;
        total += state.size;
    }

    fs::OpenResult output = fs::CreateOutput(outputPath, permissions);
    if (!output)
        return fail(fs::OutputFailure(output, outputPath));
    const auto stopped = [&] {
        fs::DiscardOutput(output.file, outputPath);
        result.outcome = JoinOutcome::Stopped;
        return result;
    };

    fs::CopyProgress progress{&observer, 0, total};
    fs::CopyProgress* watched = observer ? &progress : nullptr;
    bool stopAsked = false;
    for (const std::string& inputPath : request.InputPaths) {
        if (stopAsked)
            return stopped();
        fs::OpenResult input = fs::OpenInput(inputPath, fs::Sharing::Exclusive);
        if (!input)
            return fail(fs::InputFailure(input, inputPath));
        std::int64_t size = 0;
        if (const int error = fs::SizeOf(input.file, size))
            return fail({Step::Read, error, inputPath, {}});
        const fs::CopyResult copy = fs::CopyBytes(input.file, output.file, size, watched);
        if (Failure failure = fs::CopyFailure(copy, inputPath, outputPath))
            return fail(std::move(failure));
        if (copy.status == fs::CopyStatus::Stopped) {
            if (copy.copied < size)
                return stopped();
            stopAsked = true; // this input is in; stop before the next one
        }
    }
    if (const int error = output.file.Close())
        return fail({Step::Close, error, outputPath, {}});
    return result;
}

} // namespace zintaro
