// Long operations through the window: the worker keeps the event loop
// running, input waits for nothing and replays nothing, the progress window
// shows only after its delay, stop and close ask the engine to stop, and the
// progress window's texts.
#include "Application.h"
#include "Errors.h"
#include "Look.h"
#include "Operations.h"
#include "ProgressWindow.h"
#include "Signals.h"
#include "SpinField.h"
#include "SplitPage.h"
#include "Unit1.h"
#include "Window.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

Q_DECLARE_METATYPE(StalledTransfer::Kind)

namespace {

ProgressWindow* ShownProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ProgressWindow*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

template <typename Widget>
Widget* Part(QWidget* window, const char* name)
{
    return window ? window->findChild<Widget*>(name) : nullptr;
}

// How a test asks a running operation to stop.
enum Way { kButton, kEscape, kCloseButton, kSignal };

// Counts the progress windows that were ever shown.
struct ShowCounter : QObject {
    int shown = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ProgressWindow*>(watched))
            ++shown;
        return false;
    }
};

} // namespace

class OperationsTest : public QObject, WindowFixture {
    Q_OBJECT

    QString output; // of a cut or a join that Prepare set up

    QString MakeSource(const QString& name, qint64 size) { return MakeFile(name, Pattern(size)); }
    void ChooseForSplit(const QString& path, int parts)
    {
        chooser->Confirm({path});
        QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);
        Control<SpinField>(*form, "SpinEdit1")->SetValue(parts);
    }
    // The 300,000-byte film.avi split into three parts with the restorer and
    // the source's deletion asked, cut whole into out.bin, or joined after
    // two inputs of 100,000 bytes into out.bin; start: the button that
    // starts it.
    void Prepare(const QString& operation, QPushButton*& start)
    {
        const QString source = MakeSource("film.avi", 300000);
        output = dir->filePath("out.bin");
        if (operation == "Разбиение") {
            ChooseForSplit(source, 3);
            Control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
            Control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
            start = Control<QPushButton>(*form, "Button2");
            return;
        }
        if (operation == "Вырезание") {
            Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(1);
            chooser->Confirm({source});
            QTest::mouseClick(Control<QPushButton>(*form, "Button10"), Qt::LeftButton);
            Control<SpinField>(*form, "SpinEdit3")->SetValue(300000);
            QCOMPARE(Control<QLineEdit>(*form, "Edit4")->text(), QString("300000"));
            Control<QLineEdit>(*form, "Edit3")->setText(output);
            start = Control<QPushButton>(*form, "Button11");
            return;
        }
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(2);
        chooser->Confirm({MakeSource("a.bin", 100000), MakeSource("b.bin", 100000), source});
        QTest::mouseClick(Control<QPushButton>(*form, "Button3"), Qt::LeftButton);
        Control<QLineEdit>(*form, "Edit2")->setText(output);
        start = Control<QPushButton>(*form, "Button4");
    }
    // Stops the running operation through its progress window, once shown.
    void AskToStop(const QString& operation, Way way, ProgressWindow*& window)
    {
        QTRY_VERIFY(ShownProgressWindow());
        window = ShownProgressWindow();
        QCOMPARE(window->windowTitle(), operation);
        if (way == kButton)
            QTest::mouseClick(Part<QPushButton>(window, "stop"), Qt::LeftButton);
        else if (way == kEscape)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
    }
    // The disk after a stop of what Prepare set up: the source untouched;
    // for a split the first part complete and kept, the second removed, no
    // third, no restorer and the source not deleted; for a cut or a join the
    // incomplete output removed. noticed: the stop notice was shown (not
    // when the window closed).
    void VerifyStopped(const QString& operation, const QStringList& before, bool noticed)
    {
        QVERIFY(!ShownProgressWindow());
        QVERIFY(boxes->errors.isEmpty() && boxes->failures.empty());
        QCOMPARE(Contents(dir->filePath("film.avi")), Pattern(300000));
        QString notice;
        if (operation == "Разбиение") {
            QCOMPARE(FilesInFolder(), QStringList({"film.avi", "film1.avi"}));
            QCOMPARE(QFileInfo(dir->filePath("film1.avi")).size(), 100000);
            zintaro::SplitResult result;
            result.partsPlanned = 3;
            result.partsCompleted = 1;
            QCOMPARE(SplitStoppedText(result, true),
                     QString("Разбиение остановлено. Готово частей: 1 из 3, они остались на диске; незаконченной "
                             "части нет. Исходный файл не тронут. Восстановитель не записан."));
            notice = SplitStoppedText(result, true);
        } else {
            QCOMPARE(FilesInFolder(), before); // the incomplete output is gone
            notice = operation + " остановлено. Недописанный файл удалён: " + output + ".";
        }
        if (!noticed) {
            QVERIFY(boxes->notices.empty());
            return;
        }
        QCOMPARE(boxes->notices.size(), 1u);
        QCOMPARE(boxes->notices[0].title, QString("Работа остановлена"));
        QCOMPARE(boxes->notices[0].text, notice);
    }

