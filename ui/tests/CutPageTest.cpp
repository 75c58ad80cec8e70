// The cut page driven as a user drives it: real mouse clicks and key presses,
// so that focus changes and the nested change handlers run as they do in the
// window, with the cuts checked on disk.
#include "Application.h"
#include "CutPage.h"
#include "FaultPlan.h"
#include "Look.h"
#include "Operations.h"
#include "SpinField.h"
#include "TrackBar.h"
#include "Unit1.h"
#include "Window.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <climits>
#include <memory>

namespace {

// A source whose byte number n holds the value n - 1.
QByteArray Counting(int size)
{
    QByteArray bytes(size, '\0');
    // Values wrap after 255, so bytes stay distinct only up to 256. The sources cut here hold at
    // most 200 bytes, so comparing contents also shows which offsets were copied, not just how
    // many.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i);
    return bytes;
}

} // namespace

// Qt Test runs the private slots in turn as test functions, with init before and cleanup after
// each of them, and again for each data row of sourceRefused. Every case therefore starts on a
// newly opened window. The private helpers below are not slots and so are not run as tests.
class CutPageTest : public QObject, WindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void cutAtOnceIsRefused();
    void requestFromTheControls();
    void thumbDraggedToTheEnd();
    void fixedStartThenThumb();
    void lastByteTypedDigitByDigit();
    void sourceShrankAfterItWasChosen();
    void zeroTypedIntoFirstByte();
    void shorterSecondFilePullsTheThumb();
    void largestSourceIsTaken();
    void sourceRefused_data();
    void sourceRefused();
    void outputChosenInTheDialog();

private:
    QString MakeSource(const QString& name, int size);
    void Choose(const QString& path);
    void Cut();
    void PressKey(QWidget* widget, Qt::Key key, int times = 1);
    void Retype(SpinField* field, const QString& digits);
    void DragThumbTo(int x);
    void CheckRange(int first, int last, int selStart, int selEnd, const QString& count);

    // Set afresh by init. Its folder does not exist at first, so a case can tell a cut refused
    // early from one that had begun to write by looking for "out".
    QString output;
};

void CutPageTest::init()
{
    QVERIFY(Open());
    Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(1);
    output = dir->filePath("out/cut.bin"); // its folder is made by the cut
}

void CutPageTest::cleanup() { Close(); }

QString CutPageTest::MakeSource(const QString& name, int size) { return MakeFile(name, Counting(size)); }

// The answer is handed to chooser before the click, because the click's handler asks for the file
// while mouseClick is still running.
void CutPageTest::Choose(const QString& path)
{
    chooser->Confirm({path});
    QTest::mouseClick(Control<QPushButton>(*form, "Button10"), Qt::LeftButton);
}

void CutPageTest::Cut()
{
    QTest::mouseClick(Control<QPushButton>(*form, "Button11"), Qt::LeftButton);
    // A failed QVERIFY returns from this helper only: the failure is recorded, but the calling
    // test goes on with its next line. The same holds for the comparisons in CheckRange.
    QVERIFY(OperationEnded(*form));
}

void CutPageTest::PressKey(QWidget* widget, Qt::Key key, int times)
{
    // Taking the focus also makes a spin field that had it run its focusOutEvent, which brings an
    // out-of-range number back within the field's limits before the first key arrives.
    widget->setFocus();
    for (int i = 0; i < times; ++i)
        QTest::keyClick(widget, key);
}

// Replaces the field's text, typing one key after another.
void CutPageTest::Retype(SpinField* field, const QString& digits)
{
    field->setFocus();
    // With the old text selected, the first key replaces it. Each key then changes the text and
    // emits Change, so the page also reacts to the numbers in between: "60" passes through 6.
    field->selectAll();
    QTest::keyClicks(field, digits);
}

void CutPageTest::DragThumbTo(int x)
{
    TrackBar* bar = Control<TrackBar>(*form, "TrackBar1");
    // Grabbing the thumb at its centre keeps the grab offset at zero, so x is where the centre is
    // asked to go. An x beyond the bar's width asks for the last position.
    const QPoint grab = bar->ThumbRect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(bar, QPoint(x, grab.y()));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, grab.y()));
}

