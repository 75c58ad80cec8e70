// The window fixture and the file helpers of the window tests.
#include "Window.h"

#include "FaultPlan.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Opening builds from the folder up to the form, and closing takes the same things down in the
// opposite order, so the form never outlives the chooser it was built on.
bool WindowFixture::Open(bool workInFolder)
{
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return false;
    if (workInFolder) {
        startFolder_ = QDir::currentPath();
        if (!QDir::setCurrent(dir->path()))
            return false;
    }
    chooser = std::make_unique<FakeFileChooser>();
    boxes = std::make_unique<FakeMessageBoxes>();
    form = std::make_unique<TForm1>(*chooser);
    form->show();
    form->activateWindow();
    return QTest::qWaitForWindowActive(form.get());
}

void WindowFixture::Close()
{
    zintaro::fs::SetFaultPlan(nullptr);
    form.reset();
    boxes.reset();
    chooser.reset();
    if (!startFolder_.isEmpty()) {
        // A non-empty startFolder_ marks that Open changed the working folder; the process must
        // leave the temporary folder before dir deletes it.
        QDir::setCurrent(startFolder_);
        startFolder_.clear();
    }
    dir.reset();
}

QString WindowFixture::MakeFile(const QString& name, const QByteArray& bytes) const
{
    QFile file(dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    // The buffered bytes reach the disk when file is destroyed on return.
    return file.fileName();
}

QStringList WindowFixture::FilesInFolder() const { return QDir(dir->path()).entryList(QDir::Files, QDir::Name); }

QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, '\0');
    // Positions 0, 1 and 36 give 3, 10 and 4 (255 - 251); as 251 is prime, the sequence repeats
    // only after 251 bytes.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251);
    return bytes;
}

void Type(QWidget* widget, const QString& chars)
{
    // The character travels as the event's text, so no key code is needed.
    for (QChar ch : chars)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