private slots:
    void init() { QVERIFY(Open(true)); } // the restorer lands in the folder
    void cleanup() { Close(); }

    // While the engine is held mid-split the event loop runs (a timer fires,
    // the window repaints), clicks on the page are dropped, and none of them
    // starts a second split afterwards.
    void windowAnswersAndTakesNoSecondClick()
    {
        const QString source = MakeSource("film.avi", 30000);
        ChooseForSplit(source, 3);
        Gate gate;
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(form->IsBusy());
        QVERIFY(gate.Reached());

        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        QTRY_VERIFY(ticks >= 3);
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QTest::mouseClick(Control<QCheckBox>(*form, "CheckBox1"), Qt::LeftButton, {}, QPoint(5, 7));
        QTest::keyClick(Control<QPushButton>(*form, "Button2"), Qt::Key_Space);
        QVERIFY(!Control<QCheckBox>(*form, "CheckBox1")->isChecked()); // input is dropped, not queued
        QVERIFY(Control<QPushButton>(*form, "Button2")->isEnabled());    // nor greyed out

        gate.Open();
        QVERIFY(OperationEnded(*form));
        const int transfers = gate.Transfers();
        QTest::qWait(100);
        QVERIFY(!form->IsBusy());
        QCOMPARE(gate.Transfers(), transfers); // no split started again
        QCOMPARE(FilesInFolder(), QStringList({"film.avi", "film1.avi", "film2.avi", "film3.avi"}));
        QVERIFY(boxes->errors.isEmpty() && boxes->failures.empty() && boxes->notices.empty());

        QTest::mouseClick(Control<QCheckBox>(*form, "CheckBox1"), Qt::LeftButton, {}, QPoint(5, 7));
        QVERIFY(Control<QCheckBox>(*form, "CheckBox1")->isChecked()); // and input works again
    }

    void quickWorkShowsNothingNew()
    {
        ShowCounter counter;
        qApp->installEventFilter(&counter);
        ChooseForSplit(MakeSource("film.avi", 1000), 2);
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(OperationEnded(*form));
        QTest::qWait(TForm1::kProgressDelayMs + 100);
        qApp->removeEventFilter(&counter);
        QCOMPARE(counter.shown, 0);
        QCOMPARE(FilesInFolder(), QStringList({"film.avi", "film1.avi", "film2.avi"}));
    }

    void progressWindowShowsAfterTheDelay()
    {
        const QString source = MakeSource("film.avi", 300000);
        ChooseForSplit(source, 3);
        Gate gate(1); // held after the first report has gone through
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(gate.Reached());
        QTest::qWait(200);
        QVERIFY(!ShownProgressWindow());
        QTRY_VERIFY(ShownProgressWindow());
        QVERIFY(clock.elapsed() >= TForm1::kProgressDelayMs);

        ProgressWindow* window = ShownProgressWindow();
        QCOMPARE(window->windowTitle(), QString("Разбиение"));
        QCOMPARE(window->parentWidget(), form.get());
        QCOMPARE(Part<QLabel>(window, "operation")->text(), QString("Разбиение"));
        QVERIFY(Part<QLabel>(window, "file")->text().startsWith("Файл: "));
        QCOMPARE(Part<QLabel>(window, "file")->toolTip(), source);
        const qint64 done = form->Runner().Done();
        QVERIFY(done > 0 && done < 300000);
        QTRY_COMPARE(Part<QLabel>(window, "amount")->text(), SizeText(done) + " из " + SizeText(300000));
        QCOMPARE(Part<QProgressBar>(window, "bar")->value(), int(done * 1000 / 300000));
        QVERIFY(Part<QLabel>(window, "speed")->text().startsWith("Скорость: "));
        QVERIFY(Part<QLabel>(window, "speed")->text().endsWith("/с"));
        QVERIFY(Part<QLabel>(window, "left")->text().startsWith("Осталось: "));
        QCOMPARE(Part<QPushButton>(window, "stop")->text(), QString("Остановить"));

        gate.Open();
        QVERIFY(OperationEnded(*form));
        QVERIFY(!ShownProgressWindow());
    }

    // "Остановить", Esc and the close button each ask the engine to stop; the
    // progress window stays until the engine has returned. The engine is held
    // before the second half of its second 100,000-byte part or input.
    void stopLeavesTheDisk_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("way");
        QTest::newRow("split, button") << "Разбиение" << int(kButton);
        QTest::newRow("split, Esc") << "Разбиение" << int(kEscape);
        QTest::newRow("split, close button") << "Разбиение" << int(kCloseButton);
        QTest::newRow("cut, Esc") << "Вырезание" << int(kEscape);
        QTest::newRow("join, button") << "Соединение" << int(kButton);
    }
    void stopLeavesTheDisk()
    {
        QFETCH(QString, operation);
        QFETCH(int, way);
        QPushButton* start = nullptr;
        Prepare(operation, start);
        QVERIFY(start);
        const QStringList before = FilesInFolder();
        Gate gate(2);
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(gate.Reached());
        ProgressWindow* window = nullptr;
        AskToStop(operation, Way(way), window);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(form->Runner().StopRequested());
        QVERIFY(window->isVisible());
        QVERIFY(!Part<QPushButton>(window, "stop")->isEnabled());

        gate.Open();
        QVERIFY(OperationEnded(*form));
        VerifyStopped(operation, before, true);
    }

    // A stop ends a transfer blocked in the kernel (a stalled device or
    // network file) within a second, whichever call it is blocked in and
    // however the stop comes, and the disk is as after any stop. A
    // termination signal that lands on the worker itself (its handler lets
    // the call go on) stops it through the window as well.
    void stopEndsABlockedCall_data()
    {
        using Kind = StalledTransfer::Kind;
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("way");
        QTest::newRow("split, read, button") << "Разбиение" << Kind::Read << int(kButton);
        QTest::newRow("split, write, Esc") << "Разбиение" << Kind::Write << int(kEscape);
        QTest::newRow("split, kernel copy, close button") << "Разбиение" << Kind::KernelCopy << int(kCloseButton);
        QTest::newRow("split, kernel copy, signal to the worker") << "Разбиение" << Kind::KernelCopy << int(kSignal);
        QTest::newRow("cut, kernel copy, button") << "Вырезание" << Kind::KernelCopy << int(kButton);
        QTest::newRow("join, write, button") << "Соединение" << Kind::Write << int(kButton);
        QTest::newRow("join, read, signal to the worker") << "Соединение" << Kind::Read << int(kSignal);
    }
    void stopEndsABlockedCall()
    {
        QFETCH(QString, operation);
        QFETCH(StalledTransfer::Kind, kind);
        QFETCH(int, way);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer holds a signal back until its thread leaves the
        // system call, and the worker's read, restarted after the handler,
        // never leaves: the handler would never run.
        if (way == kSignal)
            QSKIP("a signal to a thread blocked in a restarted call waits under ThreadSanitizer");
#endif
        TerminationSignals endSignals([this] { form->StopAndClose(); });
        QPushButton* start = nullptr;
        Prepare(operation, start);
        QVERIFY(start);
        const QStringList before = FilesInFolder();
        StalledTransfer stall(kind, 2); // within the second part or input
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(stall.Reached());
        ProgressWindow* window = nullptr;
        if (way == kSignal) {
            QCOMPARE(::pthread_kill(stall.Thread(), SIGTERM), 0);
        } else {
            AskToStop(operation, Way(way), window);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(OperationEnded(*form));
        QVERIFY(stall.Interrupted());
        VerifyStopped(operation, before, way != kSignal);
        if (way == kSignal)
            QTRY_VERIFY(!form->isVisible());
    }

    // A failure raised on the worker reaches the general error box with its
    // text, as one raised by a handler would.
    void failureRaisedOnTheWorker()
    {
        bool done = false;
        form->RunOperation({"Разбиение", {}, [](const zintaro::ProgressObserver&) {
                                throw std::runtime_error("Stream read error");
                            },
                            [&] { done = true; }});
        QVERIFY(OperationEnded(*form));
        QVERIFY(!done);
        QCOMPARE(boxes->failures.size(), 1u);
        QCOMPARE(boxes->failures[0].title, QString("Operationstest"));
        QCOMPARE(boxes->failures[0].text, QString("Stream read error."));
        form->RunOperation({"Разбиение", {}, [](const zintaro::ProgressObserver&) { throw 42; }, {}});
        QVERIFY(OperationEnded(*form));
        QCOMPARE(boxes->failures.size(), 2u);
        QCOMPARE(boxes->failures[1].text, QString("Unknown error."));
    }

    // No worker thread to be had (memory or the thread limit spent): the
    // general error box says so, the operation ends without a byte written,
    // and the next start, with threads to be had again, runs as usual.
    void noThreadForTheWorker_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("split") << "Разбиение";
        QTest::newRow("cut") << "Вырезание";
        QTest::newRow("join") << "Соединение";
    }
    void noThreadForTheWorker()
    {
        QFETCH(QString, operation);
        QPushButton* start = nullptr;
        Prepare(operation, start);
        QVERIFY(start);
        const QStringList before = FilesInFolder();
        struct Refused {
            Refused()
            {
                JobRunner::SetThreadMaker([](std::function<void()>) -> std::thread {
                    throw std::system_error(EAGAIN, std::generic_category());
                });
            }
            ~Refused() { JobRunner::SetThreadMaker(nullptr); }
        };
        {
            const Refused refused;
            QTest::mouseClick(start, Qt::LeftButton);
            QVERIFY(OperationEnded(*form));
        }
        QVERIFY(!ShownProgressWindow());
        QCOMPARE(boxes->failures.size(), 1u);
        QCOMPARE(boxes->failures[0].text, QString("Out of memory."));
        QVERIFY(boxes->errors.isEmpty() && boxes->notices.empty());
        QCOMPARE(FilesInFolder(), before);
        QCOMPARE(Contents(dir->filePath("film.avi")), Pattern(300000));

        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(OperationEnded(*form));
        QCOMPARE(boxes->failures.size(), 1u);
        QVERIFY(FilesInFolder() != before);
    }

    // Memory refused on the worker ends the job with the same box, and the
    // worker's last word still comes back: the window is free again.
    void allocationRefusedOnTheWorker()
    {
        bool done = false;
        form->RunOperation({"Разбиение", {}, [](const zintaro::ProgressObserver&) { throw std::bad_alloc(); },
                            [&] { done = true; }});
        QVERIFY(OperationEnded(*form));
        QVERIFY(!done);
        QCOMPARE(boxes->failures.size(), 1u);
        QCOMPARE(boxes->failures[0].text, QString("Out of memory."));
        form->RunOperation({"Разбиение", {}, [](const zintaro::ProgressObserver&) {}, [&] { done = true; }});
        QVERIFY(OperationEnded(*form));
        QVERIFY(done);
        QCOMPARE(boxes->failures.size(), 1u);
    }

    // Closing the window while a job runs asks first; "Нет" goes on, "Да"
    // stops the engine and the window closes once it has returned.
    void closeDuringWork()
    {
        ChooseForSplit(MakeSource("film.avi", 300000), 3);
        Gate gate(2);
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(gate.Reached());

        boxes->answers = {false};
        form->close();
        QCOMPARE(boxes->questions, QStringList({"Идёт разбиение. Остановить его и закрыть окно?"}));
        QVERIFY(form->isVisible());
        QVERIFY(!form->Runner().StopRequested());

        boxes->answers = {true};
        form->close();
        QCOMPARE(boxes->questions.size(), 2);
        QVERIFY(form->Runner().StopRequested());
        QTest::qWait(50);
        QVERIFY(form->isVisible()); // not before the engine has returned
        form->close();              // asked again: no second question
        QCOMPARE(boxes->questions.size(), 2);

        gate.Open();
        QVERIFY(OperationEnded(*form));
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(boxes->notices.empty()); // the user asked for it: no notice
        QCOMPARE(FilesInFolder(), QStringList({"film.avi", "film1.avi"}));
    }

    // The work ends by itself while the close question is up: the question
    // goes, any box that tells how the work ended follows, and the window
    // closes as the user asked.
    void closeQuestionGoesWhenTheWorkEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("finished") << "finished" << QStringList{"question", "dismissed"}
                                  << QStringList{"film.avi", "film1.avi", "film2.avi", "film3.avi"};
        QTest::newRow("failed") << "failed" << QStringList{"question", "dismissed", "failure"}
                                << QStringList{"film.avi", "film1.avi", "film2.avi"};
        QTest::newRow("stopped by a signal") << "signal" << QStringList{"question", "dismissed"}
                                             << QStringList{"film.avi", "film1.avi"};
    }
    void closeQuestionGoesWhenTheWorkEnds()
    {
        QFETCH(QString, end);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, files);
        TerminationSignals endSignals([this] { form->StopAndClose(); });
        ChooseForSplit(MakeSource("film.avi", 300000), 3);
        Gate gate(2); // within the second part
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(gate.Reached());

        boxes->whileAsked = [&] {
            if (end == "finished")
                gate.Open();
            else if (end == "failed")
                gate.OpenOntoAFullDisk();
            else
                ::raise(SIGTERM);
        };
        boxes->answers = {false}; // were the question left standing: "Нет"
        form->close();
        if (end == "signal") {
            QCOMPARE(boxes->calls, calls); // gone at the signal, the window waits for the engine
            QVERIFY(form->isVisible());
            gate.Open();
        }
        QVERIFY(OperationEnded(*form));
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(boxes->calls, calls);
        QCOMPARE(boxes->questions, QStringList({"Идёт разбиение. Остановить его и закрыть окно?"}));
        if (end == "failed")
            QCOMPARE(boxes->failures[0].text, QString("Stream write error."));
        QCOMPARE(FilesInFolder(), files);
        QCOMPARE(QFileInfo(dir->filePath("film1.avi")).size(), 100000);
        QCOMPARE(Contents(dir->filePath("film.avi")), Pattern(300000));
        if (end == "finished")
            QCOMPARE(Contents(dir->filePath("film3.avi")), Pattern(300000).mid(200000));
    }

    // A stop before the first part is complete says so in words, not as
    // "0 of 3".
    void stopBeforeAnyPart()
    {
        QPushButton* start = nullptr;
        Prepare("Разбиение", start);
        Gate gate(0); // before the first transfer
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(gate.Reached());
        ProgressWindow* window = nullptr;
        AskToStop("Разбиение", kButton, window);
        gate.Open();
        QVERIFY(OperationEnded(*form));
        QCOMPARE(boxes->notices.size(), 1u);
        QCOMPARE(boxes->notices[0].text, QString("Разбиение остановлено. Ни одной части не готово, незаконченной "
                                                 "части нет. Исходный файл не тронут. Восстановитель не записан."));
        QCOMPARE(FilesInFolder(), QStringList({"film.avi"}));
        QCOMPARE(Contents(dir->filePath("film.avi")), Pattern(300000));
    }

    // Several streams stopped keep complete parts after one they removed:
    // the stop box counts and names every complete part kept.
    void stopTextNamesEveryCompletePartKept_data()
    {
        QTest::addColumn<qint64>("completed");
        QTest::addColumn<QList<qint64>>("after");
        QTest::addColumn<QString>("text");
        const QString kept = "Разбиение остановлено. Готово частей: %1, они остались на диске; незаконченн%2. "
                             "Исходный файл не тронут.";
        QTest::newRow("one gap") << qint64(4) << QList<qint64>{6, 7, 8}
                                 << kept.arg("7 из 8 (1-4, 6-8)", "ых частей нет");
        QTest::newRow("part 1 removed") << qint64(0) << QList<qint64>{2, 3, 4, 5, 6, 7, 8}
                                        << kept.arg("7 из 8 (2-8)", "ых частей нет");
        QTest::newRow("two gaps") << qint64(1) << QList<qint64>{3, 5, 6}
                                  << kept.arg("4 из 8 (1, 3, 5, 6)", "ых частей нет");
        QTest::newRow("no gap") << qint64(3) << QList<qint64>{} << kept.arg("3 из 8", "ой части нет");
    }
    void stopTextNamesEveryCompletePartKept()
    {
        QFETCH(qint64, completed);
        QFETCH(QList<qint64>, after);
        QFETCH(QString, text);
        zintaro::SplitResult result;
        result.partsPlanned = 8;
        result.partsCompleted = completed;
        result.partsCompletedAfter.assign(after.begin(), after.end());
        QCOMPARE(SplitStoppedText(result, false), text);
    }

    // A signal to end stops the job as "Остановить" would and closes the
    // window once the engine has returned, without a question.
    void terminationSignalStopsFirst()
    {
        TerminationSignals endSignals([this] { form->StopAndClose(); });
        ChooseForSplit(MakeSource("film.avi", 300000), 3);
        Gate gate(2);
        QTest::mouseClick(Control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        QVERIFY(gate.Reached());
        ::raise(SIGTERM);
        QTRY_VERIFY(form->Runner().StopRequested());
        QVERIFY(form->isVisible());
        gate.Open();
        QVERIFY(OperationEnded(*form));
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(boxes->questions.isEmpty() && boxes->notices.empty());
        QCOMPARE(FilesInFolder(), QStringList({"film.avi", "film1.avi"}));
    }

    void closeWhenIdleAsksNothing()
    {
        form->close();
        QVERIFY(!form->isVisible());
        QVERIFY(boxes->questions.isEmpty());
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 байт";
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1\u00A0023 байт");
        QTest::newRow("1 Кб") << qint64(1024) << "1,0 Кб";
        QTest::newRow("1.5 Кб") << qint64(1536) << "1,5 Кб";
        QTest::newRow("under 1 Мб") << qint64(1024 * 1024 - 1) << "1,0 Мб";
        QTest::newRow("1000 Кб") << qint64(1000 * 1024) << QStringLiteral("1\u00A0000,0 Кб");
        QTest::newRow("380 Мб") << qint64(380) * 1024 * 1024 << "380,0 Мб";
        QTest::newRow("1 Гб") << (qint64(1) << 30) << "1,0 Гб";
        QTest::newRow("3.25 Гб") << (qint64(13) << 28) << "3,3 Гб";
        QTest::newRow("2 Тб in Гб") << (qint64(2) << 40) << QStringLiteral("2\u00A0048,0 Гб");
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SizeText(bytes), text);
    }

    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing left") << 0.0 << "0 с";
        QTest::newRow("a fraction rounds up") << 0.2 << "1 с";
        QTest::newRow("59 s") << 59.0 << "59 с";
        QTest::newRow("1 min") << 60.0 << "1 мин 00 с";
        QTest::newRow("3 min 5 s") << 185.0 << "3 мин 05 с";
        QTest::newRow("2 h 7 min") << 7620.0 << "2 ч 07 мин";
    }
    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(TimeText(seconds), text);
    }

    void progressTexts()
    {
        ProgressWindow window("Соединение", form.get());
        window.ShowProgress(512 * 1024 * 1024, std::int64_t(1) << 30, 2.0);
        QCOMPARE(Part<QLabel>(&window, "amount")->text(), QString("512,0 Мб из 1,0 Гб"));
        QCOMPARE(Part<QLabel>(&window, "speed")->text(), QString("Скорость: 256,0 Мб/с"));
        QCOMPARE(Part<QLabel>(&window, "left")->text(), QString("Осталось: 2 с"));
        QCOMPARE(Part<QProgressBar>(&window, "bar")->value(), 500);
        // Thousands grouped as Russian writes them, by a no-break space.
        window.ShowProgress(1000, std::int64_t(1000) << 20, 1.0);
        QCOMPARE(Part<QLabel>(&window, "amount")->text(), QStringLiteral("1\u00A0000 байт из 1\u00A0000,0 Мб"));
        // Inputs that grew during a join: never past the end.
        window.ShowProgress(300, 200, 1.0);
        QCOMPARE(Part<QLabel>(&window, "amount")->text(), QString("300 байт из 300 байт"));
        QCOMPARE(Part<QProgressBar>(&window, "bar")->value(), 1000);
        window.ShowProgress(0, 200, 0.0);
        QCOMPARE(Part<QLabel>(&window, "speed")->text(), QString("Скорость: —"));
        QCOMPARE(Part<QLabel>(&window, "left")->text(), QString("Осталось: —"));

        const QString longPath = "/home/user/" + QString(200, u'д') + "/film.avi";
        window.ShowFile(longPath);
        QCOMPARE(Part<QLabel>(&window, "file")->toolTip(), longPath);
        QVERIFY(Part<QLabel>(&window, "file")->text().endsWith("film.avi"));
        QVERIFY(Part<QLabel>(&window, "file")->sizeHint().width() <= window.width());

        // A name's escape sequence is shown, not obeyed.
        window.ShowFile("/tmp/a\x1b[2Jb");
        QCOMPARE(Part<QLabel>(&window, "file")->text(), QString("Файл: /tmp/a\\x1B[2Jb"));
        QCOMPARE(Part<QLabel>(&window, "file")->toolTip(), QString("/tmp/a\\x1B[2Jb"));
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    ApplyLook(app);
    OperationsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "OperationsTest.moc"
