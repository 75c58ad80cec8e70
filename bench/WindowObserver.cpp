// Splits a file as the window does, with the window's progress observer
// attached or with none, so that bench/run can set the two side by side.
//
//   zintaro-bench-observer (--observer|--none) SOURCE (--parts N | --size BYTES)
//
// Exit status 0 after a whole split, 1 otherwise, 2 for wrong arguments.
#include "JobProgress.h"
#include "Split.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[1], "--observer") && std::strcmp(argv[1], "--none"))
        || (std::strcmp(argv[3], "--parts") && std::strcmp(argv[3], "--size"))) {
        std::fprintf(stderr, "usage: zintaro-bench-observer (--observer|--none) SOURCE (--parts N | --size BYTES)\n");
        return 2;
    }
    zintaro::SplitRequest request;
    request.SourcePath = argv[2];
    if (!std::strcmp(argv[3], "--parts")) {
        request.PartCount = std::stoi(argv[4]);
    } else {
        request.BySize = true;
        zintaro::ReadPartSize(request, argv[4], zintaro::SizeUnit::Bytes);
    }
    // The observer the window's job runner hands to the engine; the window
    // samples it on its own timer, ten times a second, outside the copy.
    JobProgress progress;
    const zintaro::ProgressObserver observer =
        std::strcmp(argv[1], "--observer") ? zintaro::ProgressObserver{} : progress.Observer();
    const zintaro::SplitResult result = zintaro::SplitFile(request, observer);
    if (result.outcome != zintaro::SplitOutcome::Done) {
        std::fprintf(stderr, "zintaro-bench-observer: the split did not complete: %s\n", result.Message().c_str());
        return 1;
    }
    return 0;
}
