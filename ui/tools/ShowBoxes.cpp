// A manual look at the window's boxes and its progress window under a real
// window manager: shows the main window and one of them, as chosen by the
// argument, until it is closed. Not a test; run it on a display and look.
//
//   ShowBoxes error|mismatch|failure|notice|question|progress|dialog|job
//
// "job" runs a pretend split of 20 seconds through the window's job runner:
// the progress window, "Остановить" and closing the main window as in use.
#include "Application.h"
#include "Look.h"
#include "MessageBoxes.h"
#include "ProgressWindow.h"
#include "Unit1.h"

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    Application app(argc, argv);
    ApplyLook(app);
    const char* what = argc > 1 ? argv[1] : "";
    QtFileChooser chooser;
    TForm1 form(chooser);
    form.show();
    QTimer::singleShot(300, &form, [&] {
        if (!std::strcmp(what, "error"))
            ShowError("Файл слишком мал для разбиения");
        else if (!std::strcmp(what, "mismatch"))
            ShowError("Файл не совпадает с контрольной суммой из списка, соединение не выполнено:\n"
                      "/home/user/Видео/Отпуск 2026/очень длинное имя файла с фильмом2.avi");
        else if (!std::strcmp(what, "failure"))
            ShowGeneralError("Disk full");
        else if (!std::strcmp(what, "notice"))
            Boxes().ShowNotice("Работа остановлена", "Разбиение остановлено.");
        else if (!std::strcmp(what, "question"))
            Boxes().Ask("Zintaro 3.02", "Идёт разбиение. Остановить его и закрыть окно?");
        else if (!std::strcmp(what, "progress")) {
            auto* window = new ProgressWindow("Разбиение", &form);
            window->ShowFile("/home/user/Видео/Отпуск 2026/очень длинное имя файла с фильмом.avi");
            window->ShowProgress(std::int64_t(380) << 20, std::int64_t(3) << 30, 1.6);
            window->show();
            return;
        } else if (!std::strcmp(what, "job")) {
            form.RunOperation({"Разбиение", [](std::int64_t) { return QString("/home/user/film.avi"); },
                               [](const zintaro::ProgressObserver& observer) {
                                   constexpr std::int64_t total = std::int64_t(3) << 30;
                                   for (std::int64_t done = 0; done < total; done += total / 2000) {
                                       if (!observer(done, total))
                                           return;
                                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                   }
                               },
                               [&form] {
                                   if (form.Worker.StopRequested())
                                       form.ShowStopped("Разбиение остановлено.");
                               }});
            return;
        } else if (!std::strcmp(what, "dialog")) {
            form.Button1Click();
        } else {
            std::fprintf(stderr, "usage: ShowBoxes error|mismatch|failure|notice|question|progress|dialog|job\n");
        }
        app.quit();
    });
    return app.exec();
}
