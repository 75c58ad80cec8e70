// The application object with the general error box.
#include "Application.h"

#include "MessageBoxes.h"

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowGeneralError(QString::fromUtf8(failure.what()));
    } catch (...) {
        ShowGeneralError("Unknown error");
    }
    return true;
}
