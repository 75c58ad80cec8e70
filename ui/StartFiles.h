// The files the desktop hands the window program at start ("Open with", a
// launcher's %F): the only command line the window reads.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TForm1;

// What the command line asks of the window program. Before "--", --help (or
// -h) anywhere asks for the help, else --version for the version; any other
// word that starts with "-" (Qt's own options and "-" included) is refused,
// and the first such word named. After "--" every word is a file.
struct StartArguments {
    enum class Asks { Window, Help, Version, Refused };
    Asks asks = Asks::Window;
    QStringList files;
    QString refused; // Refused: the word refused
};
StartArguments ReadStartArguments(const QStringList& arguments);

// "usage: zintaro [FILE...]\n       zintaro --help | --version", for
// standard error after a refused option.
QString WindowUsage();
// The usage and what the arguments do, for --help on standard output.
QString WindowHelp();

// A .sha256 list that names the parts of one split, as a join: the set's
// parts in the list's order and the output its source line names, in the
// list's folder. Nothing when path is not such a list (by its name ending in
// .sha256, and read by the set rules of a join of parts found beside it).
struct ListedSet {
    QStringList parts;   // the parts there, in part order
    QString output;
    QStringList missing; // the file names of the parts not there, in part order
    bool rebuilds = false; // enough of the set's recovery parts are there to rebuild them
};
std::optional<ListedSet> ReadListedSet(const QString& path);
// The join page with the set, ready for its join button; the rows it had go.
// Parts missing are named in a box, with whether the join rebuilds them.
void OpenListedSet(TForm1& form, const ListedSet& set);

// Opens the start files in the window. One argument: the split page's source,
// as if chosen with its find button, or the join page with the set of a list
// that names one (ReadListedSet). Several: the join page's list, in the
// order of its sort by name. What is missing or no regular file (a folder, a device, a FIFO)
// is left out and named in one error box (the first ten of them, and how
// many there are when more). No arguments: nothing changes.
void OpenStartFiles(TForm1& form, const QStringList& arguments);

// The window's state that the start files set, one "name: value" a line: the
// current page, the split page's file label, the join page's rows and the
// dialog's remembered file. Used by tests of the real executable.
QString DescribeStart(const TForm1& form);
