/*
 * Builds and runs QFileDialog-based open and save panels. The static make functions turn the
 * option structs into configured dialogs. chooseFile and chooseSaveLocation create a dialog with
 * the stored parent, run it modally through runModal, and destroy it on return.
 */
#include "Platform/Desktop/FilePanels.hpp"

#include <QFile>
#include <QFileDialog>

namespace platform::desktop {

namespace {

// exec blocks until the user answers. Rejection, no selection, or an empty first path all give
// nullopt, and only the first selected file is used.
std::optional<std::filesystem::path> runModal(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const auto files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) {
        return std::nullopt;
    }
    // encodeName turns the text into the local file-name encoding, so the path's bytes are the
    // ones the file system uses.
    return std::filesystem::path(QFile::encodeName(files.front()).toStdString());
}

} // namespace

std::unique_ptr<QFileDialog> QtFilePanels::makeOpenDialog(const OpenPanelOptions& options, QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile accepts exactly one file that already exists.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowTitle(options.message);
    if (!options.prompt.isEmpty()) {
        dialog->setLabelText(QFileDialog::Accept, options.prompt);
    }
    // An empty list leaves the dialog's default filter, which allows every file.
    if (!options.mimeTypes.isEmpty()) {
        dialog->setMimeTypeFilters(options.mimeTypes);
    }
    return dialog;
}

std::unique_ptr<QFileDialog> QtFilePanels::makeSaveDialog(const SavePanelOptions& options, QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowTitle(options.message);
    if (!options.mimeTypes.isEmpty()) {
        dialog->setMimeTypeFilters(options.mimeTypes);
    }
    // Puts the suggested name in the name field before the panel is shown.
    dialog->selectFile(options.suggestedName);
    return dialog;
}

std::optional<std::filesystem::path> QtFilePanels::chooseFile(const OpenPanelOptions& options) {
    auto dialog = makeOpenDialog(options, parent_);
    return runModal(*dialog);
}

std::optional<std::filesystem::path> QtFilePanels::chooseSaveLocation(const SavePanelOptions& options) {
    auto dialog = makeSaveDialog(options, parent_);
    return runModal(*dialog);
}

FilePanels& systemFilePanels() {
    // Built without a parent window on the first call.
    static QtFilePanels panels;
    return panels;
}

} // namespace platform::desktop
