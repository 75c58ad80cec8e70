// Small widgets of the window's frame that report what the window's handlers
// need: the tab control, the pages, the draggable file labels and the
// size field's key filter.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

#include <functional>
#include <initializer_list>
#include <string>

// Names a control (its objectName, by which tests find it) and puts it in its
// place on the page.
template <typename Widget>
Widget* Place(Widget* widget, const QString& name, const QRect& place)
{
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

// A sunken decoration: a box (Panel) or an etched frame (Box).
QFrame* MakeBevel(QWidget* parent, const QString& name, const QRect& place, QFrame::Shape shape);

// The Tab key visits the controls in this order.
void SetTabOrder(std::initializer_list<QWidget*> controls);

// A path as the file system takes it, for the engines.
std::string LocalPath(const QString& path);

// The tab control: the tabs along the top and a frame round the page area
// below them. The pages are its children. The mouse wheel does not switch
// pages.
class TabControl : public QTabBar {
    Q_OBJECT

public:
    explicit TabControl(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// A page of the tab control. Reports a double click on a bare spot, one that
// no control of the page covers. The arrow keys stay on the page: those its
// controls leave unused stop here instead of turning the tab control's page.
class PagePanel : public QWidget {
    Q_OBJECT

public:
    explicit PagePanel(QWidget* parent);

    // Once the page's controls are made: on a radio button the arrows go
    // round its group, choosing as they go; on another button they go round
    // the page's controls in tab order. Left and Up step back, Right and
    // Down forward.
    void KeepArrowsOnPage();

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page's controls that the arrows from this one go round, in tab order.
    QList<QWidget*> ArrowRing(const QAbstractButton& from) const;
};

// A file label: plain text, transparent, always as wide as its text (also
// when the text is set by code that knows nothing of it), and reporting the
// pointer's horizontal position within the label on press, move and
// release. A press with any button starts the drag; Qt keeps sending the
// moves to the label until the release.
class FileLabel : public QLabel {
    Q_OBJECT

public:
    FileLabel(const QString& text, QWidget* page);

signals:
    void MouseDown(int x);
    void MouseMove(int x);
    void MouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A one-line edit whose typed characters pass KeyPress first; a character it
// refuses is dropped. Keys that type nothing (arrows, Delete) and text put in
// through the context menu are not filtered.
class KeyFilterEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    std::function<bool(QChar)> KeyPress;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
