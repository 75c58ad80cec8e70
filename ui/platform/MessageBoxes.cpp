// The message boxes.
#include "MessageBoxes.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>

namespace {
QtMessageBoxes qtBoxes;
MessageBoxes* current = &qtBoxes;
} // namespace

MessageBoxes& Boxes() { return *current; }
void SetBoxes(MessageBoxes* boxes) { current = boxes ? boxes : &qtBoxes; }
void ShowError(const QString& text) { Boxes().ShowError(text); }

void ShowGeneralError(const QString& message)
{
    Boxes().ShowFailure(ErrorBoxTitle(QCoreApplication::applicationFilePath()), WithFullStop(message));
}

void QtMessageBoxes::ShowError(const QString& text)
{
    // QDialog::exec would make the box modal; the window has to stay usable,
    // so the box gets an event loop of its own instead. It stays on top so
    // that a window kept above all others cannot hide it.
    QMessageBox box(QMessageBox::NoIcon, "Ошибка", text, QMessageBox::Ok);
    box.setWindowModality(Qt::NonModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

void QtMessageBoxes::ShowFailure(const QString& title, const QString& text)
{
    // Application-modal over the active window, so that it opens above it
    // even when that window stays on top.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

QString ErrorBoxTitle(const QString& programPath)
{
    const QString name = QFileInfo(programPath).fileName();
    const QString stem = name.left(name.indexOf(u'.')); // the whole name when there is no full stop
    if (stem.isEmpty())
        return stem;
    return stem.left(1).toUpper() + stem.mid(1).toLower();
}

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}
