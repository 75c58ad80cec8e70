// The join page: its controls, the shared dialog's option set that "Добавить"
// leaves behind, the list's editing, sorting and dragging, and joins run
// through the page onto real files.
#include "Application.h"
#include "Checksums.h"
#include "Controls.h"
#include "Fakes.h"
#include "JoinPage.h"
#include "Look.h"
#include "Operations.h"
#include "OrderedList.h"
#include "ProgressWindow.h"
#include "Split.h"
#include "StartFiles.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <condition_variable>
#include <mutex>

namespace {

// Drives the join page by its widgets' object names, as a user would by mouse and keys, and
// compares what the widgets, the scripted boxes and the files on disk then show. A test that needs
// the window builds its own Page, scripts the file chooser's answer and clicks. A join works apart
// from the click that starts it, so the tests wait for OperationEnded before they look at boxes or
// output bytes. Tests that touch files do so in a temporary folder and often list it at the end,
// which catches strays as well as wrong contents.
const QString kWrongName = "Неправильное имя создаваемого файла";
// Both texts are compared whole with what the error box was given, so a change of wording in the
// page has to be made here too.
const QString kEmptyList = "Список пуст: добавьте файлы для соединения кнопкой «Добавить»";

// The window with scripted dialog and boxes, shown on its join page.
struct Page {
    // The form keeps to this order of fields: it is built from the chooser, so the chooser and the
    // boxes are constructed before it and destroyed after it.
    FakeFileChooser chooser;
    FakeMessageBoxes boxes;
    TForm1 form{chooser};

    Page()
    {
        form.show();
        // Tab 2 is the join page. Tests that check for a page change compare against the same
        // index.
        Control<QTabBar>(form, "TabControl1")->setCurrentIndex(2);
    }

    OrderedList& list() { return *Control<OrderedList>(form, "ListBox1"); }
    // An item view gets its mouse and tooltip events on the viewport, and row rectangles are in
    // the viewport's coordinates, so events are sent here and not to the list itself.
    QWidget* viewport() { return list().viewport(); }

    void add(const QStringList& files)
    {
        // The answer has to be scripted before the click, because the click asks the chooser at
        // once. A click with nothing scripted counts as a cancelled dialog.
        chooser.Confirm(files);
        Control<QPushButton>(form, "Button3")->click();
    }

    QStringList rows()
    {
        // Row texts are the full paths as given to add(), top to bottom, so a test can compare
        // them directly with its list of paths.
        QStringList texts;
        for (int row = 0; row < list().count(); ++row)
            texts << list().item(row)->text();
        return texts;
    }

    // Taken from the layout at the moment of the call: after a row has moved or the list has
    // scrolled, the same number gives the row now standing there. For a row scrolled out of sight
    // the point lies outside the viewport.
    QPoint rowCentre(int row) { return list().visualItemRect(list().item(row)).center(); }
};

void SendMove(QWidget* widget, QPoint position, Qt::MouseButtons buttons)
{
    // The event is built by hand so that the caller decides which buttons it reports as held,
    // including none while a press is still open. A move has no button of its own, hence NoButton
    // in front of the held set.
    QMouseEvent event(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty one look alike
    // here. Tests that must tell them apart also ask QFile::exists or list the folder.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    // WriteOnly empties an existing file first, which the tests use to spoil a part in place. A
    // failed check here leaves only this helper: the test is marked failed, but its caller runs
    // on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot named like another with _data
// appended supplies that one's rows. The class has no fields, so a test hands nothing on to the
// next through it.
class JoinPageTest : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void tabOrder();
    void requestFromTheControls();
    void listShowsThreeWholeRows();

    void addLeavesOptionSet_data();
    void addLeavesOptionSet();
    void splitPickerUsesWhatTheAddLeft();
    void outputPicker();

    void deleteRemovesOnlyTheCurrentRow();
    void keysEditTheList_data();
    void keysEditTheList();
    void clearKeepsOutputTextClearAllResetsIt();
    void sortByName_data();
    void sortByName();
    void sortIsOneTime();
    void rowsShowTheirPathAsTooltip();

    void drag_data();
    void drag();

    void inPartOrder_data();
    void inPartOrder();
    void addPutsOneSplitsPartsInOrder();

    void join_data();
    void join();
    void outputNameWithoutFolder_data();
    void outputNameWithoutFolder();
    void checkedAgainstAList_data();
    void checkedAgainstAList();
    void checkedJoinShowsItsSteps();
    void aListOpensAsItsSet_data();
    void aListOpensAsItsSet();
    void aSetWithRecoveryPartsRebuildsWhatItLost();
    void aListOpenedWithAPartGoneJoinsTheRestAndRebuildsIt();
};

void JoinPageTest::controls_data()
{
    // Places are relative to Panel3, since geometry() is measured from the parent and controls()
    // insists on that parent.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");

    // The text column is compared only for push buttons and line edits; for other controls it
    // stays empty and unused.
    QTest::newRow("Bevel4") << "Bevel4" << QRect(0, 0, 280, 124) << "";
    // Of the height of 43 the viewport gets 39, three rows of 13, and the frame the remaining 4.
    // listShowsThreeWholeRows checks the viewport's side of this sum.
    QTest::newRow("ListBox1") << "ListBox1" << QRect(7, 7, 267, 43) << "";
    QTest::newRow("Button3") << "Button3" << QRect(7, 72, 63, 20) << "Добавить";
    QTest::newRow("Button8") << "Button8" << QRect(72, 72, 63, 20) << "Очистить";
    QTest::newRow("Button7") << "Button7" << QRect(137, 72, 63, 20) << "Удалить";
    QTest::newRow("Button9") << "Button9" << QRect(202, 72, 73, 20) << "По имени";
    QTest::newRow("Edit2") << "Edit2" << QRect(7, 98, 241, 21) << "*.*";
    QTest::newRow("Button6") << "Button6" << QRect(254, 98, 20, 20) << "...";
    QTest::newRow("Button5") << "Button5" << QRect(7, 130, 98, 20) << "Очистить всё";
    QTest::newRow("Button4") << "Button4" << QRect(176, 130, 98, 20) << "Соединить";
}

void JoinPageTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);

    Page page;
    auto* control = Control<QWidget>(page.form, "Panel3")->findChild<QWidget*>(name);
    QVERIFY(control);
    // findChild also searches deeper levels, so the parent is checked separately: a control nested
    // in some inner widget would be found, yet have its place measured from elsewhere.
    QCOMPARE(control->parentWidget(), Control<QWidget>(page.form, "Panel3"));
    QCOMPARE(control->geometry(), place);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        // The label has to fit with 8 pixels to spare, so a button 63 wide allows a text of up to
        // 55. This fails when a longer caption or a wider font would be cut off.
        QVERIFY(button->fontMetrics().horizontalAdvance(text) + 8 <= button->width());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        QCOMPARE(edit->text(), text);
}

// The rows in their order as shown, the output as typed, neither checked.
void JoinPageTest::requestFromTheControls()
{
    Page page;
    // The paths need not exist, as reading the request opens nothing. One of them comes twice and
    // they are not sorted, so a request that dropped duplicates or reordered rows would show.
    page.add({"/tmp/b/Видео 2.avi", "/tmp/a/one.bin", "/tmp/b/Видео 2.avi"});
    Control<QLineEdit>(page.form, "Edit2")->setText("no folder/out");
    const zintaro::JoinRequest request = ReadJoinRequest(page.form);
    QCOMPARE(request.InputPaths, (std::vector<std::string>{"/tmp/b/Видео 2.avi", "/tmp/a/one.bin", "/tmp/b/Видео 2.avi"}));
    QCOMPARE(request.OutputPath, std::string("no folder/out"));
}

