// Fuzzes the window's reading of its start files: the input is the file
// arguments, one a line, opened in a fresh window (offscreen) whose working
// folder holds a file, a folder, a FIFO and links of each kind.
#include "Controls.h"
#include "Fakes.h"
#include "StartFiles.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "FuzzPromise.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

using zintaro::fuzz::Expect;

// How many arguments the error box says were left out: the lines it names,
// or the count it gives when it names only the first of them.
qsizetype SkippedIn(const QString& box)
{
    const QStringList lines = box.split('\n');
    const QString countLine = "… всего не открыто: ";
    if (lines.back().startsWith(countLine))
        return lines.back().mid(countLine.size()).toLongLong();
    return lines.size() - 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "start_files_fuzzer";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    static QTemporaryDir folder;
    Expect(folder.isValid(), "a scratch folder can be made");
    const QDir dir(folder.path());
    for (const char* file : {"film1.avi", "film2.avi", "-dash"}) {
        QFile made(dir.filePath(file));
        Expect(made.open(QIODevice::WriteOnly) && made.write("bytes") == 5, "the fixture files are written");
    }
    Expect(dir.mkdir("folder"), "the fixture folder is made");
    Expect(mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600) == 0, "the fixture FIFO is made");
    Expect(QFile::link(dir.filePath("film1.avi"), dir.filePath("link.avi"))
               && QFile::link(dir.filePath("folder"), dir.filePath("folder-link"))
               && QFile::link(dir.filePath("gone"), dir.filePath("dangling")),
           "the fixture links are made");
    Expect(QDir::setCurrent(folder.path()), "the scratch folder is the working folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As main() takes them: bytes of the file system's encoding, which a
    // program's arguments hold no NUL of.
    if (std::string_view(reinterpret_cast<const char*>(data), size).find('\0') != std::string_view::npos)
        return -1;
    QStringList arguments;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view word = rest.substr(0, end);
        arguments << QFile::decodeName(QByteArray(word.data(), static_cast<qsizetype>(word.size())));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    const StartArguments start = ReadStartArguments(arguments);
    if (start.asks == StartArguments::Asks::Refused) {
        Expect(start.refused.startsWith('-') && arguments.contains(start.refused),
               "the option refused is one of the arguments");
        return 0;
    }
    if (start.asks != StartArguments::Asks::Window)
        return 0;

    FakeFileChooser chooser;
    FakeMessageBoxes boxes;
    const auto form = std::make_unique<TForm1>(chooser);
    const QLabel* label = Control<QLabel>(*form, "Label1");
    const QListWidget* list = Control<QListWidget>(*form, "ListBox1");
    const QString labelBefore = label->text();
    OpenStartFiles(*form, start.files);

    Expect(boxes.errors.size() <= 1 && boxes.failures.empty() && boxes.notices.empty() && boxes.questions.empty(),
           "the start files show one error box at most");
    const int rows = list->count();
    for (int row = 0; row < rows; ++row) {
        const QFileInfo listed(list->item(row)->text());
        Expect(listed.isAbsolute() && listed.isFile(), "the join list holds full paths of regular files");
    }
    const qsizetype skipped = boxes.errors.isEmpty() ? 0 : SkippedIn(boxes.errors.front());
    Expect(boxes.errors.isEmpty() || skipped > 0, "an error box names what it left out");
    if (start.files.size() == 1) {
        Expect(rows == 0, "one file is the split page's source, not a join");
        Expect((label->text() != labelBefore) == (skipped == 0), "one file opens unless it is left out");
        if (skipped == 0)
            Expect(QFileInfo(label->text()).isFile(), "the split source is a regular file");
    } else {
        Expect(rows + skipped == start.files.size(), "every file is either listed or named as left out");
    }
    return 0;
}