// The two byte numbers as their fields show them, the band and the count.
void CutPageTest::CheckRange(int first, int last, int selStart, int selEnd, const QString& count)
{
    // Byte numbers count from 1 and the band's ends from 0, so first 10 goes with selStart 9. The
    // fields are compared as text, since Value would turn an unreadable text into the minimum. The
    // count is text too, as it can exceed an int.
    QCOMPARE(Control<SpinField>(*form, "SpinEdit2")->text(), QString::number(first));
    QCOMPARE(Control<SpinField>(*form, "SpinEdit3")->text(), QString::number(last));
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->SelStart(), selStart);
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->SelEnd(), selEnd);
    QCOMPARE(Control<QLineEdit>(*form, "Edit4")->text(), count);
}

void CutPageTest::startState()
{
    TForm1& f = *form;
    QCOMPARE(Control<QLabel>(f, "Label2")->text(), QString("Файл"));
    QCOMPARE(Control<QLineEdit>(f, "Edit3")->text(), QString("*.*"));
    QCOMPARE(Control<QLineEdit>(f, "Edit4")->text(), QString("0"));
    QVERIFY(Control<QLineEdit>(f, "Edit4")->isReadOnly());
    QCOMPARE(Control<TrackBar>(f, "TrackBar1")->Max(), 0);
    QCOMPARE(Control<TrackBar>(f, "TrackBar1")->ThumbLength(), 14);
    // Both fields show 1, which would make a range of one byte, yet the count starts at 0 until
    // something changes the range.
    CheckRange(1, 1, 0, 0, "0");
    QVERIFY(Control<QPushButton>(f, "Button10")->isEnabled() && Control<QPushButton>(f, "Button11")->isEnabled());
    for (QWidget* control : Controls(f, {"SpinEdit2", "SpinEdit3", "Edit4", "TrackBar1", "Edit3", "Button12", "Button13"}))
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));

    // The tab order, once every control can take the focus.
    Choose(MakeSource("a.bin", 10));
    QStringList order;
    QWidget* control = Control<QPushButton>(f, "Button10");
    for (int i = 0; i < 9; ++i, control = control->nextInFocusChain()) {
        // Skips widgets that cannot take the focus and those that pass it on, such as the line
        // edit inside a spin field, so the walk collects just the nine controls a user reaches.
        while (control->focusPolicy() == Qt::NoFocus || control->focusProxy())
            control = control->nextInFocusChain();
        order << control->objectName();
    }
    QCOMPARE(order, QStringList({"Button10", "Button11", "TrackBar1", "SpinEdit2", "SpinEdit3", "Button12", "Edit3",
                                 "Button13", "Edit4"}));
}

void CutPageTest::cutAtOnceIsRefused()
{
    Control<QLineEdit>(*form, "Edit3")->setText(output);
    Cut();
    Choose(MakeSource("a.bin", 100));
    Cut(); // the count still shows 0

    // The boxes accumulate over the whole case: one entry from the cut without a source, one from
    // the cut with a source but a zero count.
    QCOMPARE(boxes->errors, QStringList({"Невозможно резать", "Невозможно резать"}));
    QVERIFY(!QFile::exists(output));
    // The absent folder shows that the refusal comes before anything is made on disk.
    QVERIFY(!QFile::exists(dir->filePath("out")));
}

// The label's text before a source is chosen names none: the engine gets an
// empty path and refuses.
void CutPageTest::requestFromTheControls()
{
    Control<QLineEdit>(*form, "Edit3")->setText(output);
    // Reads the controls without starting a cut, so the request can be checked field by field.
    zintaro::CutRequest request = ReadCutRequest(*form);
    QVERIFY(request.SourcePath.empty());
    QCOMPARE(request.ShownCount, 0);
    QCOMPARE(QString::fromStdString(request.OutputPath), output);

    const QString source = MakeSource("a.bin", 100);
    Choose(source);
    DragThumbTo(Control<TrackBar>(*form, "TrackBar1")->width() + 30);
    request = ReadCutRequest(*form);
    QCOMPARE(QString::fromStdString(request.SourcePath), source);
    QCOMPARE(request.FirstByte, 1);
    QCOMPARE(request.LastByte, 100);
    QCOMPARE(request.ShownCount, 100);
}

