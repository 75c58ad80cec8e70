// The join engine.
#include "Join.h"

#include "FileLayer.h"
#include "Paths.h"

namespace zintaro {

JoinOutcome JoinFiles(const JoinRequest& request, const ProgressObserver& observer)
{
    // A refused name writes nothing: no stray output in the working folder.
    if (!OutputFoldersReady(request.OutputPath))
        return JoinOutcome::Failed;
    // Creating the output would empty an input that it names.
    for (const std::string& input : request.InputPaths)
        if (fs::SameFile(input, request.OutputPath))
            return JoinOutcome::Failed;

    fs::OpenResult output = fs::CreateOrReplace(request.OutputPath, fs::Sharing::Exclusive);
    if (output.error)
        return JoinOutcome::Failed;

    fs::CopyProgress progress{&observer, 0, 0};
    fs::CopyProgress* watched = nullptr;
    if (observer) {
        // Only an estimate for the observer: the size taken when an input is
        // opened is the one copied.
        for (const std::string& input : request.InputPaths) {
            std::int64_t size = 0;
            if (!fs::SizeAt(input, size))
                progress.total += size;
        }
        watched = &progress;
    }

    for (const std::string& inputPath : request.InputPaths) {
        fs::OpenResult input = fs::OpenExisting(inputPath, fs::Access::Read, fs::Sharing::Exclusive);
        if (input.error)
            return JoinOutcome::Failed;
        std::int64_t size = 0;
        if (fs::SizeOf(input.file, size))
            return JoinOutcome::Failed;
        const fs::CopyResult copy = fs::CopyBytes(input.file, output.file, size, watched);
        if (copy.status == fs::CopyStatus::Stopped)
            return JoinOutcome::Stopped;
        if (copy.status != fs::CopyStatus::Complete)
            return JoinOutcome::Failed;
    }
    return output.file.Close() ? JoinOutcome::Failed : JoinOutcome::Done;
}

} // namespace zintaro
