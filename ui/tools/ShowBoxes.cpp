// A manual look at the window's boxes and its progress window under a real
// window manager: shows the main window and one of them, as chosen by the
// argument, until it is closed. Not a test; run it on a display and look.
//
//   ShowBoxes error|failure|notice|question|progress|dialog
#include "Application.h"
#include "Look.h"
#include "MessageBoxes.h"
#include "ProgressWindow.h"
#include "Unit1.h"

#include <QTimer>

#include <cstdio>
#include <cstring>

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
        } else if (!std::strcmp(what, "dialog")) {
            form.Button1Click();
        } else {
            std::fprintf(stderr, "usage: ShowBoxes error|failure|notice|question|progress|dialog\n");
        }
        app.quit();
    });
    return app.exec();
}