void JoinPageTest::tabOrder()
{
    Page page;
    auto& form = page.form;
    // The order differs from the layout: the two buttons at the bottom, Button4 and Button5, come
    // before the output line and the buttons beside it.
    const QList<QWidget*> expected =
        Controls(form, {"ListBox1", "Button3", "Button4", "Button5", "Edit2", "Button6", "Button7", "Button8", "Button9"});
    QList<QWidget*> chain{Control<OrderedList>(form, "ListBox1")};
    // The focus chain is a ring through the widgets of the whole window, so other parents and
    // widgets not reached by Tab are skipped. If a control has dropped out, the ring comes round
    // and an earlier one is added again; the loop still ends at the expected length, and the
    // comparison fails.
    for (QWidget* next = Control<OrderedList>(form, "ListBox1")->nextInFocusChain(); chain.size() < expected.size();
         next = next->nextInFocusChain()) {
        if (next->parentWidget() == Control<QWidget>(form, "Panel3") && next->focusPolicy() & Qt::TabFocus)
            chain << next;
    }
    QCOMPARE(chain, expected);
}

void JoinPageTest::listShowsThreeWholeRows()
{
    Page page;
    QListWidget* list = &page.list();
    // Qt's own drag and drop stays off: rows are moved by plain presses and moves of the mouse, as
    // drag() sends them. With Qt's mode on, the same gesture would start a second mechanism.
    QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);
    QVERIFY(!list->dragEnabled());
    QVERIFY(!list->acceptDrops() && !list->viewport()->acceptDrops());

    page.add({"/tmp/a", "/tmp/b", "/tmp/c"});
    QCOMPARE(page.viewport()->height(), 3 * OrderedList::kRowHeight);
    // Row 2 begins at 2 * 13 = 26 and ends at 39, the viewport's full height, so the third row is
    // whole and no scroll bar is needed.
    QCOMPARE(list->visualItemRect(list->item(2)), QRect(0, 26, page.viewport()->width(), 13));
    QVERIFY(!list->verticalScrollBar()->isVisible());

    // The fourth row does two things at once: it is one more than fits, and its name is far wider
    // than the list. Only the vertical bar may appear.
    page.add({"/tmp/" + QString(200, 'x')});
    QCoreApplication::processEvents(); // the list lays its rows out later
    QVERIFY(list->verticalScrollBar()->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
}

void JoinPageTest::addLeavesOptionSet_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<DialogOptions>("options");

    // The path given twice has to give two rows. After a confirmed add the dialog's option set is
    // empty.
    QTest::newRow("confirmed") << true << QStringList{"/d/x", "/d/y", "/d/x"} << DialogOptions();
    // A cancelled add leaves the multi-select option standing, which the next user of the shared
    // dialog then meets.
    QTest::newRow("cancelled") << false << QStringList{} << DialogOptions(ofAllowMultiSelect);
}

void JoinPageTest::addLeavesOptionSet()
{
    QFETCH(bool, confirm);
    QFETCH(QStringList, rows);
    QFETCH(DialogOptions, options);

    Page page;
    if (confirm)
        page.chooser.Confirm({"/d/x", "/d/y", "/d/x"});
    Control<QPushButton>(page.form, "Button3")->click();

    QCOMPARE(page.chooser.requests.size(), std::size_t(1));
    QCOMPARE(page.chooser.requests[0].title, QString("Открытие"));
    // This is the set at the moment of asking, so it holds multi-select in both rows, although
    // after a confirmed add the dialog's own set is already empty.
    QCOMPARE(page.chooser.requests[0].options, DialogOptions(ofAllowMultiSelect));
    QCOMPARE(page.rows(), rows);
    QCOMPARE(page.form.FileDialog().Options, options);

    // The other pickers leave the set alone, and a second add ends the same way.
    Control<QPushButton>(page.form, "Button6")->click();
    QCOMPARE(page.form.FileDialog().Options, options);
    // In the cancelled row this add starts with multi-select still set, and confirming it clears
    // the set all the same.
    page.add({"/d/z"});
    QCOMPARE(page.form.FileDialog().Options, DialogOptions());
}

void JoinPageTest::splitPickerUsesWhatTheAddLeft()
{
    Page page;
    Control<QPushButton>(page.form, "Button3")->click(); // cancelled
    // The split page's picker uses the same dialog, so after the cancelled add it asks with
    // multi-select on. Two files are answered to show that just the first becomes the source.
    page.chooser.Confirm({"/d/first", "/d/second"});
    page.form.Button1Click();
    QCOMPARE(page.chooser.requests.back().options, DialogOptions(ofAllowMultiSelect));
    QCOMPARE(Control<QLabel>(page.form, "Label1")->text(), QString("/d/first"));

    // A confirmed add clears the set, and the split's picker then asks for a single file.
    page.add({"/d/x"});
    page.chooser.Confirm({"/d/other"});
    page.form.Button1Click();
    QCOMPARE(page.chooser.requests.back().options, DialogOptions());
    QCOMPARE(Control<QLabel>(page.form, "Label1")->text(), QString("/d/other"));
}

void JoinPageTest::outputPicker()
{
    Page page;
    page.add({"/d/first", "/d/second"});

    // A cancelled save dialog must leave the output text as it was, here the start text.
    page.chooser.Cancel();
    Control<QPushButton>(page.form, "Button6")->click();
    QCOMPARE(Control<QLineEdit>(page.form, "Edit2")->text(), QString("*.*"));
    // This refers into the recorded requests, so it is read before the next click records another,
    // which may move them.
    const FileChoiceRequest& asked = page.chooser.requests.back();
    QCOMPARE(asked.title, QString("Сохранение файла"));
    QCOMPARE(asked.options, DialogOptions());
    // The dialog starts from the path in the first row, not from the output line, which still
    // holds the start text.
    QCOMPARE(asked.initialName, QString("/d/first"));
    QCOMPARE(asked.purpose, DialogPurpose::Save);
    QCOMPARE(page.chooser.requests.front().purpose, DialogPurpose::Open); // "Добавить"

    // Of the two answered paths the first goes into the output line. The second is dropped, and
    // neither is added to the rows.
    page.chooser.Confirm({"/d/new-one", "/d/ignored"});
    Control<QPushButton>(page.form, "Button6")->click();
    QCOMPARE(Control<QLineEdit>(page.form, "Edit2")->text(), QString("/d/new-one"));
    QCOMPARE(page.rows(), QStringList({"/d/first", "/d/second"}));
}

void JoinPageTest::deleteRemovesOnlyTheCurrentRow()
{
    Page page;
    // With no rows there is nothing to delete, and the click must pass without effect. The add
    // that follows shows the page still works.
    Control<QPushButton>(page.form, "Button7")->click(); // empty list
    page.add({"/d/a", "/d/b", "/d/c"});

    page.list().setFocus(); // focus alone marks no row
    Control<QPushButton>(page.form, "Button7")->click();
    QCOMPARE(page.rows(), QStringList({"/d/a", "/d/b", "/d/c"}));

    page.list().setCurrentRow(1);
    Control<QPushButton>(page.form, "Button7")->click();
    QCOMPARE(page.rows(), QStringList({"/d/a", "/d/c"}));
    // After a deletion no row is current, neither the one that moved up nor the one before. So a
    // second click on the button deletes nothing, as the next step checks; otherwise repeated
    // clicks would eat the list row by row.
    QCOMPARE(page.list().CurrentRow(), -1);
    QVERIFY(page.list().selectedItems().isEmpty());

    Control<QPushButton>(page.form, "Button7")->click();
    QCOMPARE(page.rows(), QStringList({"/d/a", "/d/c"}));
}

