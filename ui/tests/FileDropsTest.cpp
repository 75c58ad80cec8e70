// Files dropped onto the window: real QMimeData with file URLs, delivered as
// drag-enter and drop events through the window, as a file manager's drag
// arrives, on each page; which kinds each page takes and what they change.
#include "Application.h"
#include "Look.h"
#include "Operations.h"
#include "SpinField.h"
#include "TrackBar.h"
#include "Unit1.h"
#include "Window.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <sys/stat.h>

#include <memory>
#include <utility>

namespace {

// What a drop may change, in one comparable text.
QString Snapshot(const TForm1& form, const FakeMessageBoxes& boxes)
{
    QStringList rows;
    for (int row = 0; row < Control<OrderedList>(form, "ListBox1")->count(); ++row)
        rows << Control<OrderedList>(form, "ListBox1")->item(row)->text();
    return QStringList{"Label1 " + Control<QLabel>(form, "Label1")->text(),
                       "Label2 " + Control<QLabel>(form, "Label2")->text(),
                       "Max " + QString::number(Control<TrackBar>(form, "TrackBar1")->Max()),
                       "SpinEdit2 " + QString(Control<SpinField>(form, "SpinEdit2")->isEnabled() ? "on" : "off"),
                       "rows " + rows.join('|'),
                       "Edit3 " + Control<QLineEdit>(form, "Edit3")->text(),
                       "dialog " + form.FileDialog().FileName + " [" + form.FileDialog().Files.join('|') + "] "
                           + QString::number(form.FileDialog().Options.toInt()),
                       "errors " + boxes.errors.join('|')}
        .join('\n');
}

struct DragResult {
    bool entered = false; // the drag-enter was accepted: the pointer says "drop here"
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
    QString atDrop; // the Snapshot as the drop returned, before the window took the files
};

} // namespace

class FileDropsTest : public QObject, WindowFixture {
    Q_OBJECT

    QString Path(const QString& name) const { return dir->filePath(name); }
    bool dropReturned = false; // set by Drag once the drop event has returned

    // A drag over the control, entered and then dropped, through the window
    // as the window system delivers it: to the control under the pointer or
    // the nearest one above it that takes drops.
    DragResult Drag(const QString& over, QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                    Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        auto* control = form->findChild<QWidget*>(over);
        if (!control)
            qFatal("no control %s", qPrintable(over));
        const QPointF at = control->mapTo(form.get(), control->rect().center());
        QWindow* window = form->windowHandle();
        DragResult result;
        dropReturned = false;
        QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(window, &enter);
        result.entered = enter.isAccepted();
        if (result.entered) {
            QDropEvent drop(at, actions, data, Qt::LeftButton, keys);
            QApplication::sendEvent(window, &drop);
            result.dropped = drop.isAccepted();
            result.action = drop.dropAction();
            dropReturned = true;
            if (boxes)
                result.atDrop = Snapshot(*form, *boxes);
            QCoreApplication::sendPostedEvents(form.get(), QEvent::MetaCall);
        } else {
            QDragLeaveEvent leave;
            QApplication::sendEvent(window, &leave);
        }
        return result;
    }

    // As file managers offer files: a URL list, and the same as plain text,
    // which an edit field would take as text of its own.
    static QMimeData* Urls(const QList<QUrl>& urls)
    {
        auto* data = new QMimeData;
        data->setUrls(urls);
        QStringList text;
        for (const QUrl& url : urls)
            text << url.toString();
        data->setText(text.join('\n'));
        return data;
    }

    QList<QUrl> Files(const QStringList& names) const
    {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(Path(name));
        return urls;
    }

private slots:
    void init()
    {
        QVERIFY(Open());
        for (const auto& [name, size] : {std::pair{"a.bin", 10}, {"b.bin", 20}, {"c.bin", 30}, {"empty.bin", 0}})
            MakeFile(name, QByteArray(size, 'z'));
        QVERIFY(QDir(dir->path()).mkdir("folder"));
        QCOMPARE(mkfifo(Path("pipe").toLocal8Bit().constData(), 0600), 0);
        QVERIFY(QFile::link(Path("a.bin"), Path("link.bin")));
    }
    void cleanup() { Close(); }

