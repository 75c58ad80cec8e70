// The frame's small widgets.
#include "FrameWidgets.h"

#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStyleOptionTabWidgetFrame>

namespace {

// +1 for the arrows that step forward, -1 for those that step back, 0 for
// any other key.
int ArrowStep(int key)
{
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        return 1;
    case Qt::Key_Left:
    case Qt::Key_Up:
        return -1;
    default:
        return 0;
    }
}

bool InRadioGroup(const QObject* control)
{
    const auto* radio = qobject_cast<const QRadioButton*>(control);
    // Null for anything that is not a radio button, which also makes the answer false.
    return radio && radio->autoExclusive();
}

// QLabel::setText asks the parent's layout to look again, at once; this
// "layout" answers by fitting the file label to its text. It manages nothing
// else, so the page's other controls keep the places they were given.
class FileLabelFit : public QLayout {
public:
    // Passing the page makes this its layout; SetNoConstraint keeps the empty size hint from
    // limiting the page's size.
    FileLabelFit(QWidget* page, QLabel* label) : QLayout(page), label_(label) { setSizeConstraint(SetNoConstraint); }

    // A layout owns the items it is handed; this one keeps none, so it deletes them.
    void addItem(QLayoutItem* item) override { delete item; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }
    QSize sizeHint() const override { return {}; }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        Fit();
    }
    void invalidate() override
    {
        QLayout::invalidate();
        Fit();
    }

private:
    void Fit()
    {
        // The label may be deleted before this layout; the QPointer then reads null.
        if (label_)
            label_->resize(label_->sizeHint());
    }

    QPointer<QLabel> label_;
};

} // namespace

QFrame* MakeBevel(QWidget* parent, const QString& name, const QRect& place, QFrame::Shape shape)
{
    auto* bevel = Place(new QFrame(parent), name, place);
    bevel->setFrameStyle(shape | QFrame::Sunken);
    return bevel;
}

void SetTabOrder(std::initializer_list<QWidget*> controls)
{
    // Each call puts one control right after its predecessor, so the pairs must run front to back:
    // A, B, C gives (A, B), then (B, C).
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

TabControl::TabControl(QWidget* parent) : QTabBar(parent)
{
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false);
}

void TabControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int tabsHeight = count() > 0 ? tabRect(0).height() : 0;
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    // The frame starts a little under the tabs, its bottom staying on the widget's edge: height
    // 200, tabs 24 and overlap 2 give top 22 and height 178.
    frame.rect = QRect(0, tabsHeight - overlap, width(), height() - tabsHeight + overlap);
    frame.shape = shape();
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // Without tabs, tabRect(-1) is a null rectangle whose right() is -1, so the width comes to 0.
    frame.tabBarRect = QRect(0, 0, tabRect(count() - 1).right() + 1, tabsHeight);
    frame.tabBarSize = frame.tabBarRect.size();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
    // QTabBar opens its own painter on this widget, and only one may be active at a time. Its tabs
    // go over the frame.
    painter.end();
    QTabBar::paintEvent(event);
}

void TabControl::wheelEvent(QWheelEvent* event) { event->ignore(); }

PagePanel::PagePanel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    // Clicks the page's controls leave are the page's, not the tab control's.
    setAttribute(Qt::WA_NoMousePropagation);
}

void PagePanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // A double click that a control ignored arrives here too, so the spot must be checked for a
    // child.
    if (!childAt(event->position().toPoint()))
        emit DoubleClicked();
}

void PagePanel::keyPressEvent(QKeyEvent* event)
{
    if (ArrowStep(event->key()) != 0) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PagePanel::KeepArrowsOnPage()
{
    // Buttons added after this call are not watched.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->installEventFilter(this);
}

QList<QWidget*> PagePanel::ArrowRing(const QAbstractButton& from) const
{
    const bool inGroup = InRadioGroup(&from);
    QList<QWidget*> ring;
    // The focus chain is a circle through the whole window; the walk ends on coming back to this
    // page.
    for (QWidget* next = nextInFocusChain(); next != this; next = next->nextInFocusChain()) {
        if (!isAncestorOf(next) || !next->isEnabled() || !next->isVisible())
            continue;
        // A radio button's ring holds only its exclusive siblings, which share its parent.
        // Otherwise controls that hand their focus to a proxy are left out.
        if (inGroup) {
            if (InRadioGroup(next) && next->parentWidget() == from.parentWidget())
                ring << next;
        } else if (!next->focusProxy() && (next->focusPolicy() & Qt::TabFocus)) {
            ring << next;
        }
    }
    return ring;
}

// Qt's own arrow handling on buttons would go on along the window's tab
// chain, out of the page to the tab control, whose arrows then turn pages.
bool PagePanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int step = ArrowStep(static_cast<QKeyEvent*>(event)->key());
    // False lets the button handle its other keys, such as Space, itself.
    if (step == 0)
        return false;
    const QList<QWidget*> ring = ArrowRing(*button);
    const qsizetype at = ring.indexOf(button);
    // With nowhere to go the arrow is still consumed, or Qt's own handling would run.
    if (at < 0 || ring.size() < 2)
        return true;
    // Adding the size keeps the index from going negative: in a ring of 3, Left from 0 gives (0 -
    // 1 + 3) % 3 = 2.
    QWidget* next = ring[(at + step + ring.size()) % ring.size()];
    next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Only radio buttons are clicked; a push button reached by an arrow just gets the focus. The
    // cast holds because this ring contains radio buttons only.
    if (InRadioGroup(button))
        static_cast<QAbstractButton*>(next)->click();
    return true;
}

FileLabel::FileLabel(const QString& text, QWidget* page) : QLabel(page)
{
    setTextFormat(Qt::PlainText); // a file name is never markup
    // Must come before setText, so that the first text is fitted too. The page owns the layout,
    // and a widget takes only one.
    new FileLabelFit(page, this);
    setText(text);
}

void FileLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit MouseDown(static_cast<int>(event->position().x()));
}

void FileLabel::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // During a drag the pointer may leave the label, so x can be negative or exceed its width.
    emit MouseMove(static_cast<int>(event->position().x()));
}

void FileLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    emit MouseUp();
}

void KeyFilterEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Backspace carries the text '\b' and so must be let through by KeyPress; Delete also carries
    // a character and is exempted by its key. Only the first character is tested, and an unset
    // KeyPress filters nothing.
    if (KeyPress && !typed.isEmpty() && event->key() != Qt::Key_Delete && !KeyPress(typed.front())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