void JoinPageTest::keysEditTheList_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("Alt+Down") << 0 << "Alt+Down" << "BACDE" << 1;
    // From ABCDE the moves give BACDE, BCADE and BCDAE. A ends in row 3, one below the three
    // visible rows, so the list has to scroll after it.
    QTest::newRow("Alt+Down thrice, past the visible rows") << 0 << "Alt+Down Alt+Down Alt+Down" << "BCDAE" << 3;
    QTest::newRow("Alt+Down on the last row") << 4 << "Alt+Down" << "ABCDE" << 4;
    QTest::newRow("Alt+Up on the first row") << 0 << "Alt+Up" << "ABCDE" << 0;
    // C moves from row 2 to row 1, giving ACBDE, and is still the current row, so Delete takes C
    // and not B. What remains is ABDE with no row current.
    QTest::newRow("Alt+Up, then Delete") << 2 << "Alt+Up Delete" << "ABDE" << -1;
    // End makes E in row 4 current, whatever was selected before, and Alt+Up then swaps it with D:
    // ABCED, with E in row 3.
    QTest::newRow("End, then Alt+Up") << 1 << "End Alt+Up" << "ABCED" << 3;
    QTest::newRow("Home, then Delete") << 3 << "Home Delete" << "BCDE" << -1;
    // Without a current row the keys change nothing, and the Alt moves do not pick a row for the
    // Delete after them to remove.
    QTest::newRow("no row selected") << -1 << "Alt+Down Alt+Up Delete" << "ABCDE" << -1;
}

// The keys as a person presses them on the focused list, then the join:
// the output holds the inputs in the order the list shows.
void JoinPageTest::keysEditTheList()
{
    QFETCH(int, selected);
    QFETCH(QString, keys);
    QFETCH(QString, order);
    QFETCH(int, selectedAfter);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString letters = "ABCDE";
    QStringList paths;
    for (int i = 0; i < letters.size(); ++i) {
        paths << folder.filePath(letters[i]);
        // Each file holds its letter once more than the one before: A, BB, CCC and so on. The
        // joined bytes therefore show both the order and any file cut short or left out.
        Write(paths.back(), QByteArray(i + 1, letters[i].toLatin1()));
    }

    Page page;
    page.add(paths);
    // Key focus needs an active window, and the focus is compared again after the keys, so the
    // test waits for activation before it gives the list focus.
    page.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page.form));
    page.list().setFocus();
    if (selected >= 0)
        page.list().setCurrentRow(selected);
    const QMap<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named{
        {"Alt+Down", {Qt::Key_Down, Qt::AltModifier}},
        {"Alt+Up", {Qt::Key_Up, Qt::AltModifier}},
        {"Delete", {Qt::Key_Delete, Qt::NoModifier}},
        {"Home", {Qt::Key_Home, Qt::NoModifier}},
        {"End", {Qt::Key_End, Qt::NoModifier}}};
    for (const QString& key : keys.split(' '))
        QTest::keyClick(&page.list(), named[key].first, named[key].second);

    QStringList expected;
    QByteArray joined;
    for (const QChar letter : order) {
        expected << folder.filePath(letter);
        // The number of copies follows from the letter's place in ABCDE, not in the new order:
        // "BCDAE" expects BB, CCC, DDDD, A, EEEEE. A deleted letter is absent from the order and
        // so from the bytes.
        joined += QByteArray(int(letters.indexOf(letter)) + 1, letter.toLatin1());
    }
    QCOMPARE(page.rows(), expected);
    QCOMPARE(page.list().CurrentRow(), selectedAfter);
    QCOMPARE(page.list().selectedItems().size(), selectedAfter < 0 ? 0 : 1);
    if (selectedAfter >= 0) // scrolled into sight
        QVERIFY(page.viewport()->rect().contains(page.list().visualItemRect(page.list().item(selectedAfter))));
    // The keys must be used up by the list: neither the focus nor the shown page may change,
    // although arrows, Home and End can also mean something to a tab bar.
    QCOMPARE(QApplication::focusWidget(), &page.list());
    QCOMPARE(Control<QTabBar>(page.form, "TabControl1")->currentIndex(), 2);

    Control<QLineEdit>(page.form, "Edit2")->setText(folder.filePath("out.bin"));
    Control<QPushButton>(page.form, "Button4")->click();
    QVERIFY(OperationEnded(page.form));
    QCOMPARE(page.boxes.errors, QStringList());
    QCOMPARE(ReadAll(folder.filePath("out.bin")), joined);
    // Delete takes a row off the list and leaves its file on disk, so the five inputs are
    // compared, including the one whose row is gone.
    for (int i = 0; i < letters.size(); ++i)
        QCOMPARE(ReadAll(paths[i]), QByteArray(i + 1, letters[i].toLatin1()));
}

void JoinPageTest::clearKeepsOutputTextClearAllResetsIt()
{
    Page page;
    page.add({"/d/a", "/d/b"});
    // A typed output separates the two buttons: Button8 empties the rows and keeps this text,
    // while Button5 also puts the start text back.
    Control<QLineEdit>(page.form, "Edit2")->setText("/d/out");
    Control<QPushButton>(page.form, "Button8")->click();
    QCOMPARE(page.rows(), QStringList());
    QCOMPARE(Control<QLineEdit>(page.form, "Edit2")->text(), QString("/d/out"));

    page.add({"/d/a"});
    Control<QPushButton>(page.form, "Button5")->click();
    QCOMPARE(page.rows(), QStringList());
    QCOMPARE(Control<QLineEdit>(page.form, "Edit2")->text(), QString("*.*"));
}

void JoinPageTest::sortByName_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("sorted");

    // Two rules in one set: numbers compare by value, so 9 comes before 10, and capitals do not
    // count, so FILM1 and Film10 fall in among the rest.
    const QStringList parts{"/v/Film10.avi", "/v/film2.avi", "/v/FILM1.avi", "/v/film11.avi", "/v/film9.avi"};
    const QStringList inOrder{"/v/FILM1.avi", "/v/film2.avi", "/v/film9.avi", "/v/Film10.avi", "/v/film11.avi"};
    // By character code B.bin would come before a.bin, as capitals have the lower codes. The
    // expected order ignores case.
    const QStringList letters{"d.bin", "B.bin", "a.bin"};
    const QStringList lettersInOrder{"a.bin", "B.bin", "d.bin"};
    // The same check for Cyrillic, where character codes would put both capitals first: Бланк,
    // Часть, архив.
    const QStringList cyrillic{"/д/Часть.bin", "/д/архив.bin", "/д/Бланк.bin"};
    const QStringList cyrillicInOrder{"/д/архив.bin", "/д/Бланк.bin", "/д/Часть.bin"};

    // The result must not depend on the default locale, so the same rows run under both. The
    // locale's name in front keeps the row names apart.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        const QString name = locale.name();
        QTest::newRow(qPrintable(name + " numbered parts")) << locale << parts << inOrder;
        QTest::newRow(qPrintable(name + " letters")) << locale << letters << lettersInOrder;
        QTest::newRow(qPrintable(name + " cyrillic")) << locale << cyrillic << cyrillicInOrder;
        QTest::newRow(qPrintable(name + " empty")) << locale << QStringList() << QStringList();
    }
}

void JoinPageTest::sortByName()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, sorted);

    // A default-constructed QLocale copies the default of this moment, so it still holds the old
    // one after the next line replaces it.
    const QLocale before;
    QLocale::setDefault(locale);
    Page page;
    if (!rows.isEmpty())
        page.add(rows);
    Control<QPushButton>(page.form, "Button9")->click();
    // The locale is put back before the comparison, because a failing QCOMPARE returns from the
    // test and would leave the changed default to the tests after it.
    QLocale::setDefault(before);
    QCOMPARE(page.rows(), sorted);
}

void JoinPageTest::rowsShowTheirPathAsTooltip()
{
    Page page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.form));
    // This path is too long for a list 267 pixels wide, so the tooltip is where it can be read in
    // full.
    const QString longPath = "/tmp/" + QString(60, u'x') + "/b.bin";
    page.add({longPath, "/tmp/a.bin"});
    const auto tooltipAt = [&](int row) {
        // Sending the help event straight to the viewport asks for the tooltip at once, without
        // the pointer resting there for the usual delay. The text read back is the one QToolTip
        // then shows.
        QHelpEvent help(QEvent::ToolTip, page.rowCentre(row), page.viewport()->mapToGlobal(page.rowCentre(row)));
        QApplication::sendEvent(page.viewport(), &help);
        return QToolTip::text();
    };
    QCOMPARE(tooltipAt(0), longPath);
    QCOMPARE(tooltipAt(1), QString("/tmp/a.bin"));
    Control<QPushButton>(page.form, "Button9")->click(); // the tooltips follow the rows
    QCOMPARE(tooltipAt(0), QString("/tmp/a.bin"));
    QCOMPARE(tooltipAt(1), longPath);
}

