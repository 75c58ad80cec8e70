// Terminal, descriptors and errno of the restorer, on POSIX and Linux calls
// only (no C++ runtime: the program is linked statically and must stay small).
#include "System.h"

#include "IoErrorNumbers.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace roveri {
namespace {

int console = -1;
termios ownSettings;    // the terminal's settings as found at the start
termios keySettings;    // unechoed single keys, no output processing
bool changedSettings = false;
sigset_t waitMask;      // the signal mask while waiting for a key: break allowed
volatile sig_atomic_t breakSeen = 0;

// Keys read from the terminal but not yet taken.
unsigned char typed[64];
Size typedStart = 0;
Size typedEnd = 0;

// 128 KiB: large enough that a copy costs about what cat's does, small
// enough to stay in the cache (larger buffers measured slower).
unsigned char copyBuffer[128 * 1024];
// Kernel copies go in pieces of at most 1 GiB, the size every kernel and C
// library handles correctly.
constexpr Size kMaxKernelCopy = Size{1} << 30;

int Number(int error, bool folderMissing = false)
{
    return zintaro::io::IoErrorNumberOf(error, folderMissing);
}

// ENOENT from opening an existing file: the file is missing (2) when the
// folder that should hold it exists, else a folder on the path is (3).
int MissingNumber(const char* name)
{
    static char folder[4096];
    Size slash = 0;
    Size length = 0;
    for (; name[length] != '\0' && length + 1 < sizeof folder; ++length) {
        folder[length] = name[length];
        if (name[length] == '/')
            slash = length + 1;
    }
    if (slash == 0)
        return zintaro::io::kFileNotFound;
    folder[slash] = '\0';
    struct stat info;
    return zintaro::io::IoErrorNumberOf(ENOENT, stat(folder, &info) != 0 || !S_ISDIR(info.st_mode));
}

void RestoreSettings()
{
    if (changedSettings)
        tcsetattr(console, TCSANOW, &ownSettings);
}

void OnBreak(int)
{
    breakSeen = 1;
}

// A hang-up or a termination request ends the program as it would anyway,
// but not with the terminal left unechoed.
void OnEndSignal(int signalNumber)
{
    RestoreSettings();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber); // delivered when the handler returns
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
            return zintaro::io::kDiskFull;
        next += written;
        size -= static_cast<Size>(written);
    }
    return 0;
}

[[noreturn]] void Break()
{
    static const char kBreakText[] = "^C\r\n";
    WriteAll(console, kBreakText, sizeof kBreakText - 1);
    Exit(255);
}

void CheckBreak()
{
    sigset_t pending;
    sigpending(&pending);
    if (breakSeen || sigismember(&pending, SIGINT))
        Break();
}

} // namespace

int OpenConsole()
{
    console = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console < 0 || tcgetattr(console, &ownSettings) != 0)
        return Number(errno);

    // The break key stays a signal, but it is blocked except while waiting
    // for a key, so it takes effect only at a console read or write: a copy
    // under way runs to the end of its file first.
    struct sigaction action = {};
    action.sa_handler = OnBreak;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnEndSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A closed pipe or a file size limit becomes a reported error, not a
    // silent end.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t breakOnly;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    sigprocmask(SIG_BLOCK, &breakOnly, &waitMask);
    sigdelset(&waitMask, SIGINT);

    keySettings = ownSettings;
    keySettings.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP);
    keySettings.c_oflag &= ~OPOST;
    keySettings.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    keySettings.c_lflag |= ISIG;
    keySettings.c_cc[VMIN] = 1;
    keySettings.c_cc[VTIME] = 0;
    // Only the break key may end the program from the keyboard; a quit or a
    // suspend would leave the terminal unechoed.
    keySettings.c_cc[VQUIT] = _POSIX_VDISABLE;
    keySettings.c_cc[VSUSP] = _POSIX_VDISABLE;
    changedSettings = true;
    if (tcsetattr(console, TCSANOW, &keySettings) != 0)
        return Number(errno);
    return 0;
}

int ConsoleWrite(const char* text, Size size)
{
    CheckBreak();
    return WriteAll(console, text, size);
}

int ConsoleRead(unsigned char& byte)
{
    CheckBreak();
    while (typedStart == typedEnd) {
        pollfd wait = {console, POLLIN, 0};
        if (ppoll(&wait, 1, nullptr, &waitMask) < 0) {
            if (errno != EINTR)
                return Number(errno);
            CheckBreak();
            continue;
        }
        const ssize_t count = read(console, typed, sizeof typed);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0 ? zintaro::io::kDeviceFault : Number(errno);
        typedStart = 0;
        typedEnd = static_cast<Size>(count);
    }
    byte = typed[typedStart++];
    return 0;
}

bool ConsolePeek(unsigned char& byte)
{
    if (typedStart == typedEnd) {
        pollfd ready = {console, POLLIN, 0};
        if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0)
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
    handle = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (handle >= 0)
        return 0;
    // Creating, a missing name is always a missing folder.
    return Number(errno, errno == ENOENT);
}

int OpenInput(const char* name, int output, int& handle)
{
    if (name[0] == '\0') {
        handle = STDIN_FILENO;
    } else {
        handle = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (handle < 0)
            return errno == ENOENT ? MissingNumber(name) : Number(errno);
    }
    // Compared by identity, so that another spelling or a link is caught too.
    struct stat in;
    struct stat out;
    if (fstat(handle, &in) == 0 && fstat(output, &out) == 0 && S_ISREG(in.st_mode)
        && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        if (name[0] != '\0')
            close(handle);
        return zintaro::io::kAccessDenied;
    }
    return 0;
}

int CopyRest(int input, int output, Step& failedStep)
{
    failedStep = Step::Test;
    struct stat info;
    if (fstat(input, &info) != 0)
        return Number(errno);

    if (!S_ISREG(info.st_mode)) {
        // A pipe or a terminal has no size to ask: it is copied to its end.
        // A terminal that is also the console gets its own line editing back
        // meanwhile, so that the user can type the text and end it (Ctrl+D).
        const bool fromConsole = isatty(input) && changedSettings;
        if (fromConsole)
            tcsetattr(console, TCSANOW, &ownSettings);
        int error = 0;
        for (;;) {
            const ssize_t count = read(input, copyBuffer, sizeof copyBuffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                failedStep = Step::Read;
                error = count == 0 ? 0 : Number(errno);
                break;
            }
            failedStep = Step::Write;
            error = WriteAll(output, copyBuffer, static_cast<Size>(count));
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
        const Size rest = static_cast<Size>(info.st_size - position);

        if (kernelCopy) {
            const Size piece = rest < kMaxKernelCopy ? rest : kMaxKernelCopy;
            const ssize_t copied = copy_file_range(input, nullptr, output, nullptr, piece, 0);
            if (copied > 0)
                continue;
            // Not possible between these two files (or a fault): the buffered
            // copy below does the rest and meets any real fault itself.
            kernelCopy = false;
        }

        failedStep = Step::Read;
        const Size piece = rest < sizeof copyBuffer ? rest : sizeof copyBuffer;
        const ssize_t count = read(input, copyBuffer, piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Number(errno);
        if (count == 0)
            return zintaro::io::kReadBeyondEnd;
        failedStep = Step::Write;
        if (const int error = WriteAll(output, copyBuffer, static_cast<Size>(count)))
            return error;
    }
}

int CloseFile(int handle)
{
    return close(handle) == 0 ? 0 : Number(errno);
}

} // namespace roveri
