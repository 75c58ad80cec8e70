// The track bar's range rules, its change signal and its user moves.
#include "TrackBar.h"

#include <QImage>
#include <QTest>

#include <climits>
#include <vector>

namespace {

// Records the position seen inside each Change, so that a test sees both how
// often it ran and that it ran after the new position was in place.
struct ChangeLog {
    // The connection keeps this object's address, so a log must stay where it was built and no
    // Change may fire once it is gone. Tests build it after setting up the bar, which keeps the
    // setup's own moves out of the record.
    explicit ChangeLog(TrackBar& bar)
    {
        QObject::connect(&bar, &TrackBar::Change, &bar, [this, &bar] { positions.push_back(bar.Position()); });
    }
    std::vector<int> positions;
};

// The cut page's bar: 267 × 20, thumb 14 long, ticks below.
void ShapeAsOnPage(TrackBar& bar, int max)
{
    bar.resize(267, 20);
    bar.SetThumbLength(14);
    // Min goes first because a Max below Min is kept out, as the writes rows show.
    bar.SetMin(0);
    bar.SetMax(max);
}

} // namespace

// Every test builds its own bar, so no range, position or log carries over from one to the next.
class TrackBarTest : public QObject {
    Q_OBJECT

private slots:
    void writes_data();
    void writes();
    void selectionNeitherMovesNorSignals();
    void keys_data();
    void keys();
    void dragToTheEnd();
    void clickBesideThumbPages();
    void ticksStayApartOnLargeRanges_data();
    void ticksStayApartOnLargeRanges();
};

// Each row: a bar at 0..10 with the thumb at 5, then one write.
void TrackBarTest::writes_data()
{
    // "what" picks the setter and "value" is what it gets; the other columns are the state
    // expected afterwards and the positions signalled on the way.
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<std::vector<int>>("changes");

    QTest::newRow("position inside") << "position" << 7 << 0 << 10 << 7 << std::vector<int>{7};
    QTest::newRow("position unchanged") << "position" << 5 << 0 << 10 << 5 << std::vector<int>{};
    // A position out of range is clamped, and the signal carries the clamped value, 10, not the
    // 500 that was written.
    QTest::newRow("position above Max") << "position" << 500 << 0 << 10 << 10 << std::vector<int>{10};
    QTest::newRow("position below Min") << "position" << -3 << 0 << 10 << 0 << std::vector<int>{0};
    QTest::newRow("position INT_MIN") << "position" << INT_MIN << 0 << 10 << 0 << std::vector<int>{0};
    // Unlike a position, a bad limit is not clamped but dropped whole: the range stays 0..10 and
    // nothing is signalled.
    QTest::newRow("Max below Min kept out") << "max" << -1 << 0 << 10 << 5 << std::vector<int>{};
    // Shrinking the range to 0..3 leaves the thumb at 5 outside it, so it moves to 3 with one
    // Change. A limit that does not move the thumb stays silent.
    QTest::newRow("Max below position pulls") << "max" << 3 << 0 << 3 << 3 << std::vector<int>{3};
    QTest::newRow("Max equal to position") << "max" << 5 << 0 << 5 << 5 << std::vector<int>{};
    QTest::newRow("Max above position") << "max" << 99 << 0 << 99 << 5 << std::vector<int>{};
    // A range of a single value is allowed; the thumb goes from 5 to 0.
    QTest::newRow("Max equal to Min") << "max" << 0 << 0 << 0 << 0 << std::vector<int>{0};
    QTest::newRow("Min above Max kept out") << "min" << 11 << 0 << 10 << 5 << std::vector<int>{};
    QTest::newRow("Min above position pulls") << "min" << 8 << 8 << 10 << 8 << std::vector<int>{8};
}

void TrackBarTest::writes()
{
    QFETCH(QString, what);
    QFETCH(int, value);

    TrackBar bar;
    bar.SetMin(0);
    bar.SetMax(10);
    bar.SetPosition(5);
    ChangeLog log(bar);
    if (what == "position")
        bar.SetPosition(value);
    else if (what == "max")
        bar.SetMax(value);
    else
        bar.SetMin(value);

    // QTEST compares with the named column of the current row.
    QTEST(bar.Min(), "min");
    QTEST(bar.Max(), "max");
    QTEST(bar.Position(), "position");
    QTEST(log.positions, "changes");
}

void TrackBarTest::selectionNeitherMovesNorSignals()
{
    TrackBar bar;
    bar.SetMax(100);
    bar.SetPosition(40);
    ChangeLog log(bar);

    // Both ends lie outside 0..100 and must be read back as written, with no clamping to the
    // range.
    bar.SetSelStart(-1); // the page writes a first byte number of 0 as offset -1
    bar.SetSelEnd(250);

    QCOMPARE(bar.SelStart(), -1);
    QCOMPARE(bar.SelEnd(), 250);
    QCOMPARE(bar.Position(), 40);
    QVERIFY(log.positions.empty());
}