void JoinPageTest::sortIsOneTime()
{
    Page page;
    page.add({"/d/p3", "/d/p2", "/d/p1", "/d/p5", "/d/p4"});
    page.list().setCurrentRow(0);
    // With five rows and three visible, row 2 at the top is as far down as the list scrolls. The
    // value is kept to check that sorting does not jump back to the start.
    page.list().scrollToItem(page.list().item(2), QAbstractItemView::PositionAtTop);
    const int top = page.list().verticalScrollBar()->value();

    Control<QPushButton>(page.form, "Button9")->click();
    QCOMPARE(page.rows(), QStringList({"/d/p1", "/d/p2", "/d/p3", "/d/p4", "/d/p5"}));
    // The current row stays by position, not by item: p3 was current in row 0 and is now in row 2,
    // while row 0 holds p1.
    QCOMPARE(page.list().CurrentRow(), 0);
    QCOMPARE(page.list().verticalScrollBar()->value(), top);

    // p0 would sort to the front, yet it has to stay last: the button orders the rows once and
    // leaves no sorting mode behind.
    page.add({"/d/p0"});
    QCOMPARE(page.rows().back(), QString("/d/p0"));
}

// A drag script: "L2" left press on row 2, "m1" move with the left button
// held over row 1, "n1" move with no button, "R0" right press, "r1" move with
// only the right button, "u" release of the left button, "U" release of the
// right one, "k1" row 1 made current without the mouse, "a"/"b" left-held
// move above/below the list.
void JoinPageTest::drag_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("current");

    QTest::newRow("onto the next row") << 3 << "L0 m1 u" << "BAC" << 1;
    // The first move puts A under the pointer. Further moves over row 1 find the dragged row
    // already there and must not swap it back and forth.
    QTest::newRow("many moves over one row") << 3 << "L0 m1 m1 m1 m1 m1 u" << "BAC" << 1;
    QTest::newRow("on to the row after") << 3 << "L0 m1 m1 m2 m2 u" << "BCA" << 2;
    // The row is taken out and put in, not exchanged: A goes to row 2 while B and C both move up,
    // giving BCA. A swap would give CBA.
    QTest::newRow("skipping a row") << 3 << "L0 m2 u" << "BCA" << 2;
    // D goes from row 3 to row 1 while B and C each move down one, giving ADBCE. A swap with B
    // would give ADCBE.
    QTest::newRow("upwards") << 5 << "L3 m1 u" << "ADBCE" << 1;
    QTest::newRow("there and back") << 3 << "L0 m2 m0 u" << "ABC" << 0;
    QTest::newRow("press and release only") << 3 << "L1 u" << "ABC" << 1;
    QTest::newRow("release ends the drag") << 3 << "L0 m1 u n2 n0" << "BAC" << 1;
    // The release never reaches the list, so a move that reports no left button has to end the
    // drag by itself. Otherwise A would follow the bare pointer to row 2.
    QTest::newRow("release lost elsewhere") << 3 << "L0 m1 n2 n0" << "BAC" << 1;
    // The second press has to pick up the row now under it: BAC has C in row 2, which goes to the
    // top and gives CBA.
    QTest::newRow("a second drag") << 3 << "L0 m1 u L2 m0 u" << "CBA" << 0;
    QTest::newRow("moves without a button") << 3 << "n1 n2 n0 n1" << "ABC" << -1;
    QTest::newRow("keyboard row, then moves") << 3 << "k2 n0 n1 n0" << "ABC" << 2;
    // After a finished press the current row is changed without the mouse. Bare moves must drag
    // neither the old row nor the new one.
    QTest::newRow("keyboard row after a press") << 3 << "L0 u k2 n0 n1" << "ABC" << 2;
    QTest::newRow("right button") << 3 << "R0 r1 r2 U" << "ABC" << -1;
    QTest::newRow("right press keeps the current row") << 3 << "k1 R0 r2 U" << "ABC" << 1;
    // With the right button pressed as well, a move no longer drags. The row pressed first stays
    // current in its place.
    QTest::newRow("left held, right pressed") << 3 << "L0 R0 m1 U u" << "ABC" << 0;
    // Rows 0 to 2 are visible, so the first move below the list takes A to row 3 and scrolls, and
    // the second takes it to row 4: BCDEAF.
    QTest::newRow("below the list, a row a move") << 6 << "L0 b b u" << "BCDEAF" << 4;
    // Making row 5 current first scrolls it into sight, so that the press can hit it; rows 3 to 5
    // are then visible. Two moves above the list take F to row 2 and then to row 1: AFBCDE.
    QTest::newRow("above the list, a row a move") << 6 << "k5 L5 a a u" << "AFBCDE" << 1;
}

