// The main window, TForm1. Its controls keep their short historic names; each
// widget's objectName is the same name, so tests find it with findChild. The
// controls are private: other code goes through the form's methods, and only
// the readers of the controls (a page's request, the start's description)
// are friends.
//
// Frame:      TabControl1 (tabs), Panel1..Panel4 (pages), CheckBox4 (stay on
//             top), OpenDialog1 (the shared file dialog), Image1 and
//             Label3..Label7 (About page).
// Split page: RadioButton1/SpinEdit1 (by count), RadioButton2/Edit1/ComboBox1
//             (by size and unit), CheckBox1 (restorer), CheckBox2 (delete
//             source), CheckBox3/ComboBox2 (label text), Label1 (source),
//             Button1 (find), Button2 (split).
// Cut page:   TrackBar1 (offsets), SpinEdit2/SpinEdit3 (first and last byte
//             numbers), Button12 (fix the start), Edit4 (count), Edit3/Button13
//             (output), Label2 (source), Button10 (find), Button11 (cut).
// Join page:  ListBox1 (inputs in order), Button3 (add), Button8 (clear),
//             Button7 (remove), Button9 (sort by name), Edit2/Button6
//             (output), Button5 (clear all), Button4 (join).
// Their captions are in Texts.h.
//
// The implementation is spread over Unit1.cpp (frame), Operations.cpp (long
// operations off the window's thread), SplitPage.cpp, CutPage.cpp and
// JoinPage.cpp; each fills its own section below.
#pragma once

#include "Errors.h"
#include "FileDialog.h"
#include "JobRunner.h"
#include "OrderedList.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QRadioButton;
class QTabBar;

class PagePanel;
class ProgressWindow;
class SpinField;
class TrackBar;

namespace zintaro {
struct CheckedJoinResult;
struct CoveringList;
struct CutRequest;
struct JoinRequest;
struct SplitRequest;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(FileChooser& chooser, QWidget* parent = nullptr);
    ~TForm1() override;

    // Whether a split, cut or join is running; while it runs no other
    // operation may start (file drops and arguments included).
    bool IsBusy() const { return busy_; }

    // ---- Frame (Unit1.cpp) ----
    // The window's pages. Each has a row in the table of pages, kPages,
    // whose order is the order of the tabs.
    enum class Page { Split, Cut, Join, About };
    // Brings the page's tab, and with it the page, to the front.
    void ShowPage(Page page);
    Page CurrentPage() const;
    // The shared file dialog, with what its last use left in it.
    OpenFileDialog& FileDialog() { return OpenDialog1; }
    const OpenFileDialog& FileDialog() const { return OpenDialog1; }

    void TabControl1Change();
    void CheckBox4Click();
    // x: the pointer's horizontal position within the label.
    void Label1MouseDown(int x);
    void Label1MouseMove(int x);
    void Label1MouseUp();
    void Label2MouseDown(int x);
    void Label2MouseMove(int x);
    void Label2MouseUp();
    void Panel1DblClick();
    void Panel2DblClick();
    // ---- end of frame ----

    // ---- Long operations (Operations.cpp) ----
    // Split, cut and join run here, one at a time, off the window's thread.
    // The runner: how far the operation has come, whether it was asked to stop.
    const JobRunner& Runner() const { return runner_; }
    static constexpr int kProgressDelayMs = 500;   // quicker work shows nothing new
    static constexpr int kProgressIntervalMs = 100; // the progress window's refresh

    struct Operation {
        QString name;                                   // texts::kSplitting, kCutting or kJoining
        std::function<QString(std::int64_t done)> file; // the file being read or written
        JobRunner::Work work;                           // on the worker
        std::function<void()> done;                     // on the window's thread, unless the work raised
        std::function<QString()> phase = {};            // the step under way, if any; each counts its own bytes
    };
    // Starts an operation unless one runs. While it runs the window repaints
    // but takes no input; after half a second the progress window shows. A
    // failure raised by the work reaches the general error box.
    void RunOperation(Operation operation);
    // Closes the window without asking, and every box open; a running
    // operation is stopped first and the window closes once its engine has
    // returned.
    void StopAndClose();
    // The notice after a stopped operation (not shown when the window closes).
    void ShowStopped(const QString& text);
    // Its text for a cut or a join: the incomplete output was removed.
    static QString StoppedText(const QString& operation, const QString& output);
    // A failed cut or join: the pages' fixed text while the output could not
    // be created, the cause as the general error box shows it once it was.
    static void ShowOutputFailure(const zintaro::Failure& failure);
    // ---- end of long operations ----

    // ---- Split page (SplitPage.cpp) ----
    void FormCreate();
    void RadioButton1Click();
    void RadioButton2Click();
    void ComboBox1Change();
    void CheckBox3Click();
    bool Edit1KeyPress(QChar key) const; // whether the typed character goes in
    void Button1Click();
    void Button2Click();
    // The source chosen other than through Button1 (a start file, a drop),
    // with the same effect: the label shows it, the dialog remembers it.
    void SetSplitSource(const QString& path);
    // ---- end of split page ----

