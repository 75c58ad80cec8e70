// The window's whole-number spin field.
#include "SpinField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>

namespace {

// What the keyboard may put into the field; pasted text is not filtered.
bool IsTypable(QChar ch)
{
    return ch.isDigit() || ch == u'+' || ch == u'-' || QLocale().decimalPoint().contains(ch);
}

} // namespace

SpinField::SpinField(int minValue, int maxValue, QWidget* parent)
    : QAbstractSpinBox(parent), minValue_(minValue), maxValue_(maxValue)
{
    // The base class keeps no value of its own: the text is the value. Without
    // keyboard tracking it does not try to interpret each keystroke.
    setKeyboardTracking(false);
    lineEdit()->setText(QString::number(minValue_));
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinField::Change);
}

int SpinField::Value() const
{
    bool ok = false;
    const int value = text().toInt(&ok, 10);
    return ok ? value : minValue_;
}

void SpinField::SetValue(int value)
{
    const QString newText = QString::number(std::clamp(value, minValue_, maxValue_));
    // QLineEdit::setText emits textChanged (and so Change) only for a new text.
    lineEdit()->setText(newText);
}

QValidator::State SpinField::validate(QString&, int&) const
{
    // Any text stands while the field has the focus, also one outside the
    // range or no number at all: the range is enforced on leaving the field.
    return QValidator::Acceptable;
}

void SpinField::fixup(QString&) const {}

void SpinField::stepBy(int steps)
{
    const long long stepped = static_cast<long long>(Value()) + steps;
    SetValue(static_cast<int>(std::clamp<long long>(stepped, minValue_, maxValue_)));
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (Value() < maxValue_)
        enabled |= StepUpEnabled;
    if (Value() > minValue_)
        enabled |= StepDownEnabled;
    return enabled;
}

void SpinField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Only the arrow keys step; the page keys would step by ten.
        event->ignore();
        return;
    default:
        break;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.front().isPrint() && !(event->modifiers() & Qt::ControlModifier)
        && !std::all_of(typed.begin(), typed.end(), IsTypable)) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinField::focusOutEvent(QFocusEvent* event)
{
    const int value = Value();
    const int limited = std::clamp(value, minValue_, maxValue_);
    if (limited != value)
        SetValue(limited);
    QAbstractSpinBox::focusOutEvent(event);
}
