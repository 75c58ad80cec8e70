// The progress window of a long operation: what is done, the file, a bar
// over the bytes, bytes done of the total, the speed, the time left and
// the stop button (texts::kStop). Esc and the title bar's close button stop as well.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

// Bytes in the units a user reads (texts::kBytesUnit to kGiBUnit): 512 bytes,
// then KiB, MiB and GiB with one decimal after a comma ("1,5", "380,0");
// thousands grouped by a no-break space: "1 000,0".
QString SizeText(std::int64_t bytes);
// SizeText per second (texts::kPerSecond).
QString SpeedText(double bytesPerSecond);
// Whole seconds, rounded up: seconds under a minute, then minutes and
// seconds, then hours and minutes (texts::kSeconds to kHoursMinutes).
QString TimeText(double seconds);

class ProgressWindow : public QDialog {
    Q_OBJECT

public:
    // operation: texts::kSplitting, kCutting or kJoining; a child window of
    // owner, kept above it.
    ProgressWindow(const QString& operation, QWidget* owner);

    // The file being read or written: the full path, shortened in the middle
    // when it does not fit (the tooltip shows it whole).
    void ShowFile(const QString& path);
    // The step under way, in place of the operation's name (empty: the name).
    void ShowPhase(const QString& phase);
    // done of total bytes after seconds of work.
    void ShowProgress(std::int64_t done, std::int64_t total, double seconds);
    // Once a stop is asked: the button goes grey until the engine returns.
    void ShowStopping();

signals:
    void StopAsked();

protected:
    void reject() override; // Esc
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* operation_;
    QLabel* file_;
    QProgressBar* bar_;
    QLabel* amount_;
    QLabel* speed_;
    QLabel* left_;
    QPushButton* stop_;
    QString path_;
};
