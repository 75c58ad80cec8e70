// Terminal, descriptors and errno of the restorer, on POSIX and Linux calls
// only (no C++ runtime: the program is linked statically and must stay small).
#include "System.h"
#include "ZeroRuns.h"

#include "IoErrorNumbers.h"
#include "rules/FileSystems.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

namespace roveri {
namespace {

namespace io = zintaro::io;

int console = -1;
termios ownSettings;    // the terminal's settings as found at the start
termios keySettings;    // unechoed single keys, no output processing
bool changedSettings = false;

// The output is written under a temporary name of its own (created new, so
// never through a link) and renamed onto its name when complete. Until then
// a break or a failure removes it, known by its identity, so that only the
// file the restorer made goes, not one put at its name since.
char outputName[4096];
char temporaryName[sizeof outputName + 16];
int outputHandle = -1;
struct stat written; // the output's identity
volatile sig_atomic_t outputTemporary = 0;
bool outputUnlocked = false;
// The file that stood at the output's name, held locked until the output
// replaces it: an input that is this file is refused.
int replacedHandle = -1;
struct stat replaced;

// MSDOS_SUPER_MAGIC, the statfs type of vfat and msdos.
constexpr unsigned long kFatFileSystem = 0x4d44;

// Keys read from the terminal but not yet taken.
unsigned char typed[64];
Size typedStart = 0;
Size typedEnd = 0;

// 128 KiB: large enough that a copy costs about what cat's does, small
// enough to stay in the cache (larger buffers measured slower). Words, so
// that blocks of zeros are found a word at a time.
constexpr Size kCopyBufferSize = 128 * 1024;
unsigned long copyWords[kCopyBufferSize / sizeof(unsigned long)];
unsigned char* const copyBuffer = reinterpret_cast<unsigned char*>(copyWords);
// Kernel copies go in pieces of at most 1 GiB, the size every kernel and C
// library handles correctly. A break ends a kernel copy at once.
constexpr Size kMaxKernelCopy = Size{1} << 30;

int Number(int error, bool folderMissing = false)
{
    return io::IoErrorNumberOf(error, folderMissing);
}

// FolderOf puts the folder part of a name, up to its last "/" included,
// into folder; false when the name has none (a name in the working folder).
char folder[4096];
bool FolderOf(const char* name)
{
    Size slash = 0;
    Size length = 0;
    for (; name[length] != '\0' && length + 1 < sizeof folder; ++length) {
        folder[length] = name[length];
        if (name[length] == '/')
            slash = length + 1;
    }
    folder[slash] = '\0';
    return slash > 0;
}

// ENOENT from opening an existing file: the file is missing (2) when the
// folder that should hold it exists, else a folder on the path is (3).
int MissingNumber(const char* name)
{
    if (!FolderOf(name))
        return io::kFileNotFound;
    struct stat info;
    return Number(ENOENT, stat(folder, &info) != 0 || !S_ISDIR(info.st_mode));
}

void RestoreSettings()
{
    if (changedSettings)
        tcsetattr(console, TCSANOW, &ownSettings);
}

int WriteAll(int handle, const void* data, Size size)
{
    const unsigned char* next = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(handle, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Number(errno);
        if (written == 0)
            return io::kDiskFull;
        next += written;
        size -= static_cast<Size>(written);
    }
    return 0;
}

// Removes the output while it is incomplete, under its temporary name.
// Async-signal-safe: the signal handlers call it.
void RemoveOutput()
{
    struct stat named;
    if (outputTemporary && lstat(temporaryName, &named) == 0 && named.st_dev == written.st_dev
        && named.st_ino == written.st_ino)
        unlink(temporaryName);
}

// The break, quit and suspend keys end the program wherever they come: at a
// prompt, in a copy under way, or in a read or write that waits (a pipe
// nobody writes to or reads from). The output is incomplete and goes. Only
// async-signal-safe calls here.
void OnBreak(int)
{
    RemoveOutput();
    static const char kBreakText[] = "^C\r\n";
    WriteAll(console, kBreakText, sizeof kBreakText - 1);
    Exit(255);
}

// A hang-up or a termination request ends the program as it would anyway,
// but not with the terminal left unechoed or an incomplete output left.
void OnEndSignal(int signalNumber)
{
    RemoveOutput();
    RestoreSettings();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber); // delivered when the handler returns
}

// The kernel's own file systems (/proc, /sys and the like) show regular
// files whose size says nothing of what reading them gives.
bool OnPseudoFileSystem(int handle)
{
    struct statfs info;
    return fstatfs(handle, &info) == 0 && zintaro::rules::IsKernelFileSystem(static_cast<unsigned long>(info.f_type));
}

// 0 when an open name is a file of stored bytes, the only kind the restorer
// reads or writes by name; a folder, a device, a FIFO, a socket or a file of
// /proc is refused as access denied.
int CheckStoredFile(int handle, struct stat& info)
{
    if (fstat(handle, &info) != 0)
        return Number(errno);
    return S_ISREG(info.st_mode) && !OnPseudoFileSystem(handle) ? 0 : io::kAccessDenied;
}

// The engines' lock on what they write (flock, never waited for): a file
// that a join, a cut or a split is writing is refused (EWOULDBLOCK's 11).
// Where the file system keeps no locks the output goes on unlocked.
int Lock(int handle)
{
    if (flock(handle, LOCK_EX | LOCK_NB) == 0)
        return 0;
    if (!zintaro::rules::KeepsNoLocks(errno))
        return Number(errno);
    outputUnlocked = true;
    return 0;
}

// The complete output takes its name: on the disk before it takes the place
// of what stood there, so that a crash never leaves a short file at the
// name; the folder after, so that the new name lasts; on FAT the file once
// more, whose size lives in the folder entry that the rename wrote anew.
int PutInPlace(int output)
{
    if (fsync(output) != 0 || rename(temporaryName, outputName) != 0)
        return Number(errno);
    outputTemporary = 0;
    if (replacedHandle >= 0)
        close(replacedHandle);
    const int folderHandle = open(FolderOf(outputName) ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderHandle < 0)
        return Number(errno);
    int error = fsync(folderHandle) == 0 ? 0 : Number(errno);
    close(folderHandle);
    struct statfs info;
    if (error == 0 && fstatfs(output, &info) == 0 && static_cast<unsigned long>(info.f_type) == kFatFileSystem
        && fsync(output) != 0)
        error = Number(errno);
    return error;
}

// An output may keep holes where zeros go when it is a regular file written
// at its end (not in append mode, where the writes ignore the position).
bool CanLeaveHoles(int output)
{
    struct stat info;
    const int flags = fcntl(output, F_GETFL);
    const off_t position = lseek(output, 0, SEEK_CUR);
    return flags >= 0 && (flags & O_APPEND) == 0 && position >= 0 && fstat(output, &info) == 0
        && S_ISREG(info.st_mode) && position >= info.st_size;
}

// Adds size zero bytes at the output's end without writing them: a hole.
int AddHole(int output, Size size)
{
    const off_t end = lseek(output, 0, SEEK_CUR);
    if (end < 0)
        return Number(errno);
    const off_t newEnd = end + static_cast<off_t>(size);
    if (ftruncate(output, newEnd) != 0 || lseek(output, newEnd, SEEK_SET) < 0)
        return Number(errno);
    return 0;
}

// Writes a piece of the copy buffer (data starts at a block of it). Where
// holes may be left, runs of zero blocks become holes instead.
int Put(int output, const unsigned char* data, Size size, bool holes)
{
    if (!holes)
        return WriteAll(output, data, size);
    return ForEachZeroRun(data, size, [output](bool zero, const unsigned char* run, Size count) {
        return zero ? AddHole(output, count) : WriteAll(output, run, count);
    });
}

// Looks at the input from position on, up to size: either a hole starts
// there (holeSize its length; the input then stands past it) or data
// (dataSize its length; the input stays at position). Where the file system
// tells no holes, all the rest is data.
int FindData(int input, off_t position, off_t size, Size& dataSize, Size& holeSize)
{
    dataSize = static_cast<Size>(size - position);
    holeSize = 0;
    off_t data = lseek(input, position, SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
        // No data from position on: a hole up to the end, unless the file
        // was cut short meanwhile.
        struct stat info;
        if (fstat(input, &info) != 0)
            return Number(errno);
        if (info.st_size < size)
            return io::kReadBeyondEnd;
        data = size;
    }
    off_t next = position;
    if (data > position) {
        holeSize = static_cast<Size>((data < size ? data : size) - position);
        dataSize = 0;
        next += static_cast<off_t>(holeSize);
    } else if (data == position) {
        const off_t hole = lseek(input, position, SEEK_HOLE);
        if (hole > position && hole < size)
            dataSize = static_cast<Size>(hole - position);
    }
    return lseek(input, next, SEEK_SET) < 0 ? Number(errno) : 0;
}

} // namespace

