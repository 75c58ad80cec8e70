// The start files.
#include "StartFiles.h"

#include "Checksums.h"
#include "ListRoles.h"
#include "MessageBoxes.h"
#include "OrderedList.h"
#include "PartSet.h"
#include "Paths.h"
#include "Texts.h"
#include "Unit1.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <string>

namespace texts = zintaro::texts;

// Turns the words of the command line into files and opens them in the window. Parsing touches no
// form: it ends either in a request for help or the version, in a refusal, or in a list of files.
// Opening then looks at each path on disk and chooses the page by the number of arguments: a
// single file goes to the split page unless it reads as the list of a split's parts, several go to
// the join page. ReadListedSet changes nothing in the window, so its result can be tested first
// and then handed to OpenListedSet.
StartArguments ReadStartArguments(const QStringList& arguments)
{
    StartArguments read;
    // Without "--" this is -1, and mid(0, -1) takes every word. For "a -- -b" it is 1: options
    // holds "a", and files ends as "a", "-b".
    const qsizetype optionsEnd = arguments.indexOf("--");
    const QStringList options = arguments.mid(0, optionsEnd);
    if (options.contains("--help") || options.contains("-h")) {
        read.asks = StartArguments::Asks::Help;
        return read;
    }
    if (options.contains("--version")) {
        read.asks = StartArguments::Asks::Version;
        return read;
    }
    for (const QString& option : options)
        if (option.startsWith('-')) {
            read.asks = StartArguments::Asks::Refused;
            read.refused = option;
            return read;
        }
    read.files = options;
    if (optionsEnd >= 0)
        read.files += arguments.mid(optionsEnd + 1);
    return read;
}

QString WindowUsage() { return "usage: zintaro [FILE...]\n       zintaro --help | --version"; }

QString WindowHelp()
{
    // The text opens with two newlines: the first ends the usage line, the second leaves a blank
    // one.
    return WindowUsage() + R"(

Opens the Zintaro window, which splits, cuts and joins whole files byte for
byte. One FILE opens the split page with it as the file to split, or, for a
.sha256 list that names the parts of a split, the join page with its parts.
Several FILEs open the join page with them, sorted by name. -- ends the
options, so that names starting with - can be given.

  -h, --help     prints this help
      --version  prints the version

zintaro-cli does the same work on a command line.
)";
}

std::optional<ListedSet> ReadListedSet(const QString& path)
{
    // Made absolute because the folder of the parts is cut from it and the found set's ListPath is
    // compared with it below.
    const std::string listPath = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    if (!zintaro::IsChecksumListName(listPath))
        return std::nullopt;
    zintaro::ChecksumList list;
    if (zintaro::ReadChecksumList(listPath, list) || list.Entries.empty())
        return std::nullopt;
    // The set's part 1 as the engine reads the list's lines, in any order;
    // its parts are then found as join --set finds them.
    const zintaro::ListRoles roles = zintaro::ReadListRoles(list, zintaro::FileNamePart(listPath));
    // Part numbers are distinct keys in ascending order, so a last number equal to the count means
    // no gap: parts 1, 2 and 4 give 4 against 3 and are refused. The test for empty must come
    // before rbegin() is read.
    if (!roles.Source || !roles.Naming || !roles.Foreign.empty() || roles.Parts.empty()
        || roles.Parts.rbegin()->first != static_cast<std::int64_t>(roles.Parts.size()))
        return std::nullopt;
    const std::string folder = zintaro::FolderPart(listPath);
    const std::string source = list.Entries[*roles.Source].Name;
    ListedSet listed;
    listed.output = QFile::decodeName((folder + source).c_str());
    const auto present = [](const std::string& path) { return QFileInfo(QFile::decodeName(path.c_str())).isFile(); };
    for (const auto& [k, entry] : roles.Parts)
        if (!present(folder + list.Entries[entry].Name))
            listed.missing << QFile::decodeName(list.Entries[entry].Name.c_str());
    if (!listed.missing.isEmpty()) {
        // A set with parts gone: those there, for a join that the page's
        // check rebuilds when enough recovery parts are there.
        for (const auto& [k, entry] : roles.Parts)
            if (present(folder + list.Entries[entry].Name))
                listed.parts << QFile::decodeName((folder + list.Entries[entry].Name).c_str());
        qsizetype recovery = 0;
        for (const auto& [k, entry] : roles.Recovery)
            recovery += present(folder + list.Entries[entry].Name);
        // Counts files only, without reading them: two parts missing with three recovery files
        // there gives true, with one gives false.
        listed.rebuilds = recovery >= listed.missing.size();
        return listed;
    }
    zintaro::PartSet set;
    // With every part there, the search from part 1 must come back to this same list; a set found
    // with another list is not taken.
    if (zintaro::FindPartSet(folder + roles.Naming->PartName(1), set) != zintaro::SetSearch::Found
        || set.ListPath != listPath)
        return std::nullopt;
    for (const std::string& part : set.Parts)
        listed.parts << QFile::decodeName(part.c_str());
    return listed;
}

