// The cut engine.
#include "Cut.h"

#include "Errors.h"
#include "FileLayer.h"
#include "Paths.h"

#include <algorithm>

namespace zintaro {

std::uint64_t ProbeSource(const std::string& path)
{
    // Opened as the cut opens it: a source the cut could not open is refused here.
    fs::OpenResult source = fs::OpenExisting(path, fs::Access::ReadWrite, fs::Sharing::Shared);
    if (source.error)
        throw IoError(fs::IoErrorNumber(source.error, path));
    std::int64_t size = 0;
    if (const int error = fs::SizeOf(source.file, size))
        throw IoError(fs::IoErrorNumber(error, path));
    if (const int error = source.file.Close())
        throw IoError(fs::IoErrorNumber(error, path));
    return static_cast<std::uint64_t>(size);
}

CutOutcome CutRange(const CutRequest& request, const ProgressObserver& observer)
{
    if (request.SourcePath == kNoSourceChosen || request.ShownCount <= 0)
        return CutOutcome::Refused;

    if (!OutputFoldersReady(request.OutputPath))
        return CutOutcome::Failed; // a refused name writes nothing
    if (fs::SameFile(request.SourcePath, request.OutputPath))
        return CutOutcome::Failed; // creating the output would empty the source

    // Other programs may go on using both files: no locks.
    fs::OpenResult output = fs::CreateOrReplace(request.OutputPath, fs::Sharing::Shared);
    if (output.error)
        return CutOutcome::Failed;
    fs::OpenResult source = fs::OpenExisting(request.SourcePath, fs::Access::ReadWrite, fs::Sharing::Shared);
    if (source.error)
        return CutOutcome::Failed;

    std::int64_t size = 0;
    if (fs::SizeOf(source.file, size))
        return CutOutcome::Failed;
    // Seeking over the bytes before the range leaves what reading them one by
    // one would: when the source ends among them, an empty output.
    const std::int64_t skip = std::max<std::int64_t>(request.FirstByte - 1, 0);
    if (skip > size || fs::SeekTo(source.file, skip))
        return CutOutcome::Failed;

    const std::int64_t count = std::max<std::int64_t>(request.LastByte - request.FirstByte + 1, 0);
    fs::CopyProgress progress{&observer, 0, count};
    const fs::CopyResult copy = fs::CopyBytes(source.file, output.file, count, observer ? &progress : nullptr);
    if (copy.status == fs::CopyStatus::Stopped)
        return CutOutcome::Stopped;
    const bool closed = output.file.Close() == 0 && source.file.Close() == 0;
    return copy.status == fs::CopyStatus::Complete && closed ? CutOutcome::Done : CutOutcome::Failed;
}

} // namespace zintaro
