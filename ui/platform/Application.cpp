// The application object with the general error box.
#include "Application.h"

#include "MessageBoxes.h"
#include "Signals.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    IgnoreFileSizeSignal();
    // Installed with qt6-translations-l10n; without it Qt's texts stay English.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowGeneralError(std::current_exception());
    }
    return true;
}