void CutPageTest::thumbDraggedToTheEnd()
{
    const QString source = MakeSource("a.bin", 100);
    Choose(source);
    Control<QLineEdit>(*form, "Edit3")->setText(output);
    DragThumbTo(Control<TrackBar>(*form, "TrackBar1")->width() + 30);

    // 100 bytes have offsets 0 to 99; the last offset is byte number 100, and the count is 100 - 1
    // + 1.
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Position(), 99);
    CheckRange(1, 100, 0, 99, "100");
    Cut();
    QCOMPARE(boxes->errors, QStringList());
    QCOMPARE(Contents(output), Counting(100));
    QCOMPARE(Control<QLabel>(*form, "Label2")->text(), source);
}

void CutPageTest::fixedStartThenThumb()
{
    Choose(MakeSource("a.bin", 100));
    Control<QLineEdit>(*form, "Edit3")->setText(output);
    // Nine steps of LineSize 1 take the thumb from offset 0 to 9, which is byte number 10.
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_Right, 9);
    CheckRange(1, 10, 0, 9, "10");

    QTest::mouseClick(Control<QPushButton>(*form, "Button12"), Qt::LeftButton);
    // The button makes the thumb's byte the first one: both ends are now byte 10, leaving a single
    // byte.
    CheckRange(10, 10, 9, 9, "1");
    // Five steps of PageSize 2 move the thumb from offset 9 to 19. The first byte stays fixed, so
    // the count is 20 - 10 + 1 = 11.
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_PageDown, 5);
    CheckRange(10, 20, 9, 19, "11");

    Cut();
    QCOMPARE(boxes->errors, QStringList());
    QCOMPARE(Contents(output), Counting(100).mid(9, 11)); // byte numbers 10 to 20
}

void CutPageTest::lastByteTypedDigitByDigit()
{
    Choose(MakeSource("a.bin", 100));
    Control<QLineEdit>(*form, "Edit3")->setText(output);
    PressKey(Control<SpinField>(*form, "SpinEdit3"), Qt::Key_Up, 2); // a step moves the thumb too
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Position(), 2);
    Control<SpinField>(*form, "SpinEdit3")->selectAll();
    // The third key makes the text 500. Its offset 499 is limited to 99, and because the thumb
    // really moves there from 49, its change writes 100 back into the field.
    const struct {
        char digit;
        int position;
        const char* text;
    } steps[] = {{'5', 4, "5"}, {'0', 49, "50"}, {'0', 99, "100"}};
    for (const auto& step : steps) {
        QTest::keyClick(Control<SpinField>(*form, "SpinEdit3"), step.digit);
        QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Position(), step.position);
        QCOMPARE(Control<SpinField>(*form, "SpinEdit3")->text(), QString(step.text));
    }
    CheckRange(1, 100, 0, 99, "100");

    // The thumb is at the end already: the typed number stands, nothing follows.
    QTest::keyClick(Control<SpinField>(*form, "SpinEdit3"), '0');
    CheckRange(1, 1000, 0, 99, "100");

    // Leaving the field keeps 1000 (within the field's limits); the cut
    // finds the range past the source's end before it makes the output or
    // its folder, and reports it as the general error box would.
    Cut();
    QCOMPARE(Control<SpinField>(*form, "SpinEdit3")->text(), QString("1000"));
    QCOMPARE(boxes->errors, QStringList());
    // The shown count is still 100, so the cut is not refused as an empty range; the typed 1000 is
    // what fails, through the failures list and not through errors.
    QCOMPARE(boxes->failures.size(), 1u);
    QCOMPARE(boxes->failures.front().text, QString("Read beyond end of file."));
    QVERIFY(!QFile::exists(dir->filePath("out")));
}

