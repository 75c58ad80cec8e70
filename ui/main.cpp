// Starts the window program.
#include "Application.h"
#include "Look.h"
#include "Pictures.h"
#include "Unit1.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>

int main(int argc, char** argv)
{
    // Keeping a window above those of other programs is a request the X11
    // window managers honour and Wayland has no protocol for: prefer X11
    // (XWayland on a Wayland desktop) unless the user chose a platform, and
    // fall back to Wayland where the X11 plugin cannot start.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    Application app(argc, argv);
    Application::setApplicationName("Zintaro");
    Application::setApplicationVersion("3.02");
    Application::setDesktopFileName("zintaro");
    Application::setWindowIcon(QIcon(QPixmap::fromImage(DrawWindowIcon())));
    ApplyLook(app);
    // Qt's own dialogs in the user's language, where its translations are installed.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        Application::installTranslator(&qtTexts);

    QtFileChooser chooser;
    TForm1 form(chooser);
    form.show();
    return app.exec();
}
