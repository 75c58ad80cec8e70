// The start files.
#include "StartFiles.h"

#include "MessageBoxes.h"
#include "OrderedList.h"
#include "Unit1.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>

QString FirstOption(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (argument.startsWith('-'))
            return argument;
    return {};
}

QString WindowUsage() { return "usage: zintaro [FILE...]"; }

void OpenStartFiles(TForm1& form, const QStringList& arguments)
{
    QStringList taken;
    QStringList skipped;
    for (const QString& argument : arguments) {
        // The full path, as the file dialog gives it; links are kept as named.
        const QFileInfo file(argument);
        const QString path = file.absoluteFilePath();
        if (!file.exists())
            skipped << path + " — нет такого файла";
        else if (file.isDir())
            skipped << path + " — это папка";
        else if (!file.isFile())
            skipped << path + " — это не обычный файл";
        else
            taken << path;
    }
    if (arguments.size() == 1 && !taken.isEmpty()) {
        form.SetSplitSource(taken.front());
    } else if (!taken.isEmpty()) {
        form.ListBox1->addItems(SortedByName(taken));
        form.TabControl1->setCurrentIndex(2);
    }
    if (skipped.isEmpty())
        return;
    // A box taller than the screen hides its button: a long list is named in
    // part, with the count of all.
    constexpr int kNamedAtMost = 10;
    QString text = "Не открыты:\n" + skipped.mid(0, kNamedAtMost).join('\n');
    if (skipped.size() > kNamedAtMost)
        text += QString("\n… всего не открыто: %1").arg(skipped.size());
    ShowError(text);
}

QString DescribeStart(const TForm1& form)
{
    QString page;
    for (const QWidget* panel : {form.Panel1, form.Panel2, form.Panel3, form.Panel4})
        if (!panel->isHidden())
            page = panel->objectName();
    QString text = QString("page: %1\nLabel1: %2\n").arg(page, form.Label1->text());
    for (int row = 0; row < form.ListBox1->count(); ++row)
        text += "ListBox1: " + form.ListBox1->item(row)->text() + "\n";
    return text + "OpenDialog1: " + form.OpenDialog1.FileName + "\n";
}
