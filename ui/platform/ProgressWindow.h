// The progress window of a long operation: what is done, the file, a bar
// over the bytes, bytes done of the total, the speed, the time left and
// "Остановить". Esc and the title bar's close button stop as well.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

// Bytes in the units a user reads: "512 байт", "1,5 Кб", "380,0 Мб", "2,0 Гб";
// thousands grouped by a no-break space: "1 000,0 Кб".
QString SizeText(std::int64_t bytes);
// "254,1 Мб/с".
QString SpeedText(double bytesPerSecond);
// Whole seconds, rounded up: "12 с", "3 мин 05 с", "2 ч 07 мин".
QString TimeText(double seconds);

class ProgressWindow : public QDialog {
    Q_OBJECT

public:
    // operation: "Разбиение", "Вырезание" or "Соединение"; a child window of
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
