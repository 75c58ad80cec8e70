// Writing the carried restorers out as "Roveri.exe" and "roveri".
#include "WriteRestorer.h"

#include "FileLayer.h"

#include <cerrno>
#include <string>

namespace zintaro {
namespace {

Failure WriteOne(const std::string& path, const RestorerFile& restorer, bool durable)
{
    fs::OpenResult opened = fs::CreateOutput(path, 0755);
    if (!opened)
        return fs::OutputFailure(opened, path);
    Failure failure;
    std::size_t written = 0;
    // A replaced file keeps its old mode: ./roveri must start in any case.
    if (const int error = fs::AllowRunning(opened.file))
        failure = {Step::Create, error, path, {}};
    else if (const int error = fs::WriteAll(opened.file, restorer.image, restorer.size, written))
        failure = {Step::Write, error, path, {}};
    else if (const int error = durable ? fs::Sync(opened.file) : 0)
        failure = {Step::Write, error, path, {}};
    else if (const int error = opened.file.Close())
        failure = {Step::Close, error, path, {}};
    else
        return {};
    fs::DiscardOutput(opened.file, path);
    return failure;
}

} // namespace

std::string RestorerPath(const std::string& folder, const char* name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

Failure WriteRestorer(const std::string& folder, bool durable)
{
    // A build without the cross-compiler carries an empty Roveri.exe: writing
    // roveri alone would promise a way back that Windows users do not have.
    for (const RestorerFile& restorer : kRestorerFiles) {
        if (restorer.size == 0)
            return {Step::Plan, ENOENT, {}, std::string("this build carries no ") + restorer.name
                    + ": it was built without MinGW-w64 (x86_64-w64-mingw32-g++), so no restorer is written"};
    }
    for (const RestorerFile& restorer : kRestorerFiles) {
        if (Failure failure = WriteOne(RestorerPath(folder, restorer.name), restorer, durable))
            return failure;
    }
    const std::string last = RestorerPath(folder, kRestorerFiles[1].name);
    if (const int error = durable ? fs::SyncFolderOf(last) : 0)
        return {Step::Write, error, last, {}}; // complete: they stay
    return {};
}

} // namespace zintaro
