// Starts the window program.
#include "Unit1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtFileChooser chooser;
    TForm1 form(chooser);
    form.show();
    return app.exec();
}
