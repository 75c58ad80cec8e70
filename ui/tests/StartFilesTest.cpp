// The window program's file arguments, through the real executable: which
// page it opens, the path shown, the join list, what the dialog remembers,
// the one error box, and options refused before any window.
#include "Version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <sys/stat.h>

namespace {

// The outcome of one Start call. A status of -1 marks a program that crashed or had to be killed,
// so it cannot be mistaken for the 0 or 2 the tests expect.
struct Run {
    int status = -1;
    QString standardError;
    QString description; // what ZINTARO_DESCRIBE_START wrote; empty when nothing
};

} // namespace

// One temporary folder serves the whole class: initTestCase fills it once, and the tests then only
// read it, apart from description.txt, which is removed before each run that looks at it. A new
// fixture file must leave the existing names alone, since the rows compare whole descriptions,
// including which names are missing.
class StartFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Only builds the name: nothing is created or checked, so it serves for missing files as well.
    // Names may hold a subfolder, as in "set/film1.avi".
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Runs the program to its end inside the temporary folder, so relative arguments resolve
    // against the fixtures. It reports what happened and asserts nothing; the callers compare.
    Run Start(const QStringList& arguments, const QString& platform = "offscreen")
    {
        const QString describe = Path("description.txt");
        // A description left by an earlier run would otherwise be read as this run's when the
        // program writes none.
        QFile::remove(describe);
        QProcess program;
        // setProcessEnvironment replaces the whole environment, so the inherited one is copied
        // first and the two variables are put on top.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", platform);
        environment.insert("ZINTARO_DESCRIBE_START", describe);
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.start(ZINTARO_WINDOW_PROGRAM, arguments);
        // A program that hangs, say on an open box, is ended after 20 seconds. The second wait
        // lets the kill take effect, so that exitStatus reports a crash and the status becomes -1.
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished();
        }
        Run run;
        run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        run.standardError = QString::fromUtf8(program.readAllStandardError());
        QFile file(describe);
        // No file is a valid outcome: the description stays empty, which is what the refusal test
        // expects.
        if (file.open(QIODevice::ReadOnly))
            run.description = QString::fromUtf8(file.readAll());
        return run;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // B.bin is upper case on purpose for the order check: by plain character codes it would
        // come before a.bin, while the join list must show a, B, d. The two names with a leading
        // dash exist as real files, so only their place before or after "--" decides how they are
        // taken.
        for (const char* name : {"d.bin", "B.bin", "a.bin", "film.avi", "-x.bin", "-style"}) {
            QFile file(Path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bytes");
        }
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QVERIFY(QFile::link(Path("film.avi"), Path("link.avi")));
        QCOMPARE(mkfifo(Path("pipe").toLocal8Bit().constData(), 0600), 0);
        // The parts of film.avi split in three, with the list the split wrote.
        QVERIFY(QDir(dir.path()).mkdir("set"));
        // Each line is 64 digits, two spaces and a name, the layout sha256sum prints. The source,
        // film.avi, comes last.
        QByteArray list;
        for (const char* name : {"film1.avi", "film2.avi", "film3.avi", "film.avi"}) {
            QFile file(Path("set/") + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
            list += QByteArray(64, '0') + "  " + name + "\n";
        }
        // The loop made film.avi only to build its line in the same way as the others. Without it
        // the folder holds just the three parts, as before a join.
        QVERIFY(QFile::remove(Path("set/film.avi")));
        // The same set with its source's line first, as a list written by
        // hand may have it.
        QVERIFY(QDir(dir.path()).mkdir("first"));
        for (const char* name : {"film1.avi", "film2.avi", "film3.avi"})
            QVERIFY(QFile::copy(Path("set/") + name, Path("first/") + name));
        const qsizetype last = list.lastIndexOf('\n', list.size() - 2) + 1;
        // Moves the source line to the front and keeps the parts in their order.
        QByteArray sourceFirst = list.mid(last) + list.left(last);
        {
            QFile file(Path("first/film.avi.sha256"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(sourceFirst);
        }
        // These must be written before the loop below, which copies set/film.avi.sha256.
        // bad.sha256 has no line in list form, while sums.sha256 is well formed but names files
        // that are not parts of one split.
        for (const auto& [name, text] : {std::pair{"set/film.avi.sha256", list},
                                         std::pair{"bad.sha256", QByteArray("not a checksum line\n")},
                                         std::pair{"sums.sha256", QByteArray(64, '1') + "  a.bin\n" + QByteArray(64, '2')
                                                                      + "  d.bin\n"}}) {
            QFile file(Path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // The set without its part 2; and so again with two recovery parts
        // listed, one of them there.
        for (const char* folder : {"gap", "gaprec"}) {
            QVERIFY(QDir(dir.path()).mkdir(folder));
            // The copied list still names film2.avi, which is left out here; that difference is
            // what makes the set incomplete.
            for (const char* name : {"film1.avi", "film3.avi", "film.avi.sha256"})
                QVERIFY(QFile::copy(Path("set/") + name, Path(folder) + "/" + name));
        }
        {
            // Opening for writing empties the copied list, which is then written anew with the two
            // recovery lines between the parts and the source.
            QFile file(Path("gaprec/film.avi.sha256"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            const qsizetype source = list.lastIndexOf('\n', list.size() - 2) + 1;
            file.write(list.left(source) + QByteArray(64, '0') + "  film.avi.rec1\n" + QByteArray(64, '0')
                       + "  film.avi.rec2\n" + list.mid(source));
            // Opening is enough to create the file, which stays empty. film.avi.rec2 is listed but
            // never made.
            QFile recovery(Path("gaprec/film.avi.rec1"));
            QVERIFY(recovery.open(QIODevice::WriteOnly));
        }
    }

    // Each row pairs the arguments with the full text of the description, compared character by
    // character. The order of its lines therefore counts: page, label, list rows, Edit2 where a
    // set is opened, the dialog's file, then a box if one was shown.
    void OpensThePageTheFilesAskFor_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QString root = dir.path() + "/";
        // Label1 keeps this text in every row where no split source is opened, the join page
        // included.
        const QString empty = "page: Panel1\nLabel1: Файл\nOpenDialog1: \n";
        QTest::newRow("no argument: today's start") << QStringList{} << empty;
        QTest::newRow("one file: the split source")
            << QStringList{Path("film.avi")}
            << "page: Panel1\nLabel1: " + root + "film.avi\nOpenDialog1: " + root + "film.avi\n";
        QTest::newRow("a relative name counts from the working folder")
            << QStringList{"film.avi"}
            << "page: Panel1\nLabel1: " + root + "film.avi\nOpenDialog1: " + root + "film.avi\n";
        // The path must stay link.avi and not be resolved to film.avi.
        QTest::newRow("a link is shown as named")
            << QStringList{"link.avi"}
            << "page: Panel1\nLabel1: " + root + "link.avi\nOpenDialog1: " + root + "link.avi\n";
        // Given as d, B, a, with relative and absolute names mixed, and expected as a, B, d with
        // full paths.
        QTest::newRow("several files: the join list, by name")
            << QStringList{"d.bin", Path("B.bin"), "a.bin"}
            << "page: Panel3\nLabel1: Файл\nListBox1: " + root + "a.bin\nListBox1: " + root + "B.bin\nListBox1: "
                   + root + "d.bin\nOpenDialog1: \n";
        QTest::newRow("the same file twice is listed twice")
            << QStringList{"a.bin", "a.bin"}
            << "page: Panel3\nLabel1: Файл\nListBox1: " + root + "a.bin\nListBox1: " + root + "a.bin\nOpenDialog1: \n";
        // The two orders differ: the list rows are sorted, while the box names the refused files
        // in the order of the arguments.
        QTest::newRow("missing, folder, FIFO and device named in one box, the rest taken")
            << QStringList{"d.bin", "gone.bin", "folder", "a.bin", "pipe", "/dev/null"}
            << "page: Panel3\nLabel1: Файл\nListBox1: " + root + "a.bin\nListBox1: " + root
                   + "d.bin\nOpenDialog1: \nShowError: Не открыты:\n" + root + "gone.bin — нет такого файла\n" + root
                   + "folder — это папка\n" + root + "pipe — это не обычный файл\n/dev/null — это не обычный файл\n";
        // After "--" a name that starts with "-" is a file, Qt's options too.
        QTest::newRow("after --, a name with a dash")
            << QStringList{"--", "-x.bin"}
            << "page: Panel1\nLabel1: " + root + "-x.bin\nOpenDialog1: " + root + "-x.bin\n";
        // Only the first "--" ends the options; the last one is a file name, and so is "--help".
        // Of the four names, -style and a.bin exist and the other two go to the box.
        QTest::newRow("after --, names like options")
            << QStringList{"a.bin", "--", "-style", "--help", "--"}
            << "page: Panel3\nLabel1: Файл\nListBox1: " + root + "-style\nListBox1: " + root
                   + "a.bin\nOpenDialog1: \nShowError: Не открыты:\n" + root + "--help — нет такого файла\n" + root
                   + "-- — нет такого файла\n";
        QTest::newRow("one missing file: today's start and the box")
            << QStringList{"gone.bin"} << empty + "ShowError: Не открыты:\n" + root + "gone.bin — нет такого файла\n";
        // The number of arguments picks the page, not the number of files that could be opened:
        // two were given, so the join page opens with a single row.
        QTest::newRow("two arguments, one taken: the join page with it")
            << QStringList{"folder", "a.bin"}
            << "page: Panel3\nLabel1: Файл\nListBox1: " + root + "a.bin\nOpenDialog1: \nShowError: Не открыты:\n" + root
                   + "folder — это папка\n";
        // The three parts become list rows, while the source named in the list goes to Edit2 and
        // is not a row.
        const QString set = root + "set/";
        const QString opensTheSet = "page: Panel3\nLabel1: Файл\nListBox1: " + set + "film1.avi\nListBox1: " + set
            + "film2.avi\nListBox1: " + set + "film3.avi\nEdit2: " + set + "film.avi\nOpenDialog1: \n";
        QTest::newRow("a list of a split's parts: the join page with the set")
            << QStringList{Path("set/film.avi.sha256")} << opensTheSet;
        QTest::newRow("a relative name of such a list") << QStringList{"set/film.avi.sha256"} << opensTheSet;
        // Expects the same page as for "set", so the source must be recognised wherever its line
        // stands.
        const QString first = root + "first/";
        QTest::newRow("a list with its source's line first: the join page with the set")
            << QStringList{"first/film.avi.sha256"}
            << "page: Panel3\nLabel1: Файл\nListBox1: " + first + "film1.avi\nListBox1: " + first
                   + "film2.avi\nListBox1: " + first + "film3.avi\nEdit2: " + first + "film.avi\nOpenDialog1: \n";
        // Both folders lack film2.avi and differ only in the notice: "gaprec" adds a sentence
        // saying that the join button will restore the parts from recovery parts. The absent
        // film.avi.rec2 is not named in the notice.
        for (const char* folder : {"gap", "gaprec"}) {
            const QString at = root + folder + "/";
            QTest::newRow(qPrintable(QString("a list whose set lacks a part (%1): the join page with the rest").arg(folder)))
                << QStringList{QString(folder) + "/film.avi.sha256"}
                << "page: Panel3\nLabel1: Файл\nListBox1: " + at + "film1.avi\nListBox1: " + at
                       + "film3.avi\nEdit2: " + at + "film.avi\nOpenDialog1: \nShowNotice: Соединение: Нет частей набора: "
                       "film2.avi." + (QString(folder) == "gaprec" ? "\nКнопка «Соединить» восстановит их из частей восстановления." : "")
                       + "\n";
        }
        QTest::newRow("a .sha256 that reads as no list: the split source")
            << QStringList{"bad.sha256"}
            << "page: Panel1\nLabel1: " + root + "bad.sha256\nOpenDialog1: " + root + "bad.sha256\n";
        QTest::newRow("a list of files that are no split's parts: the split source")
            << QStringList{"sums.sha256"}
            << "page: Panel1\nLabel1: " + root + "sums.sha256\nOpenDialog1: " + root + "sums.sha256\n";
        // A list opens its set only as the sole argument; beside another file it is an ordinary
        // row.
        QTest::newRow("a list among other files: a row of the join list")
            << QStringList{"set/film.avi.sha256", "a.bin"}
            << "page: Panel3\nLabel1: Файл\nListBox1: " + root + "a.bin\nListBox1: " + set
                   + "film.avi.sha256\nOpenDialog1: \n";
        // Twelve missing names are passed but only gone1.bin to gone10.bin go into the expected
        // text; the closing line still counts all 12.
        QStringList missing;
        QString named;
        for (int i = 1; i <= 12; ++i) {
            missing << QString("gone%1.bin").arg(i);
            if (i <= 10)
                named += root + missing.back() + " — нет такого файла\n";
        }
        QTest::newRow("more than ten not opened: ten named, all counted")
            << (missing + QStringList{"a.bin"})
            << "page: Panel3\nLabel1: Файл\nListBox1: " + root + "a.bin\nOpenDialog1: \nShowError: Не открыты:\n" + named
                   + "… всего не открыто: 12\n";
    }

    // The status is 0 even for rows where files were refused: the box reports them, not the exit
    // code.
    void OpensThePageTheFilesAskFor()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const Run run = Start(arguments);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.description, expected);
    }

    // Refused before the application object exists: a platform that cannot
    // start would otherwise abort the program.
    void RefusesOptionsBeforeAnyWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("option");
        QTest::newRow("short") << QStringList{"-x"} << "-x";
        QTest::newRow("long") << QStringList{"--helpme"} << "--helpme";
        // The option must be refused, not consumed by Qt together with its value.
        QTest::newRow("Qt's own") << QStringList{"-platform", "offscreen"} << "-platform";
        QTest::newRow("after a file") << QStringList{"a.bin", "--style"} << "--style";
        // A file of this name exists, yet before "--" it still counts as an option.
        QTest::newRow("before the end of options") << QStringList{"-x.bin", "--", "a.bin"} << "-x.bin";
        QTest::newRow("standard input") << QStringList{"-"} << "-";
    }

    void RefusesOptionsBeforeAnyWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, option);
        // With this platform, creating the application object would abort and give -1, so a status
        // of 2 shows that the refusal came first.
        const Run run = Start(arguments, "no-such-platform");
        QCOMPARE(run.status, 2);
        // Compared whole, so any extra line on standard error, such as a platform warning, fails
        // the test.
        QCOMPARE(run.standardError, "zintaro: unknown option " + option
                                        + "\nusage: zintaro [FILE...]\n       zintaro --help | --version\n");
        QCOMPARE(run.description, QString());
    }

    // Printed and done before the application object exists: no platform is
    // needed, and no window opens.
    void PrintsHelpAndVersionWithoutAWindow_data()
    {
        // The second column is only the beginning of the output, so the help text may grow after
        // its first lines without breaking these rows.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("starts");
        const QString help = "usage: zintaro [FILE...]\n       zintaro --help | --version\n\nOpens the Zintaro window";
        const QString version = QString("zintaro ") + ZINTARO_VERSION + "\n";
        QTest::newRow("--help") << QStringList{"--help"} << help;
        QTest::newRow("-h") << QStringList{"-h"} << help;
        QTest::newRow("--help after a file") << QStringList{"a.bin", "--help"} << help;
        // The unknown -x would be refused with status 2 if it stood alone; a request for help
        // takes precedence.
        QTest::newRow("--help before another option") << QStringList{"--help", "-x"} << help;
        QTest::newRow("--help wins over --version") << QStringList{"--version", "--help"} << help;
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("--version after a file") << QStringList{"a.bin", "--version", "--", "-x.bin"} << version;
    }

    // Starts the program itself instead of calling Start, because it needs standard output, which
    // Run does not keep, and a second run in the same environment.
    void PrintsHelpAndVersionWithoutAWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, starts);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "no-such-platform");
        environment.insert("ZINTARO_DESCRIBE_START", Path("description.txt"));
        // Needed for the check further down that no description exists: a file from an earlier
        // test would make it fail.
        QFile::remove(Path("description.txt"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.start(ZINTARO_WINDOW_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        // On failure the message shows the actual output, which a bare check would hide.
        QVERIFY2(out.startsWith(starts), qPrintable(out));
        QVERIFY(out.endsWith("\n"));
        QVERIFY(!QFile::exists(Path("description.txt")));

        // Text that cannot be written is a failure.
        QProcess full;
        full.setProcessEnvironment(environment);
        // Every write to /dev/full fails as if the disk were full. With buffered output the error
        // may show only at the flush, so the program has to check that too before it reports
        // success.
        full.setStandardOutputFile("/dev/full");
        full.start(ZINTARO_WINDOW_PROGRAM, arguments);
        QVERIFY(full.waitForFinished(20000));
        // 1 keeps a failed write apart from the 2 for an unknown option.
        QCOMPARE(full.exitCode(), 1);
    }
};

// The test process needs no display of its own, since windows belong to the started program; a
// core application is enough to run QProcess.
QTEST_GUILESS_MAIN(StartFilesTest)
#include "StartFilesTest.moc"
