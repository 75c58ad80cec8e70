// Starts the window program.
#include "Application.h"
#include "Look.h"
#include "MessageBoxes.h"
#include "Pictures.h"
#include "Signals.h"
#include "StartFiles.h"
#include "Texts.h"
#include "Unit1.h"

#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

// For tests of this executable: with ZINTARO_DESCRIBE_START naming a file,
// the boxes are recorded instead of shown, and once the start files are open
// the window's state goes into that file and the program ends.
class StartDescription : public MessageBoxes {
public:
    explicit StartDescription(QString path) : path_(std::move(path))
    {
        if (Active())
            SetBoxes(this);
    }
    ~StartDescription() override { SetBoxes(nullptr); }
    bool Active() const { return !path_.isEmpty(); }

    void ShowError(const QString& text) override { boxes_ += "ShowError: " + text + "\n"; }
    void ShowFailure(const QString& title, const QString& text) override
    {
        boxes_ += "ShowFailure: " + title + ": " + text + "\n";
    }
    void ShowNotice(const QString& title, const QString& text) override
    {
        boxes_ += "ShowNotice: " + title + ": " + text + "\n";
    }
    bool Ask(const QString& title, const QString& text) override
    {
        boxes_ += "Ask: " + title + ": " + text + "\n";
        return false;
    }

    void Write(const TForm1& form) const
    {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly) || file.write((DescribeStart(form) + boxes_).toUtf8()) < 0)
            std::fprintf(stderr, "zintaro: cannot write %s\n", qPrintable(path_));
    }

private:
    QString path_;
    QString boxes_;
};

// Text on standard output, for --help and --version: 0, or 1 when it could
// not be written (a full disk, a closed pipe).
int PrintOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written = std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size());
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    // Answered before the application object exists: no display is needed,
    // and a platform that cannot start would otherwise abort the program.
    const StartArguments start = ReadStartArguments(arguments);
    switch (start.asks) {
    case StartArguments::Asks::Window: break;
    case StartArguments::Asks::Help:
        return PrintOut(WindowHelp());
    case StartArguments::Asks::Version:
        return PrintOut(QString("zintaro ") + zintaro::kVersion + "\n");
    case StartArguments::Asks::Refused:
        std::fprintf(stderr, "zintaro: unknown option %s\n%s\n", qPrintable(start.refused), qPrintable(WindowUsage()));
        return 2;
    }

    // Keeping a window above those of other programs is a request the X11
    // window managers honour and Wayland has no protocol for: prefer X11
    // (XWayland on a Wayland desktop) unless the user chose a platform, and
    // fall back to Wayland where the X11 plugin cannot start.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    // Qt reads options of its own from the arguments it is given (-style,
    // -platform ...); after "--" such a word is a file's name, so Qt is given
    // the program's name only.
    int qtArgumentCount = 1;
    Application app(qtArgumentCount, argv);
    Application::setApplicationName(zintaro::texts::kProgramName);
    Application::setApplicationVersion(zintaro::kVersion);
    Application::setDesktopFileName("zintaro");
    Application::setWindowIcon(WindowIcons());
    ApplyLook(app);

    QtFileChooser chooser;
    TForm1 form(chooser);
    StartDescription description(qEnvironmentVariable("ZINTARO_DESCRIBE_START"));
    // A signal to end (a logout, kill, Ctrl+C in the terminal that started
    // the window) first stops a running job, so that no half-written part is
    // left behind.
    TerminationSignals endSignals([&form] { form.StopAndClose(); });
    form.show();
    // Inside the event loop, so that an error box about the files opens over
    // the shown window.
    QTimer::singleShot(0, &form, [&] {
        OpenStartFiles(form, start.files);
        if (description.Active()) {
            description.Write(form);
            Application::quit();
        }
    });
    return app.exec();
}