void JoinPageTest::drag()
{
    QFETCH(int, rowCount);
    QFETCH(QString, script);
    QFETCH(QString, order);
    QFETCH(int, current);

    Page page;
    QStringList names;
    for (int row = 0; row < rowCount; ++row)
        names << QString(QChar('A' + row));
    page.add(names);
    QWidget* viewport = page.viewport();
    // The buttons the script holds down. The moves carry this set, since SendMove knows nothing of
    // earlier presses.
    Qt::MouseButtons held;

    for (const QString& step : script.split(' ')) {
        // The row is what follows the letter, "m2" giving 2. Steps of a single letter get 0, which
        // they do not use.
        const int row = step.size() > 1 ? step.mid(1).toInt() : 0;
        const QChar action = step[0];
        if (action == 'k') {
            page.list().setCurrentRow(row);
        } else if (action == 'L' || action == 'R') {
            const Qt::MouseButton button = action == 'L' ? Qt::LeftButton : Qt::RightButton;
            QTest::mousePress(viewport, button, {}, page.rowCentre(row));
            held |= button;
        } else if (action == 'u' || action == 'U') {
            const Qt::MouseButton button = action == 'u' ? Qt::LeftButton : Qt::RightButton;
            // The release comes over row 0, wherever the last move went. It must end the drag
            // without moving the row: "L0 m2 u" still expects BCA.
            QTest::mouseRelease(viewport, button, {}, page.rowCentre(0));
            held &= ~button;
        } else if (action == 'm') {
            // This and the check under "r" test the script itself: a row whose letters do not fit
            // the buttons held fails here instead of testing something else.
            QVERIFY(held & Qt::LeftButton);
            SendMove(viewport, page.rowCentre(row), held);
        } else if (action == 'r') {
            QCOMPARE(held, Qt::MouseButtons(Qt::RightButton));
            SendMove(viewport, page.rowCentre(row), held);
        } else if (action == 'n') {
            SendMove(viewport, page.rowCentre(row), Qt::NoButton);
        } else if (action == 'a' || action == 'b') {
            // Four pixels outside the viewport, above its top edge or below its bottom one, at an
            // x still within its width.
            const int y = action == 'a' ? -4 : viewport->height() + 4;
            SendMove(viewport, QPoint(20, y), held);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }

    QCOMPARE(page.rows().join(""), order);
    QCOMPARE(page.list().CurrentRow(), current);
    // The current row has to be at least partly in sight, which matters for the drags that scroll.
    if (current >= 0)
        QVERIFY(page.list().visualItemRect(page.list().item(current))
                    .intersects(viewport->rect()));
}

void JoinPageTest::inPartOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("ordered");

    const QStringList asText{"/v/film1.avi", "/v/film10.avi", "/v/film11.avi", "/v/film2.avi", "/v/film9.avi"};
    const QStringList byNumber{"/v/film1.avi", "/v/film2.avi", "/v/film9.avi", "/v/film10.avi", "/v/film11.avi"};
    // A dialog sorting by text puts 10 and 11 before 2; ordering by the number's value puts 2 and
    // 9 in front of them.
    QTest::newRow("parts as a dialog sorts them") << asText << byNumber;
    QTest::newRow("parts in no order") << QStringList{"/v/film10.avi", "/v/film2.avi", "/v/film1.avi"}
                                       << QStringList{"/v/film1.avi", "/v/film2.avi", "/v/film10.avi"};
    // The numbers need neither start at 1 nor follow without gaps: 9, 10, 12 is a good order for a
    // set that lacks parts.
    QTest::newRow("without part 1") << QStringList{"/v/film10.avi", "/v/film12.avi", "/v/film9.avi"}
                                    << QStringList{"/v/film9.avi", "/v/film10.avi", "/v/film12.avi"};
    QTest::newRow("label text") << QStringList{"/v/film#1.avi", "/v/film#10.avi", "/v/film#2.avi"}
                                << QStringList{"/v/film#1.avi", "/v/film#2.avi", "/v/film#10.avi"};
    QTest::newRow("cyrillic label and name")
        << QStringList{"/д/фильмчасть№1.avi", "/д/фильмчасть№10.avi", "/д/фильмчасть№3.avi"}
        << QStringList{"/д/фильмчасть№1.avi", "/д/фильмчасть№3.avi", "/д/фильмчасть№10.avi"};
    // A source shorter than four characters: the number in front of it.
    QTest::newRow("short source") << QStringList{"/v/10.gz", "/v/9.gz"} << QStringList{"/v/9.gz", "/v/10.gz"};
    // Just the last run of digits is the part's number. The 2026 before the dash belongs to the
    // source's name and is the same in the three files.
    QTest::newRow("digits in the source's name")
        << QStringList{"/v/2026-1.avi", "/v/2026-10.avi", "/v/2026-2.avi"}
        << QStringList{"/v/2026-1.avi", "/v/2026-2.avi", "/v/2026-10.avi"};
    // A part given twice stays twice, its copies side by side. Ordering adds or removes no file.
    QTest::newRow("a part twice") << QStringList{"/v/film2.avi", "/v/film1.avi", "/v/film2.avi"}
                                  << QStringList{"/v/film1.avi", "/v/film2.avi", "/v/film2.avi"};

    // Kept as they came.
    QTest::newRow("one file not a part") << QStringList{"/v/film2.avi", "/v/film1.avi", "/v/notes.txt"}
                                         << QStringList{"/v/film2.avi", "/v/film1.avi", "/v/notes.txt"};
    QTest::newRow("parts of two sources") << QStringList{"/v/film2.avi", "/v/clip1.avi", "/v/film1.avi"}
                                          << QStringList{"/v/film2.avi", "/v/clip1.avi", "/v/film1.avi"};
    // Names that differ in case count as different sources, so the two are not taken for parts of
    // one split, and they stay as they came.
    QTest::newRow("names differing in case") << QStringList{"/v/film2.avi", "/v/FILM1.avi"}
                                             << QStringList{"/v/film2.avi", "/v/FILM1.avi"};
    QTest::newRow("two folders") << QStringList{"/a/film2.avi", "/b/film1.avi"}
                                 << QStringList{"/a/film2.avi", "/b/film1.avi"};
    // Numbered, but not where a split puts the number: "v.tar.gz" splits
    // into v.ta1r.gz, v.ta2r.gz ...
    QTest::newRow("number not before the last four characters")
        << QStringList{"/v/v10.tar.gz", "/v/v2.tar.gz"} << QStringList{"/v/v10.tar.gz", "/v/v2.tar.gz"};
    // A number with a leading zero is not read as a part's number, so film02 makes the whole
    // selection stay in its order.
    QTest::newRow("leading zero") << QStringList{"/v/film10.avi", "/v/film02.avi"}
                                  << QStringList{"/v/film10.avi", "/v/film02.avi"};
    QTest::newRow("one file") << QStringList{"/v/film10.avi"} << QStringList{"/v/film10.avi"};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void JoinPageTest::inPartOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, ordered);
    // The function works on the names alone, so these paths need not exist and no window is
    // needed.
    QCOMPARE(InPartOrder(files), ordered);
}

// The fault it mends: a dialog hands a split's parts over sorted as text,
// and the join wrote a wrong file without a word. Through "Добавить" they
// come in part order, after the rows already there, and the join gives back
// the source; other files keep the order they came in.
void JoinPageTest::addPutsOneSplitsPartsInOrder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray source;
    // The pattern repeats after 251 bytes, so stretches of 100 bytes, a twelfth of the source,
    // differ from one another. Two parts joined in the wrong order would change the result.
    for (int i = 0; i < 1200; ++i)
        source += char(i * 7 % 251);
    Write(folder.filePath("film.avi"), source);
    zintaro::SplitRequest split;
    split.SourcePath = folder.filePath("film.avi").toStdString();
    // Twelve parts, because up to nine the order by text and the order by number are the same and
    // the test would prove nothing.
    split.PartCount = 12;
    QCOMPARE(zintaro::SplitFile(split).outcome, zintaro::SplitOutcome::Done);
    QStringList parts;
    for (int k = 1; k <= 12; ++k)
        parts << folder.filePath(QString("film%1.avi").arg(k));
    QStringList asText = parts;
    asText.sort(); // film1, film10, film11, film12, film2 ...
    // These two go in as b, then a, to show that files which are not parts are not sorted by name
    // either.
    Write(folder.filePath("b.bin"), "bb");
    Write(folder.filePath("a.bin"), "a");

    Page page;
    auto* add = page.form.findChild<QPushButton*>("Button3");
    auto* join = page.form.findChild<QPushButton*>("Button4");
    auto* output = page.form.findChild<QLineEdit*>("Edit2");
    QVERIFY(add && join && output);
    page.chooser.Confirm({folder.filePath("b.bin"), folder.filePath("a.bin")});
    add->click();
    page.chooser.Confirm(asText);
    add->click();
    // The ordering covers just the files of one add: the earlier rows stay in front as they were,
    // and the twelve parts follow from 1 to 12.
    QCOMPARE(page.rows(), QStringList({folder.filePath("b.bin"), folder.filePath("a.bin")}) + parts);

    // Without the two plain files the join gives back the source.
    page.form.findChild<QPushButton*>("Button8")->click();
    page.chooser.Confirm(asText);
    add->click();
    QCOMPARE(page.rows(), parts);
    // Saved as a picture for a look when ZINTARO_PAGE_PICTURES names a folder.
    if (const QString pictures = qEnvironmentVariable("ZINTARO_PAGE_PICTURES"); !pictures.isEmpty())
        QVERIFY(page.form.grab().save(QDir(pictures).filePath("join-parts-in-order.png")));
    output->setText(folder.filePath("joined.avi"));
    join->click();
    QVERIFY(OperationEnded(page.form));
    QVERIFY(page.boxes.calls.isEmpty());
    QCOMPARE(ReadAll(folder.filePath("joined.avi")), source);
    // The folder must hold exactly the source, the two plain files, the twelve parts and the
    // joined file, so a leftover working file would show as well.
    QStringList names{"a.bin", "b.bin", "film.avi", "joined.avi"};
    for (int k = 1; k <= 12; ++k)
        names << QString("film%1.avi").arg(k);
    names.sort();
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::Files, QDir::Name), names);
}