// Each row: keys pressed on a bar at 0..10 with the thumb at `start`.
void TrackBarTest::keys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<std::vector<int>>("keys");
    QTest::addColumn<std::vector<int>>("changes");

    using K = std::vector<int>;
    // From 5 the steps are 6, 7, 6 and 5: Right and Down add one, Left and Up take one away.
    QTest::newRow("arrows one each") << 5 << K{Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up}
                                     << K{6, 7, 6, 5};
    QTest::newRow("page keys two each") << 5 << K{Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_PageUp} << K{7, 5, 3};
    // From 9 a page of two would reach 11, so it stops at 10; the second press changes nothing and
    // adds no entry.
    QTest::newRow("page key stops at the end") << 9 << K{Qt::Key_PageDown, Qt::Key_PageDown} << K{10};
    QTest::newRow("arrow at the start moves nothing") << 0 << K{Qt::Key_Left, Qt::Key_PageUp} << K{};
    QTest::newRow("home and end") << 5 << K{Qt::Key_End, Qt::Key_End, Qt::Key_Home} << K{10, 0};
}

void TrackBarTest::keys()
{
    QFETCH(int, start);
    QFETCH(std::vector<int>, keys);

    TrackBar bar;
    bar.SetMax(10);
    bar.SetPosition(start);
    ChangeLog log(bar);
    for (int key : keys)
        QTest::keyClick(&bar, static_cast<Qt::Key>(key));

    QTEST(log.positions, "changes");
}

void TrackBarTest::dragToTheEnd()
{
    TrackBar bar;
    ShapeAsOnPage(bar, 99);
    ChangeLog log(bar);

    const QPoint grab = bar.ThumbRect().center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&bar, grab + QPoint(100, 0));
    const int halfway = bar.Position();
    QTest::mouseMove(&bar, QPoint(bar.width() + 40, grab.y())); // past the end: held at Max
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.width() + 40, grab.y()));

    // The 267-pixel bar with its 14-pixel thumb leaves about 253 pixels of travel for 99
    // positions, so 100 pixels come to about 39. The wide bounds leave room for margins and
    // rounding.
    QVERIFY(halfway > 30 && halfway < 50);
    // Exactly two entries: neither the press on the thumb nor the release at the last point may
    // signal.
    QCOMPARE(log.positions, (std::vector<int>{halfway, 99}));
    // The thumb at Max must mirror the one at Min: as far from the right edge as the grabbed
    // centre was from the left.
    QCOMPARE(bar.ThumbRect().center().x(), bar.width() - 1 - grab.x()); // drawn at the right end
    QTest::mouseMove(&bar, grab); // released: moving the pointer does nothing
    QCOMPARE(bar.Position(), 99);
}

void TrackBarTest::clickBesideThumbPages()
{
    TrackBar bar;
    ShapeAsOnPage(bar, 99);
    bar.SetPosition(50);
    ChangeLog log(bar);
    const QRect thumb = bar.ThumbRect();

    // With the thumb near the middle, these clicks fall well to its right and left. Each moves it
    // by a page of two, 50 to 52, then 50 and 48, and never jumps to the pointer.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() - 5, thumb.center().y()));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(3, thumb.center().y()));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(3, thumb.center().y()));

    QCOMPARE(log.positions, (std::vector<int>{52, 50, 48}));
}

void TrackBarTest::ticksStayApartOnLargeRanges_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("fewest");
    QTest::addColumn<int>("most");

    // Both ends get a tick: 0 to 10 in ones makes 11, and in fives 0, 5 and 10 make 3.
    QTest::newRow("one per position") << 10 << 1 << 11 << 11;
    QTest::newRow("frequency honoured") << 10 << 5 << 3 << 3;
    // One tick per position would make 100, so the limit of 90 demands that the bar thin them out.
    QTest::newRow("100 bytes") << 99 << 1 << 20 << 90;
    QTest::newRow("1 MiB") << 1048575 << 1 << 20 << 90;
    // Max is the last byte offset, one less than the size, so this stands for a file of INT_MAX
    // bytes.
    QTest::newRow("largest file") << INT_MAX - 1 << 1 << 20 << 90;
}

// Draws the bar into an image and counts the inked pixels along one row.
void TrackBarTest::ticksStayApartOnLargeRanges()
{
    QFETCH(int, max);
    QFETCH(int, frequency);

    TrackBar bar;
    ShapeAsOnPage(bar, max);
    bar.SetFrequency(frequency);
    bar.SetPosition(max / 2);
    const QImage image = bar.grab().toImage();

    // Row 17 holds every tick of a 20-pixel bar with a 14-pixel thumb.
    const QRgb ink = bar.palette().color(QPalette::WindowText).rgb();
    int ticks = 0;
    bool previousInked = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool inked = image.pixel(x, 17) == ink;
        // Two inked pixels side by side fail at once, so every pixel counted below is a separate
        // tick one pixel wide.
        QVERIFY2(!(inked && previousInked), qPrintable(QString("ticks touch at x = %1").arg(x)));
        ticks += inked ? 1 : 0;
        previousInked = inked;
    }
    QFETCH(int, fewest);
    QFETCH(int, most);
    QVERIFY2(ticks >= fewest && ticks <= most, qPrintable(QString("%1 ticks").arg(ticks)));
}

// The bar is a real widget that is drawn and gets mouse and key events, so this test needs the
// full application object.
QTEST_MAIN(TrackBarTest)
#include "TrackBarTest.moc"