// The source is shorter when "Резать" is pressed than when it was chosen: an
// existing output keeps its bytes.
void CutPageTest::sourceShrankAfterItWasChosen()
{
    const QString source = MakeSource("a.bin", 100);
    Choose(source);
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_End);
    CheckRange(1, 100, 0, 99, "100");
    const QString existing = MakeFile("old.bin", "an older output");
    Control<QLineEdit>(*form, "Edit3")->setText(existing);
    // The file is cut short without the page being told: the bar and the fields still describe 100
    // bytes.
    QVERIFY(QFile::resize(source, 60));

    Cut();
    QCOMPARE(boxes->errors, QStringList());
    QCOMPARE(boxes->failures.size(), 1u);
    QCOMPARE(boxes->failures.front().text, QString("Read beyond end of file."));
    QCOMPARE(Contents(existing), QByteArray("an older output"));
    QCOMPARE(Contents(source), Counting(60));

    // What is left of it is still cut.
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_Home);
    Retype(Control<SpinField>(*form, "SpinEdit3"), "60");
    Cut();
    // Still the one failure from the first attempt, so the second cut added none.
    QCOMPARE(boxes->failures.size(), 1u);
    QCOMPARE(Contents(existing), Counting(60));
}

void CutPageTest::zeroTypedIntoFirstByte()
{
    Choose(MakeSource("a.bin", 100));
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_End);
    Retype(Control<SpinField>(*form, "SpinEdit2"), "0");
    // While the field has the focus, 0 stands as typed: its offset is 0 - 1 = -1, and the count is
    // 100 - 0 + 1 = 101.
    CheckRange(0, 100, -1, 99, "101");

    QTest::mouseClick(Control<QLineEdit>(*form, "Edit3"), Qt::LeftButton); // the focus leaves the field
    CheckRange(1, 100, 0, 99, "100");

    // The lowest typed number: its offset and the count do not wrap.
    Retype(Control<SpinField>(*form, "SpinEdit2"), "-2147483648");
    // The offset would be one below INT_MIN, so it stays at INT_MIN. The count is 100 + 2147483648
    // + 1 = 2147483749, which needs more than 32 signed bits.
    CheckRange(INT_MIN, 100, INT_MIN, 99, "2147483749");
    QTest::mouseClick(Control<QLineEdit>(*form, "Edit3"), Qt::LeftButton);
    CheckRange(1, 100, 0, 99, "100");
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Position(), 99);
}

void CutPageTest::shorterSecondFilePullsTheThumb()
{
    const QString shorter = MakeSource("b.bin", 50);
    Choose(MakeSource("a.bin", 100));
    Retype(Control<SpinField>(*form, "SpinEdit3"), "70");
    QTest::mouseClick(Control<QPushButton>(*form, "Button12"), Qt::LeftButton);
    // Ten page steps of 2 take the thumb from offset 69 to 89, so the last byte is 90 and the
    // count 90 - 70 + 1 = 21.
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_PageDown, 10);
    CheckRange(70, 90, 69, 89, "21");

    Choose(MakeSource("c.bin", 200)); // longer: nothing moves
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Max(), 199);
    CheckRange(70, 90, 69, 89, "21");

    Choose(shorter);
    QCOMPARE(Control<QLabel>(*form, "Label2")->text(), shorter);
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Max(), 49);
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Position(), 49);
    // Lowering Max to 49 pulls the thumb from 89, and the last byte follows it to 50. The fixed
    // first byte stays at 70, past the new end, so the count turns negative: 50 - 70 + 1 = -19.
    // The cut below is refused for it.
    CheckRange(70, 50, 69, 49, "-19");

    Control<QLineEdit>(*form, "Edit3")->setText(output);
    Cut();
    QCOMPARE(boxes->errors, QStringList({"Невозможно резать"}));
    QVERIFY(!QFile::exists(output));
}

void CutPageTest::largestSourceIsTaken()
{
    const QString source = dir->filePath("large.bin");
    QFile file(source); // sparse: it takes no disk space
    // INT_MAX bytes is the largest size whose last byte number still fits an int. One byte more is
    // the "2 GiB" row of sourceRefused.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(INT_MAX));
    Choose(source);
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_End);

    QCOMPARE(boxes->errors, QStringList());
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Max(), INT_MAX - 1);
    CheckRange(1, INT_MAX, 0, INT_MAX - 1, "2147483647");
}

