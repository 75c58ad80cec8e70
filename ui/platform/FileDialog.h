// The shared open-file dialog: its kept state (title, options, last file
// name, chosen files) and the run-and-confirm step, with the actual dialog
// behind FileChooser so that tests can script the user's choice.
#pragma once

#include <QFileDialog>
#include <QFlags>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

enum DialogOption {
    ofAllowMultiSelect = 0x1,
    ofHideReadOnly = 0x2,
    ofEnableSizing = 0x4,
};
Q_DECLARE_FLAGS(DialogOptions, DialogOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(DialogOptions)

// Whether the chosen file is to be read or written.
enum class DialogPurpose { Open, Save };

// What one opening of the dialog is asked to show.
struct FileChoiceRequest {
    QString title;
    DialogOptions options;
    QString initialName; // the last chosen file: the dialog opens in its folder
    DialogPurpose purpose = DialogPurpose::Open;
};

// Shows the dialog and returns the chosen files with their folders (the first
// is the one name a single-file use takes), or nothing when cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<QStringList> Choose(const FileChoiceRequest& request) = 0;
};

// Qt's own (non-native) file dialog, application-modal.
class QtFileChooser : public FileChooser {
public:
    std::optional<QStringList> Choose(const FileChoiceRequest& request) override;
};

// Qt's own dialog that takes several names, typed or chosen, of which none
// need exist. Saving, it asks before it takes an existing file, the first
// name (the one a page writes): none of the pages asks again before it
// replaces its output.
class FileChoiceDialog : public QFileDialog {
    Q_OBJECT

public:
    using QFileDialog::QFileDialog;

    // After the dialog was accepted: the chosen files with their folders.
    QStringList Chosen() const;

protected:
    void accept() override;

private:
    // The names in the file name field, each with the dialog's folder.
    QStringList TypedNames() const;
    QStringList chosen_;
};

// Sets up Qt's own file dialog as the request asks: title, one or several
// files (several rows in its views with ofAllowMultiSelect; a name that does
// not exist is accepted in every case), a read-only check box unless
// ofHideReadOnly, resizable only with ofEnableSizing, no filter, the initial
// name, application-modal. For saving, its button says texts::kSaveButton.
void PrepareFileDialog(QFileDialog& dialog, const FileChoiceRequest& request);

class OpenFileDialog {
public:
    explicit OpenFileDialog(FileChooser& chooser) : chooser_(chooser) {}

    QString Title;
    DialogOptions Options = DialogOptions(ofHideReadOnly) | ofEnableSizing;
    QString FileName;  // the last chosen file (the first, with several)
    QStringList Files; // every file of the last confirmed choice

    // Runs the dialog; on confirmation updates FileName and Files. Returns
    // whether the user confirmed.
    bool Execute(DialogPurpose purpose = DialogPurpose::Open);
    // What a confirmed choice of these files leaves: FileName and Files.
    void Remember(const QStringList& files);

private:
    FileChooser& chooser_;
};
