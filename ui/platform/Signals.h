// The termination signals (SIGTERM, SIGINT, SIGHUP) turned into a call on
// the window's thread, so that a running job is stopped, and its incomplete
// file removed, before the program ends. The first signal of each kind is
// taken; a second one ends the program at once, as it would without this.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // One at a time; onSignal runs on this object's thread.
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override; // the default actions again

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};
