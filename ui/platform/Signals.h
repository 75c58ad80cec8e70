// The window program's signals: the file-size limit's signal ignored, and
// the termination signals (SIGTERM, SIGINT, SIGHUP) turned into a call on the
// window's thread, so that a running job is stopped, and its incomplete file
// removed, before the program ends.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Once at start (the application object does it). Under a file-size limit
// (ulimit -f) a write past it would end the program with SIGXFSZ and no word;
// ignored, the write fails with EFBIG and the window reports it as any other
// failed write, the source kept.
void IgnoreFileSizeSignal();

// The first termination signal of each kind is taken; a second one ends the
// program at once, as it would without this.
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