// Inputs name files of the temporary folder; "-" before a name means it does
// not exist. The output is a name in that folder, or one of the inputs.
void JoinPageTest::join_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");      // the text of ShowError; empty for none
    QTest::addColumn<QByteArray>("written"); // the output's bytes afterwards
    QTest::addColumn<QString>("failure");    // the general error box's text; empty for none

    QTest::newRow("list order") << QStringList{"c", "a", "b"} << "out.bin" << "" << QByteArray("cccAAbbbb") << "";
    // A path listed twice is read twice, AA before and after ccc: the rows are not reduced to
    // distinct files.
    QTest::newRow("path listed twice") << QStringList{"a", "c", "a"} << "out.bin" << "" << QByteArray("AAcccAA") << "";
    // The output's folder does not exist yet and the join makes it. The empty input adds no bytes
    // and is no error, so "part-one" is followed directly by "bbbb".
    QTest::newRow("empty input, new folder, cyrillic names")
        << QStringList{"часть 1", "empty", "b"} << "итог/вывод.bin" << "" << QByteArray("part-onebbbb") << "";
    // Looked for before the output is made: the old output stays.
    QTest::newRow("missing input") << QStringList{"a", "-gone", "b"} << "out.bin" << ""
                                   << QByteArray("old contents, replaced") << "File not found.";
    // An output that is also an input is refused before it is opened for writing, which would
    // empty it: b still holds its four bytes.
    QTest::newRow("output is an input") << QStringList{"a", "b"} << "b" << kWrongName << QByteArray("bbbb") << "";
    // Refused before the engine: an existing output is not emptied.
    QTest::newRow("empty list") << QStringList{} << "out.bin" << kEmptyList << QByteArray("old contents, replaced")
                                << "";
}

void JoinPageTest::join()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(QByteArray, written);
    QFETCH(QString, failure);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QMap<QString, QByteArray> contents{
        {"a", "AA"}, {"b", "bbbb"}, {"c", "ccc"}, {"empty", ""}, {"часть 1", "part-one"}};
    for (auto it = contents.begin(); it != contents.end(); ++it)
        Write(folder.filePath(it.key()), it.value());
    // An output already there lets a row tell its two outcomes apart: a join that ran replaces
    // this text, and one that was refused leaves it.
    Write(folder.filePath("out.bin"), "old contents, replaced");

    QStringList paths;
    // The "-" only marks the name in the table. It is cut off here, and as no file of that name
    // was written, the path leads nowhere.
    for (const QString& input : inputs)
        paths << folder.filePath(input.startsWith('-') ? input.mid(1) : input);

    Page page;
    if (!paths.isEmpty())
        page.add(paths);
    Control<QLineEdit>(page.form, "Edit2")->setText(folder.filePath(output));
    Control<QPushButton>(page.form, "Button4")->click();
    // This also holds when the page refused the request and no operation was started, so the
    // refused rows can use the same steps.
    QVERIFY(OperationEnded(page.form));

    QCOMPARE(page.boxes.errors, error.isEmpty() ? QStringList() : QStringList{error});
    // A missing input is reported in the general error box and a refused request through
    // ShowError. Each row says which, and the other one has to stay unused.
    QCOMPARE(page.boxes.failures.size(), failure.isEmpty() ? 0u : 1u);
    if (!failure.isEmpty())
        QCOMPARE(page.boxes.failures.front().text, failure);
    QCOMPARE(ReadAll(folder.filePath(output)), written);
    for (auto it = contents.begin(); it != contents.end(); ++it)
        QCOMPARE(ReadAll(folder.filePath(it.key())), it.value());
    // The join leaves the rows and the output text as they were, after success as after a refusal,
    // so the user can correct one thing and press the button again.
    QCOMPARE(page.rows(), paths);
    QCOMPARE(Control<QLineEdit>(page.form, "Edit2")->text(), folder.filePath(output));
}

void JoinPageTest::outputNameWithoutFolder_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("start text") << "*.*";
    QTest::newRow("bare name") << "out.bin";
    QTest::newRow("empty") << "";
}

// A name without a folder is refused before anything is written, in the
// working folder or anywhere else.
void JoinPageTest::outputNameWithoutFolder()
{
    QFETCH(QString, output);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Write(folder.filePath("a"), "AA");
    const QString before = QDir::currentPath();
    // The working folder is moved into the temporary one, so that an output written relative to it
    // would show up in the listing below.
    QVERIFY(QDir::setCurrent(folder.path()));

    Page page;
    page.add({folder.filePath("a")});
    Control<QLineEdit>(page.form, "Edit2")->setText(output);
    Control<QPushButton>(page.form, "Button4")->click();
    QVERIFY(OperationEnded(page.form));
    // Put back ahead of the comparisons, since a failing one returns from the test while the
    // temporary folder is about to be removed.
    QDir::setCurrent(before);

    QCOMPARE(page.boxes.errors, QStringList{kWrongName});
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"a"});
    QCOMPARE(ReadAll(folder.filePath("a")), QByteArray("AA"));
}

// Parts p1, p2, p3 of whole.bin with a list beside them, as split
// --checksums writes it; the test then spoils what its row says.
void JoinPageTest::checkedAgainstAList_data()
{
    QTest::addColumn<QString>("spoil"); // "", "input", "output line", "unlisted input", "names with folders", "order"
    QTest::addColumn<QString>("output"); // the output's file name
    QTest::addColumn<QString>("error");  // "@" stands for the folder
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QByteArray>("written"); // the output's bytes afterwards; empty: no file

    QTest::newRow("every file matches") << "" << "whole.bin" << "" << "" << QByteArray("11112222333");
    QTest::newRow("a part flipped") << "input" << "whole.bin"
                                    << "p2.bin не совпадает с контрольной суммой из списка: файл повреждён. "
                                       "Соединение не выполнено, ничего не записано.\n@/p2.bin"
                                    << "" << QByteArray();
    // The parts match their lines, so the join runs and the fault is found only in the finished
    // file, which is then deleted. A damaged part, by contrast, stops the join before anything is
    // written.
    QTest::newRow("the output does not match")
        << "output line" << "whole.bin"
        << "Соединённый файл не совпадает с контрольной суммой из списка и удалён:\n@/whole.bin" << ""
        << QByteArray();
    // The parts are checked against their lines; the output, which the
    // list names otherwise, is not, and the box says so.
    QTest::newRow("the output named otherwise")
        << "" << "film.bin" << ""
        << "Части совпали с контрольными суммами из списка. Соединённый файл не сравнивался: в списке он назван "
           "иначе."
        << QByteArray("11112222333");
    QTest::newRow("a part flipped, the output named otherwise")
        << "input" << "film.bin"
        << "p2.bin не совпадает с контрольной суммой из списка: файл повреждён. "
           "Соединение не выполнено, ничего не записано.\n@/p2.bin"
        << "" << QByteArray();
    QTest::newRow("the parts in another order")
        << "order" << "whole.bin"
        << "Файлы стоят не в том порядке, что в списке whole.bin.sha256, и не соединены; порядок в списке: "
           "p1.bin, p2.bin, p3.bin."
        << "" << QByteArray();
    // The list does not name every input: no check, the join as always.
    QTest::newRow("an input the list does not name")
        << "unlisted input" << "whole.bin" << "" << "" << QByteArray("11112222333x");
    // A name with a folder in it names no file beside the list, even the
    // same file: the list names none of them and is not used.
    QTest::newRow("names with folders") << "names with folders" << "whole.bin" << "" << "" << QByteArray("11112222333");
}

