// The join page's list of inputs: a list widget whose rows the user reorders
// by dragging with the left button. The widget reports the raw pointer events
// (with the row under the pointer) and the page decides what they do.
#pragma once

#include <QListWidget>
#include <QStringList>

// Rows of 13 pixels, text cut at the right edge, no horizontal scroll bar and
// none of Qt's own drag and drop. A press of the left button on a row makes
// it current (other buttons leave the current row alone); a release ends
// nothing by itself. Each row's tooltip is its whole text, the path that the
// list is too narrow to show. "Current row" here is always the selected row, so that
// what the page acts on is what the user sees marked.
//
// The keyboard: the arrows, page keys, Home and End select as in any list;
// Alt+Up and Alt+Down move the selected entry one row, and it stays
// selected; Delete is reported for the page to act on.
class OrderedList : public QListWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 13;

    explicit OrderedList(QWidget* parent = nullptr);

    // The selected row, or -1.
    int CurrentRow() const;
    // Moves the entry of row `from` to row `to`; the rows between shift by
    // one towards `from`. The moved entry becomes the current row.
    void MoveRow(int from, int to);

signals:
    // Row under the pointer, or -1 when the press is not on a row.
    void MouseDown(Qt::MouseButton button, int row);
    // Row the pointer points at for a drag: the row under it, the last row
    // below the last row, and one row beyond the visible ones when the
    // pointer is above or below the list, so that a drag can scroll it.
    void MouseMove(Qt::MouseButtons buttons, int row);
    void MouseUp(Qt::MouseButton button);
    void DeletePressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int DragRowAt(QPoint position) const;
};

// The rows in name order: case-insensitive, by the locale's collation, with
// runs of digits compared by their value (film2 before film10). Rows that
// compare equal keep their order.
QStringList SortedByName(QStringList rows);