int OpenConsole()
{
    console = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console < 0 || tcgetattr(console, &ownSettings) != 0)
        return Number(errno);

    // No SA_RESTART, and the handler does not return: a break ends even a
    // read or write that would wait forever.
    struct sigaction action = {};
    // The break handler runs once: a second key while it removes the output
    // waits for it.
    action.sa_handler = OnBreak;
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGQUIT);
    sigaddset(&action.sa_mask, SIGTSTP);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    sigaction(SIGTSTP, &action, nullptr);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnEndSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A closed pipe or a file size limit becomes a reported error, not a
    // silent end.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    keySettings = ownSettings;
    keySettings.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP);
    keySettings.c_oflag &= ~OPOST;
    keySettings.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    keySettings.c_lflag |= ISIG;
    keySettings.c_cc[VMIN] = 1;
    keySettings.c_cc[VTIME] = 0;
    changedSettings = true;
    if (tcsetattr(console, TCSANOW, &keySettings) != 0)
        return Number(errno);
    return 0;
}

int ConsoleWrite(const char* text, Size size)
{
    return WriteAll(console, text, size);
}

int ConsoleRead(unsigned char& byte)
{
    while (typedStart == typedEnd) {
        const ssize_t count = read(console, typed, sizeof typed);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0 ? io::kDeviceFault : Number(errno);
        typedStart = 0;
        typedEnd = static_cast<Size>(count);
    }
    byte = typed[typedStart++];
    return 0;
}

