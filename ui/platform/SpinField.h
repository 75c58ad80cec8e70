// A whole-number spin field that behaves as the window's pages need: any
// integer text stands while typing, the range is enforced on leaving the
// field, and its change signal runs synchronously on every text change.
#pragma once

#include <QAbstractSpinBox>

class SpinField : public QAbstractSpinBox {
    Q_OBJECT

public:
    SpinField(int minValue, int maxValue, QWidget* parent = nullptr);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }

    // The text read as a signed 32-bit whole number, unclamped while the user
    // types; MinValue when the text is not one (empty, a lone sign, too many
    // digits, letters).
    int Value() const;

    // Limits value to MinValue..MaxValue and writes it as decimal text. Change
    // runs, inside this call, only when the text becomes different.
    void SetValue(int value);

signals:
    // Every change of the text: typing, stepping, a write that changes it.
    void Change();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int minValue_;
    int maxValue_;
};
