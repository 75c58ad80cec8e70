// The restorer: asks for an output name, then for input names one by one,
// and appends each input to the output, until the user says there are no
// more. The dialog runs on the terminal; a failure ends the program with
// "Runtime error NNN at SSSS:OOOO." on standard output (and a line naming
// the file that could not be created or opened) and exit status NNN.
#include "Dialogue.h"
#include "System.h"

namespace roveri {

extern const char kClosingLine[] = "\r\nНажмите любую клавишу, чтобы закрыть окно.";

namespace {

constexpr char kBanner[] = "Восстановитель файлов Version 1.0 (c) 2026 Zintaro";
constexpr char kPurpose[] = "Данная программа соединит указанные файлы в один";
constexpr char kOutputPrompt[] = "Имя создаваемого файла: ";
constexpr char kInputPromptStart[] = "Файл №";
constexpr char kInputPromptEnd[] = " (введите имя файла): ";
constexpr char kQuestion[] = "Добавить файл? (y/n): ";
constexpr char kUnlocked[] = "Внимание: файл не заблокирован (файловая система без блокировок)";
// After the report of a name that cannot be created or opened, the name as
// the program took it, so that a typo shows.
constexpr char kCannotCreate[] = "Не удалось создать файл «";
constexpr char kCannotOpen[] = "Не удалось открыть файл «";
constexpr char kNameEnd[] = "»";

// Fixed code locations for the error report, one per step.
const char* Location(Step step)
{
    switch (step) {
    case Step::Console: return "0001:0152";
    case Step::Create: return "0000:0107";
    case Step::Open: return "0000:0149";
    case Step::Test: return "0000:0186";
    case Step::Read: return "0000:01A4";
    case Step::Write: return "0000:01C9";
    case Step::CloseInput: return "0000:01F0";
    case Step::CloseOutput: return "0000:0237";
    }
    return "0000:0000";
}

constexpr Size Length(const char* text)
{
    Size length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

// Appends text at end and returns the new end.
char* Append(char* end, const char* text)
{
    while (*text != '\0')
        *end++ = *text++;
    return end;
}

char* AppendDecimal(char* end, int number, int minimumDigits)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 || count < minimumDigits);
    while (count > 0)
        *end++ = digits[--count];
    return end;
}

// The name typed at the latest prompt.
char name[kMaxName + 1];

[[noreturn]] void Fail(int number, Step step)
{
    static char report[64 + sizeof kCannotCreate + sizeof kCannotOpen + sizeof name + sizeof kNameEnd];
    char* end = Append(report, "Runtime error ");
    end = AppendDecimal(end, number, 3);
    end = Append(end, " at ");
    end = Append(end, Location(step));
    end = Append(end, ".\n");
    if ((step == Step::Create || step == Step::Open) && name[0] != '\0') {
        end = Append(end, step == Step::Create ? kCannotCreate : kCannotOpen);
        end = Append(end, name);
        end = Append(end, kNameEnd);
        end = Append(end, "\n");
    }
    ExitWithReport(report, static_cast<Size>(end - report), number);
}

void Show(const char* text)
{
    if (const int error = WriteLine(text))
        Fail(error, Step::Console);
}

void ReadName(char (&line)[kMaxName + 1])
{
    if (const int error = ReadLine(line))
        Fail(error, Step::Console);
}

bool MoreFiles()
{
    bool more = false;
    if (const int error = AskForMore(kQuestion, more))
        Fail(error, Step::Console);
    return more;
}

void WriteInputPrompt(int fileNumber)
{
    char line[128];
    char* end = Append(line, kInputPromptStart);
    end = AppendDecimal(end, fileNumber, 1);
    end = Append(end, kInputPromptEnd);
    *end = '\0';
    Show(line);
}

[[noreturn]] void Run()
{
    if (const int error = OpenConsole())
        Fail(error, Step::Console);
    Show("");
    Show(kBanner);
    Show("");
    Show(kPurpose);

    int fileNumber = 0;
    Show(kOutputPrompt);
    ReadName(name);
    int output = -1;
    if (const int error = CreateOutput(name, output))
        Fail(error, Step::Create);
    if (OutputUnlocked())
        Show(kUnlocked);
    // An empty name stands for a standard stream, which stays open.
    const bool outputIsStandard = name[0] == '\0';

    do {
        ++fileNumber;
        WriteInputPrompt(fileNumber);
        ReadName(name);
        int input = -1;
        if (const int error = OpenInput(name, output, input))
            Fail(error, Step::Open);
        Step failedStep = Step::Test;
        if (const int error = CopyRest(input, output, failedStep))
            Fail(error, failedStep);
        const bool inputIsStandard = name[0] == '\0';
        if (!inputIsStandard) {
            if (const int error = CloseFile(input))
                Fail(error, Step::CloseInput);
        }
    } while (MoreFiles());

    // Complete: closing it puts it at its name.
    if (!outputIsStandard) {
        if (const int error = CloseFile(output))
            Fail(error, Step::CloseOutput);
    }
    Exit(0);
}

static_assert(Length(kBanner) + 2 < 128 && Length(kPurpose) + 2 < 128 && Length(kUnlocked) + 2 < 128,
              "lines fit their buffer");

} // namespace
} // namespace roveri

int main()
{
    roveri::Run();
}
