// The progress window.
#include "ProgressWindow.h"

#include "MessageBoxes.h"
#include "Texts.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace texts = zintaro::texts;

namespace {

// The fixed width is also the base of ShowFile's sum for the room a path has, so the two must stay
// the same value.
constexpr int kWidth = 360;
constexpr int kBarSteps = 1000; // a bar over 64-bit byte counts needs a scale

// Thousands grouped with a no-break space, as Russian writes them: "1 023".
const QLocale& Russian()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const QLocale russian(QLocale::Russian);
    return russian;
}

QString OneDecimal(double value) { return Russian().toString(value, 'f', 1); }

} // namespace

QString SizeText(std::int64_t bytes)
{
    if (bytes < 1024)
        return Russian().toString(qint64(bytes)) + texts::kBytesUnit;
    // The unit is picked after rounding: 1,048,575 bytes are 1,0 MiB, not 1024,0 KiB.
    double value = double(bytes) / 1024;
    // On each pass value is already in the unit being tried. GiB is the last unit, so larger sizes
    // stay in it: 2 TiB reads as 2 048,0.
    for (const char* unit : {texts::kKiBUnit, texts::kMiBUnit}) {
        // Compared in tenths, as shown: 1,048,575 bytes are 1023.999 KiB, which rounds to 10240
        // tenths, so the loop goes on to MiB.
        if (std::round(value * 10) < 1024 * 10)
            return OneDecimal(value) + unit;
        value /= 1024;
    }
    return OneDecimal(value) + texts::kGiBUnit;
}

// The fraction of a byte is dropped before the unit is picked.
QString SpeedText(double bytesPerSecond) { return SizeText(std::int64_t(bytesPerSecond)) + texts::kPerSecond; }

QString TimeText(double seconds)
{
    // Rounding up keeps a job with 0.2 seconds left from showing zero; a negative time counts as
    // zero. It comes before the unit is chosen, so 59.2 becomes 60 and shows as 1 minute 00.
    const auto whole = std::int64_t(std::ceil(std::max(seconds, 0.0)));
    if (whole < 60)
        return QString(texts::kSeconds).arg(whole);
    if (whole < 3600)
        return QString(texts::kMinutesSeconds).arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
    // Left-over seconds are dropped here: 3,725 gives 1 hour and 02 minutes.
    return QString(texts::kHoursMinutes).arg(whole / 3600).arg(whole % 3600 / 60, 2, 10, QChar('0'));
}

// Every widget gets the dialog as its parent, which deletes it. CustomizeWindowHint replaces the
// default title bar buttons with just those named here.
ProgressWindow::ProgressWindow(const QString& operation, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("ProgressWindow");
    setWindowTitle(operation);

    operation_ = new QLabel(operation, this);
    operation_->setObjectName("operation");
    QFont bold = operation_->font();
    bold.setBold(true);
    operation_->setFont(bold);
    file_ = new QLabel(this);
    file_->setObjectName("file");
    // A file name may hold characters that look like markup; they must appear as they are.
    file_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("bar");
    bar_->setRange(0, kBarSteps);
    bar_->setValue(0);
    amount_ = new QLabel(this);
    amount_->setObjectName("amount");
    speed_ = new QLabel(this);
    speed_->setObjectName("speed");
    left_ = new QLabel(this);
    left_->setObjectName("left");
    left_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stop_ = new QPushButton(texts::kStop, this);
    stop_->setObjectName("stop");
    // Enter typed by habit must not stop a long job; Space on the button,
    // a click, Esc or the close button does.
    stop_->setAutoDefault(false);
    stop_->setDefault(false);
    // Signal to signal: the window stops nothing itself but passes the request to whoever is
    // connected.
    connect(stop_, &QPushButton::clicked, this, &ProgressWindow::StopAsked);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setVerticalSpacing(6);
    grid->addWidget(operation_, 0, 0, 1, 2);
    grid->addWidget(file_, 1, 0, 1, 2);
    grid->addWidget(bar_, 2, 0, 1, 2);
    grid->addWidget(amount_, 3, 0, 1, 2);
    grid->addWidget(speed_, 4, 0);
    grid->addWidget(left_, 4, 1);
    grid->addWidget(stop_, 5, 1, Qt::AlignRight);
    stop_->setMinimumWidth(98);

    // Fills the amount, speed and time labels before sizeHint is asked, so the fixed height is
    // worked out with their text in place.
    ShowProgress(0, 0, 0);
    setFixedSize(kWidth, sizeHint().height());
}

void ProgressWindow::ShowFile(const QString& path)
{
    // Repeated calls for the same file skip the measuring and shortening below.
    if (path == path_)
        return;
    path_ = path;
    const QString prefix = texts::kFilePrefix;
    const QString shown = VisibleControls(path);
    // 24 is the grid's left and right margins, 12 each: 336 pixels are left for the prefix and the
    // path together.
    const int room = kWidth - 24 - QFontMetrics(file_->font()).horizontalAdvance(prefix);
    file_->setText(prefix + QFontMetrics(file_->font()).elidedText(shown, Qt::ElideMiddle, room));
    file_->setToolTip(shown);
}

void ProgressWindow::ShowPhase(const QString& phase)
{
    // A disabled button means ShowStopping has run; a phase reported after that must not overwrite
    // its text.
    if (stop_->isEnabled())
        operation_->setText(phase.isEmpty() ? windowTitle() : phase);
}

void ProgressWindow::ShowProgress(std::int64_t done, std::int64_t total, double seconds)
{
    // A join's total is taken before its copy; inputs that grow meanwhile
    // must not push the bar or the amount past the end.
    const std::int64_t shownTotal = std::max(total, done);
    // Dividing as doubles avoids overflow in a 64-bit product. The result is cut, not rounded:
    // 1,999 of 2,000 bytes give step 999.
    bar_->setValue(shownTotal > 0 ? int(double(done) / double(shownTotal) * kBarSteps) : 0);
    amount_->setText(QString(texts::kAmount).arg(SizeText(done), SizeText(shownTotal)));
    // With no bytes or no time yet there is no speed, and the time left would be divided by zero.
    if (done <= 0 || seconds <= 0) {
        speed_->setText(QString(texts::kSpeedPrefix) + texts::kUnknownYet);
        left_->setText(QString(texts::kLeftPrefix) + texts::kUnknownYet);
        return;
    }
    // The average since the start, not the current rate: 300 of 1,000 bytes after 3 seconds give
    // 100 a second and 7 seconds left.
    const double speed = double(done) / seconds;
    speed_->setText(texts::kSpeedPrefix + SpeedText(speed));
    left_->setText(texts::kLeftPrefix + TimeText(double(shownTotal - done) / speed));
}

void ProgressWindow::ShowStopping()
{
    // The disabled button doubles as the flag ShowPhase checks. Esc and the close button still
    // emit StopAsked afterwards, so a receiver must accept repeats.
    stop_->setEnabled(false);
    operation_->setText(windowTitle() + texts::kStopping);
}

// The base version is left out on purpose of its effect: it would hide the dialog while the work
// still runs.
void ProgressWindow::reject() { emit StopAsked(); }

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    // The window goes when the engine has returned, not before.
    event->ignore();
    emit StopAsked();
}
