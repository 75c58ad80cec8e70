// The spin field: typing filter, free text while typing, clamping on leaving,
// Value and SetValue, and the synchronous change signal.
#include "SpinField.h"
#include "Window.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

// Drives one shared SpinField with the range 2 to 200 through key events, SetValue and its inner
// line edit, then compares its text, Value and the count of Change signals. The window and both
// fields are made once; init puts the text back to 2 and returns the focus before each test and
// each data row, so a test may leave any text behind. Tests that need other bounds build a field
// of their own.
class SpinFieldTest : public QObject {
    Q_OBJECT

    QWidget window;
    SpinField* spin = nullptr;
    QLineEdit* other = nullptr;

    // The leading :: is needed: inside the class the plain name finds this member, which hides the
    // global helper with two arguments.
    void Type(const QString& chars) { ::Type(spin, chars); }
    // Selecting everything first lets the first accepted character replace the old text. With an
    // empty argument no key is sent, so the old text stays, merely selected.
    void Replace(const QString& chars)
    {
        spin->setFocus();
        spin->selectAll();
        Type(chars);
    }

private slots:
    void initTestCase()
    {
        // Both fields are children of window, which deletes them; the raw pointers own nothing.
        // Made before show(), they become visible together with it.
        spin = new SpinField(2, 200, &window);
        other = new QLineEdit(&window);
        other->move(0, 40);
        window.show();
        window.activateWindow();
        // Qt delivers focus changes only within an active window, and the clamping test depends on
        // the field losing focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    void init()
    {
        // Runs before a test creates its QSignalSpy, so this reset is not in the counts.
        spin->SetValue(2);
        spin->setFocus();
    }

    void startsAtItsLowerBound()
    {
        SpinField fresh(1, 2147483647);
        QCOMPARE(fresh.text(), QString("1"));
        QCOMPARE(fresh.Value(), 1);
    }

    void typingKeepsOnlyNumberCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("digits beyond the range stand") << "500" << "500";
        QTest::newRow("letters and blanks dropped") << "5a b0" << "50";
        QTest::newRow("Cyrillic dropped") << "1ж2" << "12";
        QTest::newRow("signs kept") << "+-7" << "+-7";
        // The separator comes from the default locale, so the row types 3.5 or 3,5 depending on
        // the machine.
        QTest::newRow("decimal separator kept") << QString("3") + QLocale().decimalPoint() + "5"
                                                << QString("3") + QLocale().decimalPoint() + "5";
    }
    void typingKeepsOnlyNumberCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        Replace(typed);
        QCOMPARE(spin->text(), text);
    }

    void valueReadsTheTextOrTheLowerBound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("in range") << "17" << 17;
        QTest::newRow("above the range, unclamped") << "500" << 500;
        QTest::newRow("below the range, unclamped") << "-3" << -3;
        QTest::newRow("leading zeros and plus") << "+007" << 7;
        QTest::newRow("empty") << "" << 2;
        QTest::newRow("lone sign") << "-" << 2;
        // One more than the largest int, so the text is no number for Value and the lower bound 2
        // is read; the next row still fits.
        QTest::newRow("too many digits") << "2147483648" << 2;
        QTest::newRow("largest 32-bit") << "2147483647" << 2147483647;
        QTest::newRow("pasted letters") << "12abc" << 2;
        QTest::newRow("decimal fraction") << "3.5" << 2;
    }
    void valueReadsTheTextOrTheLowerBound()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        // Writing to the inner editor passes by the typing filter, which would have dropped the
        // letters of 12abc. The focus stays, so 500 is not clamped either.
        spin->findChild<QLineEdit*>()->setText(text); // as a paste would leave it
        QCOMPARE(spin->Value(), value);
    }

    void leavingTheFieldClampsToTheNearerBound_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("500 becomes 200") << "500" << "200";
        QTest::newRow("1 becomes 2") << "1" << "2";
        QTest::newRow("minus becomes 2") << "-40" << "2";
        QTest::newRow("in range stays as typed") << "050" << "050";
        QTest::newRow("empty stays empty") << "" << "";
    }
    void leavingTheFieldClampsToTheNearerBound()
    {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Replace(typed);
        // Replace typed nothing and left the 2 from init selected; Delete removes it, so the field
        // is really empty when it loses focus.
        if (typed.isEmpty())
            QTest::keyClick(spin, Qt::Key_Delete);
        other->setFocus();
        QCOMPARE(spin->text(), after);
    }

    void setValueClampsAndSignalsOnlyANewText()
    {
        QSignalSpy changes(spin, &SpinField::Change);
        spin->SetValue(2);
        QCOMPARE(changes.count(), 0);
        spin->SetValue(1000);
        QCOMPARE(spin->text(), QString("200"));
        QCOMPARE(changes.count(), 1);
        spin->SetValue(-5);
        QCOMPARE(spin->text(), QString("2"));
        QCOMPARE(changes.count(), 2);
    }

    void typingSignalsEveryKeystroke()
    {
        QSignalSpy changes(spin, &SpinField::Change);
        Replace("500");
        // The 5 replaces the selected text in one change, then 50 and 500 follow: three signals.
        QCOMPARE(changes.count(), 3);
        Type("x"); // dropped: no change
        QCOMPARE(changes.count(), 3);
    }

    void arrowKeysStepByOneWithinTheRange()
    {
        QSignalSpy changes(spin, &SpinField::Change);
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(spin->text(), QString("4"));
        QCOMPARE(changes.count(), 2);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down); // at the lower bound already
        QCOMPARE(spin->text(), QString("2"));
        QCOMPARE(changes.count(), 4);
        QTest::keyClick(spin, Qt::Key_PageUp);
        QCOMPARE(spin->text(), QString("2"));

        spin->SetValue(200);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(spin->text(), QString("200"));
        Replace("500");
        // 500 - 1 = 499 is still above the range, so the step ends at 200.
        QTest::keyClick(spin, Qt::Key_Down); // steps from the typed number, into the range
        QCOMPARE(spin->text(), QString("200"));
    }

    void arrowButtonStepsUp()
    {
        QSignalSpy changes(spin, &SpinField::Change);
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        // The style is asked where it draws the up button, so the click finds it under whichever
        // style is in use.
        option.subControls = QStyle::SC_All;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled;
        const QRect up = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
        QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
        QCOMPARE(spin->text(), QString("3"));
        QCOMPARE(changes.count(), 1);
    }

    void steppingAtTheLargestValueDoesNotOverflow()
    {
        SpinField wide(1, 2147483647);
        wide.SetValue(2147483647);
        // Adding 1 to the largest int would be signed overflow, so the step has to be limited
        // without computing that sum.
        wide.stepUp();
        QCOMPARE(wide.Value(), 2147483647);
    }

    // A handler that writes the field again runs nested, inside the write.
    void changeRunsInsideTheWrite()
    {
        QStringList seen;
        auto connection = connect(spin, &SpinField::Change, this, [&] {
            seen << spin->text();
            if (spin->Value() > 100)
                spin->SetValue(100);
        });
        spin->SetValue(150);
        seen << "after";
        // The field outlives this test, and the handler refers to the local list; left connected,
        // it would run in later tests with a dead reference.
        disconnect(connection);
        // 150 is recorded first, the nested SetValue(100) records 100 and goes no deeper, and only
        // then does the outer call return. A queued signal would put "after" first.
        QCOMPARE(seen, QStringList({"150", "100", "after"}));
        QCOMPARE(spin->text(), QString("100"));
    }
};

QTEST_MAIN(SpinFieldTest)
#include "SpinFieldTest.moc"
