// The shared file dialog's state and its Qt dialog.
#include "FileDialog.h"

bool OpenFileDialog::Execute()
{
    auto chosen = chooser_.Choose({Title, Options, FileName});
    if (!chosen || chosen->isEmpty())
        return false;
    Files = *chosen;
    FileName = Files.front();
    return true;
}

std::optional<QStringList> QtFileChooser::Choose(const FileChoiceRequest&) { return std::nullopt; }
