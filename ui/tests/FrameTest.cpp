// The window's frame: start state, tabs and pages, stay-on-top, the file
// labels' drag and reset, the shared dialog, the two message boxes and the
// general error box reached through the application's event delivery.
#include "Application.h"
#include "Errors.h"
#include "Look.h"
#include "Pictures.h"
#include "Signals.h"
#include "SpinField.h"
#include "Unit1.h"
#include "Window.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <QWindow>

#include <csignal>
#include <memory>
#include <stdexcept>

namespace {

// The list is in tab order, so index i belongs to tab i. The tests lean on this when they compare
// a page's visibility with i == tab; a page added or moved has to keep its place here.
QList<QWidget*> PagesOf(const TForm1& form) { return Controls(form, {"Panel1", "Panel2", "Panel3", "Panel4"}); }

// Runs action on the next turn of the event loop that a modal call starts.
void WhenShown(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

// Wide enough for the title in a window manager's bold title font beside its
// buttons.
bool WideEnoughForItsTitle(const QMessageBox& box)
{
    // A copy of the box's font, changed for measuring alone. The window manager draws the title in
    // a font of its own, so a bold 14 pixel face stands in for it.
    QFont font = box.font();
    font.setBold(true);
    font.setPixelSize(14);
    return box.width() >= QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
}

// Closes a box when a check in the code that looks at it fails, so that the
// failure ends the test instead of leaving the box waiting.
struct CloseOnExit {
    // Not owned and possibly null, because the lookups that fill it return null when no box is
    // open. The box has to outlive this guard, which holds while the guard lives inside code run
    // by the box's own event loop.
    QMessageBox* box;
    ~CloseOnExit()
    {
        // A box that the test has already closed is left alone, so the result it was closed with
        // stands. Without the visibility check a later done would replace that result with Cancel.
        if (box && box->isVisible())
            box->done(QMessageBox::Cancel);
    }
};

// Finds a visible top-level widget of type Box whether or not it is modal. That lets a guard close
// a box even where the check that it is the active modal widget is the one that fails.
template <typename Box>
Box* OpenTopLevel()
{
    // A message box with a parent is still a window of its own, so it is listed here. Hidden ones
    // are passed over, as a closed box may not be destroyed yet.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<Box*>(widget); box && box->isVisible())
            return box;
    // Null tells the caller that no such box is open; CloseOnExit takes it as it is.
    return nullptr;
}

// Whether the picture is all blocks of block × block equal pixels, as a
// picture scaled up from one block times smaller without smoothing is.
bool MadeOfBlocks(const QImage& image, int block)
{
    // Compares each pixel with the top left pixel of its block: with blocks of 2, pixel (5, 3) is
    // held against (4, 2). One difference settles the answer. A block of 1 compares pixels with
    // themselves and an empty picture has none to compare, so both give true.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(x - x % block, y - y % block))
                return false;
    return true;
}

} // namespace

// Drives the real window through WindowFixture, which supplies form, boxes and chooser. The fake
// boxes and chooser record what the program asks and answer from a script; a test that calls
// boxes.reset() gets the Qt boxes instead. A slot ending in _data fills the rows for the slot of
// the same name. QObject has to stay the first base, as moc requires.
class FrameTest : public QObject, WindowFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, so tab, radio choice and
    // label positions start afresh. If opening fails, the test body is skipped.
    void init() { QVERIFY(Open()); }
    // Runs after a failed check too, because a failing QVERIFY or QCOMPARE just returns from the
    // test function.
    void cleanup() { Close(); }

    void windowAtStart()
    {
        // The checks in this test are the starting point that others build on, such as the labels
        // at x 7 and the first tab being on top.
        QCOMPARE(form->windowTitle(), QString("Zintaro 3.02"));
        QCOMPARE(form->size(), QSize(293, 209));
        QCOMPARE(form->minimumSize(), form->maximumSize()); // fixed size
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(form->backgroundRole(), QPalette::Button);

        QCOMPARE(Control<QTabBar>(*form, "TabControl1")->geometry(), QRect(0, 0, 293, 183));
        QCOMPARE(Control<QTabBar>(*form, "TabControl1")->count(), 4);
        const QStringList captions{"Разбить", "Вырезать", "Соединить", "Программа"};
        for (int i = 0; i < 4; ++i) {
            // QRect::right() is the last pixel inside the rectangle, so in a control 293 wide the
            // highest value that passes is 292.
            QCOMPARE(Control<QTabBar>(*form, "TabControl1")->tabText(i), captions[i]);
            // every caption fits: no tab runs past the control's right edge
            QVERIFY(Control<QTabBar>(*form, "TabControl1")->tabRect(i).right() < 293);
        }
        QCOMPARE(Control<QTabBar>(*form, "TabControl1")->currentIndex(), 0);
        for (int i = 0; i < 4; ++i) {
            QWidget* page = PagesOf(*form)[i];
            // The pages are children of the tab bar, so their geometry is in its coordinates, and
            // a key that a page's control ignores travels up to the tabs. That is why the arrow
            // keys need tests of their own further down.
            QCOMPARE(page->parentWidget(), Control<QTabBar>(*form, "TabControl1"));
            QCOMPARE(page->geometry(), QRect(7, 26, 280, 150));
            QCOMPARE(page->isVisible(), i == 0);
        }

        // The strip starts one pixel below the tab control, which ends at 183, and its 25 pixels
        // reach the window's height: 184 + 25 = 209.
        QCOMPARE(Control<QFrame>(*form, "Bevel8")->geometry(), QRect(0, 184, 294, 25));
        QCOMPARE(Control<QCheckBox>(*form, "CheckBox4")->geometry(), QRect(8, 188, 209, 17));
        QCOMPARE(Control<QCheckBox>(*form, "CheckBox4")->text(), QString("Поверх остальных окон"));
        QVERIFY(!Control<QCheckBox>(*form, "CheckBox4")->isChecked());

        for (QLabel* label : {Control<QLabel>(*form, "Label1"), Control<QLabel>(*form, "Label2")}) {
            QCOMPARE(label->text(), QString("Файл"));
            // The drag tests count from this position: their expected x values are written as 7
            // minus the distance dragged.
            QCOMPARE(label->pos(), QPoint(7, 107));
            QVERIFY(!label->autoFillBackground());
        }
        QCOMPARE(Control<QLabel>(*form, "Label1")->parentWidget(), Control<QWidget>(*form, "Panel1"));
        QCOMPARE(Control<QLabel>(*form, "Label2")->parentWidget(), Control<QWidget>(*form, "Panel2"));
        QCOMPARE(Control<QFrame>(*form, "Bevel7")->geometry(), QRect(0, 104, 280, 20));

        QCOMPARE(Control<QLabel>(*form, "Image1")->geometry(), QRect(0, 0, 113, 150));
        // The picture is shorter than its label, 97 pixels against 150, so the label's height does
        // not come from the picture.
        QCOMPARE(Control<QLabel>(*form, "Image1")->pixmap().size(), QSize(113, 97));
        QCOMPARE(Control<QLabel>(*form, "Label4")->text(), QString("Version 3.02"));
        QCOMPARE(Control<QLabel>(*form, "Label7")->text(), QString("1st edition"));
        QCOMPARE(Control<QLabel>(*form, "Label5")->text(), QString("Memory available: 488 Kb "));
        for (QLabel* label : Controls<QLabel>(*form, {"Label3", "Label4", "Label7", "Label5"}))
            QCOMPARE(label->x(), 124);

        QCOMPARE(form->FileDialog().Title, QString());
        QCOMPARE(form->FileDialog().FileName, QString());
        // This same set is passed as a number by the rows named "at start" in the tests of Qt's
        // dialog; a change of the starting options has to reach those rows too.
        QCOMPARE(form->FileDialog().Options, DialogOptions(ofHideReadOnly) | ofEnableSizing);
    }

