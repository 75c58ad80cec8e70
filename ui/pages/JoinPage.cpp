// The join page: an ordered list of input files joined into one output file.
#include "JoinPage.h"

#include "CheckedJoin.h"
#include "FileLayer.h"
#include "FrameWidgets.h"
#include "MessageBoxes.h"
#include "OrderedList.h"
#include "PartSet.h"
#include "Paths.h"
#include "Recovery.h"
#include "SetDecision.h"
#include "Texts.h"
#include "Unit1.h"

#include <QFrame>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace texts = zintaro::texts;

namespace {

// The input being read when done bytes of the inputs have been copied, by
// the sizes the inputs had when the join began.
QString InputAt(const QStringList& inputs, const std::vector<std::int64_t>& ends, std::int64_t done)
{
    const auto at = std::upper_bound(ends.begin(), ends.end(), done);
    return at == ends.end() ? inputs.back() : inputs[int(at - ends.begin())];
}

// Where a join stands: a plain join, or the phase of one checked against a
// list; set on the worker, read by the progress window.
constexpr int kPlainJoin = -1;

QString PhaseText(int phase)
{
    switch (phase) {
    case int(zintaro::CheckedJoinPhase::Joining):
        return texts::kJoiningStep;
    case int(zintaro::CheckedJoinPhase::Checking):
        return texts::kCheckingStep;
    }
    return {};
}

// A checked join's progress to the job's observer, and its phase to the
// progress window.
class PhasedJoin final : public zintaro::CheckedJoinSink {
public:
    PhasedJoin(const zintaro::ProgressObserver& observer, std::atomic<int>& phase) : observer_(observer), phase_(phase)
    {
    }
    bool Progress(std::int64_t done, std::int64_t total) override { return !observer_ || observer_(done, total); }
    void PhaseBegins(zintaro::CheckedJoinPhase begun) override { phase_.store(int(begun)); }

private:
    const zintaro::ProgressObserver& observer_;
    std::atomic<int>& phase_;
};

QString FileName(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// The engine's decision for the set whose parts, in order, are the inputs
// (less the lost parts that are not there at all, as a list opened with
// parts missing gives them); nothing when they are not one set's parts.
// The list names the set: part 1 may be among the parts gone.
std::optional<zintaro::SetDecision> DecisionForInputs(const zintaro::JoinRequest& request,
                                                      const zintaro::CoveringList& list,
                                                      const zintaro::ProgressObserver& observer)
{
    zintaro::SetDecision decision = zintaro::DecideSetJoin(list.ListPath, observer);
    if (decision.Plan == zintaro::SetPlan::Stopped)
        return decision;
    if (decision.Plan != zintaro::SetPlan::Join && decision.Plan != zintaro::SetPlan::JoinRebuilding)
        return std::nullopt;
    std::vector<std::string> expected;
    const std::vector<std::string> paths = decision.PartPaths();
    const std::vector<std::size_t>& lost = decision.Damage.LostParts;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::int64_t size = 0;
        if (std::find(lost.begin(), lost.end(), i) == lost.end() || zintaro::fs::SizeAt(paths[i], size) == 0)
            expected.push_back(paths[i]);
    }
    if (expected != request.InputPaths)
        return std::nullopt;
    return decision;
}

// The namings under which the file at path is a part: each stretch of digits
// in its name that could be the part number, written as "1" and read back
// as part 1's name.
std::vector<zintaro::PartNaming> NamingsOf(const std::string& path)
{
    const std::size_t nameStart = zintaro::FolderPart(path).size();
    const std::string name = path.substr(nameStart);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::vector<zintaro::PartNaming> namings;
    for (std::size_t first = nameStart; first < path.size(); ++first)
        for (std::size_t end = first + 1; end <= path.size() && isDigit(path[end - 1]); ++end)
            for (zintaro::PartNaming& naming : zintaro::ReadPartNamings(path.substr(0, first) + '1' + path.substr(end)))
                if (naming.NumberOf(name))
                    namings.push_back(std::move(naming));
    return namings;
}

// The files' places in the order of their part numbers under naming, or
// nothing when one of them is no part of it.
std::optional<std::vector<int>> PartOrder(const std::vector<std::string>& paths, const zintaro::PartNaming& naming)
{
    std::vector<std::int64_t> numbers;
    for (const std::string& path : paths) {
        const auto number = zintaro::FolderPart(path) == naming.Folder
            ? naming.NumberOf(zintaro::FileNamePart(path))
            : std::nullopt;
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    std::vector<int> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return numbers[a] < numbers[b]; });
    return order;
}

} // namespace

