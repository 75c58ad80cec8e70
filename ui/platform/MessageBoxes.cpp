// The message boxes.
#include "MessageBoxes.h"

#include "Texts.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {
QtMessageBoxes qtBoxes;
MessageBoxes* current = &qtBoxes;
QPointer<QWidget> owner;
std::vector<QMessageBox*> openBoxes; // innermost last

QWidget* Owner() { return owner ? owner.data() : QApplication::activeWindow(); }

// Modal, and a child of the main window even while another program's
// window is active (a drop from a file manager): the window manager keeps
// the box above its parent.
int Run(QMessageBox& box)
{
    box.setWindowModality(Qt::ApplicationModal);
    openBoxes.push_back(&box);
    const int answer = box.exec();
    openBoxes.erase(std::find(openBoxes.begin(), openBoxes.end(), &box));
    return answer;
}

// Every box shows its text as plain text with its controls made visible: a
// file name with "<b>" or an escape sequence in it is shown as it is named.
void SetText(QMessageBox& box, const QString& text)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(VisibleControls(text));
}

bool ActsRatherThanShows(char16_t code)
{
    return (code < 0x20 && code != u'\n') || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029
        || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Qt sizes a box by its text and buttons alone, but the window manager draws
// the title in its own bold font beside its buttons, and a short text cut
// the title down to its first and last letters. A strut as wide as the title needs there (a
// generous bold font, and room for the manager's icon and three buttons)
// widens the box.
void FitTitle(QMessageBox& box)
{
    QFont font = box.font();
    font.setBold(true);
    font.setPixelSize(14);
    const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarRoom;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}
} // namespace

MessageBoxes& Boxes() { return *current; }
void SetBoxes(MessageBoxes* boxes) { current = boxes ? boxes : &qtBoxes; }
void SetBoxOwner(QWidget* window) { owner = window; }
void ShowError(const QString& text) { Boxes().ShowError(text); }

void ShowGeneralError(const QString& message)
{
    Boxes().ShowFailure(ErrorBoxTitle(QCoreApplication::applicationFilePath()), WithFullStop(message));
}

void ShowGeneralError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& raised) {
        ShowGeneralError(QString::fromUtf8(raised.what()));
    } catch (...) {
        ShowGeneralError(zintaro::texts::kUnknownError);
    }
}

void QtMessageBoxes::ShowError(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, zintaro::texts::kErrorCaption, {}, QMessageBox::Ok, Owner());
    SetText(box, text);
    FitTitle(box);
    Run(box);
}

void QtMessageBoxes::ShowFailure(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, {}, QMessageBox::Ok, Owner());
    SetText(box, text);
    FitTitle(box);
    Run(box);
}

QString ErrorBoxTitle(const QString& programPath)
{
    const QString name = QFileInfo(programPath).fileName();
    const QString stem = name.left(name.indexOf(u'.')); // the whole name when there is no full stop
    if (stem.isEmpty())
        return stem;
    return stem.left(1).toUpper() + stem.mid(1).toLower();
}

QString VisibleControls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if (!ActsRatherThanShows(code)) {
            shown += character;
            continue;
        }
        const int digits = code < 0x100 ? 2 : 4;
        shown += (digits == 2 ? "\\x" : "\\u") + QString::number(code, 16).toUpper().rightJustified(digits, u'0');
    }
    return shown;
}

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void QtMessageBoxes::ShowNotice(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, {}, QMessageBox::Ok, Owner());
    SetText(box, text);
    FitTitle(box);
    Run(box);
}

bool QtMessageBoxes::Ask(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, {}, QMessageBox::Yes | QMessageBox::No, Owner());
    SetText(box, text);
    box.setDefaultButton(QMessageBox::No);
    FitTitle(box);
    return Run(box) == QMessageBox::Yes;
}

void QtMessageBoxes::Dismiss()
{
    for (QMessageBox* box : openBoxes)
        box->done(QMessageBox::No);
}
