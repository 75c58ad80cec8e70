// The engines' one error vocabulary: what failed (the step), the system's
// errno, and the file it concerns. Every engine returns it inside its result;
// the front ends turn it into their texts at one place each.
#pragma once

#include <string>

namespace zintaro {

// The step of an operation that failed. Which texts a front end shows depends
// on it: the window's cut and join pages keep their fixed text for Folders
// and Create (the output cannot be created) and show the general error box's
// text (GeneralErrorText) for every later step.
enum class Step {
    None,    // nothing failed
    Plan,    // the request cannot be carried out as given (detail says why); nothing touched
    Folders, // the folder step refused the output's folder part; nothing created
    Inspect, // an input is no regular file (a folder, FIFO, device, /proc file); nothing created
    Open,    // opening an input failed (missing, no permission, another program's lock)
    Create,  // an output cannot be created: refused name, lock held, it leads to an input; nothing emptied
    Read,    // reading an input failed, or it ended early (error 0)
    Write,   // writing an output failed (a full disk, a size limit, ...)
    Close,   // closing an output failed: its last writes may be lost
    Delete,  // deleting the split's source failed; the source stays
};

// Why an operation or one of its steps failed. Empty (step None, false in a
// test) when nothing failed.
struct [[nodiscard]] Failure {
    Step step = Step::None;
    int error = 0;      // errno of the failed call; 0 when no system call failed
    std::string path;   // the file or folder it concerns; empty for Plan
    std::string detail; // what happened when error is 0 ("is a FIFO", "ended early")

    explicit operator bool() const { return step != Step::None; }

    // The output could not be created (step Folders or Create): nothing was
    // written, and no existing file of that name was emptied.
    bool OutputNotCreated() const { return step == Step::Folders || step == Step::Create; }

    // For people at a terminal: the step, the file and the platform's own
    // message, the file quoted as QuotedName quotes it, e.g. "cannot write
    // '/a/b1.bin': No space left on device".
    std::string Describe() const;

    // The numbered I/O error of the window's general error box (see
    // IoErrorMessage): the errno's number, 100 for an input that ended early,
    // 5 "File access denied" for an input that is no regular file.
    int Number() const;
    std::string GeneralErrorText() const;
};

// A thread that could not be made (std::thread's EAGAIN: under a limit on
// memory, its stack; or a limit on threads), step Plan: "out of memory:
// could not start a thread".
Failure ThreadNotStarted();

// The text of a numbered I/O error: 2 "File not found", 3 "Invalid
// filename", 4 "Too many open files", 5 "File access denied", 100 "Read
// beyond end of file", 101 "Disk full", 106 "Invalid numeric input", any
// other number "I/O error N".
std::string IoErrorMessage(int number);

} // namespace zintaro
