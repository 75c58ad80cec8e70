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
    // A replaced file keeps its old mode: ./roveri must start in any case.
    Failure failure = fs::AllowRunning(opened.file).FailureOf(Step::Create, path);
    if (!failure)
        failure = fs::WriteAll(opened.file, restorer.image, restorer.size).FailureOf(Step::Write, path);
    if (!failure && durable)
        failure = fs::Sync(opened.file).FailureOf(Step::Write, path);
    if (!failure)
        failure = opened.file.Close().FailureOf(Step::Close, path);
    if (!failure)
        return {};
    fs::DiscardOutput(opened.file, path);
    return failure;
}

} // namespace

std::string RestorerPath(const std::string& folder, const char* name)
{
    // An empty folder gets no slash, since "/roveri" would name the root; "out" and "out/" both
    // give "out/roveri".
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
    if (durable)
        return fs::SyncFolderOf(last).FailureOf(Step::Write, last); // complete: they stay
    return {};
}

} // namespace zintaro
