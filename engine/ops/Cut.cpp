// The cut engine.
#include "Cut.h"

#include "CopyPool.h"
#include "Errors.h"
#include "FileLayer.h"
#include "Paths.h"

#include <algorithm>

namespace zintaro {

ProbeResult ProbeSource(const std::string& path)
{
    ProbeResult result;
    // Read only: a source on read-only media or without write permission is
    // as good as any.
    fs::OpenResult source = fs::OpenInput(path, fs::Sharing::Unlocked);
    if (!source) {
        result.failure = fs::InputFailure(source, path);
        return result;
    }
    const fs::Expected<std::int64_t> size = fs::SizeOf(source.file);
    if (!size) {
        result.failure = size.FailureOf(Step::Read, path);
        return result;
    }
    result.size = static_cast<std::uint64_t>(*size);
    return result;
}

CutResult CutRange(const CutRequest& request, const ProgressObserver& observer)
{
    CutResult result;
    const auto fail = [&result](Failure failure) {
        result.outcome = CutOutcome::Failed;
        result.failure = std::move(failure);
        return result;
    };
    if (request.SourcePath.empty() || request.ShownCount <= 0 || request.LastByte < request.FirstByte) {
        result.outcome = CutOutcome::Refused;
        return result;
    }
    if (Failure failure = CheckOutputFolders(request.OutputPath, request.Relative)) // a refused name writes nothing
        return fail(std::move(failure));

    // Other programs may go on reading and writing the source; only a file
    // another Zintaro is still writing is refused, and none starts meanwhile.
    fs::OpenResult source = fs::OpenInput(request.SourcePath, fs::Sharing::Readers);
    if (!source)
        return fail(fs::InputFailure(source, request.SourcePath));
    const fs::Expected<fs::FileState> measured = fs::StateOf(source.file);
    if (!measured)
        return fail(measured.FailureOf(Step::Read, request.SourcePath));
    const fs::FileState& sourceState = *measured;
    // Creating the output would empty the source.
    if (const fs::Expected<fs::FileState> output = fs::StateAt(request.OutputPath);
        output && output->SameFileAs(sourceState))
        return fail({Step::Create, 0, request.OutputPath, "is the source file"});

    // The whole range is checked against the source as it is now, before the
    // output is created: a range it cannot give must not empty an existing
    // output. Only a source that shrinks after this check fails in the copy.
    // (A first byte number below 1 skips nothing and still counts its bytes.)
    const std::int64_t skip = std::max<std::int64_t>(request.FirstByte - 1, 0);
    const std::int64_t count = request.LastByte - request.FirstByte + 1;
    if (count > sourceState.size - skip)
        return fail({Step::Read, 0, request.SourcePath,
                     "it has " + std::to_string(sourceState.size) + " bytes, the range ends at byte "
                         + std::to_string(skip + count) + "; nothing was written"});

    if (Failure failure = PrepareOutputFolders(request.OutputPath, request.Relative))
        return fail(std::move(failure));
    fs::OpenResult output = fs::CreateOutput(request.OutputPath, sourceState.permissions);
    if (!output)
        return fail(fs::OutputFailure(output, request.OutputPath));

    const auto describe = [&](const CopyRange&, const fs::CopyResult& copy) {
        return fs::CopyFailure(copy, request.SourcePath, request.OutputPath,
                               "it ends before byte " + std::to_string(request.LastByte));
    };
    CopyPool pool(request.Streams, count, 1, observer, describe, {}, fs::MappingFor(output.file));
    pool.Add({&source.file, skip, &output.file, 0, count, true, 0, fs::HoleWithin(source.file, skip, skip + count)});
    pool.Wait();
    if (const FirstFailure& first = pool.First()) {
        if (pool.Streams() > 1)
            (void)fs::SetSize(output.file, first.keep);
        return fail(first.failure);
    }
    // A stop that came with the last byte leaves the cut complete.
    if (pool.CompletedOwners() == 0) {
        fs::DiscardOutput(output.file, request.OutputPath);
        result.outcome = CutOutcome::Stopped;
        return result;
    }
    if (Failure failure = output.file.Close().FailureOf(Step::Close, request.OutputPath))
        return fail(std::move(failure));
    return result;
}

} // namespace zintaro
