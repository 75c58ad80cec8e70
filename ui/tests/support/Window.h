// The window as most window tests set it up before each case: a fresh
// temporary folder, the scripted dialog and boxes, and TForm1 shown and
// active. A test class derives from it after QObject, opens it in init() and
// closes it in cleanup(); its cases reach dir, chooser, boxes and form.
#pragma once

#include "Controls.h"
#include "Fakes.h"
#include "Unit1.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class WindowFixture {
protected:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeFileChooser> chooser;
    std::unique_ptr<FakeMessageBoxes> boxes;
    std::unique_ptr<TForm1> form;

    // False when the folder cannot be made or the window does not become
    // active (QVERIFY it). workInFolder: the folder is also the working
    // folder (where the restorer lands) until Close.
    bool Open(bool workInFolder = false);
    // Removes a fault plan left installed, then the window, the fakes and the
    // folder; the working folder is again the one Open found.
    void Close();

    // Writes bytes into a new file of the folder and returns its path; a
    // file that cannot be written ends the test program.
    QString MakeFile(const QString& name, const QByteArray& bytes) const;
    // The names of the folder's files (no folders), by name.
    QStringList FilesInFolder() const;

private:
    QString startFolder_;
};

// size bytes in which no two nearby positions repeat a byte (i * 7 + 3 mod
// 251): a part cut or joined at the wrong offset does not compare equal.
QByteArray Pattern(qint64 size);

// The bytes of the file at path, or "<missing>" when it cannot be read.
QByteArray Contents(const QString& path);

// Types chars into widget one key at a time, as a user would; Cyrillic too,
// which QTest::keyClicks cannot type.
void Type(QWidget* widget, const QString& chars);
