// The split page.
#include "SplitPage.h"

#include "Checksums.h"
#include "FrameWidgets.h"
#include "MessageBoxes.h"
#include "SpinField.h"
#include "Texts.h"
#include "Unit1.h"
#include "WriteRestorer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <memory>

namespace texts = zintaro::texts;

namespace {

QComboBox* MakeComboBox(QWidget* page, const QString& name, const QRect& place, const QStringList& items)
{
    auto* box = Place(new QComboBox(page), name, place);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert); // Enter adds nothing to the list
    box->setCompleter(nullptr);                // typed text is never completed
    box->addItems(items);
    return box;
}

// The unit box's text as the engine's unit; the box lets no other text
// stand, and one that came another way would count bytes.
zintaro::SizeUnit UnitOf(const QString& text)
{
    if (text == texts::kKiB)
        return zintaro::SizeUnit::KiB;
    if (text == texts::kMiB)
        return zintaro::SizeUnit::MiB;
    return zintaro::SizeUnit::Bytes;
}

} // namespace

zintaro::SplitRequest ReadSplitRequest(const TForm1& form)
{
    zintaro::SplitRequest request;
    request.SourcePath = LocalPath(form.Label1->text());
    request.BySize = form.RadioButton2->isChecked();
    zintaro::ReadPartSize(request, form.Edit1->text().toStdString(), UnitOf(form.ComboBox1->currentText()));
    // Leaving the spin field has limited it already when the split button was
    // clicked; limiting here as well keeps a split started any other way
    // within the count the engine expects.
    const SpinField& count = *form.SpinEdit1;
    request.PartCount = std::clamp(count.Value(), count.MinValue(), count.MaxValue());
    request.LabelText = form.CheckBox3->isChecked() ? LocalPath(form.ComboBox2->currentText()) : std::string();
    request.DeleteSource = form.CheckBox2->isChecked();
    return request;
}

QString ManyPartsQuestion(const zintaro::SplitRequest& request, std::int64_t sourceSize)
{
    std::int64_t parts = 0;
    std::int64_t partSize = 0;
    if (!zintaro::PlannedParts(request, sourceSize, parts, partSize) || parts <= kPartsWithoutQuestion)
        return {};
    // Thousands grouped with a no-break space, as Russian writes them: "4 773 651".
    const QLocale russian(QLocale::Russian);
    return QString(texts::kManyPartsQuestion).arg(russian.toString(qint64(parts)), russian.toString(qint64(partSize)));
}

QString SplitStoppedText(const zintaro::SplitResult& result, bool restorerAsked)
{
    // A stop between two parts leaves no incomplete part, a stop within one
    // has removed it: either way none is left.
    // Several streams stopped may keep complete parts after one they
    // removed: then their numbers are named too.
    QString text;
    if (result.PartsKept() == 0)
        text = texts::kSplitStoppedNoPart;
    else if (result.partsCompletedAfter.empty())
        text = QString(texts::kSplitStoppedParts).arg(result.partsCompleted).arg(result.partsPlanned);
    else
        text = QString(texts::kSplitStoppedNumberedParts)
                   .arg(result.PartsKept())
                   .arg(result.partsPlanned)
                   .arg(QString::fromStdString(result.KeptPartNumbers()));
    if (restorerAsked)
        text += texts::kRestorerNotWritten;
    return text;
}

QString PartsTooLargeText(const zintaro::SplitResult& result)
{
    return QString(texts::kPartsTooLargeForFat)
        .arg(QLocale(QLocale::Russian).toString(qint64(result.largestFitting)))
        .arg(result.largestFitting >> 20);
}

QString StartTimeItem(const QTime& time, const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Drop the time zone ("t", "tttt"...) outside quoted text, and the blanks round it.
    static const QRegularExpression zone(R"(\s*\bt+\b\s*(?=(?:[^']*'[^']*')*[^']*$))");
    format.replace(zone, " ");
    return "(" + locale.toString(time, format.trimmed()) + ")";
}

void TForm1::CreateSplitPage()
{
    QWidget* page = PanelOf(Page::Split);
    Bevel1 = MakeBevel(page, "Bevel1", {0, 7, 137, 39}, QFrame::Box);
    Bevel2 = MakeBevel(page, "Bevel2", {0, 59, 137, 39}, QFrame::Box);
    Bevel3 = MakeBevel(page, "Bevel3", {143, 7, 137, 91}, QFrame::Box);

    RadioButton1 = Place(new QRadioButton(texts::kByCount, page), "RadioButton1", {7, 0, 111, 14});
    RadioButton1->setChecked(true);
    SpinEdit1 = Place(new SpinField(2, 200, page), "SpinEdit1", {78, 20, 53, 22});
    RadioButton2 = Place(new QRadioButton(texts::kBySize, page), "RadioButton2", {7, 52, 124, 14});
    // The radio buttons' captions sit on the frames' top lines and cover them.
    for (QRadioButton* radio : {RadioButton1, RadioButton2}) {
        radio->setAutoFillBackground(true);
        radio->setBackgroundRole(QPalette::Button);
    }
    auto* edit1 = Place(new KeyFilterEdit(page), "Edit1", {7, 72, 65, 21});
    edit1->KeyPress = [this](QChar key) { return Edit1KeyPress(key); };
    edit1->setEnabled(false);
    Edit1 = edit1;
    ComboBox1 = MakeComboBox(page, "ComboBox1", {78, 72, 53, 21}, {texts::kBytes, texts::kKiB, texts::kMiB});
    ComboBox1->setEnabled(false);
    CheckBox1 = Place(new QCheckBox(texts::kRestorer, page), "CheckBox1", {150, 13, 111, 14});
    CheckBox2 = Place(new QCheckBox(texts::kDeleteSource, page), "CheckBox2", {150, 33, 124, 13});
    CheckBox3 = Place(new QCheckBox(texts::kAddText, page), "CheckBox3", {150, 52, 104, 14});
    ComboBox2 = MakeComboBox(page, "ComboBox2", {150, 72, 124, 21}, {texts::kHashLabel, texts::kPartLabel});
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QString());
    ComboBox2->setEnabled(false);
    Button1 = Place(new QPushButton(texts::kFind, page), "Button1", {7, 130, 98, 20});
    Button2 = Place(new QPushButton(texts::kSplit, page), "Button2", {176, 130, 98, 20});

    SetTabOrder({RadioButton1, SpinEdit1, RadioButton2, Edit1, ComboBox1, CheckBox1, CheckBox2, CheckBox3, ComboBox2,
                 Button1, Button2});

    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton1Click();
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton2Click();
    });
    connect(ComboBox1, &QComboBox::editTextChanged, this, &TForm1::ComboBox1Change);
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
}

