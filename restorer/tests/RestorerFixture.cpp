// Folders, files and runs for the restorer's tests.
#include "RestorerFixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintaro::testing {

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

std::unique_ptr<TestMount> TestMount::ReadOnlyView(const std::string& folder, const std::string& at)
{
    std::unique_ptr<TestMount> mount(new TestMount(at));
    if (::mkdir(at.c_str(), 0755) != 0 || ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return mount;
    mount->mounted_ = true;
    if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        ADD_FAILURE() << "cannot make " << at << " read-only";
    return mount;
}

std::unique_ptr<TestMount> TestMount::SmallDisk(const std::string& at, std::size_t bytes)
{
    std::unique_ptr<TestMount> mount(new TestMount(at));
    const std::string options = "size=" + std::to_string(bytes);
    mount->mounted_ = ::mkdir(at.c_str(), 0755) == 0
        && ::mount("zintaro-test", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mount;
}

TestMount::~TestMount()
{
    if (mounted_)
        ::umount2(at_.c_str(), MNT_DETACH);
}

ProgramOptions RestorerFixture::Options() const
{
    ProgramOptions options;
    options.argv = {program_};
    options.workingFolder = folder_.string();
    return options;
}

RunResult RestorerFixture::Run(const std::string& keys, ProgramOptions options)
{
    RunResult result;
    {
        ChildProgram terminal(options);
        // Keys typed before the program has switched the terminal over would
        // be echoed by the terminal itself.
        if (options.controllingTerminal && terminal.WaitFor(kHeader))
            terminal.Type(keys);
        result.status = terminal.Finish();
        result.screen = terminal.Screen();
        result.settingsRestored = SameSettings(terminal.Settings(), terminal.SettingsAtStart());
        result.standardOutput = terminal.Out();
    }
    return result;
}

} // namespace zintaro::testing
