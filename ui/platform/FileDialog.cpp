// The shared file dialog's state and its Qt dialog.
#include "FileDialog.h"

#include "MessageBoxes.h"
#include "Texts.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>

namespace texts = zintaro::texts;

bool OpenFileDialog::Execute(DialogPurpose purpose)
{
    auto chosen = chooser_.Choose({Title, Options, FileName, purpose});
    if (!chosen || chosen->isEmpty())
        return false;
    Remember(*chosen);
    return true;
}

void OpenFileDialog::Remember(const QStringList& files)
{
    Files = files;
    FileName = files.value(0);
}

void PrepareFileDialog(QFileDialog& dialog, const FileChoiceRequest& request)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(request.title);
    if (request.purpose == DialogPurpose::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setLabelText(QFileDialog::Accept, texts::kSaveButton);
        // Qt's own question is English without its translations, and would
        // miss the names FileChoiceDialog takes past it.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    // No name need exist, in any option set: the cut and join pages ask for
    // outputs this way, also after a cancelled add has left multi-selection
    // on. Qt offers several files only in its existing-files mode, which
    // refuses a new name, so the dialog stays in its any-file mode and its
    // file views are given several rows at once (FileChoiceDialog takes all
    // of them).
    dialog.setFileMode(QFileDialog::AnyFile);
    const auto rows = request.options & ofAllowMultiSelect ? QAbstractItemView::ExtendedSelection
                                                           : QAbstractItemView::SingleSelection;
    for (const char* view : {"listView", "treeView"})
        if (auto* found = dialog.findChild<QAbstractItemView*>(view))
            found->setSelectionMode(rows);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.initialName.isEmpty()) {
        const QFileInfo initial(request.initialName);
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (!(request.options & ofHideReadOnly)) {
        auto* readOnly = new QCheckBox(texts::kReadOnly, &dialog);
        readOnly->setObjectName("readOnlyBox");
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(readOnly, grid->rowCount(), 0, 1, grid->columnCount());
    }
    const bool sizable = request.options & ofEnableSizing;
    dialog.setSizeGripEnabled(sizable);
    if (!sizable)
        dialog.setFixedSize(dialog.sizeHint());
}

QStringList FileChoiceDialog::TypedNames() const
{
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    const QString text = edit ? edit->text().trimmed() : QString();
    QStringList names;
    if (text.contains(u'"')) {
        // "a" "b": every other piece between the quotes is a name.
        const QStringList pieces = text.split(u'"');
        for (int i = 1; i < pieces.size(); i += 2)
            if (!pieces[i].isEmpty())
                names << pieces[i];
    } else if (!text.isEmpty()) {
        names << text;
    }
    for (QString& name : names)
        name = QDir::cleanPath(directory().absoluteFilePath(name));
    return names;
}

void FileChoiceDialog::accept()
{
    chosen_.clear();
    const QStringList names = TypedNames();
    // Nothing typed, or a folder: Qt's own way (the folder opens).
    if (names.isEmpty() || (names.size() == 1 && QFileInfo(names.front()).isDir())) {
        QFileDialog::accept();
        return;
    }
    // The names as typed: in its any-file mode Qt would keep the first of
    // several only.
    for (const QString& name : names)
        if (QFileInfo(name).isDir())
            return; // a folder among several names: there is nothing to open
    if (acceptMode() == QFileDialog::AcceptSave && QFileInfo::exists(names.front())
        && !Boxes().Ask(windowTitle(), QString(texts::kReplaceQuestion).arg(QFileInfo(names.front()).fileName())))
        return;
    chosen_ = names;
    QDialog::accept();
}

QStringList FileChoiceDialog::Chosen() const { return chosen_.isEmpty() ? selectedFiles() : chosen_; }

std::optional<QStringList> QtFileChooser::Choose(const FileChoiceRequest& request)
{
    // Opened over the active window, so that it is not hidden behind a
    // window that stays on top.
    FileChoiceDialog dialog(QApplication::activeWindow());
    PrepareFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Chosen();
}
