// The application object: Qt's, with every failure that an event handler
// lets escape shown in the general error box. The event that failed ends
// there; the program goes on. Qt's own texts (the file dialog, the standard
// buttons of the boxes) are Russian, as the window's, whatever the locale.
// A write past a file-size limit is a failed write, not the program's end.
#pragma once

#include <QApplication>

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