void OpenListedSet(TForm1& form, const ListedSet& set)
{
    form.SetJoin(set.parts, set.output);
    form.ShowPage(TForm1::Page::Join);
    if (set.missing.isEmpty())
        return;
    QString text = QString(texts::kSetLacksParts).arg(set.missing.join(", "));
    if (set.rebuilds)
        text += '\n' + QString(texts::kJoinRebuildsThem);
    Boxes().ShowNotice(texts::kJoining, text);
}

void OpenStartFiles(TForm1& form, const QStringList& arguments)
{
    QStringList taken;
    QStringList skipped;
    // The order of the tests picks the message: isFile() is also false for a missing path and for
    // a folder, so those are sorted out first. exists() follows links, so a link to nothing counts
    // as missing.
    for (const QString& argument : arguments) {
        // The full path, as the file dialog gives it; links are kept as named.
        const QFileInfo file(argument);
        const QString path = file.absoluteFilePath();
        if (!file.exists())
            skipped << path + texts::kNoSuchFile;
        else if (file.isDir())
            skipped << path + texts::kIsFolder;
        else if (!file.isFile())
            skipped << path + texts::kNotRegular;
        else
            taken << path;
    }
    // Counts the arguments, not the files taken: of two arguments with one missing, the other
    // still goes to the join page.
    if (arguments.size() == 1 && !taken.isEmpty()) {
        if (const auto set = ReadListedSet(taken.front()))
            OpenListedSet(form, *set);
        else
            form.SetSplitSource(taken.front());
    } else if (!taken.isEmpty()) {
        form.AddJoinInputs(SortedByName(taken));
        form.ShowPage(TForm1::Page::Join);
    }
    if (skipped.isEmpty())
        return;
    // A box taller than the screen hides its button: a long list is named in
    // part, with the count of all.
    constexpr int kNamedAtMost = 10;
    QString text = texts::kNotOpened + skipped.mid(0, kNamedAtMost).join('\n');
    // With twelve skipped, ten are named and the count says 12; with exactly ten no count is
    // added.
    if (skipped.size() > kNamedAtMost)
        text += QString(texts::kNotOpenedCount).arg(skipped.size());
    ShowError(text);
}

QString DescribeStart(const TForm1& form)
{
    QString text = QString("page: %1\nLabel1: %2\n").arg(form.CurrentRow().panel, form.Label1->text());
    for (int row = 0; row < form.ListBox1->count(); ++row)
        text += "ListBox1: " + form.ListBox1->item(row)->text() + "\n";
    // While the field holds kAnyFile the line is left out altogether, as ListBox1 lines are for an
    // empty list.
    if (form.Edit2->text() != texts::kAnyFile)
        text += "Edit2: " + form.Edit2->text() + "\n";
    return text + "OpenDialog1: " + form.OpenDialog1.FileName + "\n";
}