void JoinPageTest::checkedAgainstAList()
{
    QFETCH(QString, spoil);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(QString, notice);
    QFETCH(QByteArray, written);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList parts{"p1.bin", "p2.bin", "p3.bin"};
    const QList<QByteArray> bytes{"1111", "2222", "333"};
    std::vector<zintaro::ChecksumEntry> entries;
    for (int k = 0; k < 3; ++k) {
        Write(folder.filePath(parts[k]), bytes[k]);
        entries.push_back({parts[k].toStdString(), zintaro::Sha256Of(bytes[k].toStdString())});
    }
    entries.push_back({"whole.bin", zintaro::Sha256Of("11112222333")});
    // A false sum for the whole file would make a checked join fail. In the row with folder names
    // the join is expected to succeed, which proves the list was left aside and not merely found
    // to match.
    if (spoil == "output line" || spoil == "names with folders")
        entries.back().Sum = zintaro::Sha256Of("something else");
    if (spoil == "names with folders")
        for (zintaro::ChecksumEntry& entry : entries)
            entry.Name = "./" + entry.Name;
    // The call returns a value that is false on success, hence the negation.
    QVERIFY(!zintaro::WriteChecksumList(folder.filePath("whole.bin.sha256").toStdString(), entries));
    // Written after the list was made, and as long as before, 2223 for 2222, so the length gives
    // nothing away and the sum has to find it.
    if (spoil == "input")
        Write(folder.filePath("p2.bin"), "2223");
    QStringList inputs;
    for (const QString& part : parts)
        inputs << folder.filePath(part);
    if (spoil == "unlisted input") {
        Write(folder.filePath("x"), "x");
        inputs << folder.filePath("x");
    }
    if (spoil == "order")
        inputs.swapItemsAt(0, 1);

    Page page;
    // Added one by one: added in one go, a split's parts go in part order.
    if (spoil == "order")
        for (const QString& input : inputs)
            page.add({input});
    else
        page.add(inputs);
    // Checks the premise before the join: the rows really stand in the order the table row asks
    // for, swapped parts included.
    QCOMPARE(page.rows(), inputs);
    Control<QLineEdit>(page.form, "Edit2")->setText(folder.filePath(output));
    Control<QPushButton>(page.form, "Button4")->click();
    QVERIFY(OperationEnded(page.form));

    error.replace('@', folder.path());
    QCOMPARE(page.boxes.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(page.boxes.failures.empty());
    QCOMPARE(page.boxes.notices.size(), notice.isEmpty() ? 0u : 1u);
    if (!notice.isEmpty())
        QCOMPARE(page.boxes.notices.front().text, notice);
    // Asked separately, because ReadAll gives empty bytes both for a file that was deleted and for
    // one left behind empty.
    QCOMPARE(QFile::exists(folder.filePath(output)), !written.isEmpty());
    QCOMPARE(ReadAll(folder.filePath(output)), written);
    // Nothing but the inputs, the list and the joined file.
    const int expected = int(inputs.size()) + 1 + (written.isEmpty() ? 0 : 1);
    QCOMPARE(int(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::Files).size()), expected);
}

namespace {

// Holds a checked join twice: in its copy (after the first transfer) and in
// its check (at the first read back after the copy; the list is read with the
// same call before), until the test lets it go on.
class TwoHolds : public zintaro::fs::FaultPlan {
public:
    ~TwoHolds() { Release(); }
    TwoHolds()
    {
        // A part of 100,000 bytes then takes more than one transfer, so the hold before the second
        // falls while the first part is still being copied.
        transferLimit = 50000;
        beforeTransfer = [this] {
            // The counter is compared before it goes up, so the first transfer passes with 0, the
            // second holds with 1, and later ones pass.
            if (transfers_++ == 1)
                Hold(1);
        };
        positionedRead = [this] {
            // Before the first transfer the left side is false and reads_ is not touched, so
            // reading the list does not use up the hold. The first read after that holds, and the
            // ones after it pass.
            if (transfers_ > 0 && !reads_++)
                Hold(2);
            return 0;
        };
    }
    // Waits (running the event loop) until the worker holds at hold number n.
    bool Reached(int n)
    {
        // Polling through Qt's event loop lets the progress window appear and change while the
        // worker stands still. It gives up after Qt's usual timeout and returns false.
        return QTest::qWaitFor([&] {
            std::lock_guard lock(mutex_);
            return holding_ == n;
        });
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        // The worker's wait ends when this is back at 0. The hold's number is cleared too, so
        // Reached cannot take an old hold for the next one.
        holding_ = 0;
        changed_.notify_all();
    }

private:
    void Hold(int n)
    {
        // Runs on the worker's thread. The wait gives the mutex up while it sleeps, which lets
        // Reached and Release take it from the test's thread, and the condition sends a wakeup
        // without a release back to sleep.
        std::unique_lock lock(mutex_);
        holding_ = n;
        changed_.wait(lock, [&] { return holding_ == 0; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    // The hold at which the worker now waits, 1 in the copy and 2 in the check, or 0 while it
    // runs. Read and written under the mutex.
    int holding_ = 0;
    std::atomic<int> transfers_{0};
    std::atomic<int> reads_{0};
};

ProgressWindow* ShownProgressWindow(QWidget* owner)
{
    // Windows that exist but are hidden are passed over, so null means that none is on screen at
    // the moment. The owner keeps the window; callers must not delete it.
    for (auto* window : owner->findChildren<ProgressWindow*>())
        if (window->isVisible())
            return window;
    return nullptr;
}

} // namespace

// The progress window of a checked join names its step and counts the step's
// own bytes: 300,000 of the parts while joining, the joined file's 300,000
// while checking it, never the three readings' sum.
void JoinPageTest::checkedJoinShowsItsSteps()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::vector<zintaro::ChecksumEntry> entries;
    QByteArray whole;
    QStringList inputs;
    for (int k = 1; k <= 3; ++k) {
        const QByteArray bytes(100000, char('0' + k));
        inputs << folder.filePath(QString("film%1.avi").arg(k));
        Write(inputs.back(), bytes);
        entries.push_back({QString("film%1.avi").arg(k).toStdString(), zintaro::Sha256Of(bytes.toStdString())});
        whole += bytes;
    }
    entries.push_back({"film.avi", zintaro::Sha256Of(whole.toStdString())});
    QVERIFY(!zintaro::WriteChecksumList(folder.filePath("film.avi.sha256").toStdString(), entries));

    Page page;
    page.add(inputs);
    Control<QLineEdit>(page.form, "Edit2")->setText(folder.filePath("film.avi"));
    TwoHolds holds;
    // Set before the click, because the worker may reach its first transfer before the click
    // handler returns.
    zintaro::fs::SetFaultPlan(&holds);
    Control<QPushButton>(page.form, "Button4")->click();

    struct Step {
        QString operation;
        QString file;
    };
    // The order has to match the hold numbers: hold 1 looks at the first step and hold 2 at the
    // second.
    const Step steps[] = {
        {"Шаг 1 из 2: соединение частей", inputs[0]},
        {"Шаг 2 из 2: проверка по контрольным суммам", folder.filePath("film.avi")},
    };
    for (int n = 1; n <= 2; ++n) {
        const Step& step = steps[n - 1];
        QVERIFY2(holds.Reached(n), qPrintable(step.operation));
        // The worker can reach its hold before the window is shown or its labels are updated, so
        // these checks retry while events run. Nothing goes on in the meantime, as the worker
        // waits.
        QTRY_VERIFY(ShownProgressWindow(&page.form));
        ProgressWindow* window = ShownProgressWindow(&page.form);
        QTRY_COMPARE(window->findChild<QLabel*>("operation")->text(), step.operation);
        // The full path is looked for in the label's tooltip, not in its text.
        QTRY_COMPARE(window->findChild<QLabel*>("file")->toolTip(), step.file);
        // The amount done so far is left open and just the total after it is compared. Counting
        // the three readings together would give 900,000 instead of 300,000.
        const QString amount = window->findChild<QLabel*>("amount")->text();
        QVERIFY2(amount.endsWith(" из " + SizeText(300000)), qPrintable(amount));
        QCOMPARE(window->windowTitle(), QString("Соединение"));
        holds.Release();
    }
    QVERIFY(OperationEnded(page.form));
    // Taken out only after the operation has ended, when the worker no longer calls it, and before
    // holds goes out of scope.
    zintaro::fs::SetFaultPlan(nullptr);
    QVERIFY(page.boxes.errors.isEmpty() && page.boxes.notices.empty() && page.boxes.failures.empty());
    QCOMPARE(ReadAll(folder.filePath("film.avi")), whole);
}

void JoinPageTest::aListOpensAsItsSet_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("error"); // "@" stands for the folder
    QTest::newRow("the parts whole: the source again") << false << "";
    QTest::newRow("a part damaged: named, nothing written")
        << true
        << "film2.avi не совпадает с контрольной суммой из списка: файл повреждён. "
           "Соединение не выполнено, ничего не записано.\n@/film2.avi";
}

// The list a split wrote, opened as the window is given it: the join page
// with the parts in the list's order and the source's name beside them,
// ready for "Соединить", which checks the join against the list.
void JoinPageTest::aListOpensAsItsSet()
{
    QFETCH(bool, damaged);
    QFETCH(QString, error);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray whole;
    std::vector<zintaro::ChecksumEntry> entries;
    QStringList parts;
    for (int k = 1; k <= 3; ++k) {
        // Parts of 1000, 2000 and 3000 bytes, each filled with its own letter, b to d, so that a
        // wrong order or a missing part changes the joined bytes.
        const QByteArray bytes(1000 * k, char('a' + k));
        parts << folder.filePath(QString("film%1.avi").arg(k));
        Write(parts.back(), bytes);
        entries.push_back({QString("film%1.avi").arg(k).toStdString(), zintaro::Sha256Of(bytes.toStdString())});
        whole += bytes;
    }
    entries.push_back({"film.avi", zintaro::Sha256Of(whole.toStdString())});
    const QString list = folder.filePath("film.avi.sha256");
    QVERIFY(!zintaro::WriteChecksumList(list.toStdString(), entries));
    // Done after the list was written and with the part's old length of 2000, so just the sum can
    // tell.
    if (damaged)
        Write(parts[1], QByteArray(2000, 'x'));

    Page page;
    // Page has already gone to the join page, so the test leaves it first. Otherwise the index
    // checked below would be 2 whether or not opening the list switched pages.
    Control<QTabBar>(page.form, "TabControl1")->setCurrentIndex(0);
    OpenStartFiles(page.form, {list});
    QCOMPARE(Control<QTabBar>(page.form, "TabControl1")->currentIndex(), 2);
    QCOMPARE(page.rows(), parts);
    // The output is the one name in the list that is not among the rows, placed in the list's own
    // folder.
    QCOMPARE(Control<QLineEdit>(page.form, "Edit2")->text(), folder.filePath("film.avi"));
    QCOMPARE(Control<QLabel>(page.form, "Label1")->text(), QString("Файл")); // not the split's source
    QVERIFY(page.boxes.errors.isEmpty());

    Control<QPushButton>(page.form, "Button4")->click();
    QVERIFY(OperationEnded(page.form));
    error.replace('@', folder.path());
    QCOMPARE(page.boxes.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(page.boxes.notices.empty() && page.boxes.failures.empty());
    QCOMPARE(QFile::exists(folder.filePath("film.avi")), !damaged);
    if (!damaged)
        QCOMPARE(ReadAll(folder.filePath("film.avi")), whole);
    // Three parts and the list make 4 files, and the joined file makes 5. A join stopped by the
    // damaged part must leave no file of its own.
    QCOMPARE(int(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::Files).size()), damaged ? 4 : 5);
}

// film.avi split in three with two recovery parts and a list, and gone:
// whole gets its bytes.
void SplitWithRecoveryParts(const QTemporaryDir& folder, QByteArray& whole)
{
    // 30001 is not a multiple of 3, so the three parts cannot all be of one length, and rebuilding
    // has to bring back a part's exact length too. The product stays below 238 million, well
    // within an int.
    for (int i = 0; i < 30001; ++i)
        whole.append(char(i * 7919 % 251));
    Write(folder.filePath("film.avi"), whole);
    zintaro::SplitRequest request;
    request.SourcePath = folder.filePath("film.avi").toStdString();
    request.PartCount = 3;
    QCOMPARE(zintaro::SplitWithChecksums(request, {}, {2, true}).outcome, zintaro::SplitOutcome::Done);
    // With the source gone, a film.avi found later can only have come from the join.
    QVERIFY(QFile::remove(folder.filePath("film.avi")));
}

// A list opened as its set takes the data parts only; a damaged part is
// rebuilt from the recovery parts into the join, which the closing box says.
void JoinPageTest::aSetWithRecoveryPartsRebuildsWhatItLost()
{
    QTemporaryDir folder;
    QByteArray whole;
    SplitWithRecoveryParts(folder, whole);
    // A check that fails in the helper returns from the helper alone, so the test has to ask and
    // stop by itself.
    if (QTest::currentTestFailed())
        return;
    const QByteArray good = ReadAll(folder.filePath("film2.avi"));
    // Damaged at its full length, so neither a missing file nor a wrong size hints at it.
    Write(folder.filePath("film2.avi"), QByteArray(good.size(), 'x'));

    Page page;
    OpenStartFiles(page.form, {folder.filePath("film.avi.sha256")});
    // The recovery parts lie in the same folder but are not rows: joined as inputs, they would add
    // their bytes to the film.
    QCOMPARE(page.rows(), (QStringList{folder.filePath("film1.avi"), folder.filePath("film2.avi"),
                                       folder.filePath("film3.avi")}));
    Control<QPushButton>(page.form, "Button4")->click();
    QVERIFY(OperationEnded(page.form));
    QCOMPARE(page.boxes.errors, QStringList());
    // One box after the join and none from opening the list: damage is found by the join's check,
    // unlike a missing part, which is reported on opening.
    QCOMPARE(page.boxes.notices.size(), 1u);
    QCOMPARE(page.boxes.notices.front().text,
             QString("Соединение выполнено. Эти части были утеряны или повреждены и восстановлены из частей "
                     "восстановления: film2.avi."));
    QCOMPARE(ReadAll(folder.filePath("film.avi")), whole);
    QCOMPARE(ReadAll(folder.filePath("film2.avi")), QByteArray(good.size(), 'x')); // the join repairs nothing
    // The whole folder is compared: the join adds film.avi and leaves no other file from the
    // rebuilding.
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::Files),
             (QStringList{"film.avi", "film.avi.rec1", "film.avi.rec2", "film.avi.sha256", "film1.avi", "film2.avi",
                          "film3.avi"}));
}

