// The files the desktop hands the window program at start ("Open with", a
// launcher's %F): the only command line the window reads.
#pragma once

#include <QString>
#include <QStringList>

class TForm1;

// The first argument that looks like an option (starts with "-"), or an empty
// string. The window takes no option, Qt's own included: a file whose name
// starts with "-" is given as ./-name.
QString FirstOption(const QStringList& arguments);

// "usage: zintaro [FILE...]", for standard error.
QString WindowUsage();

// Opens the start files in the window. One argument: the split page's source,
// as if chosen with "Найти". Several: the join page's list, in the order of
// "По имени". What is missing or no regular file (a folder, a device, a FIFO)
// is left out and named in one error box (the first ten of them, and how
// many there are when more). No arguments: nothing changes.
void OpenStartFiles(TForm1& form, const QStringList& arguments);

// The window's state that the start files set, one "name: value" a line: the
// current page, the split page's file label, the join page's rows and the
// dialog's remembered file. Used by tests of the real executable.
QString DescribeStart(const TForm1& form);
