// The main window's frame: tabs, pages, the stay-on-top box, the file labels
// and the About page.
#include "Unit1.h"

#include "FrameWidgets.h"
#include "Look.h"
#include "MessageBoxes.h"
#include "Pictures.h"
#include "Texts.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include <utility>

namespace texts = zintaro::texts;

namespace {

QLabel* MakeAboutLabel(QWidget* page, const QString& name, QPoint place, const QString& text)
{
    auto* label = new QLabel(text, page);
    label->setObjectName(name);
    label->setFont(SmallFont());
    label->move(place);
    label->adjustSize();
    return label;
}

template <typename Widget>
Widget* Named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

TForm1::TForm1(FileChooser& chooser, QWidget* parent) : QWidget(parent), OpenDialog1(chooser)
{
    CreateFrame();
    CreateSplitPage();
    CreateCutPage();
    CreateJoinPage();
    CreateDropTarget();
    for (QWidget* page : {Panel1, Panel2, Panel3, Panel4})
        static_cast<PagePanel*>(page)->KeepArrowsOnPage();
    // Tab runs from the tab control through the page on top to the check box
    // below, then back to the tabs.
    if (QWidget* last = previousInFocusChain(); last != CheckBox4)
        setTabOrder(last, CheckBox4);
    FormCreate();
    SetBoxOwner(this);
}

TForm1::~TForm1() = default;

void TForm1::CreateFrame()
{
    setObjectName("Form1");
    setWindowTitle(texts::kWindowTitle);
    setWindowIcon(WindowIcons());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(293, 209);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* tabs = Named(new TabControl(this), "TabControl1");
    TabControl1 = tabs;
    tabs->setGeometry(0, 0, 293, 183);
    for (const char* caption : {texts::kSplitTab, texts::kCutTab, texts::kJoinTab, texts::kAboutTab})
        tabs->addTab(caption);
    tabs->setCurrentIndex(0);

    PagePanel* pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = Named(new PagePanel(tabs), QString("Panel%1").arg(i + 1));
        pages[i]->setGeometry(7, 26, 280, 150);
    }
    Panel1 = pages[0];
    Panel2 = pages[1];
    Panel3 = pages[2];
    Panel4 = pages[3];
    for (QWidget* page : {Panel4, Panel2, Panel3, Panel1})
        page->raise();

    Bevel8 = MakeBevel(this, "Bevel8", {0, 184, 294, 25}, QFrame::Panel);
    CheckBox4 = Named(new QCheckBox(texts::kStayOnTop, this), "CheckBox4");
    CheckBox4->setGeometry(8, 188, 209, 17);

    // The file labels, each in its box, one drag state for both.
    Bevel5 = MakeBevel(Panel1, "Bevel5", {0, 104, 280, 20}, QFrame::Panel);
    auto* label1 = Named(new FileLabel(texts::kNoFile, Panel1), "Label1");
    label1->move(7, 107);
    Label1 = label1;
    Bevel7 = MakeBevel(Panel2, "Bevel7", {0, 104, 280, 20}, QFrame::Panel);
    auto* label2 = Named(new FileLabel(texts::kNoFile, Panel2), "Label2");
    label2->move(7, 107);
    Label2 = label2;

    // The About page.
    Image1 = Named(new QLabel(Panel4), "Image1");
    Image1->setGeometry(0, 0, 113, 150);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap::fromImage(DrawLogo()));
    Label3 = MakeAboutLabel(Panel4, "Label3", {124, 46}, texts::kCopyright);
    Label4 = MakeAboutLabel(Panel4, "Label4", {124, 59}, texts::kVersionLine);
    Label7 = MakeAboutLabel(Panel4, "Label7", {124, 72}, texts::kEdition);
    Label5 = MakeAboutLabel(Panel4, "Label5", {124, 98}, texts::kMemoryLine);

    // Ctrl+Tab and Ctrl+PgDn to the next page, Ctrl+Shift+Tab and Ctrl+PgUp
    // to the one before, round the ends, as in every tabbed window.
    const auto shortcuts = {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                            std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                            std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                            std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                            std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
    for (const auto& [keys, step] : shortcuts)
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this, step = step] {
            if (IsBusy())
                return;
            const int count = TabControl1->count();
            TabControl1->setCurrentIndex((TabControl1->currentIndex() + step + count) % count);
        });

    connect(tabs, &QTabBar::currentChanged, this, &TForm1::TabControl1Change);
    connect(CheckBox4, &QCheckBox::toggled, this, &TForm1::CheckBox4Click);
    connect(label1, &FileLabel::MouseDown, this, &TForm1::Label1MouseDown);
    connect(label1, &FileLabel::MouseMove, this, &TForm1::Label1MouseMove);
    connect(label1, &FileLabel::MouseUp, this, &TForm1::Label1MouseUp);
    connect(label2, &FileLabel::MouseDown, this, &TForm1::Label2MouseDown);
    connect(label2, &FileLabel::MouseMove, this, &TForm1::Label2MouseMove);
    connect(label2, &FileLabel::MouseUp, this, &TForm1::Label2MouseUp);
    connect(pages[0], &PagePanel::DoubleClicked, this, &TForm1::Panel1DblClick);
    connect(pages[1], &PagePanel::DoubleClicked, this, &TForm1::Panel2DblClick);

    TabControl1Change();
}

void TForm1::TabControl1Change()
{
    // The chosen page comes to the top. The covered pages are hidden as well,
    // which they are to the eye already, so that Tab cannot reach (and Space
    // then press) a control nobody sees. Hidden widgets keep their values.
    QWidget* const pages[] = {Panel1, Panel2, Panel3, Panel4};
    const int index = TabControl1->currentIndex();
    if (index < 0 || index > 3)
        return;
    pages[index]->raise();
    pages[index]->show();
    for (QWidget* page : pages)
        if (page != pages[index])
            page->hide();
}

void TForm1::CheckBox4Click()
{
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, CheckBox4->isChecked());
    if (QWindow* window = windowHandle()) {
        // setWindowFlags would hide the shown window; the window system
        // can change this flag on a mapped window.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void TForm1::DragLabel(QLabel* label, int x)
{
    if (labelDragging_)
        label->move(label->x() + x - labelDragAnchor_, label->y());
}

void TForm1::Label1MouseDown(int x)
{
    labelDragging_ = true;
    labelDragAnchor_ = x;
}
void TForm1::Label1MouseMove(int x) { DragLabel(Label1, x); }
void TForm1::Label1MouseUp() { labelDragging_ = false; }
void TForm1::Label2MouseDown(int x) { Label1MouseDown(x); }
void TForm1::Label2MouseMove(int x) { DragLabel(Label2, x); }
void TForm1::Label2MouseUp() { labelDragging_ = false; }
void TForm1::Panel1DblClick() { Label1->move(8, Label1->y()); }
void TForm1::Panel2DblClick() { Label2->move(8, Label2->y()); }