// A list whose set lacks a part opens the join page with the parts there
// and says so; the join rebuilds the missing part from the recovery parts.
void JoinPageTest::aListOpenedWithAPartGoneJoinsTheRestAndRebuildsIt()
{
    QTemporaryDir folder;
    QByteArray whole;
    SplitWithRecoveryParts(folder, whole);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFile::remove(folder.filePath("film2.avi")));

    Page page;
    OpenStartFiles(page.form, {folder.filePath("film.avi.sha256")});
    // Just the parts that exist become rows. Joined as they stand they would leave a gap, so the
    // join has to learn of film2.avi from the list.
    QCOMPARE(page.rows(), (QStringList{folder.filePath("film1.avi"), folder.filePath("film3.avi")}));
    QCOMPARE(page.boxes.notices.size(), 1u);
    QCOMPARE(page.boxes.notices.front().text,
             QString("Нет частей набора: film2.avi.\nКнопка «Соединить» восстановит их из частей восстановления."));
    Control<QPushButton>(page.form, "Button4")->click();
    QVERIFY(OperationEnded(page.form));
    QCOMPARE(page.boxes.errors, QStringList());
    // The notice from opening the list is still counted, so the join's own is the second and is
    // read from the back.
    QCOMPARE(page.boxes.notices.size(), 2u);
    QCOMPARE(page.boxes.notices.back().text,
             QString("Соединение выполнено. Эти части были утеряны или повреждены и восстановлены из частей "
                     "восстановления: film2.avi."));
    QCOMPARE(ReadAll(folder.filePath("film.avi")), whole);
    // film2.avi is still absent: its bytes were rebuilt into film.avi and not written out as a
    // part.
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::Files),
             (QStringList{"film.avi", "film.avi.rec1", "film.avi.rec2", "film.avi.sha256", "film1.avi", "film3.avi"}));
}

int main(int argc, char** argv)
{
    Application app(argc, argv); // a handler's escaping error reaches the boxes
    // Applied before the first window is built, since the tests measure places, row heights and
    // text widths to the pixel.
    ApplyLook(app);
    JoinPageTest test;
    // The result is the number of failed tests, so the process ends with 0 only if none failed.
    // The arguments go through to Qt Test, which can then run single tests by name.
    return QTest::qExec(&test, argc, argv);
}
#include "JoinPageTest.moc"
