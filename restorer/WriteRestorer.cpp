// Writing the carried restorer out as "Roveri.exe".
#include "WriteRestorer.h"

#include "Errors.h"
#include "FileLayer.h"

#include <string>

namespace zintaro {

void WriteRestorer()
{
    const std::string path = kRestorerFileName;
    fs::OpenResult opened = fs::CreateOrReplace(path, fs::Sharing::Shared, 0755);
    if (opened.error != 0)
        throw IoError(fs::IoErrorNumber(opened.error, path));
    // A replaced file keeps its old mode: ./Roveri.exe must start in any case.
    if (const int error = fs::AllowRunning(opened.file))
        throw IoError(fs::IoErrorNumber(error, path));
    std::size_t written = 0;
    if (const int error = fs::WriteAll(opened.file, RestorerImage, RestorerImageSize, written))
        throw IoError(fs::IoErrorNumber(error, path));
    if (const int error = opened.file.Close())
        throw IoError(fs::IoErrorNumber(error, path));
}

} // namespace zintaro
