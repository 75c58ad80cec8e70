// The window's controls as the tests reach them: by objectName, the short
// historic name that Unit1.h lists for each.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <initializer_list>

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

// The controls of form with these names, in this order, each found as
// Control finds one.
template <typename Widget = QWidget>
QList<Widget*> Controls(const QWidget& form, std::initializer_list<const char*> names)
{
    QList<Widget*> found;
    for (const char* name : names)
        found << Control<Widget>(form, name);
    return found;
}