bool ConsolePeek(unsigned char& byte, int wait)
{
    if (typedStart == typedEnd) {
        pollfd ready = {console, POLLIN, 0};
        if (poll(&ready, 1, wait) != 1 || (ready.revents & POLLIN) == 0)
            return false;
        const ssize_t count = read(console, typed, sizeof typed);
        if (count <= 0)
            return false;
        typedStart = 0;
        typedEnd = static_cast<Size>(count);
    }
    byte = typed[typedStart];
    return true;
}

void Exit(int status)
{
    RestoreSettings();
    _exit(status);
}

void ExitWithReport(const char* text, Size size, int status)
{
    RemoveOutput();
    RestoreSettings();
    WriteAll(STDOUT_FILENO, text, size);
    _exit(status);
}

int CreateOutput(const char* name, int& handle)
{
    if (name[0] == '\0') {
        handle = STDOUT_FILENO;
        return 0;
    }
    Size length = 0;
    for (; name[length] != '\0'; ++length)
        outputName[length] = temporaryName[length] = name[length];
    outputName[length] = '\0';
    // A link at the name is only replaced, never written through: what it
    // leads to is not touched. A file there is held locked until it is
    // replaced; it is opened for writing, as an exclusive lock needs on some
    // file systems, but never emptied or written, and a FIFO made meanwhile
    // does not wait here.
    struct stat found;
    if (lstat(name, &found) == 0 && !S_ISLNK(found.st_mode)) {
        if (!S_ISREG(found.st_mode))
            return io::kAccessDenied;
        replacedHandle = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (replacedHandle < 0)
            return Number(errno);
        if (const int error = CheckStoredFile(replacedHandle, replaced))
            return error;
        if (const int error = Lock(replacedHandle))
            return error;
    }
    // The first free one of name.roveri-1 ... name.roveri-9.
    const char suffix[] = ".roveri-1";
    for (Size at = 0; at < sizeof suffix; ++at)
        temporaryName[length + at] = suffix[at];
    char& digit = temporaryName[length + sizeof suffix - 2];
    for (handle = -1; digit <= '9'; ++digit) {
        handle = open(temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (handle >= 0 || errno != EEXIST)
            break;
    }
    if (handle < 0)
        return Number(errno, errno == ENOENT); // creating, a missing name is a missing folder
    if (fstat(handle, &written) != 0) {
        const int error = Number(errno);
        unlink(temporaryName);
        return error;
    }
    outputHandle = handle;
    outputTemporary = 1; // from here on, a failure removes it
    // The file it replaces keeps its permissions.
    if (replacedHandle >= 0 && fchmod(handle, replaced.st_mode & 0777) != 0)
        return Number(errno);
    return Lock(handle);
}

bool OutputUnlocked()
{
    return outputUnlocked;
}

int OpenInput(const char* name, int output, int& handle)
{
    const bool standard = name[0] == '\0';
    struct stat in;
    if (standard) {
        handle = STDIN_FILENO;
    } else {
        // Named inputs are files of stored bytes, looked at before they are
        // opened: opening a FIFO would wait, opening a device may act.
        if (stat(name, &in) != 0)
            return errno == ENOENT ? MissingNumber(name) : Number(errno);
        if (!S_ISREG(in.st_mode))
            return io::kAccessDenied;
        // Only read, so parts on read-only media and read-only files join.
        handle = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0)
            return errno == ENOENT ? MissingNumber(name) : Number(errno);
    }
    int error = standard ? (fstat(handle, &in) == 0 ? 0 : Number(errno)) : CheckStoredFile(handle, in);
    // Compared by identity, so that another spelling or a link is caught too:
    // copying the growing output into itself would not end, and the file at
    // the output's name would be replaced by the join it is part of.
    struct stat out;
    const auto same = [&in](const struct stat& other) {
        return in.st_dev == other.st_dev && in.st_ino == other.st_ino;
    };
    if (error == 0 && S_ISREG(in.st_mode) && fstat(output, &out) == 0
        && (same(out) || (output == outputHandle && replacedHandle >= 0 && same(replaced))))
        error = io::kAccessDenied;
    if (error != 0 && !standard)
        close(handle);
    return error;
}