// Each row: a source the page does not take. The page keeps the 100-byte file
// chosen before, with its thumb at offset 30.
void CutPageTest::sourceRefused_data()
{
    // Either "missing", "denied" or the size in bytes of the file to make. In each row just one of
    // error and failure is filled, naming the box that must appear while the other stays unused.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");   // by ShowError
    QTest::addColumn<QString>("failure"); // in the general error box

    QTest::newRow("missing") << "missing" << "" << "File not found.";
    QTest::newRow("no write permission") << "denied" << "" << "File access denied.";
    QTest::newRow("2 GiB") << "2147483648" << "Файл слишком велик. Попробуйте разбить его на несколько частей" << "";
    QTest::newRow("empty") << "0" << "Невозможно резать" << "";
}

void CutPageTest::sourceRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QFETCH(QString, failure);

    const QString first = MakeSource("a.bin", 100);
    Choose(first);
    // Fifteen page steps of 2 put the thumb at offset 30, a state that differs from a fresh page,
    // so a reset by the refused file would show.
    PressKey(Control<TrackBar>(*form, "TrackBar1"), Qt::Key_PageDown, 15);

    QString refused = dir->filePath("refused.bin");
    // Declared outside the branch because the fault plan is set by its address, and it must still
    // exist when Choose opens the file.
    DenyOpen denial;
    if (kind == "denied") {
        refused = MakeSource("refused.bin", 10);
        denial.path = QFile::encodeName(refused).toStdString();
        zintaro::fs::SetFaultPlan(&denial);
    } else if (kind != "missing") {
        QFile file(refused); // sparse: no disk space for the large one
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kind.toLongLong()));
    }
    Choose(refused);

    QCOMPARE(boxes->errors, error.isEmpty() ? QStringList() : QStringList({error}));
    QCOMPARE(boxes->failures.size(), failure.isEmpty() ? 0u : 1u);
    if (!failure.isEmpty())
        QCOMPARE(boxes->failures.front().text, failure);
    QCOMPARE(Control<QLabel>(*form, "Label2")->text(), first);
    QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Max(), 99);
    // Byte 31 is the thumb's offset 30 plus one: the refused file changed neither the range nor
    // the count.
    CheckRange(1, 31, 0, 30, "31");
}

void CutPageTest::outputChosenInTheDialog()
{
    Choose(MakeSource("a.bin", 10));
    chooser->Cancel();
    QTest::mouseClick(Control<QPushButton>(*form, "Button13"), Qt::LeftButton);
    // A cancelled dialog leaves the field's text as it was.
    QCOMPARE(Control<QLineEdit>(*form, "Edit3")->text(), QString("*.*"));
    chooser->Confirm({output});
    QTest::mouseClick(Control<QPushButton>(*form, "Button13"), Qt::LeftButton);
    QCOMPARE(Control<QLineEdit>(*form, "Edit3")->text(), output);

    // Cancelled requests are recorded too: one to open from Choose, then two to save from
    // Button13.
    QCOMPARE(chooser->requests.size(), 3u);
    QCOMPARE(chooser->requests[0].title, QString("Открытие файла"));
    QCOMPARE(chooser->requests[1].title, QString("Сохранение файла"));
    QCOMPARE(chooser->requests[2].title, QString("Сохранение файла"));
    QCOMPARE(chooser->requests[0].purpose, DialogPurpose::Open);
    QCOMPARE(chooser->requests[1].purpose, DialogPurpose::Save);
    QCOMPARE(chooser->requests[2].purpose, DialogPurpose::Save);
}

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is created, and the test's windows are
    // opened inside qExec.
    Application app(argc, argv);
    ApplyLook(app);
    CutPageTest test;
    // The result is non-zero when a test failed, so the process's exit code reports it.
    return QTest::qExec(&test, argc, argv);
}

#include "CutPageTest.moc"
