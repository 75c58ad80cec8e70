// The shared file dialog's state and its Qt dialog.
#include "FileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

bool OpenFileDialog::Execute()
{
    auto chosen = chooser_.Choose({Title, Options, FileName});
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
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A single name need not exist (the cut and join pages ask for outputs
    // this way). Qt offers several files only from existing ones.
    dialog.setFileMode(request.options & ofAllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.initialName.isEmpty()) {
        const QFileInfo initial(request.initialName);
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (!(request.options & ofHideReadOnly)) {
        auto* readOnly = new QCheckBox("Только чтение", &dialog);
        readOnly->setObjectName("readOnlyBox");
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(readOnly, grid->rowCount(), 0, 1, grid->columnCount());
    }
    const bool sizable = request.options & ofEnableSizing;
    dialog.setSizeGripEnabled(sizable);
    if (!sizable)
        dialog.setFixedSize(dialog.sizeHint());
}

std::optional<QStringList> QtFileChooser::Choose(const FileChoiceRequest& request)
{
    // Opened over the active window, so that it is not hidden behind a
    // window that stays on top.
    QFileDialog dialog(QApplication::activeWindow());
    PrepareFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}