void TForm1::FormCreate() { ComboBox2->addItem(StartTimeItem(QTime::currentTime(), QLocale())); }

void TForm1::RadioButton1Click()
{
    Edit1->setEnabled(false);
    ComboBox1->setEnabled(false);
    SpinEdit1->setEnabled(true);
}

void TForm1::RadioButton2Click()
{
    Edit1->setEnabled(true);
    ComboBox1->setEnabled(true);
    SpinEdit1->setEnabled(false);
}

bool TForm1::Edit1KeyPress(QChar key) const { return (key >= u'0' && key <= u'9') || key == u'\b'; }

void TForm1::ComboBox1Change()
{
    const QString text = ComboBox1->currentText();
    if (text != texts::kBytes && text != texts::kKiB && text != texts::kMiB)
        ComboBox1->setEditText(texts::kBytes);
}

void TForm1::CheckBox3Click() { ComboBox2->setEnabled(CheckBox3->isChecked()); }

void TForm1::Button1Click()
{
    OpenDialog1.Title = texts::kOpenFileTitle;
    if (OpenDialog1.Execute())
        Label1->setText(OpenDialog1.FileName);
}

void TForm1::SetSplitSource(const QString& path)
{
    OpenDialog1.Remember({path});
    Label1->setText(path);
}

void TForm1::Button2Click()
{
    if (IsBusy() || Label1->text() == texts::kNoFile)
        return;
    zintaro::SplitRequest request = ReadSplitRequest(*this);
    const bool writeRestorer = CheckBox1->isChecked();
    const QString source = Label1->text();
    // Asked before the work starts, by the size the source has now: "Нет"
    // leaves the folder as it was.
    const QFileInfo sourceInfo(source);
    if (const QString question = ManyPartsQuestion(request, sourceInfo.isFile() ? sourceInfo.size() : 0);
        !question.isEmpty() && !Boxes().Ask(texts::kSplitting, question))
        return;
    struct Results {
        zintaro::SplitResult split;
        zintaro::Failure restorer;
    };
    auto results = std::make_shared<Results>();
    // After a whole split only, still as part of the work, and before the
    // source is deleted: on the disk with the parts by then, and beside them.
    // A restorer that failed keeps the source.
    if (writeRestorer)
        request.LastStep = [results, folder = zintaro::FolderPart(request.SourcePath), durable = request.DeleteSource] {
            results->restorer = zintaro::WriteRestorer(folder, durable);
            return !results->restorer;
        };
    RunOperation({
        texts::kSplitting,
        [source](std::int64_t) { return source; },
        [request, results](const zintaro::ProgressObserver& observer) {
            results->split = zintaro::SplitFile(request, observer);
            // What an earlier split left at the set's names goes, as the
            // command line's split does; the window says nothing of it.
            zintaro::RemoveStaleMembers(request, {0, false}, results->split);
        },
        [this, results, writeRestorer] {
            const zintaro::SplitResult& result = results->split;
            switch (result.outcome) {
            case zintaro::SplitOutcome::TooSmall:
                ShowError(texts::kSplitTooSmall);
                return;
            case zintaro::SplitOutcome::PartsTooLarge:
                ShowError(PartsTooLargeText(result));
                return;
            case zintaro::SplitOutcome::SourceMissing:
                return;
            case zintaro::SplitOutcome::Stopped:
                ShowStopped(SplitStoppedText(result, writeRestorer));
                return;
            case zintaro::SplitOutcome::Failed:
                // The engine's failures go to the general error box.
                ShowGeneralError(QString::fromStdString(result.Message()));
                return;
            case zintaro::SplitOutcome::Done:
                break;
            }
            if (result.source == zintaro::SourceFate::Changed)
                ShowError(texts::kSourceChanged);
            if (result.source == zintaro::SourceFate::NoParts)
                ShowError(texts::kSourceEmpty);
            if (results->restorer)
                ShowGeneralError(QString::fromStdString(results->restorer.GeneralErrorText()));
        },
    });
}