    // ---- Cut page (CutPage.cpp) ----
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    // Button10Click's steps after the dialog: the checks, the label, the range.
    void SetCutSource(const QString& path);
    void TrackBar1Change();
    void SpinEdit2Change();
    void SpinEdit3Change();
    // ---- end of cut page ----

    // ---- Join page (JoinPage.cpp) ----
    void ListBox1MouseDown(Qt::MouseButton button, int row);
    void ListBox1MouseMove(Qt::MouseButtons buttons, int row);
    void ListBox1MouseUp(Qt::MouseButton button);
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    // The refusal of inputs that are a list's files in another order.
    static QString ListOrderText(const zintaro::CoveringList& list);
    // The outcome of a join checked against a .sha256 list beside its inputs;
    // outputCompared: the list has a line for the output's name.
    void ShowCheckedJoinOutcome(const zintaro::CheckedJoinResult& result, const QString& output, bool outputCompared);
    // Inputs from elsewhere (start files, a drop), after the list's rows.
    void AddJoinInputs(const QStringList& files);
    // The list's rows and the output as a set opened as a join gives them.
    void SetJoin(const QStringList& inputs, const QString& output);
    // ---- end of join page ----

    // ---- File drops (FileDrops.cpp) ----
    // The files of a drag that the page on top takes: one regular file on the
    // split or cut page, one or more on the join page. Empty (the drop is
    // refused) on the About page, while an operation runs, for anything but
    // file URLs of this machine, and when one of them is no regular file.
    QStringList DroppedFiles(const QMimeData& data) const;
    // Takes them as the page's find or add button would; a drop calls it
    // once the drop has returned, so that no box opens inside the drag.
    void DropFiles(const QStringList& files);
    // ---- end of file drops ----

    // Each reads the window's controls into a text or a request.
    friend QString DescribeStart(const TForm1& form);
    friend zintaro::SplitRequest ReadSplitRequest(const TForm1& form);
    friend zintaro::CutRequest ReadCutRequest(const TForm1& form);
    friend zintaro::JoinRequest ReadJoinRequest(const TForm1& form);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls, each with its own name as its objectName.
    // Frame
    QTabBar* TabControl1 = nullptr;
    QFrame* Bevel8 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    OpenFileDialog OpenDialog1;
    QLabel* Image1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QFrame* Bevel7 = nullptr; // the box behind the cut page's Label2
    // Long operations
    JobRunner runner_;
    // Split page
    QRadioButton* RadioButton1 = nullptr;
    SpinField* SpinEdit1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QFrame* Bevel3 = nullptr;
    QFrame* Bevel5 = nullptr;
    // Cut page
    QPushButton* Button10 = nullptr;
    QPushButton* Button11 = nullptr;
    TrackBar* TrackBar1 = nullptr;
    SpinField* SpinEdit2 = nullptr;
    SpinField* SpinEdit3 = nullptr;
    QPushButton* Button12 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button13 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label2 = nullptr;
    // Join page
    OrderedList* ListBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QFrame* Bevel4 = nullptr;
    int RememberedRow = 0;         // the row of the entry being dragged
    bool ListBox1Dragging = false; // from a left press on a row to its release

    bool busy_ = false;
    bool closeAfterOperation_ = false;
    bool asking_ = false;                  // the close question is up
    std::function<void()> endWhileAsking_; // the work's end, come while it was
    QString operationName_;
    QPointer<ProgressWindow> progressWindow_;
    void EndOperation();

    // A page of the window: its panel, its tab, how it is built and what a
    // drop of files onto it does.
    enum class Drop { Refused, OneFile, Files };
    struct PageRow {
        Page page;
        const char* panel;   // the panel's objectName
        const char* caption; // its tab's
        int stacked;         // its place in the stack when the window opens, 0 at the bottom
        void (TForm1::*create)();
        Drop drop;
        void (*takeDrop)(TForm1& form, const QStringList& files); // Refused: none
    };
    static const PageRow kPages[]; // in the order of the tabs
    static int PageCount();
    static int IndexOf(Page page);
    std::vector<PagePanel*> pages_; // one for each row of kPages
    PagePanel* PanelOf(Page page) const;
    const PageRow& CurrentRow() const;

    // Each page builds its controls on its panel and connects its handlers.
    void CreateFrame();
    void CreateSplitPage();
    void CreateCutPage();
    void CreateJoinPage();
    void CreateAboutPage();
    void CreateDropTarget();

    // The drag state that both file labels share.
    bool labelDragging_ = false;
    int labelDragAnchor_ = 0;
    void DragLabel(QLabel* label, int x);
};
