// The split page: its controls at start, its handlers, the request that
// "Разбить" builds, real splits through the page, its refusals, failures
// reaching the general error box and the restorer written after a split.
#include "Application.h"
#include "Look.h"
#include "Operations.h"
#include "SpinField.h"
#include "SplitPage.h"
#include "Unit1.h"
#include "Window.h"
#include "WriteRestorer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

// Drives the split page as a user would: each slot sets controls found by object name, scripts the
// file dialog through chooser and the message boxes through boxes, clicks "Разбить" and then
// compares what the boxes recorded and which files the folder holds. Dialog answers, box answers
// and fault plans have to be in place before the click, because the click consumes them. The
// window, the folder and both scripts belong to the fixture and are opened and closed around every
// slot and every data row, so no slot may count on what another left. Pattern(size) gives the
// expected bytes again when the results are checked.
class SplitPageTest : public QObject, WindowFixture {
    Q_OBJECT

    QString MakeSource(const QString& name, int size) { return MakeFile(name, Pattern(size)); }
    // Chooses the source through "Найти" and the scripted dialog.
    void Choose(const QString& path)
    {
        // The answer is scripted before the click, since the click itself opens the dialog that
        // takes it.
        chooser->Confirm({path});
        QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);
    }
    // Clicks "Разбить" and waits for the operation to end, so callers may look at files and boxes
    // as soon as it returns. A failing QVERIFY in here marks the test as failed but returns from
    // this helper only; the calling slot goes on to its next line.
    void Split()
    {
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(OperationEnded(*form));
    }
    // Looks at the top of the test's folder only, so a restorer written into a subfolder does not
    // count here.
    bool RestorerWritten() const { return QFile::exists(dir->filePath(zintaro::kWindowsRestorerFileName)); }
    // Sets the page to split the file by size, the size typed in the unit
    // box's item unitIndex.
    void SetSplitBySize(const QString& source, const QString& sizeText, int unitIndex)
    {
        // The text goes in by setText(), which does not pass the key filter of the size field, so
        // rows may also use text that could not be typed.
        chooser->Confirm({source});
        QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);
        Control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
        Control<QLineEdit>(*form, "Edit1")->setText(sizeText);
        Control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(unitIndex);
    }
    void ClickSplit()
    {
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(OperationEnded(*form));
    }

