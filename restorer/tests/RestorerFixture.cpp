// Folders, files and runs for the restorer's tests.
#include "RestorerFixture.h"

namespace zintaro::testing {

// The text must match the screen byte for byte, since Run types its keys only after the whole of
// it has appeared. Lines end in CR LF, as the terminal shows them.
const std::string kHeader = "\r\n"
                            "Восстановитель файлов Version 1.0 (c) 2026 Zintaro\r\n"
                            "\r\n"
                            "Данная программа соединит указанные файлы в один\r\n"
                            "Имя создаваемого файла: \r\n";

const std::string kQuestion = "Добавить файл? (y/n): \r\n";

std::string InputPrompt(int fileNumber)
{
    return "Файл №" + std::to_string(fileNumber) + " (введите имя файла): \r\n";
}

std::string CannotCreate(const std::string& name)
{
    return "Не удалось создать файл «" + name + "»\n";
}

std::string CannotOpen(const std::string& name)
{
    return "Не удалось открыть файл «" + name + "»\n";
}

ProgramOptions RestorerFixture::Options() const
{
    ProgramOptions options;
    options.argv = {program_};
    options.workingFolder = folder_.string();
    return options;
}

// Without a controlling terminal nothing is typed, and if the header does not appear the keys are
// dropped too; the screen in the result then shows how far the program came.
RunResult RestorerFixture::Run(const std::string& keys, ProgramOptions options)
{
    RunResult result;
    {
        ChildProgram terminal(options);
        // Keys typed before the program has switched the terminal over would
        // be echoed by the terminal itself.
        if (options.controllingTerminal && terminal.WaitFor(kHeader))
            terminal.Type(keys);
        // Finish comes first, so that the screen, the settings and standard output are read in
        // their last state.
        result.status = terminal.Finish();
        result.screen = terminal.Screen();
        result.settingsRestored = SameSettings(terminal.Settings(), terminal.SettingsAtStart());
        result.standardOutput = terminal.Out();
    }
    return result;
}

} // namespace zintaro::testing
