// A manual look at the window's boxes and its progress window under a real
// window manager: shows the main window and one of them, as chosen by the
// argument, until it is closed. Not a test; run it on a display and look.
// Where the window has a function that makes the box (the file arguments,
// the empty list, the checksum outcomes, the stop notices), that function
// shows it, with long paths as a user's would be.
//
//   ShowBoxes NAME   (no name: the list of names)
//
// "job" runs a pretend split of 20 seconds through the window's job runner:
// the progress window, its stop button and closing the main window as in use.
#include "Application.h"
#include "CheckedJoin.h"
#include "Look.h"
#include "MessageBoxes.h"
#include "PartSet.h"
#include "ProgressWindow.h"
#include "SplitPage.h"
#include "StartFiles.h"
#include "Texts.h"
#include "Unit1.h"

#include <QDir>
#include <QTabBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace texts = zintaro::texts;

namespace {

// A user's names, as long as they come.
const QString kLongFolder = "/home/user/Видео/Отпуск 2026/";
const QString kLongFile = kLongFolder + "очень длинное имя файла с фильмом.avi";

void ShowChecked(TForm1& form, zintaro::CheckedJoinOutcome outcome, const QString& file, bool outputCompared = true)
{
    zintaro::CheckedJoinResult result;
    result.Outcome = outcome;
    result.File = file.toStdString();
    form.ShowCheckedJoinOutcome(result, file, outputCompared);
}

// A checked join of 3 GiB in its two steps, each over its own bytes.
void RunPretendCheckedJoin(TForm1& form)
{
    auto step = std::make_shared<std::atomic<int>>(0);
    form.RunOperation({texts::kJoining, [](std::int64_t) { return kLongFile; },
                       [step](const zintaro::ProgressObserver& observer) {
                           constexpr std::int64_t total = std::int64_t(3) << 30;
                           for (int phase = 1; phase <= 2; ++phase) {
                               step->store(phase);
                               for (std::int64_t done = 0; done < total; done += total / 1000) {
                                   if (!observer(done, total))
                                       return;
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               }
                           }
                       },
                       {},
                       [step] {
                           return QString(step->load() == 1 ? texts::kJoiningStep : texts::kCheckingStep);
                       }});
}

void RunPretendJob(TForm1& form)
{
    form.RunOperation({texts::kSplitting, [](std::int64_t) { return kLongFile; },
                       [](const zintaro::ProgressObserver& observer) {
                           constexpr std::int64_t total = std::int64_t(3) << 30;
                           for (std::int64_t done = 0; done < total; done += total / 2000) {
                               if (!observer(done, total))
                                   return;
                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                           }
                       },
                       [&form] {
                           if (form.Runner().StopRequested())
                               form.ShowStopped(SplitStoppedText({}, false));
                       }});
}

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    ApplyLook(app);
    const std::string what = argc > 1 ? argv[1] : "";
    QtFileChooser chooser;
    TForm1 form(chooser);

