// The window's controls as the tests reach them: by objectName, the short
// historic name that Unit1.h lists for each.
#pragma once

#include <QString>
#include <QWidget>
#include <QtGlobal>

// The control of form named name, of type Widget. A name that is not there,
// or that names a control of another kind, ends the test program saying
// which: a renamed control fails the tests that use it, at the line that does.
template <typename Widget>
Widget* Control(const QWidget& form, const char* name)
{
    if (auto* control = form.findChild<Widget*>(QString::fromLatin1(name)))
        return control;
    qFatal("%s has no %s named %s", qPrintable(form.objectName()), Widget::staticMetaObject.className(), name);
}