QStringList InPartOrder(const QStringList& files)
{
    if (files.size() < 2)
        return files;
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(LocalPath(file));
    // Namings that all the files fit differ only by digits that every name
    // holds in the same place, so they order the files alike: the first
    // that fits decides.
    for (const zintaro::PartNaming& naming : NamingsOf(paths.front()))
        if (const auto order = PartOrder(paths, naming)) {
            QStringList ordered;
            for (const int i : *order)
                ordered << files[i];
            return ordered;
        }
    return files;
}

zintaro::JoinRequest ReadJoinRequest(const TForm1& form)
{
    zintaro::JoinRequest request;
    request.OutputPath = LocalPath(form.Edit2->text());
    for (int row = 0; row < form.ListBox1->count(); ++row)
        request.InputPaths.push_back(LocalPath(form.ListBox1->item(row)->text()));
    return request;
}

void TForm1::CreateJoinPage()
{
    QWidget* const page = PanelOf(Page::Join);
    Bevel4 = MakeBevel(page, "Bevel4", {0, 0, 280, 124}, QFrame::Box);

    auto* list = Place(new OrderedList(page), "ListBox1", {7, 7, 267, 43});
    ListBox1 = list;
    connect(list, &OrderedList::MouseDown, this, &TForm1::ListBox1MouseDown);
    connect(list, &OrderedList::MouseMove, this, &TForm1::ListBox1MouseMove);
    connect(list, &OrderedList::MouseUp, this, &TForm1::ListBox1MouseUp);
    connect(list, &OrderedList::DeletePressed, this, &TForm1::Button7Click);

    const auto button = [this, page](QPushButton*& field, const char* name, const QString& text, QRect place,
                                     void (TForm1::*handler)()) {
        field = Place(new QPushButton(text, page), name, place);
        connect(field, &QPushButton::clicked, this, handler);
    };
    button(Button3, "Button3", texts::kAdd, {7, 72, 63, 20}, &TForm1::Button3Click);
    button(Button8, "Button8", texts::kClear, {72, 72, 63, 20}, &TForm1::Button8Click);
    button(Button7, "Button7", texts::kRemove, {137, 72, 63, 20}, &TForm1::Button7Click);
    button(Button9, "Button9", texts::kByName, {202, 72, 73, 20}, &TForm1::Button9Click);

    Edit2 = Place(new QLineEdit(texts::kAnyFile, page), "Edit2", {7, 98, 241, 21});

    button(Button6, "Button6", texts::kBrowse, {254, 98, 20, 20}, &TForm1::Button6Click);
    button(Button5, "Button5", texts::kClearAll, {7, 130, 98, 20}, &TForm1::Button5Click);
    button(Button4, "Button4", texts::kJoin, {176, 130, 98, 20}, &TForm1::Button4Click);

    SetTabOrder({ListBox1, Button3, Button4, Button5, Edit2, Button6, Button7, Button8, Button9});
}

// A left press on a row starts a drag of that row's entry; any other press
// ends a drag that lost its release.
void TForm1::ListBox1MouseDown(Qt::MouseButton button, int row)
{
    ListBox1Dragging = button == Qt::LeftButton && row >= 0;
    if (ListBox1Dragging)
        RememberedRow = row;
}

