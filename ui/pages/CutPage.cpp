// The cut page: a byte range of one source file, marked on TrackBar1 or by
// byte numbers, copied into a new file by the cut engine.
//
// TrackBar1 counts 0-based offsets (Max is the size less one); SpinEdit2 and
// SpinEdit3 hold 1-based byte numbers of the first and last byte; Edit4 shows
// SpinEdit3 - SpinEdit2 + 1 and is written only here. The handlers run nested
// inside the writes of one another: a position write runs TrackBar1Change, a
// byte number write with a new text runs SpinEdit2Change or SpinEdit3Change.
#include "CutPage.h"

#include "FrameWidgets.h"
#include "MessageBoxes.h"
#include "SpinField.h"
#include "Texts.h"
#include "TrackBar.h"
#include "Unit1.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace texts = zintaro::texts;

namespace {

constexpr int kLargestSource = INT_MAX; // byte numbers and offsets are 32-bit

int Saturated(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

// The offset of a byte number; a typed INT_MIN stays INT_MIN.
int OffsetOf(int byteNumber) { return Saturated(std::int64_t(byteNumber) - 1); }

// The count of a range, in 64 bits: a typed first byte number of 0 or below
// would make it overflow 32 bits.
QString CountText(const SpinField& first, const SpinField& last)
{
    return QString::number(std::int64_t(last.Value()) - first.Value() + 1);
}

int Limited(const SpinField& field) { return std::clamp(field.Value(), field.MinValue(), field.MaxValue()); }

} // namespace

zintaro::CutRequest ReadCutRequest(const TForm1& form)
{
    zintaro::CutRequest request;
    if (form.Label2->text() != texts::kNoFile)
        request.SourcePath = LocalPath(form.Label2->text());
    // A click on the button has taken the focus from the fields, which
    // limited them; a click from code has not.
    request.FirstByte = Limited(*form.SpinEdit2);
    request.LastByte = Limited(*form.SpinEdit3);
    request.ShownCount = form.Edit4->text().toLongLong();
    request.OutputPath = LocalPath(form.Edit3->text());
    return request;
}

void TForm1::CreateCutPage()
{
    QWidget* const page = PanelOf(Page::Cut);
    MakeBevel(page, "Bevel6", {0, 0, 280, 98}, QFrame::Box);

    auto button = [page](const char* name, const QString& caption, QRect place) {
        return Place(new QPushButton(caption, page), name, place);
    };
    auto spin = [page](const char* name, QRect place) {
        auto* created = Place(new SpinField(1, kLargestSource, page), name, place);
        created->setEnabled(false);
        return created;
    };
    auto edit = [page](const char* name, const QString& text, QRect place) {
        auto* created = Place(new QLineEdit(text, page), name, place);
        created->setEnabled(false);
        return created;
    };

    Button10 = button("Button10", texts::kFind, {7, 130, 98, 20});
    Button11 = button("Button11", texts::kCut, {176, 130, 98, 20});

    TrackBar1 = Place(new TrackBar(page), "TrackBar1", {7, 41, 267, 20});
    TrackBar1->SetMax(0);
    TrackBar1->SetFrequency(1);
    TrackBar1->SetThumbLength(14);
    TrackBar1->setEnabled(false);

    SpinEdit2 = spin("SpinEdit2", {7, 11, 85, 22});
    SpinEdit3 = spin("SpinEdit3", {98, 11, 85, 22});
    Button12 = button("Button12", texts::kFixStart, {189, 11, 85, 22});
    Button12->setEnabled(false);
    Edit3 = edit("Edit3", texts::kAnyFile, {98, 68, 150, 21});
    Button13 = button("Button13", texts::kBrowse, {254, 68, 20, 21});
    Button13->setEnabled(false);
    Edit4 = edit("Edit4", texts::kNoCount, {7, 68, 85, 21});
    Edit4->setReadOnly(true);

    SetTabOrder({Button10, Button11, TrackBar1, SpinEdit2, SpinEdit3, Button12, Edit3, Button13, Edit4});

    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(Button13, &QPushButton::clicked, this, &TForm1::Button13Click);
    connect(TrackBar1, &TrackBar::Change, this, &TForm1::TrackBar1Change);
    connect(SpinEdit2, &SpinField::Change, this, &TForm1::SpinEdit2Change);
    connect(SpinEdit3, &SpinField::Change, this, &TForm1::SpinEdit3Change);
}

// A source ProbeSource refuses is shown in the general error box; the page
// is then as it was.
void TForm1::Button10Click()
{
    OpenDialog1.Title = texts::kOpenFileTitle;
    if (OpenDialog1.Execute())
        SetCutSource(OpenDialog1.FileName);
}

void TForm1::SetCutSource(const QString& path)
{
    const zintaro::ProbeResult probe = zintaro::ProbeSource(LocalPath(path));
    if (probe.failure) {
        ShowGeneralError(QString::fromStdString(probe.failure.GeneralErrorText()));
        return;
    }
    const std::uint64_t size = probe.size;
    if (size > std::uint64_t(kLargestSource)) {
        ShowError(texts::kTooLargeToCut);
        return;
    }
    // An empty file has no byte to cut, and its Max of -1 would leave the
    // previous file's range on the bar.
    if (size == 0) {
        ShowError(texts::kCannotCut);
        return;
    }
    Label2->setText(path);
    TrackBar1->SetMax(static_cast<int>(size - 1));
    // In this order; once enabled they stay so for the rest of the run.
    for (QWidget* control :
         std::initializer_list<QWidget*>{SpinEdit2, SpinEdit3, Edit4, TrackBar1, Edit3, Button12, Button13})
        control->setEnabled(true);
}

void TForm1::Button13Click()
{
    OpenDialog1.Title = texts::kSaveFileTitle;
    if (OpenDialog1.Execute(DialogPurpose::Save))
        Edit3->setText(OpenDialog1.FileName);
}

void TForm1::TrackBar1Change()
{
    SpinEdit3->SetValue(Saturated(std::int64_t(TrackBar1->Position()) + 1));
    TrackBar1->SetSelEnd(TrackBar1->Position());
    Edit4->setText(CountText(*SpinEdit2, *SpinEdit3));
}

void TForm1::Button12Click()
{
    SpinEdit2->SetValue(Saturated(std::int64_t(TrackBar1->Position()) + 1));
    TrackBar1->SetSelStart(TrackBar1->Position());
}

void TForm1::SpinEdit2Change()
{
    TrackBar1->SetSelStart(OffsetOf(SpinEdit2->Value()));
    Edit4->setText(CountText(*SpinEdit2, *SpinEdit3));
}

void TForm1::SpinEdit3Change() { TrackBar1->SetPosition(OffsetOf(SpinEdit3->Value())); }

void TForm1::Button11Click()
{
    if (IsBusy())
        return;
    const zintaro::CutRequest request = ReadCutRequest(*this);
    const QString output = Edit3->text();
    auto result = std::make_shared<zintaro::CutResult>();
    RunOperation({
        texts::kCutting,
        [output](std::int64_t) { return output; },
        [request, result](const zintaro::ProgressObserver& observer) { *result = zintaro::CutRange(request, observer); },
        [this, result, output] {
            switch (result->outcome) {
            case zintaro::CutOutcome::Done:
                return;
            case zintaro::CutOutcome::Refused:
                ShowError(texts::kCannotCut);
                return;
            case zintaro::CutOutcome::Failed:
                ShowOutputFailure(result->failure);
                return;
            case zintaro::CutOutcome::Stopped:
                ShowStopped(StoppedText(texts::kCutting, output));
                return;
            }
        },
    });
}
