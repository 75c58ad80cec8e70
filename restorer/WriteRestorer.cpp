// Writing the carried restorer out as "Roveri.exe".
#include "WriteRestorer.h"

#include "FileLayer.h"

#include <string>

namespace zintaro {

std::string RestorerPath(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder + kRestorerFileName;
    return folder + '/' + kRestorerFileName;
}

Failure WriteRestorer(const std::string& folder, bool durable)
{
    const std::string path = RestorerPath(folder);
    fs::OpenResult opened = fs::CreateOutput(path, 0755);
    if (!opened)
        return fs::OutputFailure(opened, path);
    Failure failure;
    std::size_t written = 0;
    // A replaced file keeps its old mode: ./Roveri.exe must start in any case.
    if (const int error = fs::AllowRunning(opened.file))
        failure = {Step::Create, error, path, {}};
    else if (const int error = fs::WriteAll(opened.file, RestorerImage, RestorerImageSize, written))
        failure = {Step::Write, error, path, {}};
    else if (const int error = durable ? fs::Sync(opened.file) : 0)
        failure = {Step::Write, error, path, {}};
    else if (const int error = opened.file.Close())
        failure = {Step::Close, error, path, {}};
    else if (const int error = durable ? fs::SyncFolderOf(path) : 0)
        return {Step::Write, error, path, {}}; // complete: it stays
    else
        return {};
    fs::DiscardOutput(opened.file, path);
    return failure;
}

} // namespace zintaro