// While the left button stays pressed, the dragged entry moves to the row
// under the pointer and stays current there. The result depends only on where
// the pointer went, not on how many move events arrived.
void TForm1::ListBox1MouseMove(Qt::MouseButtons buttons, int row)
{
    if (!(buttons & Qt::LeftButton))
        ListBox1Dragging = false;
    if (!ListBox1Dragging || row < 0 || row == RememberedRow || RememberedRow >= ListBox1->count())
        return;
    ListBox1->MoveRow(RememberedRow, row);
    RememberedRow = row;
}

void TForm1::ListBox1MouseUp(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        ListBox1Dragging = false;
}

// The add button. The option set it leaves behind holds for every later use of
// the shared dialog on every page: empty after a confirmed add, multi-select
// after a cancelled one.
void TForm1::Button3Click()
{
    OpenDialog1.Title = texts::kOpenTitle;
    OpenDialog1.Options = ofAllowMultiSelect;
    if (!OpenDialog1.Execute())
        return;
    ListBox1->addItems(InPartOrder(OpenDialog1.Files));
    OpenDialog1.Options = {};
}

// The join button. The page never checks the output text; the engine refuses
// what it cannot use.
void TForm1::Button4Click()
{
    if (IsBusy())
        return;
    // An empty list would replace an existing output with an empty file.
    if (ListBox1->count() == 0) {
        ShowError(texts::kEmptyList);
        return;
    }
    const zintaro::JoinRequest request = ReadJoinRequest(*this);
    QStringList inputs;
    std::vector<std::int64_t> ends;
    std::int64_t end = 0;
    for (int row = 0; row < ListBox1->count(); ++row) {
        inputs << ListBox1->item(row)->text();
        end += std::max<std::int64_t>(QFileInfo(inputs.back()).size(), 0);
        ends.push_back(end);
    }
    const QString output = Edit2->text();
    // A list found on the worker (reading a folder can be slow) decides
    // which join runs; without one the page joins as it always has.
    auto covering = std::make_shared<std::optional<zintaro::CoveringList>>();
    auto phase = std::make_shared<std::atomic<int>>(kPlainJoin);
    auto result = std::make_shared<zintaro::JoinResult>();
    auto checked = std::make_shared<zintaro::CheckedJoinResult>();
    auto rebuilt = std::make_shared<QStringList>();
    RunOperation({
        texts::kJoining,
        [inputs, ends, output, phase](std::int64_t done) {
            return phase->load() == int(zintaro::CheckedJoinPhase::Checking) ? output : InputAt(inputs, ends, done);
        },
        [request, covering, phase, result, checked, rebuilt](const zintaro::ProgressObserver& observer) {
            *covering = zintaro::FindCoveringList(request.InputPaths, request.OutputPath);
            if (!covering->has_value()) {
                *result = zintaro::JoinFiles(request, observer);
                return;
            }
            const zintaro::CoveringList& list = **covering;
            if (!list.ListOrder.empty())
                return; // the set out of its order: nothing is written
            PhasedJoin sink(observer, *phase);
            // Recovery parts beside the set: its lost or damaged parts are
            // rebuilt into the join when they are few enough; otherwise the
            // checked join names the first bad part as it always has.
            if (const auto decision = DecisionForInputs(request, list, observer)) {
                if (decision->Plan == zintaro::SetPlan::Stopped) {
                    checked->Outcome = zintaro::CheckedJoinOutcome::Stopped;
                    return;
                }
                if (decision->Plan == zintaro::SetPlan::JoinRebuilding && !decision->Damage.LostParts.empty()) {
                    *checked = zintaro::JoinDecided(*decision, request.OutputPath, sink);
                    for (const std::size_t i : decision->Damage.LostParts)
                        *rebuilt << QString::fromStdString(decision->Recovery.Header.Parts[i].Name);
                    return;
                }
            }
            *checked = zintaro::JoinChecked(request, list.InputSums, list.OutputSum, sink);
        },
        [this, covering, result, checked, output, rebuilt] {
            if (covering->has_value()) {
                const zintaro::CoveringList& list = **covering;
                if (!list.ListOrder.empty()) {
                    ShowError(ListOrderText(list));
                    return;
                }
                if (checked->Outcome == zintaro::CheckedJoinOutcome::Done && !rebuilt->isEmpty()) {
                    Boxes().ShowNotice(texts::kJoining, QString(texts::kRebuiltParts).arg(rebuilt->join(", ")));
                    return;
                }
                ShowCheckedJoinOutcome(*checked, output, !list.OutputSum.empty());
                return;
            }
            switch (result->outcome) {
            case zintaro::JoinOutcome::Done:
                return;
            case zintaro::JoinOutcome::Failed:
                ShowOutputFailure(result->failure);
                return;
            case zintaro::JoinOutcome::Stopped:
                ShowStopped(StoppedText(texts::kJoining, output));
                return;
            }
        },
        [phase] { return PhaseText(phase->load()); },
    });
}

