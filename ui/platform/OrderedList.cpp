// The join page's list widget and its name order.
#include "OrderedList.h"

#include <QCollator>
#include <QLocale>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {

// Every row exactly kRowHeight high, so that the list's height shows whole
// rows only.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(OrderedList::kRowHeight);
        return size;
    }
};

} // namespace

OrderedList::OrderedList(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new FixedRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTextElideMode(Qt::ElideNone);
    // Moves without a button must reach the page too: they end a drag whose
    // release went elsewhere.
    viewport()->setMouseTracking(true);
    // A fixed two-pixel sunken border whatever the style, so that the list's
    // 43 pixels leave room for exactly three rows.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
}

int OrderedList::CurrentRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void OrderedList::MoveRow(int from, int to)
{
    const QString moved = item(from)->text();
    const int step = from < to ? 1 : -1;
    for (int row = from; row != to; row += step)
        item(row)->setText(item(row + step)->text());
    item(to)->setText(moved);
    setCurrentRow(to);
}

// Rows are told apart by height only, as in a list box: a press right of a
// short path still hits its row.
int OrderedList::DragRowAt(QPoint position) const
{
    if (count() == 0)
        return -1;
    const int height = viewport()->height();
    if (position.y() < 0)
        return std::max(0, indexAt(QPoint(0, 0)).row() - 1);
    if (position.y() >= height) {
        const int bottom = indexAt(QPoint(0, height - 1)).row();
        return bottom < 0 ? count() - 1 : std::min(count() - 1, bottom + 1);
    }
    const int row = indexAt(QPoint(0, position.y())).row();
    return row < 0 ? count() - 1 : row;
}

// Qt's own press, move and release handling is left out on purpose: it would
// select with any button and change the current row while the pointer moves.
void OrderedList::mousePressEvent(QMouseEvent* event)
{
    const int row = indexAt(QPoint(0, event->position().toPoint().y())).row();
    if (event->button() == Qt::LeftButton && row >= 0)
        setCurrentRow(row);
    event->accept();
    emit MouseDown(event->button(), row);
}

void OrderedList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void OrderedList::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    emit MouseMove(event->buttons(), DragRowAt(event->position().toPoint()));
}

void OrderedList::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    emit MouseUp(event->button());
}

void OrderedList::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit DeletePressed();
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && event->modifiers() == Qt::AltModifier) {
        // Taken at the ends too, where there is no row to move to, so that
        // Alt+Up on the top row does not act as a bare Up would.
        event->accept();
        const int row = CurrentRow();
        const int to = row + (key == Qt::Key_Up ? -1 : 1);
        if (row >= 0 && to >= 0 && to < count())
            MoveRow(row, to);
        return;
    }
    QListWidget::keyPressEvent(event);
}

QStringList SortedByName(QStringList rows)
{
    // The C locale has no collation of its own, and Qt then ignores the
    // numeric mode; the root order, which English uses, stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return rows;
}

bool OrderedList::viewportEvent(QEvent* event)
{
    // Taken from the row's text when asked, so that it follows the rows
    // through sorting and dragging.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const QListWidgetItem* row = itemAt(help->pos()))
            QToolTip::showText(help->globalPos(), row->text(), viewport(), visualItemRect(row));
        else
            QToolTip::hideText();
        return true;
    }
    return QListWidget::viewportEvent(event);
}