    // The window holds a picture for each size the icon is shown at, each
    // drawn for its size; the desktop's icon folder holds the same ones.
    void iconDrawnForEachSize()
    {
        const QIcon icon = form->windowIcon();
        QList<QSize> sizes;
        for (const int size : kIconSizes)
            sizes << QSize(size, size);
        // Lists are compared in order, so the icon has to report its sizes in the order of
        // kIconSizes as well as hold them.
        QCOMPARE(icon.availableSizes(), sizes);
        const QImage drawn32 = DrawWindowIcon();
        // QImage counts pictures of different pixel formats as unequal even when they look alike,
        // and a pixmap may come back in another format. Both sides are therefore brought to ARGB32
        // before a comparison.
        QCOMPARE(icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32), drawn32); // as it was drawn
        for (const int size : kIconSizes) {
            const QImage held = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(held.size(), QSize(size, size));
            QCOMPARE(held, DrawIconAt(size));
            // Both %1 marks are filled by the one argument: size 64 gives
            // "/64x64/apps/zintaro.png" below the icon folder. A change to the drawing code
            // therefore needs the PNG files made anew, or the next comparison fails.
            const QString path = QString(ZINTARO_ICON_FOLDER "/%1x%1/apps/zintaro.png").arg(size);
            QCOMPARE(QImage(path).convertToFormat(QImage::Format_ARGB32), held);
            // The checks that follow look for a scaled copy of the 32 pixel drawing. At 32 itself
            // the scaled copy would be the drawing, and the test would fail on a correct icon.
            if (size == 32)
                continue;
            // The two ways Qt can scale are tried in turn, hard pixels and smoothed ones; a match
            // with either means the size was not drawn on its own.
            for (const auto mode : {Qt::FastTransformation, Qt::SmoothTransformation})
                QVERIFY(held != drawn32.scaled(size, size, Qt::IgnoreAspectRatio, mode));
            // Whole blocks exist just where the size is a multiple of 32: 64 gives blocks of 2 and
            // 256 gives blocks of 8. Other sizes would mix block widths, which MadeOfBlocks cannot
            // recognise.
            if (size % 32 == 0) // 64, 128, 256: no 32 × 32 picture blown up
                QVERIFY2(!MadeOfBlocks(held, size / 32), qPrintable(QString::number(size)));
            // something drawn in each quarter, nothing cut off at the edges
            for (const QRect quarter : {QRect(0, 0, size / 2, size / 2), QRect(size / 2, size / 2, size / 2, size / 2)}) {
                // One fully opaque pixel is enough, and finding it ends both loops through their
                // conditions. Pixels that are partly transparent do not count. bottom() and
                // right() lie inside the rectangle, hence the <= in the loops.
                bool drawn = false;
                for (int y = quarter.top(); y <= quarter.bottom() && !drawn; ++y)
                    for (int x = quarter.left(); x <= quarter.right() && !drawn; ++x)
                        drawn = qAlpha(held.pixel(x, y)) == 255;
                QVERIFY(drawn);
            }
        }
        // The scalable icon is checked as text: it has to open, hold an svg element and declare a
        // 256 by 256 view box. Nothing is rendered here.
        QFile svg(ZINTARO_ICON_FOLDER "/scalable/apps/zintaro.svg");
        QVERIFY(svg.open(QIODevice::ReadOnly));
        const QByteArray text = svg.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("viewBox=\"0 0 256 256\""));
    }

    void keysSwitchPages_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        // Modifiers travel as plain int because the column is declared as int; the test turns them
        // back into Qt::KeyboardModifiers.
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+Tab") << 0 << int(Qt::Key_Tab) << ctrl << 1;
        QTest::newRow("Ctrl+Tab round the end") << 3 << int(Qt::Key_Tab) << ctrl << 0;
        // Qt reports Tab with Shift held as Key_Backtab, so the backward rows send that key
        // together with both modifiers.
        QTest::newRow("Ctrl+Shift+Tab") << 2 << int(Qt::Key_Backtab) << ctrlShift << 1;
        QTest::newRow("Ctrl+Shift+Tab round the start") << 0 << int(Qt::Key_Backtab) << ctrlShift << 3;
        QTest::newRow("Ctrl+PgDn") << 1 << int(Qt::Key_PageDown) << ctrl << 2;
        QTest::newRow("Ctrl+PgUp") << 1 << int(Qt::Key_PageUp) << ctrl << 0;
    }
    // From whichever control has the focus: the list, a spin field, the
    // track bar.
    void keysSwitchPages()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(from);
        // Indexed by the starting tab: one control for each of the first three pages, and the tab
        // bar itself for the fourth. Reordering the list would put the focus on a control of a
        // covered page.
        const QList<QWidget*> focused = Controls(*form, {"SpinEdit1", "SpinEdit2", "ListBox1", "TabControl1"});
        QWidget* target = focused[from];
        target->setFocus();
        // The key goes to the focused control, not to the tabs, so the test fails if the spin
        // field or the list swallows the combination.
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Control<QTabBar>(*form, "TabControl1")->currentIndex(), to);
        QVERIFY(PagesOf(*form)[to]->isVisible());
    }

    // The arrows on a page move within it: round a radio group, choosing,
    // and round the page's other controls; only the focused tabs turn pages.
    void arrowsStayOnTheirPage_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        // True when the run should end with RadioButton2 chosen, Edit1 enabled and SpinEdit1
        // disabled; false means the reverse. Rows on the other pages expect false, the starting
        // state, which shows that arrows there leave the split page's choice alone.
        QTest::addColumn<bool>("bySize");
        QTest::addColumn<int>("shownTab");
        // The group has two buttons, so one step in either direction from the first ends on the
        // second; Left and Up get there by going round.
        QTest::newRow("by count, Left") << 0 << "RadioButton1" << int(Qt::Key_Left) << "RadioButton2" << true << 0;
        QTest::newRow("by count, Right") << 0 << "RadioButton1" << int(Qt::Key_Right) << "RadioButton2" << true << 0;
        QTest::newRow("by count, Up round the group") << 0 << "RadioButton1" << int(Qt::Key_Up) << "RadioButton2"
                                                      << true << 0;
        QTest::newRow("by size, Down") << 0 << "RadioButton2" << int(Qt::Key_Down) << "RadioButton1" << false << 0;
        QTest::newRow("by size, Right round the group")
            << 0 << "RadioButton2" << int(Qt::Key_Right) << "RadioButton1" << false << 0;
        // Inside the group an arrow moves the focus and chooses. Coming from a control outside the
        // group it moves the focus alone, so RadioButton2 is focused here while RadioButton1 stays
        // chosen.
        QTest::newRow("check box, Left onto a radio without choosing it")
            << 0 << "CheckBox1" << int(Qt::Key_Left) << "RadioButton2" << false << 0;
        QTest::newRow("Найти, Left past the disabled box") << 0 << "Button1" << int(Qt::Key_Left) << "CheckBox3"
                                                           << false << 0;
        QTest::newRow("Разбить, Right round the page") << 0 << "Button2" << int(Qt::Key_Right) << "RadioButton1"
                                                        << false << 0;
        // The field keeps the focus because the arrow moves the caret in its text; the key must
        // not pass on to the page or to the tabs.
        QTest::newRow("count field, Right") << 0 << "SpinEdit1" << int(Qt::Key_Right) << "SpinEdit1" << false << 0;
        QTest::newRow("cut page Найти, Left round the page")
            << 1 << "Button10" << int(Qt::Key_Left) << "Button11" << false << 1;
        QTest::newRow("join list, Left") << 2 << "ListBox1" << int(Qt::Key_Left) << "ListBox1" << false << 2;
        QTest::newRow("join list, Right") << 2 << "ListBox1" << int(Qt::Key_Right) << "ListBox1" << false << 2;
        QTest::newRow("Добавить, Left") << 2 << "Button3" << int(Qt::Key_Left) << "ListBox1" << false << 2;
        // The one row where the shown tab differs from the starting one, 0 to 1: it guards against
        // switching off the tab bar's own arrow handling while keeping the pages' arrows in.
        QTest::newRow("the tabs themselves, Right") << 0 << "TabControl1" << int(Qt::Key_Right) << "TabControl1"
                                                    << false << 1;
    }
    void arrowsStayOnTheirPage()
    {
        QFETCH(int, tab);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, focus);
        QFETCH(bool, bySize);
        QFETCH(int, shownTab);
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(tab);
        // Rows that start here need the choice already made. With RadioButton1 still chosen, a row
        // such as "by size, Down" would expect RadioButton1 at the end and pass even if the arrow
        // chose nothing.
        if (from == "RadioButton2")
            Control<QRadioButton>(*form, "RadioButton2")->setChecked(true);
        auto* start = form->findChild<QWidget*>(from);
        QVERIFY(start);
        start->setFocus();
        // A hidden or disabled widget does not take the focus. Checking it first keeps a wrong row
        // from being mistaken for a wrong arrow.
        QCOMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key(key));
        QCOMPARE(Control<QTabBar>(*form, "TabControl1")->currentIndex(), shownTab);
        // Looks at the pages as well as the tab index, since a key that turned the index and a
        // page left on top would otherwise go unnoticed.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(PagesOf(*form)[i]->isVisible(), i == shownTab);
        // focusWidget() is null when nothing has the focus, so this has to come before the name is
        // read.
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(Control<QRadioButton>(*form, "RadioButton2")->isChecked(), bySize);
        QCOMPARE(Control<QRadioButton>(*form, "RadioButton1")->isChecked(), !bySize);
        QCOMPARE(Control<QLineEdit>(*form, "Edit1")->isEnabled(), bySize);
        QCOMPARE(Control<SpinField>(*form, "SpinEdit1")->isEnabled(), !bySize);
    }

    void tabsRaiseTheirPagesAndPagesKeepTheirValues()
    {
        // Values are put on two pages before the tour of the tabs and read back after it, so a
        // page that is rebuilt or reset on being shown is caught.
        Control<SpinField>(*form, "SpinEdit1")->SetValue(7);
        Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
        Control<QLabel>(*form, "Label1")->setText("/tmp/a.bin");
        Control<QLabel>(*form, "Label2")->setText("/tmp/b.bin");
        QTabBar* tabs = Control<QTabBar>(*form, "TabControl1");
        // Goes through neighbours, jumps over pages and ends on the first page again. No tab
        // follows itself, so each click has a change to make.
        for (int tab : {1, 2, 3, 0, 3, 1, 0}) {
            // A real click at the middle of the tab instead of setCurrentIndex, so the page switch
            // is reached the way a user reaches it.
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
            QCOMPARE(tabs->currentIndex(), tab);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(PagesOf(*form)[i]->isVisible(), i == tab);
        }
        QCOMPARE(Control<SpinField>(*form, "SpinEdit1")->text(), QString("7"));
        QVERIFY(Control<QCheckBox>(*form, "CheckBox2")->isChecked());
        QCOMPARE(Control<QLabel>(*form, "Label1")->text(), QString("/tmp/a.bin"));
        QCOMPARE(Control<QLabel>(*form, "Label2")->text(), QString("/tmp/b.bin"));
    }

    // Tab must never reach a control that a covered page holds.
    void keyboardFocusStaysOnThePageOnTop()
    {
        for (int tab = 0; tab < 4; ++tab) {
            Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(tab);
            Control<QTabBar>(*form, "TabControl1")->setFocus();
            for (int step = 0; step < 40; ++step) {
                // Each press goes to whatever the press before it focused, so forty of them walk
                // along the real focus chain instead of repeating one step.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* focused = QApplication::focusWidget();
                QVERIFY(focused);
                // isAncestorOf finds controls at any depth, so an inner part of a field on a
                // covered page counts as well. The tab bar and CheckBox4 lie on no page and pass.
                for (int i = 0; i < 4; ++i)
                    if (i != tab)
                        QVERIFY2(!PagesOf(*form)[i]->isAncestorOf(focused), qPrintable(focused->objectName()));
            }
        }
    }

    void tabRunsThroughThePageOnTopToTheCheckBox()
    {
        // Begins at the split page's last stop and follows the ring across its joints: from
        // Button2 out to CheckBox4, on to the tabs, and back in at RadioButton1.
        Control<QPushButton>(*form, "Button2")->setFocus();
        QTest::keyClick(Control<QPushButton>(*form, "Button2"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control<QCheckBox>(*form, "CheckBox4"));
        QTest::keyClick(Control<QCheckBox>(*form, "CheckBox4"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control<QTabBar>(*form, "TabControl1"));
        QTest::keyClick(Control<QTabBar>(*form, "TabControl1"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Control<QRadioButton>(*form, "RadioButton1"));
    }

    void stayOnTopFollowsTheCheckBox()
    {
        QTest::mouseClick(Control<QCheckBox>(*form, "CheckBox4"), Qt::LeftButton, {}, QPoint(5, 8));
        QVERIFY(Control<QCheckBox>(*form, "CheckBox4")->isChecked());
        // Changing the flags of a shown Qt widget hides it and can replace its native window. So
        // the flag is looked for on the widget and on the window handle, and the form has to be
        // visible again afterwards.
        QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form->isVisible());
        // Setting the flags anew replaces the whole set, so the missing maximize button has to
        // survive the change.
        QVERIFY(!form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        QTest::mouseClick(Control<QCheckBox>(*form, "CheckBox4"), Qt::LeftButton, {}, QPoint(5, 8));
        QVERIFY(!form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!form->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form->isVisible());
    }

    void fileLabelFitsItsTextAtOnce()
    {
        const QString path = "/home/user/a rather long folder name/and another one/file.avi";
        Control<QLabel>(*form, "Label2")->setText(path); // as the cut page sets it, knowing nothing of the fit
        // Read straight after setText with no event processed between, so the fit cannot wait for
        // a later layout or paint.
        QCOMPARE(Control<QLabel>(*form, "Label2")->width(), Control<QLabel>(*form, "Label2")->sizeHint().width());
        QVERIFY(Control<QLabel>(*form, "Label2")->width() > 280); // runs past the page's right edge
        // A QLabel left at its default would guess that this is rich text and show a bold x. A
        // file name may look like markup and has to appear as it is.
        Control<QLabel>(*form, "Label2")->setText("<b>x</b>");
        QCOMPARE(Control<QLabel>(*form, "Label2")->textFormat(), Qt::PlainText);
    }

    void dragMovesTheLabelSidewaysAndDoubleClickPutsItBack_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("split page") << 0;
        QTest::newRow("cut page") << 1;
    }
    void dragMovesTheLabelSidewaysAndDoubleClickPutsItBack()
    {
        QFETCH(int, tab);
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(tab);
        QLabel* label = tab == 0 ? Control<QLabel>(*form, "Label1") : Control<QLabel>(*form, "Label2");
        QWidget* page = PagesOf(*form)[tab];
        label->setText("/home/user/a rather long folder name/and another one/file.avi");

        // The press at x 20 is the point the drag holds on to. Positions are relative to the
        // label, which moves under the pointer: going to -30 shifts it by -50, from 7 to -43. Then
        // -20 is measured from the moved label and shifts it by another -40, to -83.
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(20, 5));
        QTest::mouseMove(label, QPoint(-30, 5)); // beyond the label: still followed
        QCOMPARE(label->pos(), QPoint(7 - 50, 107));
        QTest::mouseMove(label, QPoint(-20, 40)); // sideways only
        QCOMPARE(label->pos(), QPoint(7 - 50 - 40, 107));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(20, 5));
        // After the release a move must change nothing; with the drag still on, x 60 would shift
        // the label by another 40 to the right.
        QTest::mouseMove(label, QPoint(60, 5)); // no button held: nothing moves
        QCOMPARE(label->pos(), QPoint(7 - 90, 107));

        // A double click on a frame is no bare spot; between the frames it is.
        QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(60, 30));
        QCOMPARE(label->x(), 7 - 90);
        // The y of 101 lies just above the file label's frame, which begins at 104. The reset puts
        // the label at x 8, not at the 7 it starts from, so the expected value differs from the
        // one in the start test.
        QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(140, 101));
        QCOMPARE(label->pos(), QPoint(8, 107));
    }

    void bothLabelsShareOneDragState()
    {
        // The handlers are called directly with the pointer's x. Had the other label's release not
        // ended this drag, the move to 40 would carry Label1 by 30, to x 37.
        form->Label1MouseDown(10);
        form->Label2MouseUp(); // a release seen on the other label ends the drag
        form->Label1MouseMove(40);
        QCOMPARE(Control<QLabel>(*form, "Label1")->x(), 7);
        // Pressed at 10 on one label and moved to 15 on the other: the difference of 5 is added to
        // Label1's own position, 7 + 5 = 12.
        form->Label2MouseDown(10);
        form->Label1MouseMove(15); // and a drag begun on one label is the other's too
        QCOMPARE(Control<QLabel>(*form, "Label1")->x(), 12);
    }

    void dialogKeepsItsChoice()
    {
        OpenFileDialog& dialog = form->FileDialog();
        // Scripts the answer before Execute asks for it. The first of the files becomes FileName,
        // and the whole choice goes into Files.
        chooser->Confirm({"/a/one.bin", "/a/two.bin"});
        dialog.Title = "Открытие";
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.FileName, QString("/a/one.bin"));
        QCOMPARE(dialog.Files, QStringList({"/a/one.bin", "/a/two.bin"}));
        chooser->Cancel();
        dialog.Title = "Сохранение файла";
        // A cancelled run returns false and leaves FileName and Files as the last confirmed run
        // set them. Code that reads them after a cancel would get the earlier choice, so the
        // return value has to be checked.
        QVERIFY(!dialog.Execute());
        QCOMPARE(dialog.FileName, QString("/a/one.bin"));
        QCOMPARE(dialog.Files.size(), 2);
        QCOMPARE(chooser->requests.size(), 2u);
        // Title is read at the time of the call, so a caller has to set it before Execute; the
        // second request shows the new one.
        QCOMPARE(chooser->requests[1].title, QString("Сохранение файла"));
        QCOMPARE(chooser->requests[1].initialName, QString("/a/one.bin")); // opens where the last file was
    }

    void qtDialogFollowsTheOptions_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<bool>("several");
        // The option hides the box, so the sense is reversed: the box is expected where
        // ofHideReadOnly is missing, as in the row with no option at all.
        QTest::addColumn<bool>("readOnlyBox");
        QTest::addColumn<bool>("sizable");
        QTest::newRow("at start") << int(ofHideReadOnly | ofEnableSizing) << false << false << true;
        QTest::newRow("multi-selection alone") << int(ofAllowMultiSelect) << true << true << false;
        QTest::newRow("every option off") << 0 << false << true << false;
        QTest::newRow("every option on") << int(ofAllowMultiSelect | ofHideReadOnly | ofEnableSizing) << true << false
                                         << true;
    }
    void qtDialogFollowsTheOptions()
    {
        QFETCH(int, options);
        QFETCH(bool, several);
        QFETCH(bool, readOnlyBox);
        QFETCH(bool, sizable);
        QTemporaryDir folder;
        // No file of this name is created. Its folder alone decides where the dialog opens, which
        // is checked below.
        const QString initial = folder.filePath("last.bin");
        QFileDialog dialog;
        PrepareFileDialog(dialog, {"Открытие", DialogOptions::fromInt(options), initial});
        QCOMPARE(dialog.windowTitle(), QString("Открытие"));
        // A native dialog has no Qt widgets inside, and the lookups by object name here and in the
        // tests below would find none.
        QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen); // the open and add pickers
        QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile); // a new name can always be typed
        // In Qt the AnyFile mode goes with single selection. To allow several names and still
        // accept new ones, the dialog's two views have to be switched themselves, and both are
        // checked because the user can change between them.
        for (const char* view : {"listView", "treeView"})
            QCOMPARE(dialog.findChild<QAbstractItemView*>(view)->selectionMode(),
                     several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog.directory().absolutePath(), QDir(folder.path()).absolutePath());
        // The box must be absent when hidden by the option, not just invisible, so the test is on
        // finding the child.
        QCOMPARE(dialog.findChild<QCheckBox*>("readOnlyBox") != nullptr, readOnlyBox);
        QCOMPARE(dialog.isSizeGripEnabled(), sizable);
        // A window whose smallest and largest sizes are equal cannot be resized. The size grip and
        // the limits have to agree, hence both checks from one column.
        QCOMPARE(dialog.minimumSize() == dialog.maximumSize(), !sizable);
    }

    // Qt's real dialog, typed into as a user would: names of files that do
    // not exist yet are accepted with their folder, one or several, also with
    // multi-selection on (the option set a cancelled "Добавить" leaves).
    void qtDialogAcceptsNewNames_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("chosen");
        QTest::newRow("at start") << int(ofHideReadOnly | ofEnableSizing) << "not yet.bin" << QStringList{"not yet.bin"};
        QTest::newRow("multi-selection, a new name") << int(ofAllowMultiSelect) << "not yet.bin"
                                                     << QStringList{"not yet.bin"};
        // Qt's file dialog reads several names when each is put in double quotes with blanks
        // between; this row mixes a file that exists with one that does not.
        QTest::newRow("multi-selection, an old and a new name")
            << int(ofAllowMultiSelect) << "\"old.bin\" \"not yet.bin\"" << QStringList{"old.bin", "not yet.bin"};
    }
    void qtDialogAcceptsNewNames()
    {
        QFETCH(int, options);
        QFETCH(QString, typed);
        QFETCH(QStringList, chosen);
        QTemporaryDir folder;
        QFile old(folder.filePath("old.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        bool openEnabled = false;
        // Has to be queued before Choose is called, because Choose returns only after the dialog
        // closes. The code runs inside the dialog's own event loop.
        WhenShown([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // A failed check returns from this lambda but not from Choose, which would wait for a
            // user. The guard then rejects the dialog so that the test can go on to report.
            auto closer = qScopeGuard([&] { dialog->reject(); });
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(name && buttons);
            dialog->activateWindow();
            // Typed keys and focus depend on an active window, so the test waits for it before
            // touching the name field.
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            name->setFocus();
            name->selectAll(); // typing replaces the initial name
            // Several names are written as the dialog writes a selection of
            // several rows: key by key, its completer would pop up inside
            // the quotes.
            if (typed.contains(u'"'))
                name->setText(typed);
            else
                QTest::keyClicks(name, typed);
            QPushButton* open = buttons->button(QDialogButtonBox::Open);
            openEnabled = open->isEnabled();
            QTest::mouseClick(open, Qt::LeftButton);
            // Once the click has accepted the dialog the guard is called off: a reject at this
            // point would turn the accepted result into a cancelled one.
            if (!dialog->isVisible())
                closer.dismiss();
        });
        QtFileChooser real;
        const auto result = real.Choose({"Сохранение файла", DialogOptions::fromInt(options), folder.filePath("old.bin")});
        QVERIFY(openEnabled);
        QVERIFY(result);
        // The chooser gives full paths in the order typed, so the bare names of the row are joined
        // to the folder before comparing.
        QStringList expected;
        for (const QString& file : chosen)
            expected << folder.filePath(file);
        QCOMPARE(*result, expected);
    }

    // Qt's real dialog for saving, as the output pickers open it: its button
    // says "Сохранить"; a new name is taken at once, an existing file only
    // after "Да" to the question, and after "Нет" the dialog stays for
    // another name.
    void qtDialogSaves_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("typed");
        // The answer that the scripted box gives if the question comes. In rows with an empty list
        // of questions it is never used, and there it is false so that asking by mistake would
        // also spoil the result.
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("chosen");
        const QString replace = "Файл «old.bin» уже существует.\nЗаменить его?";
        QTest::newRow("a new name") << 0 << "new.bin" << false << QStringList() << QStringList{"new.bin"};
        QTest::newRow("an existing file, replaced")
            << 0 << "old.bin" << true << QStringList{replace} << QStringList{"old.bin"};
        QTest::newRow("an existing file, kept") << 0 << "old.bin" << false << QStringList{replace} << QStringList();
        // With several names the question depends on the first: "old.bin" leading asks once, while
        // the next row names the same existing file second and asks nothing.
        QTest::newRow("multi-selection, the first name existing")
            << int(ofAllowMultiSelect) << "\"old.bin\" \"new.bin\"" << true << QStringList{replace}
            << QStringList{"old.bin", "new.bin"};
        QTest::newRow("multi-selection, the first name new")
            << int(ofAllowMultiSelect) << "\"new.bin\" \"old.bin\"" << false << QStringList()
            << QStringList{"new.bin", "old.bin"};
    }
    void qtDialogSaves()
    {
        QFETCH(int, options);
        QFETCH(QString, typed);
        QFETCH(bool, answer);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, chosen);
        QTemporaryDir folder;
        QFile old(folder.filePath("old.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write("kept"), 4);
        old.close();
        // Queued before the dialog opens, since the question comes up while Choose is still
        // running.
        boxes->answers.push_back(answer);
        QString buttonText;
        bool stillOpen = false;
        WhenShown([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto closer = qScopeGuard([&] { dialog->reject(); });
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(name && buttons);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            // In saving mode the box has a Save button in place of Open, so looking for Open has
            // to give null.
            QVERIFY(!buttons->button(QDialogButtonBox::Open));
            name->setText(typed);
            QPushButton* save = buttons->button(QDialogButtonBox::Save);
            QVERIFY(save);
            buttonText = save->text().remove(u'&');
            QVERIFY(save->isEnabled());
            QTest::mouseClick(save, Qt::LeftButton);
            // True after a refused replacement, when the dialog waits for another name. The guard
            // then rejects it, and Choose returns without a value.
            stillOpen = dialog->isVisible();
            if (!stillOpen)
                closer.dismiss();
        });
        QtFileChooser real;
        const auto result = real.Choose({"Сохранение файла", DialogOptions::fromInt(options),
                                         folder.filePath("old.bin"), DialogPurpose::Save});
        QCOMPARE(buttonText, QString("Сохранить"));
        QCOMPARE(boxes->questions, questions);
        // An empty expected choice stands for the refused case, so it has to match both a dialog
        // left open and a result without a value.
        QCOMPARE(stillOpen, chosen.isEmpty());
        QCOMPARE(result.has_value(), !chosen.isEmpty());
        if (result) {
            QStringList expected;
            for (const QString& file : chosen)
                expected << folder.filePath(file);
            QCOMPARE(*result, expected);
        }
        // Choosing a name for saving must not touch the disk: new.bin does not appear, and old.bin
        // still holds its four bytes even where the replacement was agreed to.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"old.bin"});
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("kept"));
    }

    // The title is the file name without its folder, cut at the first full stop, with the first
    // letter raised and the rest lowered: "/opt/ziNtaro.bin.old" gives "ziNtaro" and then
    // "Zintaro". Cutting at the last full stop would leave "ziNtaro.bin".
    void errorBoxTitle_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::newRow("installed binary") << "/usr/bin/zintaro" << "Zintaro";
        QTest::newRow("upper case with extension") << "C:/Tools/SPLIT.EXE" << "Split";
        QTest::newRow("cut at the first full stop") << "/opt/ziNtaro.bin.old" << "Zintaro";
        QTest::newRow("Cyrillic") << "/opt/РАЗБИВКА" << "Разбивка";
        QTest::newRow("bare name") << "z" << "Z";
    }
    void errorBoxTitle()
    {
        QFETCH(QString, program);
        QFETCH(QString, title);
        QCOMPARE(ErrorBoxTitle(program), title);
    }

    // The rows fit a comparison of the last character's code with that of the full stop, 0x2E: a
    // higher one gets a full stop added, others stay. So the slash, 0x2F, gets one and the minus,
    // 0x2D, does not, nor do the blank, the exclamation mark and the parenthesis.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Stream read error" << "Stream read error.";
        QTest::newRow("path") << "Cannot open file C:\\a.dat" << "Cannot open file C:\\a.dat.";
        QTest::newRow("digit") << "I/O error 28" << "I/O error 28.";
        QTest::newRow("slash comes after the full stop") << "Cannot open file /a/" << "Cannot open file /a/.";
        QTest::newRow("Cyrillic") << "Ошибка" << "Ошибка.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        QTest::newRow("parenthesis") << "Failed (x)" << "Failed (x)";
        QTest::newRow("blank") << "Trailing " << "Trailing ";
        QTest::newRow("minus") << "Offset -" << "Offset -";
        QTest::newRow("empty") << "" << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(WithFullStop(message), shown);
    }

    // A failure thrown by a handler of a click ends that event only: the
    // general error box shows it, and the next click works again.
    void failureFromAHandlerReachesTheGeneralErrorBox()
    {
        // Lives on the stack as a child of the page. It is destroyed at the end of the test,
        // before cleanup closes the window, and takes itself off its parent.
        QPushButton button("x", Control<QWidget>(*form, "Panel1"));
        button.show();
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&] {
            ++clicks;
            throw std::runtime_error("Cannot open file /tmp/a.dat");
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        // The second click comes from the keyboard, so a failure is shown to be caught on that
        // path too.
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(clicks, 2);
        QCOMPARE(boxes->failures.size(), 2u);
        // The expected title is first derived from the running program's path and then spelled
        // out, which ties this test to the name of its executable.
        QCOMPARE(boxes->failures[0].title, ErrorBoxTitle(QCoreApplication::applicationFilePath()));
        QCOMPARE(boxes->failures[0].title, QString("Frametest"));
        QCOMPARE(boxes->failures[0].text, QString("Cannot open file /tmp/a.dat."));
        // The exception leaves the handler in the middle of the button's release; the button must
        // not stay drawn as pressed.
        QVERIFY(!button.isDown());
    }

    void numberedIoErrorShowsItsMessage()
    {
        QPushButton button("x", Control<QWidget>(*form, "Panel1"));
        button.show();
        // The number is turned into its message where the failure is thrown, so the box receives
        // plain text and no code.
        connect(&button, &QPushButton::clicked, [] { throw std::runtime_error(zintaro::IoErrorMessage(5)); });
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(boxes->failures.size(), 1u);
        QCOMPARE(boxes->failures[0].text, QString("File access denied."));
    }

    // Each box, whatever raised it and whichever window is active (here
    // another one, as a file manager's during a drop), is a child of the
    // main window and modal: a click on the window does not reach it.
    void everyBoxIsModalToTheWindow_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"error", "failure", "notice", "question"})
            QTest::newRow(kind) << kind;
    }
    void everyBoxIsModalToTheWindow()
    {
        QFETCH(QString, kind);
        // From here Boxes() leads to Qt's real boxes, so each call below blocks until the queued
        // code closes the box.
        boxes.reset(); // the Qt boxes
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The radio button's spot in the form's coordinates, because the clicks are sent to the
        // window. Qt holds back input for a blocked window there; an event sent straight to the
        // button could get round that.
        const QPoint radio = Control<QRadioButton>(*form, "RadioButton2")->mapTo(form.get(), QPoint(5, 7));
        bool seen = false;
        WhenShown([&] {
            // Taken before the modal check, so that a box that opened without being modal is still
            // closed when that check fails.
            CloseOnExit closer{OpenTopLevel<QMessageBox>()};
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen = true;
            QCOMPARE(box->parentWidget(), form.get());
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
            QVERIFY(QApplication::modalWindow());
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, radio);
            QVERIFY(!Control<QRadioButton>(*form, "RadioButton2")->isChecked());
            if (kind == "error") {
                QCOMPARE(box->windowTitle(), QString("Ошибка"));
                QCOMPARE(box->text(), QString("Файл слишком мал для разбиения"));
                QCOMPARE(box->icon(), QMessageBox::NoIcon);
                QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
                QVERIFY(WideEnoughForItsTitle(*box));
            }
            // Closes the box whatever its buttons are; for the question it also stands for the
            // answer, which is why Ask is expected to return false.
            box->done(QMessageBox::No);
        });
        if (kind == "error")
            ShowError("Файл слишком мал для разбиения");
        else if (kind == "failure")
            ShowGeneralError("Disk full");
        else if (kind == "notice")
            Boxes().ShowNotice("Работа остановлена", "Разбиение остановлено.");
        else
            QVERIFY(!Boxes().Ask("Zintaro 3.02", "Остановить?"));
        QVERIFY(seen);
        // The same click at the same spot now chooses the button. This also proves that the point
        // was right and that the earlier click failed because of the box.
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, radio);
        QVERIFY(Control<QRadioButton>(*form, "RadioButton2")->isChecked()); // the window takes clicks again
    }

    // A signal to end closes the box that is open and the window at once,
    // so that the program ends on the first one.
    void terminationSignalClosesAnOpenBox_data() { everyBoxIsModalToTheWindow_data(); }
    void terminationSignalClosesAnOpenBox()
    {
        QFETCH(QString, kind);
        boxes.reset();
        // While this object lives, a termination signal leads to StopAndClose on the form. It has
        // to exist before the signal is raised, or the default action would end the test program.
        TerminationSignals endSignals([this] { form->StopAndClose(); });
        bool seen = false;
        WhenShown([&] {
            // Noted before the signal is raised, because the box may be gone afterwards.
            seen = QApplication::activeModalWidget() != nullptr;
            ::raise(SIGTERM);
        });
        // Were the signal to leave the box standing, this would close it.
        bool leftStanding = false;
        QTimer::singleShot(5000, qApp, [&] {
            if (auto* box = OpenTopLevel<QMessageBox>()) {
                leftStanding = true;
                box->done(QMessageBox::No);
            }
        });
        // Returns only when the box has closed. Nobody answers here, so for the question a box
        // closed by the signal has to count as a no.
        if (kind == "error")
            ShowError("Файл слишком мал для разбиения");
        else if (kind == "failure")
            ShowGeneralError("Disk full");
        else if (kind == "notice")
            Boxes().ShowNotice("Работа остановлена", "Разбиение остановлено.");
        else
            QVERIFY(!Boxes().Ask("Zintaro 3.02", "Остановить?"));
        QVERIFY(seen);
        QVERIFY(!leftStanding);
        QVERIFY(!form->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A file name in a box is shown, never obeyed: its control characters
    // as escapes, its markup as text; the texts' own line breaks stay.
    void boxesShowANamesControlsAsEscapes()
    {
        boxes.reset();
        // The bytes are UTF-8: besides escape, bell, tab, carriage return and delete, \xc2\x9b is
        // the control U+009B and \xe2\x80\xae is U+202E, which reverses the direction of text and
        // could disguise a name's ending.
        const QString name = QString::fromUtf8("/tmp/a\x1b]0;title\x07<b>b</b>\t\r\xc2\x9b\xe2\x80\xae\x7f.bin");
        const QString shown = "/tmp/a\\x1B]0;title\\x07<b>b</b>\\x09\\x0D\\x9B\\u202E\\x7F.bin";
        bool seen = false;
        WhenShown([&] {
            auto* box = OpenTopLevel<QMessageBox>();
            CloseOnExit closer{box};
            QVERIFY(box);
            seen = true;
            // The line break before the name belongs to the message and stays a real one, while
            // the name's own carriage return has become \x0D.
            QCOMPARE(box->text(), "Не открыты:\n" + shown);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::Ok)->click();
        });
        ShowError("Не открыты:\n" + name);
        QVERIFY(seen);
        // Ordinary text has to come through unchanged, Cyrillic letters and the line break
        // included, so the escaping cannot simply take whatever lies outside ASCII.
        QCOMPARE(VisibleControls(QString::fromUtf8("Файл ф.bin\nрусский")), QString::fromUtf8("Файл ф.bin\nрусский"));
    }

    void generalErrorBoxIsApplicationModalWithAStopIcon()
    {
        boxes.reset();
        bool seen = false;
        WhenShown([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            CloseOnExit closer{box};
            QVERIFY(box);
            seen = true;
            QCOMPARE(box->windowTitle(), QString("Frametest"));
            // The message is passed without its full stop below, so this also shows that the Qt
            // box applies the full stop rule.
            QCOMPARE(box->text(), QString("Stream read error."));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QVERIFY(WideEnoughForItsTitle(*box));
            box->button(QMessageBox::Ok)->click();
        });
        ShowGeneralError("Stream read error");
        QVERIFY(seen);
    }

    // The stop notice and the question on closing, with Qt's standard buttons
    // in Russian although the test runs under the C locale.
    void noticeAndQuestionBoxes()
    {
        boxes.reset();
        // Counts the boxes looked at: one notice and two questions. A queued check that never ran
        // or gave up early leaves the sum below 3.
        int seen = 0;
        WhenShown([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            CloseOnExit closer{box};
            QVERIFY(box);
            ++seen;
            QCOMPARE(box->windowTitle(), QString("Работа остановлена"));
            QCOMPARE(box->text(), QString("Разбиение остановлено."));
            QCOMPARE(box->icon(), QMessageBox::Information);
            QVERIFY(WideEnoughForItsTitle(*box));
            box->button(QMessageBox::Ok)->click();
        });
        Boxes().ShowNotice("Работа остановлена", "Разбиение остановлено.");
        for (const bool yes : {true, false}) {
            // Queued anew for each question, as a single-shot timer fires once.
            WhenShown([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                ++seen;
                QCOMPARE(box->icon(), QMessageBox::Question);
                QCOMPARE(box->windowModality(), Qt::ApplicationModal);
                // No is the default, so pressing Enter without reading does not stop the running
                // work.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
                // The ampersand marks the letter used with Alt and is no part of the wording, so
                // it is taken out before comparing.
                QCOMPARE(box->button(QMessageBox::Yes)->text().remove('&'), QString("Да"));
                QCOMPARE(box->button(QMessageBox::No)->text().remove('&'), QString("Нет"));
                QVERIFY(WideEnoughForItsTitle(*box));
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            QCOMPARE(Boxes().Ask("Zintaro 3.02", "Остановить?"), yes);
        }
        QCOMPARE(seen, 3);
    }

    void qtDialogTextsAreRussian()
    {
        QFileDialog dialog;
        // Options and initial name are left empty, and the dialog is never shown: the button texts
        // have to be in place once it is prepared.
        PrepareFileDialog(dialog, {"Открытие", {}, {}});
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text().remove('&'), QString("Открыть"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove('&'), QString("Отмена"));
    }
};

int main(int argc, char** argv)
{
    // Set before the Application is constructed, because Qt takes up the locale there; LC_ALL
    // outranks the other locale variables of whoever runs the test.
    qputenv("LC_ALL", "C"); // Qt's texts must be Russian all the same
    Application app(argc, argv);
    ApplyLook(app);
    FrameTest test;
    // The arguments are handed on, so single tests and rows can be chosen on the command line; the
    // return value is the number of failures, zero when the run passes.
    return QTest::qExec(&test, argc, argv);
}
#include "FrameTest.moc"