    // Each shows its box and returns once it is closed; those marked stay
    // open with the main window (a window of their own, a job).
    bool stays = false;
    const std::map<std::string, std::function<void()>> boxes = {
        {"error", [] { ShowError(texts::kSplitTooSmall); }},
        {"files",
         [&] {
             OpenStartFiles(form, {kLongFolder + "нет такого файла с фильмом.avi", QDir::tempPath(), "/dev/null"});
         }},
        // More paths than the screen is high, with names as long as a file
        // system takes (255 bytes: 127 Cyrillic letters).
        {"files-many",
         [&] {
             QStringList files;
             for (int i = 1; i <= 40; ++i)
                 files << kLongFolder + QString(120, u'ы') + QString("/часть%1.avi").arg(i);
             OpenStartFiles(form, files);
         }},
        {"changed", [] { ShowError(texts::kSourceChanged); }},
        {"fat",
         [] {
             zintaro::SplitResult refused;
             refused.outcome = zintaro::SplitOutcome::PartsTooLarge;
             refused.largestFitting = 4294967295;
             ShowError(PartsTooLargeText(refused));
         }},
        {"mismatch", [&] { ShowChecked(form, zintaro::CheckedJoinOutcome::InputMismatch, kLongFolder + "фильм2.avi"); }},
        {"unchecked-output",
         [&] { ShowChecked(form, zintaro::CheckedJoinOutcome::Done, kLongFile, false); }},
        {"order",
         [] {
             zintaro::CoveringList list;
             list.ListPath = (kLongFolder + "фильм.avi.sha256").toStdString();
             list.ListOrder = {"фильм1.avi", "фильм2.avi", "фильм3.avi"};
             ShowError(TForm1::ListOrderText(list));
         }},
        {"joined-mismatch",
         [&] { ShowChecked(form, zintaro::CheckedJoinOutcome::OutputMismatch, kLongFile); }},
        {"rebuilt",
         [] { Boxes().ShowNotice(texts::kJoining, QString(texts::kRebuiltParts).arg("фильм2.avi, фильм5.avi")); }},
        {"empty",
         [&] {
             form.ShowPage(TForm1::Page::Join);
             form.Button4Click();
         }},
        {"failure", [] { ShowGeneralError("Disk full"); }},
        {"split-stopped",
         [&] {
             zintaro::SplitResult result;
             result.partsPlanned = 200;
             result.partsCompleted = 117;
             form.ShowStopped(SplitStoppedText(result, true));
         }},
        {"split-stopped-streams",
         [&] {
             zintaro::SplitResult result;
             result.partsPlanned = 200;
             result.partsCompleted = 117;
             result.partsCompletedAfter = {119, 120, 121, 123};
             form.ShowStopped(SplitStoppedText(result, true));
         }},
        {"split-stopped-none",
         [&] {
             zintaro::SplitResult result;
             result.partsPlanned = 200;
             form.ShowStopped(SplitStoppedText(result, true));
         }},
        {"join-stopped", [&] { form.ShowStopped(TForm1::StoppedText(texts::kJoining, kLongFile)); }},
        // A 4.4 GiB file with the size typed as 1000 and the unit left at bytes.
        {"many-parts",
         [] {
             zintaro::SplitRequest request;
             request.BySize = true;
             request.PartSize = 1000;
             Boxes().Ask(texts::kSplitting, ManyPartsQuestion(request, 4'773'650'500));
         }},
        {"question", [] { Boxes().Ask(texts::kWindowTitle, QString(texts::kCloseQuestion).arg(QString(texts::kJoining).toLower())); }},
        {"progress",
         [&] {
             auto* window = new ProgressWindow(texts::kSplitting, &form);
             window->ShowFile(kLongFile);
             window->ShowProgress(std::int64_t(380) << 20, std::int64_t(3) << 30, 1.6);
             window->show();
             stays = true;
         }},
        {"progress-large",
         [&] {
             auto* window = new ProgressWindow(texts::kJoining, &form);
             window->ShowFile(kLongFile);
             window->ShowProgress(std::int64_t(1500) << 20, std::int64_t(2000) << 30, 6.0);
             window->show();
             stays = true;
         }},
        {"job",
         [&] {
             RunPretendJob(form);
             stays = true;
         }},
        {"checked-job",
         [&] {
             RunPretendCheckedJoin(form);
             stays = true;
         }},
        {"dialog", [&] { form.Button1Click(); }},
    };
    const auto chosen = boxes.find(what);
    if (chosen == boxes.end()) {
        std::string names;
        for (const auto& [name, show] : boxes)
            names += (names.empty() ? "" : "|") + name;
        std::fprintf(stderr, "usage: ShowBoxes %s\n", names.c_str());
        return 2;
    }
    form.show();
    QTimer::singleShot(300, &form, [&] {
        chosen->second();
        if (!stays)
            app.quit();
    });
    return app.exec();
}
