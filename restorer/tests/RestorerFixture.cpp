// Folders, files and runs for the restorer's tests.
#include "RestorerFixture.h"

#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <stdlib.h>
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

std::string ReadFile(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const stdfs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}

void RestorerFixture::SetUp()
{
    std::string pattern = (stdfs::temp_directory_path() / "restorer-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = stdfs::path(pattern) / "work";
    stdfs::create_directory(folder_);
    standardOutputPath_ = stdfs::path(pattern) / "stdout";
}

void RestorerFixture::TearDown()
{
    std::error_code ignored;
    stdfs::remove_all(folder_.parent_path(), ignored);
}

SessionOptions RestorerFixture::Options() const
{
    SessionOptions options;
    options.program = program_;
    options.workingFolder = folder_.string();
    return options;
}

RunResult RestorerFixture::Run(const std::string& keys, SessionOptions options)
{
    int ownOutput = -1;
    if (options.standardOutput < 0) {
        ownOutput = open(standardOutputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        options.standardOutput = ownOutput;
    }
    RunResult result;
    {
        TerminalSession session(options);
        if (ownOutput >= 0)
            close(ownOutput);
        // Keys typed before the program has switched the terminal over would
        // be echoed by the terminal itself.
        if (options.controllingTerminal && session.WaitFor(kHeader))
            session.Type(keys);
        result.status = session.Finish();
        result.screen = session.Screen();
        result.settingsRestored = SameSettings(session.Settings(), session.SettingsAtStart());
    }
    if (ownOutput >= 0)
        result.standardOutput = ReadFile(standardOutputPath_);
    return result;
}

} // namespace zintaro::testing