    // Kinds no page takes, and drops the page on top does not take: the
    // pointer refuses them and nothing changes.
    void refused_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("over");
        // Files in the folder; "url:" a URL as it is, "host:" a file URL naming
        // another machine, "move:" a drag that offers a move only.
        QTest::addColumn<QStringList>("names");
        for (const auto& [page, over] : {std::pair{0, "Label1"}, {1, "Label2"}, {2, "ListBox1"}}) {
            const QString at = QString("page %1: ").arg(page);
            QTest::newRow(qPrintable(at + "folder")) << page << over << QStringList{"folder"};
            QTest::newRow(qPrintable(at + "FIFO")) << page << over << QStringList{"pipe"};
            QTest::newRow(qPrintable(at + "missing file")) << page << over << QStringList{"gone.bin"};
            QTest::newRow(qPrintable(at + "web address")) << page << over << QStringList{"url:https://host/a.bin"};
            QTest::newRow(qPrintable(at + "file of another machine")) << page << over << QStringList{"host:a.bin"};
            QTest::newRow(qPrintable(at + "a move only")) << page << over << QStringList{"move:a.bin"};
            QTest::newRow(qPrintable(at + "a file and a folder")) << page << over << QStringList{"a.bin", "folder"};
        }
        QTest::newRow("split page: two files") << 0 << "Button2" << QStringList{"a.bin", "b.bin"};
        QTest::newRow("cut page: two files") << 1 << "Button10" << QStringList{"a.bin", "b.bin"};
        QTest::newRow("about page: one file") << 3 << "Image1" << QStringList{"a.bin"};
        QTest::newRow("about page: two files") << 3 << "Label4" << QStringList{"a.bin", "b.bin"};
    }

    void refused()
    {
        QFETCH(int, page);
        QFETCH(QString, over);
        QFETCH(QStringList, names);
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(page);
        const QString before = Snapshot(*form, *boxes);
        QList<QUrl> urls;
        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        for (const QString& name : names) {
            if (name.startsWith("url:")) {
                urls << QUrl(name.mid(4));
            } else if (name.startsWith("host:")) {
                // file://tmp/x/a.bin for /tmp/x/a.bin: the path "//tmp/x/a.bin"
                // that the URL gives would name the file here.
                const QString path = Path(name.mid(5));
                const qsizetype slash = path.indexOf('/', 1);
                QUrl url;
                url.setScheme("file");
                url.setHost(path.mid(1, slash - 1));
                url.setPath(path.mid(slash));
                urls << url;
            } else if (name.startsWith("move:")) {
                urls << QUrl::fromLocalFile(Path(name.mid(5)));
                actions = Qt::MoveAction;
            } else {
                urls << QUrl::fromLocalFile(Path(name));
            }
        }
        const std::unique_ptr<QMimeData> data(Urls(urls));
        QVERIFY(!Drag(over, data.get(), actions).entered);
        // Nor does a drop that arrives without an accepted enter change anything.
        QDropEvent drop(QPointF(20, 60), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(Snapshot(*form, *boxes), before);
    }

    // The split page: one file becomes the source as "Найти" makes it, over
    // any control of the page, an edit field included.
    void splitPageTakesOneFile_data()
    {
        QTest::addColumn<QString>("over");
        QTest::addColumn<QString>("name");
        QTest::newRow("over the file label") << "Label1" << "a.bin";
        QTest::newRow("over a button") << "Button2" << "b.bin";
        QTest::newRow("over the count field") << "SpinEdit1" << "c.bin";
        QTest::newRow("a link, as named") << "Label1" << "link.bin";
        QTest::newRow("an empty file") << "Label1" << "empty.bin";
    }

    void splitPageTakesOneFile()
    {
        QFETCH(QString, over);
        QFETCH(QString, name);
        const std::unique_ptr<QMimeData> data(Urls(Files({name})));
        // A move proposed by the file manager is answered with a copy: the
        // file manager must not delete what was dropped.
        // (Shift asks for a move.)
        const DragResult result = Drag(over, data.get(), Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier);
        QVERIFY(result.entered);
        QVERIFY(result.dropped);
        QCOMPARE(result.action, Qt::CopyAction);
        QCOMPARE(Control<QLabel>(*form, "Label1")->text(), Path(name));
        QCOMPARE(form->FileDialog().FileName, Path(name));
        QCOMPARE(form->FileDialog().Files, QStringList{Path(name)});
        QCOMPARE(Control<SpinField>(*form, "SpinEdit1")->text(), QString("2"));
        QVERIFY(QFile::exists(Path(name)));
        // The dialog then opens at the dropped file.
        chooser->Cancel();
        form->Button1Click();
        QCOMPARE(chooser->requests.back().initialName, Path(name));
    }

    // The cut page: one file with every check and effect of "Найти".
    void cutPageTakesOneFile()
    {
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(1);
        const std::unique_ptr<QMimeData> data(Urls(Files({"b.bin"})));
        QVERIFY(Drag("Edit3", data.get()).dropped);
        QCOMPARE(Control<QLabel>(*form, "Label2")->text(), Path("b.bin"));
        QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Max(), 19);
        for (QWidget* control :
             Controls(*form, {"SpinEdit2", "SpinEdit3", "Edit4", "TrackBar1", "Edit3", "Button12", "Button13"}))
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QCOMPARE(Control<QLineEdit>(*form, "Edit3")->text(), QString("*.*")); // the output field kept its text
        QCOMPARE(form->FileDialog().FileName, Path("b.bin"));

        // A shorter second file pulls the thumb back, as "Найти" does.
        Control<TrackBar>(*form, "TrackBar1")->SetPosition(19);
        const std::unique_ptr<QMimeData> second(Urls(Files({"a.bin"})));
        QVERIFY(Drag("Edit3", second.get()).dropped); // an enabled edit field now
        QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Max(), 9);
        QCOMPARE(Control<TrackBar>(*form, "TrackBar1")->Position(), 9);
        QCOMPARE(Control<SpinField>(*form, "SpinEdit3")->text(), QString("10"));
        QVERIFY(boxes->errors.isEmpty());
    }

    // A file the page refuses with a box: the drop is accepted and finished
    // first (the file manager's drag ends), and the box opens after it, with
    // the page unchanged and the file left as it was.
    void refusalOpensAfterTheDrop_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("past the cut page's limit")
            << "big.bin" << (qint64(3) << 30) << "Файл слишком велик. Попробуйте разбить его на несколько частей";
        QTest::newRow("empty, as after Найти") << "empty.bin" << qint64(0) << "Невозможно резать";
    }
    void refusalOpensAfterTheDrop()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        QFile file(Path(name));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(size)); // sparse: no 3 GiB written
        file.close();
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(1);
        const QString before = Snapshot(*form, *boxes);
        const std::unique_ptr<QMimeData> data(Urls(Files({name})));
        const DragResult result = Drag("Label2", data.get());
        QVERIFY(result.dropped);
        QCOMPARE(result.action, Qt::CopyAction);
        QCOMPARE(result.atDrop, before); // no box, no change inside the drop
        QCOMPARE(boxes->errors, QStringList{error});
        QCOMPARE(Control<QLabel>(*form, "Label2")->text(), QString("Файл"));
        QVERIFY(!Control<SpinField>(*form, "SpinEdit2")->isEnabled());
        QCOMPARE(QFileInfo(Path(name)).size(), size);
    }

    // The Qt box a drop raises opens once the drop has returned, modal to the
    // main window and its child, although the window was not active (the
    // file manager was).
    void boxOfADropIsModalToTheWindow()
    {
        boxes.reset(); // the Qt boxes
        QFile file(Path("big.bin"));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(qint64(3) << 30));
        file.close();
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(1);
        QWidget fileManager;
        fileManager.show();
        fileManager.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fileManager));
        bool seen = false;
        QTimer::singleShot(0, qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen = true;
            const auto closer = qScopeGuard([box] { box->done(QMessageBox::Ok); });
            QVERIFY(dropReturned);
            QCOMPARE(box->text(), QString("Файл слишком велик. Попробуйте разбить его на несколько частей"));
            QCOMPARE(box->parentWidget(), form.get());
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        });
        const std::unique_ptr<QMimeData> data(Urls(Files({"big.bin"})));
        QVERIFY(Drag("Label2", data.get()).dropped);
        QVERIFY(seen);
        QCOMPARE(Control<QLabel>(*form, "Label2")->text(), QString("Файл"));
    }

    // The join page: every file appended in the order dropped, after the
    // rows already there; the dialog is left alone.
    void joinPageAppendsEveryFile()
    {
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(2);
        Control<OrderedList>(*form, "ListBox1")->addItem("/earlier.bin");
        const DialogOptions options = form->FileDialog().Options;
        const std::unique_ptr<QMimeData> data(Urls(Files({"c.bin", "a.bin", "b.bin", "a.bin"})));
        QVERIFY(Drag("Edit2", data.get()).dropped);
        QStringList rows;
        for (int row = 0; row < Control<OrderedList>(*form, "ListBox1")->count(); ++row)
            rows << Control<OrderedList>(*form, "ListBox1")->item(row)->text();
        QCOMPARE(rows, (QStringList{"/earlier.bin", Path("c.bin"), Path("a.bin"), Path("b.bin"), Path("a.bin")}));
        QCOMPARE(form->FileDialog().Options, options);
        QCOMPARE(form->FileDialog().FileName, QString());
        QCOMPARE(Control<QLineEdit>(*form, "Edit2")->text(), QString("*.*"));
    }

    // A drop of one split's parts, as a file manager hands them over sorted
    // as text, goes in by part number after the rows there; a drop with a
    // file that is no part of them keeps its order.
    void joinPagePutsADroppedSplitsPartsInOrder()
    {
        for (const char* name : {"film1.avi", "film2.avi", "film10.avi"})
            MakeFile(name, "part");
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(2);
        auto* list = form->findChild<QListWidget*>("ListBox1");
        QVERIFY(list);
        list->addItem(Path("film3.avi"));
        const std::unique_ptr<QMimeData> parts(Urls(Files({"film1.avi", "film10.avi", "film2.avi"})));
        QVERIFY(Drag("ListBox1", parts.get()).dropped);
        const std::unique_ptr<QMimeData> mixed(Urls(Files({"film10.avi", "a.bin", "film2.avi"})));
        QVERIFY(Drag("ListBox1", mixed.get()).dropped);
        QStringList rows;
        for (int row = 0; row < list->count(); ++row)
            rows << list->item(row)->text();
        QCOMPARE(rows, QStringList({Path("film3.avi"), Path("film1.avi"), Path("film2.avi"), Path("film10.avi"),
                                    Path("film10.avi"), Path("a.bin"), Path("film2.avi")}));
        QVERIFY(boxes->calls.isEmpty());
    }

    // While a join runs no page takes a drop; once it is over they do again.
    void noDropWhileAnOperationRuns()
    {
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(2);
        Control<OrderedList>(*form, "ListBox1")->addItems({Path("a.bin"), Path("b.bin")});
        Control<QLineEdit>(*form, "Edit2")->setText(Path("joined.bin"));
        Gate gate;
        QTest::mouseClick(Control<QPushButton>(*form, "Button4"), Qt::LeftButton);
        QVERIFY(gate.Reached());
        QVERIFY(form->IsBusy());
        const QString before = Snapshot(*form, *boxes);
        for (const auto& [page, over] : {std::pair{0, "Label1"}, {1, "Label2"}, {2, "ListBox1"}}) {
            Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(page);
            const std::unique_ptr<QMimeData> data(Urls(Files({"c.bin"})));
            QVERIFY2(!Drag(over, data.get()).entered, over);
        }
        QCOMPARE(Snapshot(*form, *boxes), before);

        gate.Open();
        QVERIFY(OperationEnded(*form));
        const std::unique_ptr<QMimeData> data(Urls(Files({"c.bin"})));
        QVERIFY(Drag("ListBox1", data.get()).dropped);
        QCOMPARE(Control<OrderedList>(*form, "ListBox1")->count(), 3);
        QCOMPARE(QFileInfo(Path("joined.bin")).size(), 30);
    }

    // A dragged text that is no file list stays the edit field's own.
    void aTextStillGoesIntoAField()
    {
        auto* data = new QMimeData;
        data->setText("123");
        const std::unique_ptr<QMimeData> owned(data);
        Control<QLineEdit>(*form, "Edit3")->setEnabled(true);
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(1);
        QVERIFY(Drag("Edit3", data).dropped);
        QCOMPARE(Control<QLineEdit>(*form, "Edit3")->text(), QString("*.*123"));
        QCOMPARE(Control<QLabel>(*form, "Label2")->text(), QString("Файл"));
    }

    // A dropped list of a split's parts opens the join of them, from any
    // page that takes a drop; a .sha256 that reads as no list is a file.
    void aDroppedListOpensItsSet()
    {
        QVERIFY(QDir(dir->path()).mkdir("set"));
        QByteArray list;
        for (const char* name : {"film1.avi", "film2.avi"}) {
            MakeFile(QString("set/") + name, name);
            list += QByteArray(64, '0') + "  " + name + "\n";
        }
        MakeFile("set/film.avi.sha256", list + QByteArray(64, '1') + "  film.avi\n");
        MakeFile("bad.sha256", "no list\n");
        for (const int page : {0, 1, 2}) {
            Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(page);
            Control<OrderedList>(*form, "ListBox1")->clear();
            const std::unique_ptr<QMimeData> data(Urls(Files({"set/film.avi.sha256"})));
            QVERIFY(Drag("Panel" + QString::number(page + 1), data.get()).dropped);
            QTRY_COMPARE(Control<QTabBar>(*form, "TabControl1")->currentIndex(), 2);
            QCOMPARE(Control<OrderedList>(*form, "ListBox1")->count(), 2);
            QCOMPARE(Control<OrderedList>(*form, "ListBox1")->item(0)->text(), Path("set/film1.avi"));
            QCOMPARE(Control<OrderedList>(*form, "ListBox1")->item(1)->text(), Path("set/film2.avi"));
            QCOMPARE(Control<QLineEdit>(*form, "Edit2")->text(), Path("set/film.avi"));
            QCOMPARE(Control<QLabel>(*form, "Label1")->text(), QString("Файл"));
            QVERIFY(!QFile::exists(Path("set/film.avi")));
        }
        Control<QTabBar>(*form, "TabControl1")->setCurrentIndex(0);
        const std::unique_ptr<QMimeData> data(Urls(Files({"bad.sha256"})));
        QVERIFY(Drag("Label1", data.get()).dropped);
        QTRY_COMPARE(Control<QLabel>(*form, "Label1")->text(), Path("bad.sha256"));
        QCOMPARE(Control<QTabBar>(*form, "TabControl1")->currentIndex(), 0);
        QVERIFY(boxes->errors.isEmpty());
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv); // an error escaping a drop reaches the boxes
    ApplyLook(app);
    FileDropsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FileDropsTest.moc"
