// Writing the carried restorer out as "Roveri.exe".
#include "WriteRestorer.h"

#include "Errors.h"
#include "FileLayer.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>

namespace zintaro {
namespace {

// A replaced file keeps its old mode: give it the run bit wherever it can be
// read, so that ./Roveri.exe starts in any case.
int MakeRunnable(const fs::File& file)
{
    struct stat info {};
    if (::fstat(file.Descriptor(), &info) != 0)
        return errno;
    const mode_t mode = info.st_mode & 07777;
    const mode_t runnable = mode | ((mode & 0444) >> 2);
    if (runnable == mode)
        return 0;
    return ::fchmod(file.Descriptor(), runnable) == 0 ? 0 : errno;
}

} // namespace

void WriteRestorer()
{
    const std::string path = kRestorerFileName;
    fs::OpenResult opened = fs::CreateOrReplace(path, fs::Sharing::Shared, 0755);
    if (opened.error != 0)
        throw IoError(fs::IoErrorNumber(opened.error, path));
    if (const int error = MakeRunnable(opened.file))
        throw IoError(fs::IoErrorNumber(error, path));
    std::size_t written = 0;
    if (const int error = fs::WriteAll(opened.file, RestorerImage, RestorerImageSize, written))
        throw IoError(fs::IoErrorNumber(error, path));
    if (const int error = opened.file.Close())
        throw IoError(fs::IoErrorNumber(error, path));
}

} // namespace zintaro
