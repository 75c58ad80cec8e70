// The main window's frame: tabs, pages, the stay-on-top box, the file labels
// and the About page.
#include "Unit1.h"

#include "FrameWidgets.h"
#include "JoinPage.h"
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

#include <algorithm>
#include <iterator>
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

// Panel4, Panel2, Panel3, Panel1 from the bottom up, so that the split page
// lies on top as its tab is chosen. A drop onto the split or cut page takes
// one file as its find button would, onto the join page several as its add
// button would.
const TForm1::PageRow TForm1::kPages[] = {
    {Page::Split, "Panel1", texts::kSplitTab, 3, &TForm1::CreateSplitPage, Drop::OneFile,
     [](TForm1& form, const QStringList& files) { form.SetSplitSource(files.front()); }},
    {Page::Cut, "Panel2", texts::kCutTab, 1, &TForm1::CreateCutPage, Drop::OneFile,
     [](TForm1& form, const QStringList& files) {
         form.FileDialog().Remember(files);
         form.SetCutSource(files.front());
     }},
    {Page::Join, "Panel3", texts::kJoinTab, 2, &TForm1::CreateJoinPage, Drop::Files,
     [](TForm1& form, const QStringList& files) { form.AddJoinInputs(InPartOrder(files)); }},
    {Page::About, "Panel4", texts::kAboutTab, 0, &TForm1::CreateAboutPage, Drop::Refused, nullptr},
};

int TForm1::PageCount() { return int(std::size(kPages)); }

int TForm1::IndexOf(Page page)
{
    const auto found = std::find_if(std::begin(kPages), std::end(kPages), [page](const PageRow& row) { return row.page == page; });
    return int(found - std::begin(kPages));
}

PagePanel* TForm1::PanelOf(Page page) const { return pages_[std::size_t(IndexOf(page))]; }

void TForm1::ShowPage(Page page) { TabControl1->setCurrentIndex(IndexOf(page)); }

const TForm1::PageRow& TForm1::CurrentRow() const { return kPages[TabControl1->currentIndex()]; }

TForm1::Page TForm1::CurrentPage() const { return CurrentRow().page; }

TForm1::TForm1(FileChooser& chooser, QWidget* parent) : QWidget(parent), OpenDialog1(chooser)
{
    CreateFrame();
    for (const PageRow& row : kPages)
        (this->*row.create)();
    CreateDropTarget();
    for (PagePanel* page : pages_)
        page->KeepArrowsOnPage();
    // Tab runs from the tab control through the page on top to the check box
    // below, then back to the tabs: the box follows the last control that
    // takes focus (Qt orders none after a label).
    QWidget* last = previousInFocusChain();
    while (last != this && last->focusPolicy() == Qt::NoFocus)
        last = last->previousInFocusChain();
    if (last != this && last != CheckBox4)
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
    for (const PageRow& row : kPages) {
        tabs->addTab(row.caption);
        pages_.push_back(Named(new PagePanel(tabs), row.panel));
        pages_.back()->setGeometry(7, 26, 280, 150);
    }
    tabs->setCurrentIndex(IndexOf(Page::Split));
    for (int stacked = 0; stacked < PageCount(); ++stacked)
        for (int i = 0; i < PageCount(); ++i)
            if (kPages[i].stacked == stacked)
                pages_[std::size_t(i)]->raise();

    Bevel8 = MakeBevel(this, "Bevel8", {0, 184, 294, 25}, QFrame::Panel);
    CheckBox4 = Named(new QCheckBox(texts::kStayOnTop, this), "CheckBox4");
    CheckBox4->setGeometry(8, 188, 209, 17);

    // The file labels, each in its box, one drag state for both.
    QWidget* const splitPage = PanelOf(Page::Split);
    QWidget* const cutPage = PanelOf(Page::Cut);
    Bevel5 = MakeBevel(splitPage, "Bevel5", {0, 104, 280, 20}, QFrame::Panel);
    auto* label1 = Named(new FileLabel(texts::kNoFile, splitPage), "Label1");
    label1->move(7, 107);
    Label1 = label1;
    Bevel7 = MakeBevel(cutPage, "Bevel7", {0, 104, 280, 20}, QFrame::Panel);
    auto* label2 = Named(new FileLabel(texts::kNoFile, cutPage), "Label2");
    label2->move(7, 107);
    Label2 = label2;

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
    connect(PanelOf(Page::Split), &PagePanel::DoubleClicked, this, &TForm1::Panel1DblClick);
    connect(PanelOf(Page::Cut), &PagePanel::DoubleClicked, this, &TForm1::Panel2DblClick);

    TabControl1Change();
}

void TForm1::CreateAboutPage()
{
    QWidget* const page = PanelOf(Page::About);
    Image1 = Named(new QLabel(page), "Image1");
    Image1->setGeometry(0, 0, 113, 150);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap::fromImage(DrawLogo()));
    Label3 = MakeAboutLabel(page, "Label3", {124, 46}, texts::kCopyright);
    Label4 = MakeAboutLabel(page, "Label4", {124, 59}, texts::kVersionLine);
    Label7 = MakeAboutLabel(page, "Label7", {124, 72}, texts::kEdition);
    Label5 = MakeAboutLabel(page, "Label5", {124, 98}, texts::kMemoryLine);
}

void TForm1::TabControl1Change()
{
    // The chosen page comes to the top. The covered pages are hidden as well,
    // which they are to the eye already, so that Tab cannot reach (and Space
    // then press) a control nobody sees. Hidden widgets keep their values.
    const int index = TabControl1->currentIndex();
    if (index < 0 || index >= PageCount())
        return;
    QWidget* const shown = pages_[std::size_t(index)];
    shown->raise();
    shown->show();
    for (QWidget* page : pages_)
        if (page != shown)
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
