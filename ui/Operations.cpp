// Long operations: split, cut and join on the worker thread, the window's
// input held off while one runs, the progress window, stop and close.
#include "Unit1.h"

#include "MessageBoxes.h"
#include "ProgressWindow.h"
#include "Texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <utility>

namespace texts = zintaro::texts;

void TForm1::RunOperation(Operation operation)
{
    if (busy_)
        return;
    busy_ = true;
    operationName_ = operation.name;
    // Input to this window is dropped while the job runs, not queued: a
    // second click on the split button must not start the split again
    // later. The controls keep their enabled state, so that quick work
    // changes nothing on screen.
    qApp->installEventFilter(this);

    auto* window = new ProgressWindow(operation.name, this);
    progressWindow_ = window;
    connect(window, &ProgressWindow::StopAsked, this, [this, window] {
        runner_.Stop();
        window->ShowStopping();
    });
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // A step counts its own bytes, and its speed from its own start.
    auto shownPhase = std::make_shared<QString>();
    const auto refresh = [this, window, clock, shownPhase, file = operation.file, phase = operation.phase] {
        if (phase && phase() != *shownPhase) {
            *shownPhase = phase();
            window->ShowPhase(*shownPhase);
            clock->restart();
        }
        const std::int64_t done = runner_.Done();
        if (file)
            window->ShowFile(file(done));
        window->ShowProgress(done, runner_.Total(), double(clock->nsecsElapsed()) / 1e9);
    };
    auto* timer = new QTimer(window);
    timer->setInterval(kProgressIntervalMs);
    connect(timer, &QTimer::timeout, window, refresh);
    QTimer::singleShot(kProgressDelayMs, window, [this, window, timer, refresh] {
        if (progressWindow_ != window) // ended, its deletion still pending
            return;
        refresh();
        timer->start();
        window->show();
    });

    runner_.Start(std::move(operation.work), [this, done = std::move(operation.done)](std::exception_ptr failure) {
        auto end = [this, failure, done] {
            EndOperation();
            if (failure)
                ShowGeneralError(failure);
            else if (done)
                done();
        };
        if (asking_) {
            // Ended by itself with the close question up: the question goes,
            // and closeEvent reports the end once the question has returned,
            // then lets the window close as the user asked. A close from
            // here, inside that closeEvent, would do nothing.
            endWhileAsking_ = std::move(end);
            Boxes().Dismiss();
            return;
        }
        end();
        if (closeAfterOperation_)
            close();
    });
}

void TForm1::EndOperation()
{
    busy_ = false;
    qApp->removeEventFilter(this);
    if (progressWindow_) {
        const bool shown = progressWindow_->isVisible();
        progressWindow_->hide();
        progressWindow_->deleteLater();
        progressWindow_ = nullptr;
        if (shown)
            activateWindow();
    }
}

void TForm1::ShowStopped(const QString& text)
{
    if (!closeAfterOperation_)
        Boxes().ShowNotice(texts::kStoppedTitle, text);
}

QString TForm1::StoppedText(const QString& operation, const QString& output)
{
    return QString(texts::kStoppedWithOutput).arg(operation, output);
}

void TForm1::ShowOutputFailure(const zintaro::Failure& failure)
{
    if (failure.OutputNotCreated())
        ShowError(texts::kBadOutputName);
    else
        ShowGeneralError(QString::fromStdString(failure.GeneralErrorText()));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (!busy_ || !watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        return static_cast<QWidget*>(watched)->window() == this;
    default:
        return false;
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!busy_) {
        event->accept();
        return;
    }
    // The window goes only once the engine has returned: never with a part
    // half written and the program gone.
    event->ignore();
    if (closeAfterOperation_ || asking_)
        return;
    asking_ = true;
    const bool stop = Boxes().Ask(texts::kWindowTitle, QString(texts::kCloseQuestion).arg(operationName_.toLower()));
    asking_ = false;
    if (const std::function<void()> end = std::exchange(endWhileAsking_, nullptr)) {
        closeAfterOperation_ = true;
        end();
        event->accept();
        return;
    }
    if (stop)
        StopAndClose();
}

void TForm1::StopAndClose()
{
    // A box open now would keep the program running after the window has
    // gone: a signal to end ends it at once.
    Boxes().Dismiss();
    if (!busy_) {
        close();
        return;
    }
    closeAfterOperation_ = true;
    runner_.Stop();
    if (progressWindow_)
        progressWindow_->ShowStopping();
}
