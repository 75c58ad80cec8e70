// Puts COUNT small files in place of their names one after another, each as
// the checksum list is (written beside its name, synced, renamed, its folder
// synced), so that bench/run can set side by side what the file layer does
// and the two ways it could have done otherwise:
//
//   zintaro-bench-placed --as-shipped FOLDER COUNT   PutInPlace: on FAT the file is synced again
//   zintaro-bench-placed --sync-again FOLDER COUNT   and on every file system, after the rename
//   zintaro-bench-placed --rename     FOLDER COUNT   a bare rename, without PutInPlace's look at the file system
//
// Exit status 0 when every file is in place, 1 otherwise, 2 for wrong arguments.
#include "FileLayer.h"
#include "SystemCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Way { AsShipped, SyncAgain, Rename };

bool PlaceOne(const std::string& path, const std::string& text, Way way)
{
    using namespace zintaro;
    std::string beside;
    fs::OpenResult created = fs::CreateBeside(path, beside);
    if (!created || !fs::WriteAll(created.file, text.data(), text.size()) || !fs::Sync(created.file)
        || !created.file.Close())
        return false;
    if (way == Way::Rename ? fs::Calls().Rename(beside.c_str(), path.c_str()) < 0
                           : bool(fs::PutInPlace(beside, path)))
        return false;
    if (way == Way::SyncAgain) {
        fs::OpenResult placed = fs::OpenInput(path, fs::Sharing::Unlocked);
        if (!placed || !fs::Sync(placed.file))
            return false;
    }
    return bool(fs::SyncFolderOf(path));
}

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: zintaro-bench-placed (--as-shipped|--sync-again|--rename) FOLDER COUNT\n";
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const Way way = !std::strcmp(argv[1], "--as-shipped") ? Way::AsShipped
                  : !std::strcmp(argv[1], "--sync-again") ? Way::SyncAgain
                  : !std::strcmp(argv[1], "--rename")     ? Way::Rename
                                                          : static_cast<Way>(-1);
    const int count = std::atoi(argv[3]);
    if (static_cast<int>(way) < 0 || count < 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    // About the size of the list of a split into ten parts with two recovery parts.
    std::string text;
    for (int k = 1; k <= 13; ++k)
        text += std::string(64, 'a') + "  film" + std::to_string(k) + ".avi\n";
    for (int k = 1; k <= count; ++k) {
        const std::string path = std::string(argv[2]) + "/list" + std::to_string(k) + ".sha256";
        if (!PlaceOne(path, text, way)) {
            std::fprintf(stderr, "zintaro-bench-placed: cannot put %s in place: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