QString TForm1::ListOrderText(const zintaro::CoveringList& list)
{
    QStringList order;
    for (const std::string& name : list.ListOrder)
        order << QString::fromStdString(name);
    return QString(texts::kListOrder).arg(FileName(list.ListPath), order.join(", "));
}

// A join checked against a list: a file that does not match is named; the
// other outcomes are shown as the page shows them for any join.
void TForm1::ShowCheckedJoinOutcome(const zintaro::CheckedJoinResult& result, const QString& output,
                                    bool outputCompared)
{
    const QString file = QString::fromStdString(result.File);
    switch (result.Outcome) {
    case zintaro::CheckedJoinOutcome::Done:
        if (!outputCompared)
            Boxes().ShowNotice(texts::kJoining, texts::kOutputNotCompared);
        return;
    case zintaro::CheckedJoinOutcome::InputMismatch:
        ShowError(QString(texts::kInputMismatch).arg(FileName(result.File), file));
        return;
    case zintaro::CheckedJoinOutcome::OutputMismatch:
        ShowError(texts::kOutputMismatch + file);
        return;
    case zintaro::CheckedJoinOutcome::Failed:
    case zintaro::CheckedJoinOutcome::InputUnreadable:
        ShowOutputFailure(result.Cause);
        return;
    case zintaro::CheckedJoinOutcome::Stopped:
        ShowStopped(StoppedText(texts::kJoining, output));
        return;
    }
}

// The clear-all button.
void TForm1::Button5Click()
{
    Edit2->setText(texts::kAnyFile);
    ListBox1->clear();
}

// The browse button: the output name, from the same dialog under another title, saving,
// with whatever option set the last add left.
void TForm1::Button6Click()
{
    OpenDialog1.Title = texts::kSaveFileTitle;
    if (OpenDialog1.Execute(DialogPurpose::Save))
        Edit2->setText(OpenDialog1.FileName);
}

// The remove button: the current row, after which there is none.
void TForm1::Button7Click()
{
    const int row = ListBox1->CurrentRow();
    if (row < 0)
        return;
    delete ListBox1->takeItem(row);
    ListBox1->setCurrentItem(nullptr);
}

// The clear button: the rows only; the output text stays.
void TForm1::Button8Click() { ListBox1->clear(); }

void TForm1::AddJoinInputs(const QStringList& files) { ListBox1->addItems(files); }

void TForm1::SetJoin(const QStringList& inputs, const QString& output)
{
    ListBox1->clear();
    ListBox1->addItems(inputs);
    Edit2->setText(output);
}

// The sort by name: a one-time sort. The texts are rewritten in place, so the
// current row and the topmost visible row keep their numbers.
void TForm1::Button9Click()
{
    QStringList texts;
    for (int row = 0; row < ListBox1->count(); ++row)
        texts << ListBox1->item(row)->text();
    texts = SortedByName(texts);
    for (int row = 0; row < ListBox1->count(); ++row)
        ListBox1->item(row)->setText(texts[row]);
}