int CopyRest(int input, int output, Step& failedStep)
{
    failedStep = Step::Test;
    struct stat info;
    if (fstat(input, &info) != 0)
        return Number(errno);
    const bool holes = CanLeaveHoles(output);

    if (!S_ISREG(info.st_mode)) {
        // A pipe or a terminal has no size to ask: it is copied to its end.
        // A terminal that is also the console gets its own line editing back
        // meanwhile, so that the user can type the text and end it (Ctrl+D).
        const bool fromConsole = isatty(input) && changedSettings;
        if (fromConsole)
            tcsetattr(console, TCSANOW, &ownSettings);
        int error = 0;
        for (;;) {
            const ssize_t count = read(input, copyBuffer, kCopyBufferSize);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                failedStep = Step::Read;
                error = count == 0 ? 0 : Number(errno);
                break;
            }
            failedStep = Step::Write;
            error = Put(output, copyBuffer, static_cast<Size>(count), holes);
            if (error != 0)
                break;
        }
        if (fromConsole)
            tcsetattr(console, TCSANOW, &keySettings);
        return error;
    }

    bool kernelCopy = true;
    for (;;) {
        failedStep = Step::Test;
        const off_t position = lseek(input, 0, SEEK_CUR);
        if (position < 0 || fstat(input, &info) != 0)
            return Number(errno);
        if (position >= info.st_size)
            return 0;
        Size rest = static_cast<Size>(info.st_size - position);

        if (holes) {
            // The input's holes stay holes: only its data is copied.
            Size holeSize = 0;
            if (const int error = FindData(input, position, info.st_size, rest, holeSize))
                return error;
            if (holeSize > 0) {
                failedStep = Step::Write;
                if (const int error = AddHole(output, holeSize))
                    return error;
                continue;
            }
        }

        if (kernelCopy) {
            const ssize_t copied = copy_file_range(input, nullptr, output, nullptr, Least(rest, kMaxKernelCopy), 0);
            if (copied > 0)
                continue;
            // Not possible between these two files (or a fault): the buffered
            // copy below does the rest and meets any real fault itself.
            kernelCopy = false;
        }

        failedStep = Step::Read;
        const ssize_t count = read(input, copyBuffer, Least(rest, kCopyBufferSize));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Number(errno);
        if (count == 0)
            return io::kReadBeyondEnd; // the file ended before its size
        failedStep = Step::Write;
        if (const int error = Put(output, copyBuffer, static_cast<Size>(count), holes))
            return error;
    }
}

int CloseFile(int handle)
{
    int error = handle == outputHandle ? PutInPlace(handle) : 0;
    if (close(handle) != 0 && error == 0)
        error = Number(errno);
    return error;
}

} // namespace roveri