private slots:
    // Qt Test calls init() before each data row as well as before each plain slot, so every row
    // works on a window of its own.
    void init() { QVERIFY(Open(true)); } // a restorer in the wrong place lands in the folder
    void cleanup() { Close(); }

    // Checks the page as it first appears against one table. The table serves twice: its rows give
    // place, caption and enabled state, and their order is the tab order expected at the end.
    void controlsAtStart()
    {
        // One row of the table. The place is relative to the parent widget, as geometry() reports
        // it, and the caption is whatever text the widget shows, read according to its kind.
        struct Expected {
            QWidget* widget;
            QRect place;
            QString caption;
            bool enabled;
        };
        // The order of the rows matters: it is collected into expectedOrder and compared with the
        // focus chain, so a new control has to be put in at its tab position.
        const Expected controls[] = {
            {Control<QRadioButton>(*form, "RadioButton1"), {7, 0, 111, 14}, "По кол-ву частей", true},
            {Control<SpinField>(*form, "SpinEdit1"), {78, 20, 53, 22}, "2", true},
            {Control<QRadioButton>(*form, "RadioButton2"), {7, 52, 124, 14}, "По размеру частей", true},
            {Control<QLineEdit>(*form, "Edit1"), {7, 72, 65, 21}, "", false},
            {Control<QComboBox>(*form, "ComboBox1"), {78, 72, 53, 21}, "байт", false},
            {Control<QCheckBox>(*form, "CheckBox1"), {150, 13, 111, 14}, "Восстановитель", true},
            {Control<QCheckBox>(*form, "CheckBox2"), {150, 33, 124, 13}, "Удалить исходный", true},
            {Control<QCheckBox>(*form, "CheckBox3"), {150, 52, 104, 14}, "Добавить текст", true},
            {Control<QComboBox>(*form, "ComboBox2"), {150, 72, 124, 21}, "", false},
            {Control<QPushButton>(*form, "Button1"), {7, 130, 98, 20}, "Найти", true},
            {Control<QPushButton>(*form, "Button2"), {176, 130, 98, 20}, "Разбить", true},
        };
        QList<QWidget*> expectedOrder;
        for (const Expected& control : controls) {
            QWidget* widget = control.widget;
            // The parent is checked before the geometry because geometry() counts from the parent;
            // under another parent the same numbers would mean another place on the window.
            QCOMPARE(widget->parentWidget(), Control<QWidget>(*form, "Panel1"));
            QCOMPARE(widget->geometry(), control.place);
            QCOMPARE(widget->isEnabled(), control.enabled);
            QString caption;
            // Radio buttons, check boxes and push buttons share QAbstractButton, so one branch
            // reads all three. The last branch reads SpinEdit1 by name whatever the row is, so a
            // row with a further kind of widget needs a branch of its own.
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                caption = button->text();
            else if (auto* box = qobject_cast<QComboBox*>(widget))
                caption = box->currentText();
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                caption = edit->text();
            else
                caption = Control<SpinField>(*form, "SpinEdit1")->text();
            QCOMPARE(caption, control.caption);
            expectedOrder << widget;
        }
        // Splitting by count is the mode at start, which agrees with the table: SpinEdit1 is
        // enabled there while Edit1 and ComboBox1 are not.
        QVERIFY(Control<QRadioButton>(*form, "RadioButton1")->isChecked());
        QVERIFY(!Control<QRadioButton>(*form, "RadioButton2")->isChecked());
        for (QCheckBox* box : Controls<QCheckBox>(*form, {"CheckBox1", "CheckBox2", "CheckBox3"}))
            QVERIFY(!box->isChecked());
        // The range matters beyond this slot: 2 is the part count that other tests get without
        // setting one, and 200 is what a typed 500 is cut down to.
        QCOMPARE(Control<SpinField>(*form, "SpinEdit1")->Value(), 2);
        QCOMPARE(Control<SpinField>(*form, "SpinEdit1")->MinValue(), 2);
        QCOMPARE(Control<SpinField>(*form, "SpinEdit1")->MaxValue(), 200);
        QCOMPARE(Control<QComboBox>(*form, "ComboBox1")->count(), 3);
        QCOMPARE(Control<QComboBox>(*form, "ComboBox1")->itemText(1), QString("Кб"));
        QCOMPARE(Control<QComboBox>(*form, "ComboBox1")->itemText(2), QString("Мб"));
        QCOMPARE(Control<QComboBox>(*form, "ComboBox2")->count(), 3);
        QCOMPARE(Control<QComboBox>(*form, "ComboBox2")->itemText(0), QString("#"));
        QCOMPARE(Control<QComboBox>(*form, "ComboBox2")->itemText(1), QString("часть№"));
        // The third item carries a time of day that differs from run to run, so only its shape can
        // be compared. The two-digit hour without AM or PM holds because main() makes the C locale
        // the default.
        QVERIFY(QRegularExpression(R"(^\(\d\d:\d\d:\d\d\)$)")
                    .match(Control<QComboBox>(*form, "ComboBox2")->itemText(2))
                    .hasMatch());
        QCOMPARE(Control<QLabel>(*form, "Label1")->text(), QString("Файл"));
        QCOMPARE(Control<QFrame>(*form, "Bevel1")->geometry(), QRect(0, 7, 137, 39));
        QCOMPARE(Control<QFrame>(*form, "Bevel2")->geometry(), QRect(0, 59, 137, 39));
        QCOMPARE(Control<QFrame>(*form, "Bevel3")->geometry(), QRect(143, 7, 137, 91));
        QCOMPARE(Control<QFrame>(*form, "Bevel5")->geometry(), QRect(0, 104, 280, 20));

        // The tab order follows the table.
        QList<QWidget*> order;
        // The focus chain is a ring that also runs through widgets outside the table, so the walk
        // starts at the first control and notes only those in the table, each once. It stops when
        // all 11 are found or after 200 steps; if a control is missing from the chain, the shorter
        // list makes the comparison fail instead of the loop running on.
        QWidget* widget = Control<QRadioButton>(*form, "RadioButton1");
        for (int step = 0; step < 200 && order.size() < expectedOrder.size(); ++step, widget = widget->nextInFocusChain())
            if (expectedOrder.contains(widget) && !order.contains(widget))
                order << widget;
        QCOMPARE(order, expectedOrder);
    }

    // Every caption fits its control; the page is also saved as a picture
    // for a look when ZINTARO_PAGE_PICTURES names a folder.
    void captionsFitTheirControls()
    {
        // For a push button the caption's width plus 6 pixels is compared, because its size hint
        // also takes in the style's own margins and may be wider than the text needs. Check boxes
        // and radio buttons are measured by the size hint, which includes the indicator beside the
        // text.
        for (QAbstractButton* button : Control<QWidget>(*form, "Panel1")->findChildren<QAbstractButton*>()) {
            const int needed = qobject_cast<QPushButton*>(button)
                                   ? button->fontMetrics().horizontalAdvance(button->text()) + 6
                                   : button->sizeHint().width();
            QVERIFY2(needed <= button->width(), qPrintable(button->objectName()));
        }
        const QCheckBox* stayOnTop = Control<QCheckBox>(*form, "CheckBox4");
        QVERIFY(stayOnTop->sizeHint().width() <= stayOnTop->width());
        const QString folder = qEnvironmentVariable("ZINTARO_PAGE_PICTURES");
        // The folder has to exist already, as save() does not create it and a failed save fails
        // the test. The pictures are page0.png to page3.png, one for each tab.
        if (!folder.isEmpty()) {
            for (int tab = 0; tab < 4; ++tab) {
                Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(tab);
                QVERIFY(form->grab().save(QDir(folder).filePath(QString("page%1.png").arg(tab))));
            }
        }
    }

    // One fixed time is shown in four locales. An hour past noon tells a 24-hour clock from a
    // 12-hour one, and the one-digit minute and second show that they are padded: en_US gives
    // 2:05:09 PM, the other three 14:05:09.
    void startTimeItem_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("item");
        QTest::newRow("C") << "C" << "(14:05:09)";
        QTest::newRow("ru_RU") << "ru_RU" << "(14:05:09)";
        QTest::newRow("de_DE") << "de_DE" << "(14:05:09)";
        QTest::newRow("en_US") << "en_US" << "(2:05:09 PM)";
    }
    void startTimeItem()
    {
        QFETCH(QString, locale);
        QFETCH(QString, item);
        // Time and locale are passed in, so the result depends neither on the clock nor on the
        // default locale set in main().
        QCOMPARE(StartTimeItem(QTime(14, 5, 9), QLocale(locale)), item);
    }

    // Each mode enables its own fields and disables the other's, and "Добавить текст" does the
    // same for its text box. Both directions are clicked, so a handler that only enables would be
    // noticed.
    void choiceOfModeSwitchesTheFields()
    {
        // The click is aimed at the indicator near the left edge. Without a point QTest clicks the
        // middle of the widget, which can lie beyond the part of a radio button or check box that
        // reacts to the mouse.
        QTest::mouseClick(Control<QRadioButton>(*form, "RadioButton2"), Qt::LeftButton, {}, QPoint(5, 7));
        QVERIFY(Control<QRadioButton>(*form, "RadioButton2")->isChecked());
        QVERIFY(Control<QLineEdit>(*form, "Edit1")->isEnabled());
        QVERIFY(Control<QComboBox>(*form, "ComboBox1")->isEnabled());
        QVERIFY(!Control<SpinField>(*form, "SpinEdit1")->isEnabled());
        QTest::mouseClick(Control<QRadioButton>(*form, "RadioButton1"), Qt::LeftButton, {}, QPoint(5, 7));
        QVERIFY(!Control<QLineEdit>(*form, "Edit1")->isEnabled());
        QVERIFY(!Control<QComboBox>(*form, "ComboBox1")->isEnabled());
        QVERIFY(Control<SpinField>(*form, "SpinEdit1")->isEnabled());

        QTest::mouseClick(Control<QCheckBox>(*form, "CheckBox3"), Qt::LeftButton, {}, QPoint(5, 7));
        QVERIFY(Control<QComboBox>(*form, "ComboBox2")->isEnabled());
        QTest::mouseClick(Control<QCheckBox>(*form, "CheckBox3"), Qt::LeftButton, {}, QPoint(5, 7));
        QVERIFY(!Control<QComboBox>(*form, "ComboBox2")->isEnabled());
    }

    void sizeFieldTakesDigitsOnly()
    {
        // The size mode comes first because Edit1 is disabled at start, and a disabled widget
        // takes neither the focus nor keys.
        Control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
        Control<QLineEdit>(*form, "Edit1")->setFocus();
        // Letters, the space, the minus sign, the comma and the Cyrillic letter are dropped one by
        // one while the digits around them stay, so what remains is 12345.
        Type(Control<QLineEdit>(*form, "Edit1"), "1a2 -3,4ж5");
        QCOMPARE(Control<QLineEdit>(*form, "Edit1")->text(), QString("12345"));
        // The filter has to let editing keys through: Backspace removes the 5 at the end, Home
        // moves to the front and Delete removes the 1, which leaves 234.
        QTest::keyClick(Control<QLineEdit>(*form, "Edit1"), Qt::Key_Backspace);
        QTest::keyClick(Control<QLineEdit>(*form, "Edit1"), Qt::Key_Home);
        QTest::keyClick(Control<QLineEdit>(*form, "Edit1"), Qt::Key_Delete);
        QCOMPARE(Control<QLineEdit>(*form, "Edit1")->text(), QString("234"));
        // The clipboard holds a digit on purpose. A paste that went through would give 2349,
        // whereas a letter might be missing merely because it is no digit.
        QApplication::clipboard()->setText("9");
        QTest::keyClick(Control<QLineEdit>(*form, "Edit1"), Qt::Key_V, Qt::ControlModifier); // a typed control character
        QCOMPARE(Control<QLineEdit>(*form, "Edit1")->text(), QString("234"));
        Control<QLineEdit>(*form, "Edit1")->setText("-7x"); // what the context menu pastes is not filtered
        QCOMPARE(Control<QLineEdit>(*form, "Edit1")->text(), QString("-7x"));
    }

    // The unit box has a line edit, so text can be typed into it, yet it has to show one of its
    // own units afterwards.
    void unitBoxKeepsOnlyItsUnits()
    {
        Control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
        // Starting from item 1 makes the result telling: after the typed letter the box shows item
        // 0, which could not be told from "nothing happened" if it had stood at 0 before.
        Control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(1);
        QCOMPARE(Control<QComboBox>(*form, "ComboBox1")->currentText(), QString("Кб"));
        Control<QComboBox>(*form, "ComboBox1")->setFocus();
        Control<QComboBox>(*form, "ComboBox1")->lineEdit()->selectAll();
        // The letter typed is the first of "Мб", and still the box goes back to "байт" and does
        // not complete the text to that unit.
        Type(Control<QComboBox>(*form, "ComboBox1")->lineEdit(), "М");
        QCOMPARE(Control<QComboBox>(*form, "ComboBox1")->currentText(), QString("байт"));
        // Choosing an item from the list has to go on working after a typed text was turned down.
        Control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(2);
        QCOMPARE(Control<QComboBox>(*form, "ComboBox1")->currentText(), QString("Мб"));
    }

    // Each row sets the controls and names the request they have to give. bySize is the radio
    // button chosen, splitsBySize the mode that comes out; they differ where the size field is
    // empty.
    void requestFromTheControls_data()
    {
        QTest::addColumn<bool>("bySize");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("addText");
        QTest::addColumn<QString>("labelText");
        QTest::addColumn<bool>("deleteSource");
        QTest::addColumn<QString>("expectedLabel");
        QTest::addColumn<bool>("splitsBySize"); // an empty size splits by count
        QTest::addColumn<qint64>("partSize");
        QTest::newRow("by count") << false << "" << "байт" << 7 << false << "" << false << "" << false << 0ll;
        // The size is read even when the split goes by count: 500 Мб gives 500 * 1024 * 1024 =
        // 524288000 bytes in PartSize, while BySize stays false and the count 3 decides.
        QTest::newRow("by count, size field filled while disabled")
            << false << "500" << "Мб" << 3 << false << "" << true << "" << false << 500ll * 1024 * 1024;
        QTest::newRow("by size") << true << "64" << "Кб" << 2 << false << "" << false << "" << true << 64ll * 1024;
        // The size mode is chosen with nothing typed, so the request falls back to the count, and
        // the 9 in the disabled spin field is the number that must arrive.
        QTest::newRow("by size, count of the disabled spin field kept")
            << true << "" << "байт" << 9 << false << "" << false << "" << false << 0ll;
        QTest::newRow("label text on") << false << "" << "байт" << 2 << true << "часть№" << false << "часть№" << false
                                       << 0ll;
        // The check box decides, not the text: "#" still stands in the box, but with "Добавить
        // текст" off the label of the request has to be empty.
        QTest::newRow("label text off, box still holding one")
            << false << "" << "байт" << 2 << false << "#" << false << "" << false << 0ll;
        QTest::newRow("label text on, empty") << true << "1" << "байт" << 2 << true << "" << true << "" << true << 1ll;
    }
    void requestFromTheControls()
    {
        QFETCH(bool, bySize);
        QFETCH(QString, sizeText);
        QFETCH(QString, unit);
        QFETCH(int, count);
        QFETCH(bool, addText);
        QFETCH(QString, labelText);
        QFETCH(bool, deleteSource);
        QFETCH(QString, expectedLabel);
        QFETCH(bool, splitsBySize);
        QFETCH(qint64, partSize);

        // The page keeps the chosen path as the text of Label1, so setting the label stands in for
        // the dialog. The Cyrillic folder name shows that the path comes through the conversion to
        // std::string and back unharmed.
        Control<QLabel>(*form, "Label1")->setText("/tmp/Видео/film.avi");
        Control<SpinField>(*form, "SpinEdit1")->SetValue(count);
        Control<QRadioButton>(*form, bySize ? "RadioButton2" : "RadioButton1")->setChecked(true);
        Control<QLineEdit>(*form, "Edit1")->setText(sizeText);
        Control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(Control<QComboBox>(*form, "ComboBox1")->findText(unit));
        // The box is switched on first, so that the text goes in while ComboBox2 is enabled, and
        // only then gets the row's own value. That is how a row can have a text in the box and the
        // option off.
        Control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
        Control<QComboBox>(*form, "ComboBox2")->setEditText(labelText);
        Control<QCheckBox>(*form, "CheckBox3")->setChecked(addText);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(deleteSource);

        // Reading the request is separate from starting the split, so the controls can be checked
        // here without a source file on disk.
        const zintaro::SplitRequest request = ReadSplitRequest(*form);
        QCOMPARE(QString::fromStdString(request.SourcePath), QString("/tmp/Видео/film.avi"));
        QCOMPARE(request.BySize, splitsBySize);
        QCOMPARE(request.PartSize, partSize);
        // Every row has an empty size or plain digits, so nothing may be reported as unreadable.
        QVERIFY(request.UnreadablePartSize.empty());
        QCOMPARE(request.PartCount, count);
        QCOMPARE(QString::fromStdString(request.LabelText), expectedLabel);
        QCOMPARE(request.DeleteSource, deleteSource);
    }

    // Clicking "Разбить" takes the focus from the spin field, which limits a
    // typed count first.
    void typedCountIsLimitedBeforeTheSplit()
    {
        // After limiting to 200 parts, 1000 bytes make 5 bytes each. The folder then holds 200
        // parts and the source, 201 files in all, and the last part, data200.bin, is as long as
        // the others.
        const QString source = MakeSource("data.bin", 1000);
        Choose(source);
        Control<SpinField>(*form, "SpinEdit1")->setFocus();
        // The old text is selected so that the typed digits replace the "2" and are not added to
        // it.
        Control<SpinField>(*form, "SpinEdit1")->selectAll();
        Type(Control<SpinField>(*form, "SpinEdit1"), "500");
        QCOMPARE(ReadSplitRequest(*form).PartCount, 200); // even before the click
        Split();
        QCOMPARE(Control<SpinField>(*form, "SpinEdit1")->text(), QString("200"));
        QCOMPARE(FilesInFolder().size(), 201);
        QCOMPARE(QFileInfo(dir->filePath("data200.bin")).size(), 5);
    }

    // A cancelled dialog leaves the label at its starting text. Of two confirmed names the first
    // is taken, and it is shown although no such file exists: a missing source is dealt with at
    // the split, not here.
    void findShowsTheChosenFile()
    {
        chooser->Cancel();
        QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);
        QCOMPARE(Control<QLabel>(*form, "Label1")->text(), QString("Файл"));
        chooser->Confirm({"/tmp/no such file.bin", "/tmp/second.bin"});
        QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);
        QCOMPARE(Control<QLabel>(*form, "Label1")->text(), QString("/tmp/no such file.bin"));
        // The cancelled dialog counts too, so there are two requests, and the second must not
        // suggest a name.
        QCOMPARE(chooser->requests.size(), 2u);
        for (const FileChoiceRequest& request : chooser->requests)
            QCOMPARE(request.title, QString("Открытие файла"));
        QCOMPARE(chooser->requests[1].initialName, QString());
    }

    void realSplitThroughThePage_data()
    {
        QTest::addColumn<int>("sourceSize");
        QTest::addColumn<bool>("bySize");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<int>("unitIndex");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("labelText");
        QTest::addColumn<bool>("deleteSource");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QList<int>>("sizes");
        // The part size is rounded up: 10 bytes in 3 parts give 4, 4 and a last part of 2.
        QTest::newRow("count 3") << 10 << false << "" << 0 << 3 << "" << false
                                 << QStringList{"film1.avi", "film2.avi", "film3.avi"} << QList<int>{4, 4, 2};
        // The size decides and the count of 2 is not used: 2500 bytes in parts of 1024 give 1024,
        // 1024 and 452, three files. The label stands between the name and the number.
        QTest::newRow("1 Кб parts, label #, source deleted")
            << 2500 << true << "1" << 1 << 2 << "#" << true
            << QStringList{"film#1.avi", "film#2.avi", "film#3.avi"} << QList<int>{1024, 1024, 452};
        // A size of "0" counts as no size, so the count of 5 applies and 10 bytes become five
        // parts of 2.
        QTest::newRow("size 0 falls back to the count")
            << 10 << true << "0" << 0 << 5 << "" << false
            << QStringList{"film1.avi", "film2.avi", "film3.avi", "film4.avi", "film5.avi"} << QList<int>{2, 2, 2, 2, 2};
    }
    void realSplitThroughThePage()
    {
        QFETCH(int, sourceSize);
        QFETCH(bool, bySize);
        QFETCH(QString, sizeText);
        QFETCH(int, unitIndex);
        QFETCH(int, count);
        QFETCH(QString, labelText);
        QFETCH(bool, deleteSource);
        QFETCH(QStringList, parts);
        QFETCH(QList<int>, sizes);

        const QString source = MakeSource("film.avi", sourceSize);
        Choose(source);
        Control<SpinField>(*form, "SpinEdit1")->SetValue(count);
        Control<QRadioButton>(*form, bySize ? "RadioButton2" : "RadioButton1")->setChecked(true);
        Control<QLineEdit>(*form, "Edit1")->setText(sizeText);
        Control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(unitIndex);
        if (!labelText.isEmpty()) {
            Control<QCheckBox>(*form, "CheckBox3")->setChecked(true);
            Control<QComboBox>(*form, "ComboBox2")->setEditText(labelText);
        }
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(deleteSource);
        Split();

        // The boxes are checked before the files, so that a refusal or a failure is reported as
        // such and not as a wrong list of files.
        QVERIFY(boxes->errors.isEmpty());
        QVERIFY(boxes->failures.empty());
        QStringList expected = parts;
        if (!deleteSource)
            expected << "film.avi";
        // Both lists have to be in the same order for the comparison, and the source's name sorts
        // in front of the numbered parts.
        expected.sort();
        QCOMPARE(FilesInFolder(), expected);
        QByteArray joined;
        // The parts are joined in the order of the row, which is the order of their numbers. Equal
        // sizes alone would not show swapped or repeated pieces; comparing the joined bytes with
        // the pattern does.
        for (int k = 0; k < parts.size(); ++k) {
            QFile part(dir->filePath(parts[k]));
            QVERIFY(part.open(QIODevice::ReadOnly));
            const QByteArray bytes = part.readAll();
            QCOMPARE(bytes.size(), sizes[k]);
            joined += bytes;
        }
        QCOMPARE(joined, Pattern(sourceSize));
        QCOMPARE(Control<QLabel>(*form, "Label1")->text(), source); // also when the source is gone
    }

    // The question's text, by the plan the engine makes: the count and the
    // size grouped with no-break spaces; none up to 1,000 parts and none
    // for a request that cannot be split.
    void manyPartsQuestion_data()
    {
        // The column is qint64 because the sizes go past 32 bits; the literals in the rows are
        // converted explicitly, as QFETCH needs exactly the type the column was declared with.
        QTest::addColumn<qint64>("sourceSize");
        QTest::addColumn<QString>("sizeText"); // empty: by the count
        QTest::addColumn<int>("unit");         // the engine's SizeUnit in bytes
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("question");
        // The 4.4 GiB file with the unit left at bytes.
        QTest::newRow("4 773 651 parts of 1 000 bytes")
            << qint64(4'773'650'500) << "1000" << 1 << 2
            << "Будет создано частей: 4\u00A0773\u00A0651, по 1\u00A0000 байт. Разбить?";
        // The smallest count that asks: 1000 full parts and one byte left over make 1001. The size
        // named is that of a full part, not of the last one.
        QTest::newRow("1 001 parts, the last of one byte")
            << qint64(1'000'001) << "1000" << 1 << 2 << "Будет создано частей: 1\u00A0001, по 1\u00A0000 байт. Разбить?";
        // The size is named in bytes whatever the unit: 2 Кб are 2048 bytes, 1000 such parts hold
        // 2048000, and the 2000 bytes left over make part 1001.
        QTest::newRow("1 001 parts of 2 Кб") << qint64(2'050'000) << "2" << 1024 << 2
                                            << "Будет создано частей: 1\u00A0001, по 2\u00A0048 байт. Разбить?";
        // Exactly 1000 parts is still below the question; together with the row of 1001 this fixes
        // the limit from both sides.
        QTest::newRow("1 000 parts") << qint64(1'000'000) << "1000" << 1 << 2 << "";
        QTest::newRow("200 parts by count") << qint64(4'773'650'500) << "" << 1 << 200 << "";
        // With a size of 0 the count of 2 applies, so even this large source asks nothing.
        QTest::newRow("size 0: by the count") << qint64(4'773'650'500) << "0" << 1 << 2 << "";
        QTest::newRow("unreadable size") << qint64(4'773'650'500) << "1x" << 1 << 2 << "";
        QTest::newRow("empty source") << qint64(0) << "1" << 1 << 2 << "";
    }
    void manyPartsQuestion()
    {
        QFETCH(qint64, sourceSize);
        QFETCH(QString, sizeText);
        QFETCH(int, unit);
        QFETCH(int, count);
        QFETCH(QString, question);
        // The source's size is handed over as a number, so a file of several GiB is not needed to
        // ask about one.
        zintaro::SplitRequest request;
        request.BySize = !sizeText.isEmpty();
        request.PartCount = count;
        zintaro::ReadPartSize(request, sizeText.toStdString(), zintaro::SizeUnit(unit));
        QCOMPARE(ManyPartsQuestion(request, sourceSize), question);
    }

    // Through the page with the scripted boxes: above 1,000 parts the split
    // asks first and "Нет" writes nothing (no part, no restorer, the source
    // kept); up to 1,000 nothing is asked.
    void manyPartsAskFirst_data()
    {
        // Each row names the scripted answers and what has to be on disk afterwards. An empty list
        // of answers in a row that asks stands for a box closed without an answer, which has to
        // act like "Нет".
        QTest::addColumn<int>("sourceSize");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<int>("unitIndex");
        QTest::addColumn<bool>("restorerAndDelete"); // "Восстановитель" and "Удалить исходный" checked
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("question"); // empty: none asked
        QTest::addColumn<int>("parts");        // parts on disk afterwards
        const QString question1001 = "Будет создано частей: 1\u00A0001, по 1 байт. Разбить?";
        QTest::newRow("1 000 parts: no question") << 1000 << "1" << 0 << false << QList<bool>{} << "" << 1000;
        QTest::newRow("1 001 parts, Нет") << 1001 << "1" << 0 << false << QList<bool>{false} << question1001 << 0;
        QTest::newRow("1 001 parts, Нет, restorer and delete asked")
            << 1001 << "1" << 0 << true << QList<bool>{false} << question1001 << 0;
        QTest::newRow("1 001 parts, closed unanswered") << 1001 << "1" << 0 << false << QList<bool>{} << question1001
                                                        << 0;
        QTest::newRow("1 001 parts, Да") << 1001 << "1" << 0 << false << QList<bool>{true} << question1001 << 1001;
        // 1024 * 1000 + 1 bytes make 1000 parts of 1 Кб and one more for the last byte, so the
        // unit is taken into account before the question is asked.
        QTest::newRow("1 001 parts of 1 Кб, Нет")
            << 1024 * 1000 + 1 << "1" << 1 << false << QList<bool>{false}
            << "Будет создано частей: 1\u00A0001, по 1\u00A0024 байт. Разбить?" << 0;
    }
    void manyPartsAskFirst()
    {
        QFETCH(int, sourceSize);
        QFETCH(QString, sizeText);
        QFETCH(int, unitIndex);
        QFETCH(bool, restorerAndDelete);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, question);
        QFETCH(int, parts);

        const QString source = MakeSource("film.avi", sourceSize);
        // One flag checks both options, so that "Нет" is also seen to hold back the restorer and
        // the deletion, which come after the parts.
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(restorerAndDelete);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(restorerAndDelete);
        boxes->answers.assign(answers.begin(), answers.end());
        SetSplitBySize(source, sizeText, unitIndex);
        ClickSplit();

        // The text of the question and the list of calls are both compared: the first shows what
        // was asked, the second that "question" is the one call recorded and no message followed
        // the answer.
        QCOMPARE(boxes->questions, question.isEmpty() ? QStringList() : QStringList{question});
        QCOMPARE(boxes->calls, question.isEmpty() ? QStringList() : QStringList{"question"});
        // The source is expected in every row: where its deletion is asked the answer is "Нет",
        // and where the answer is "Да" the deletion is not asked.
        QStringList expected{"film.avi"};
        QByteArray joined;
        for (int k = 1; k <= parts; ++k) {
            const QString name = QString("film%1.avi").arg(k);
            expected << name;
            joined += Contents(dir->filePath(name));
        }
        expected.sort();
        QCOMPARE(FilesInFolder(), expected);
        QCOMPARE(Contents(source), Pattern(sourceSize));
        // Without parts there is nothing to join, and an empty array would not equal the pattern
        // of the source.
        if (parts > 0)
            QCOMPARE(joined, Pattern(sourceSize));
    }

    // The real box: "Нет" is its default, so Enter writes nothing. Saved as
    // a picture for a look when ZINTARO_PAGE_PICTURES names a folder.
    void manyPartsQuestionIsARealBoxWithNoTheDefault()
    {
        // From here on boxes holds nothing, so this slot must not read recorded messages and looks
        // at the widget itself.
        boxes.reset(); // the Qt boxes
        const QString source = MakeSource("film.avi", 1001);
        SetSplitBySize(source, "1", 0);
        // Set from inside the timer's function. A check that fails there returns from that
        // function only, and if the timer found no box the slot would otherwise go on without
        // having looked at anything.
        bool seen = false;
        // The timer has to be started before the click, since the click does not return while the
        // box is open. It fires in the box's own event loop, where activeModalWidget() finds the
        // box.
        QTimer::singleShot(0, qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Any check below may return early and leave the box open, and then its loop would
            // wait for a user and the test would hang. The guard closes it on the way out; after
            // the Return key the box is already hidden and the guard does nothing.
            auto closer = qScopeGuard([&] {
                if (box->isVisible())
                    box->done(QMessageBox::Cancel);
            });
            seen = true;
            QCOMPARE(box->windowTitle(), QString("Разбиение"));
            QCOMPARE(box->text(), QString("Будет создано частей: 1\u00A0001, по 1 байт. Разбить?"));
            QCOMPARE(box->icon(), QMessageBox::Question);
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            // The style or the translation may put a mnemonic mark into the caption, so it is
            // taken out before comparing.
            QCOMPARE(box->button(QMessageBox::No)->text().remove('&'), QString("Нет"));
            const QString folder = qEnvironmentVariable("ZINTARO_PAGE_PICTURES");
            if (!folder.isEmpty())
                QVERIFY(box->grab().save(QDir(folder).filePath("many-parts-question.png")));
            // The key goes to the box and not to a button, so it is the default button that
            // answers.
            QTest::keyClick(box, Qt::Key_Return);
        });
        ClickSplit();
        QVERIFY(seen);
        QCOMPARE(FilesInFolder(), QStringList{"film.avi"});
        QCOMPARE(Contents(source), Pattern(1001));
    }

    // What an earlier split of the source left at the new set's names goes,
    // and the window shows nothing of it; a file of another set stays.
    void anEarlierSplitsFilesGo()
    {
        // The new set is film1 to film3. film4 and film5 carry on its numbers without a gap and
        // go, as do the two files named after the source; film7 stands behind the missing film6
        // and film#1 has a label, so both stay.
        const QString source = MakeSource("film.avi", 300000);
        for (const char* name : {"film4.avi", "film5.avi", "film.avi.sha256", "film.avi.rec1", "film7.avi", "film#1.avi"})
            MakeFile(name, "an earlier split's");
        Choose(source);
        auto* count = form->findChild<SpinField*>("SpinEdit1");
        QVERIFY(count);
        count->SetValue(3);
        Split();
        QVERIFY(boxes->errors.isEmpty());
        QVERIFY(boxes->failures.empty());
        // Notices are checked besides errors and failures, because the clearing away is not to be
        // mentioned at all.
        QVERIFY(boxes->notices.empty());
        QCOMPARE(FilesInFolder(), QStringList({"film#1.avi", "film.avi", "film1.avi", "film2.avi", "film3.avi",
                                               "film7.avi"}));
    }

    // Label1 still shows "Файл", its starting text, and no file of that name is in the folder. The
    // restorer is asked for so that an empty folder proves that it was not written either.
    void splitBeforeChoosingAFileDoesNothing()
    {
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Split();
        QVERIFY(boxes->errors.isEmpty());
        QVERIFY(boxes->failures.empty());
        QVERIFY(FilesInFolder().isEmpty());
    }

    // The dialog can hand over a name that was typed and does not exist. The page then stays
    // silent, the same as with no file chosen.
    void missingSourceShowsNothing()
    {
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Choose(dir->filePath("typed but never made.bin"));
        Split();
        QVERIFY(boxes->errors.isEmpty());
        QVERIFY(boxes->failures.empty());
        QVERIFY(FilesInFolder().isEmpty()); // no restorer either
    }

    void tooSmallSourceIsRefusedAndKept()
    {
        // One byte cannot fill the 2 parts the spin field starts with. Restorer and deletion are
        // both asked, so the lone source in the folder shows that the refusal stops them as well.
        const QString source = MakeSource("one.bin", 1);
        Choose(source);
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        Split();
        QCOMPARE(boxes->errors, QStringList({"Файл слишком мал для разбиения"}));
        QVERIFY(boxes->failures.empty());
        QCOMPARE(FilesInFolder(), QStringList({"one.bin"}));
    }

    // Each row makes the split fail at another point: reading the size, working with it, and
    // creating the second part. The files column shows how far it got.
    void failuresReachTheGeneralErrorBox_data()
    {
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<bool>("denyPart");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("pasted size text") << "12x" << false << "'12x' is not a valid integer value." << QStringList{"film.avi"};
        // "00" is not treated like "0": that one falls back to the count, as
        // realSplitThroughThePage shows, while this text ends in a failure.
        QTest::newRow("size 00") << "00" << false << "Floating point division by zero." << QStringList{"film.avi"};
        // Parts of 4 bytes are made from 10, so film1.avi is complete when film2.avi is refused,
        // and it stays on disk. The %1 is filled with the folder, which is known only when the
        // test runs.
        QTest::newRow("part refused") << "4" << true << "Cannot create file %1/film2.avi."
                                      << QStringList{"film.avi", "film1.avi"};
    }
    void failuresReachTheGeneralErrorBox()
    {
        QFETCH(QString, sizeText);
        QFETCH(bool, denyPart);
        QFETCH(QString, message);
        QFETCH(QStringList, files);
        Choose(MakeSource("film.avi", 10));
        Control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
        Control<QLineEdit>(*form, "Edit1")->setText(sizeText);
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        // The plan is handed over by address, so it is declared in the slot and outlives the
        // split. Its path has to be the full encoded name, which is what the file functions are
        // given.
        DenyOpen deny;
        deny.path = QFile::encodeName(dir->filePath("film2.avi")).toStdString();
        if (denyPart)
            zintaro::fs::SetFaultPlan(&deny);
        Split();
        QVERIFY(boxes->errors.isEmpty());
        QCOMPARE(boxes->failures.size(), 1u);
        QCOMPARE(boxes->failures[0].title, QString("Splitpagetest"));
        // arg() is called only where there is a %1, as Qt prints a warning when it finds no place
        // for the argument.
        QCOMPARE(boxes->failures[0].text, message.contains("%1") ? message.arg(dir->path()) : message);
        QCOMPARE(FilesInFolder(), files); // source kept, no restorer
    }

    // A folder on FAT holds no file over 4 GiB - 1 byte: parts larger than
    // that are refused before any is made, and the box names the size that
    // fits. The sources are all hole.
    void partsLargerThanFatHoldsAreRefused_data()
    {
        QTest::addColumn<qint64>("sourceSize");
        QTest::addColumn<QString>("sizeText"); // in Мб; empty: 2 parts
        // 4096 Мб are 4294967296 bytes, exactly one more than such a folder can hold in a file, so
        // this row stands right at the limit.
        QTest::newRow("parts of 4096 Мб") << (qint64(5) << 30) << "4096";
        // With no size typed the page stays at its starting 2 parts, and 10 GiB give 5 GiB each:
        // the refusal also covers a split by count.
        QTest::newRow("2 parts of 5 GiB") << (qint64(10) << 30) << "";
    }
    void partsLargerThanFatHoldsAreRefused()
    {
        QFETCH(qint64, sourceSize);
        QFETCH(QString, sizeText);
        const QString source = dir->filePath("film.avi");
        {
            // The block closes the file before the page opens it. resize() sets the length without
            // writing data, so gigabytes of disk are not used up.
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(sourceSize));
        }
        Choose(source);
        if (!sizeText.isEmpty()) {
            Control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
            Control<QLineEdit>(*form, "Edit1")->setText(sizeText);
            Control<QComboBox>(*form, "ComboBox1")->setCurrentText("Мб");
        }
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        // The plan answers for the kind of file system, so the test needs no FAT disk. It is put
        // in place after the source was made and has to live until the split has ended.
        zintaro::fs::FaultPlan fat;
        fat.fileSystemType = 0x4d44;
        zintaro::fs::SetFaultPlan(&fat);
        Split();
        // The size advised is the largest whole number of Мб that fits: 4095 Мб are 4293918720
        // bytes, and 4096 would be one byte too many. The text is the same for both rows, also
        // where the user gave a count.
        QCOMPARE(boxes->errors, QStringList({"Части не поместятся: папка для них на диске FAT, где файл может быть не "
                                             "больше 4\u00a0294\u00a0967\u00a0295 байт. Задайте размер части не больше "
                                             "4095 Мб."}));
        QVERIFY(boxes->failures.empty());
        QCOMPARE(FilesInFolder(), QStringList({"film.avi"})); // no part, no restorer, the source kept
        QCOMPARE(QFileInfo(source).size(), sourceSize);
    }

    // Under a file-size limit (ulimit -f) the process that the application
    // object started lives on: a write past the limit fails with EFBIG and
    // reaches the general error box as any other failed write. A part stops
    // at the limit and stays as far as it was written; the source is not
    // deleted. A restorer past it is a failure of its own after the parts
    // are complete, no piece of it is left, and the source it was to stand
    // in for is kept although its deletion was asked. Setting the limit in this process is the test: were SIGXFSZ not
    // ignored, the signal would end it.
    void fileSizeLimitIsAFailedWrite_data()
    {
        QTest::addColumn<int>("sourceSize");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("files");
        // Two parts of 150000 bytes against a limit of 100000: the first part fails on the way and
        // the second is not begun.
        QTest::newRow("a part") << 300000 << 100000 << "Stream write error." << QStringList{"film.avi", "film1.avi"};
        // Both parts of 2000 bytes fit under the limit of 4096, so the failure comes from the
        // restorer, after the parts.
        QTest::newRow("the restorer") << 4000 << 4096 << "Disk full." << QStringList{"film.avi", "film1.avi", "film2.avi"};
    }
    void fileSizeLimitIsAFailedWrite()
    {
        QFETCH(int, sourceSize);
        QFETCH(int, limit);
        QFETCH(QString, message);
        QFETCH(QStringList, files);
        // The source is made before the limit is lowered; in the first row it is itself longer
        // than the limit and could not be written afterwards.
        Choose(MakeSource("film.avi", sourceSize));
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        struct rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Only the soft limit is lowered and the hard one is kept, as a process without privileges
        // may raise the soft limit again up to the hard one but not the hard one itself.
        struct rlimit lowered = before;
        lowered.rlim_cur = rlim_t(limit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        // The result is kept and checked only after the limit is back. A check that failed in
        // between would leave the slot, and every later test in the process would run under the
        // lowered limit.
        const bool ended = OperationEnded(*form);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &before), 0);
        QVERIFY(ended);

        QVERIFY(boxes->errors.isEmpty() && boxes->notices.empty());
        QCOMPARE(boxes->failures.size(), 1u);
        QCOMPARE(boxes->failures[0].title, QString("Splitpagetest"));
        QCOMPARE(boxes->failures[0].text, message);
        QCOMPARE(FilesInFolder(), files);
        const QByteArray data = Pattern(sourceSize);
        const int partSize = sourceSize / 2;
        // The first part holds what was written before the limit: min(150000, 100000) = 100000
        // bytes in the first row, and all 2000 in the second.
        QCOMPARE(Contents(dir->filePath("film1.avi")), data.left(std::min(partSize, limit)));
        QCOMPARE(Contents(dir->filePath("film.avi")), data);
        if (files.contains("film2.avi")) {
            QVERIFY(zintaro::WindowsRestorerImageSize > std::size_t(limit)); // the row's point
            QCOMPARE(Contents(dir->filePath("film2.avi")), data.mid(partSize));
        }
    }

    // The restorer goes beside the parts, whatever the working folder (here
    // the test's folder, which holds the parts' folder).
    void restorerWrittenBesideTheParts()
    {
        // The subfolder comes first, because the source is made inside it.
        QVERIFY(QDir(dir->path()).mkdir("parts"));
        Choose(MakeSource("parts/film.avi", 10));
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Split();
        QVERIFY(boxes->failures.empty() && boxes->errors.isEmpty());
        // The names are sorted with capitals first, which puts Roveri.exe at the front and roveri
        // at the end.
        QCOMPARE(QDir(dir->filePath("parts")).entryList(QDir::Files, QDir::Name),
                 QStringList({"Roveri.exe", "film.avi", "film1.avi", "film2.avi", "roveri"}));
        // Each restorer has to match its built-in image byte for byte and be marked executable, so
        // that it can be started right where it lies.
        for (const zintaro::RestorerFile& restorer : zintaro::kRestorerFiles) {
            const QString path = dir->filePath(QString("parts/") + restorer.name);
            QCOMPARE(Contents(path), QByteArray(reinterpret_cast<const char*>(restorer.image), restorer.size));
            QVERIFY(QFileInfo(path).isExecutable());
        }
        QVERIFY(FilesInFolder().isEmpty()); // nothing in the working folder

        // Unchecked: no restorer.
        QVERIFY(QFile::remove(dir->filePath("parts/Roveri.exe")));
        // Both restorers are removed before the second split; otherwise those of the first would
        // still be there and the check could not tell whether new ones were written.
        QVERIFY(QFile::remove(dir->filePath("parts/roveri")));
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(false);
        Split();
        QVERIFY(!QFile::exists(dir->filePath("parts/Roveri.exe")));
        QVERIFY(!QFile::exists(dir->filePath("parts/roveri")));
        QVERIFY(!RestorerWritten());
    }

    // An editor saves a new file under the source's name during the split:
    // the parts are complete, the new file is kept and the page says so.
    void sourceChangedDuringTheSplitIsKept()
    {
        const QString source = MakeSource("film.avi", 10);
        Choose(source);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        zintaro::fs::FaultPlan plan;
        plan.beforeTransfer = [&] {
            plan.beforeTransfer = nullptr;
            // The new content goes into a file of its own and is closed before the rename, so the
            // source's name never stands for a half-written file.
            QFile file(source + ".new");
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("newer") == 5);
            file.close();
            // rename() puts another file under the name, while a reader that already has the old
            // one open goes on reading it. So the parts can be complete although the name now
            // belongs to the new file, which is not the one to delete.
            QVERIFY(std::rename(QFile::encodeName(source + ".new"), QFile::encodeName(source)) == 0);
        };
        zintaro::fs::SetFaultPlan(&plan);
        Split();
        QCOMPARE(boxes->errors, QStringList({"Исходный файл изменился во время разбиения и поэтому не удалён"}));
        QVERIFY(boxes->failures.empty());
        QCOMPARE(FilesInFolder(), QStringList({"film.avi", "film1.avi", "film2.avi"}));
        // The new content is compared as well, since a name in the list would not show which of
        // the two files was kept.
        QCOMPARE(Contents(source), QByteArray("newer"));
    }

    // An empty source split by size makes no part: the source is all there
    // is, so it stays although its deletion was asked, and the page says why.
    void aSplitThatWroteNoPartKeepsItsSource()
    {
        // Nothing divided into parts of 10 bytes makes no part at all, so the usual order of
        // writing the parts and then deleting the source would lose the file.
        const QString source = MakeSource("film.avi", 0);
        Choose(source);
        Control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
        Control<QLineEdit>(*form, "Edit1")->setText("10");
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        Split();
        QCOMPARE(boxes->errors, QStringList({"Исходный файл пуст: ни одной части не записано, и поэтому он не удалён"}));
        QVERIFY(boxes->failures.empty());
        QCOMPARE(FilesInFolder(), QStringList({"film.avi"}));
        QVERIFY(QFileInfo(source).isFile() && QFileInfo(source).size() == 0);
    }

    // With "Удалить исходный" the restorer is written before the source goes
    // (its deletion was still to come when the restorer was written).
    void restorerWrittenBeforeTheSourceIsDeleted()
    {
        const QString source = MakeSource("film.avi", 10);
        Choose(source);
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        // A plan that refuses nothing and only watches: it is asked at every open, and when the
        // restorer is opened for writing it notes whether the source is still there. Returning 0
        // lets the open go ahead.
        struct SourceAtTheRestorer : zintaro::fs::FaultPlan {
            QString source;
            std::string restorer;
            // Three values tell the outcomes apart: -1 if the restorer was never opened, 0 if the
            // source was already gone, 1 if it was still there.
            int found = -1; // the source there when Roveri.exe was created
            int Open(const std::string& path, bool forWriting) override
            {
                if (forWriting && path == restorer)
                    found = QFile::exists(source);
                return 0;
            }
        } plan;
        plan.source = source;
        plan.restorer = dir->filePath(zintaro::kWindowsRestorerFileName).toStdString();
        zintaro::fs::SetFaultPlan(&plan);
        Split();
        zintaro::fs::SetFaultPlan(nullptr);
        QCOMPARE(plan.found, 1);
        QVERIFY(boxes->failures.empty() && boxes->errors.isEmpty());
        // The source is missing from the final list, so its deletion did take place, after the
        // moment noted in found.
        QCOMPARE(FilesInFolder(), QStringList({"Roveri.exe", "film1.avi", "film2.avi", "roveri"}));
    }

    // The parts are finished before the restorer is tried, so they stay when it is refused. The
    // list has neither Roveri.exe nor roveri: the refusal of the first also ends the writing of
    // the second.
    void restorerFailureReachesTheGeneralErrorBox()
    {
        Choose(MakeSource("film.avi", 10));
        Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        DenyOpen deny;
        deny.path = dir->filePath(zintaro::kWindowsRestorerFileName).toStdString();
        zintaro::fs::SetFaultPlan(&deny);
        Split();
        QCOMPARE(boxes->failures.size(), 1u);
        QCOMPARE(boxes->failures[0].text, QString("File access denied."));
        QCOMPARE(FilesInFolder(), QStringList({"film.avi", "film1.avi", "film2.avi"}));
    }
};

// A main() of its own is needed because the tests run under the program's Application class and
// look, which the ready-made Qt Test macros would not set up.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    // The look is applied before any window opens, since the places and caption widths compared
    // above depend on it.
    ApplyLook(app);
    QLocale::setDefault(QLocale::c()); // the start-time item's format
    SplitPageTest test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "SplitPageTest.moc"
