#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace platform::desktop {

// A modal panel that picks one existing file.
struct OpenPanelOptions {
    QString message;       // shown above the file list
    QString prompt;        // the confirm button's label; the toolkit's default when empty
    QStringList mimeTypes; // e.g. "image/png"; empty allows every file
};

// A modal panel that picks where to save one file.
struct SavePanelOptions {
    QString message;
    QString suggestedName;
    QStringList mimeTypes;
};

// Open and save panels. Both block until the user answers; nullopt means cancelled.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual std::optional<std::filesystem::path> chooseFile(const OpenPanelOptions& options) = 0;
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const SavePanelOptions& options) = 0;
};

// QFileDialog-backed panels, parented to parent when given.
class QtFilePanels final : public FilePanels {
public:
    explicit QtFilePanels(QWidget* parent = nullptr) : parent_(parent) {}

    std::optional<std::filesystem::path> chooseFile(const OpenPanelOptions& options) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const SavePanelOptions& options) override;

    // The configured dialogs, before they are shown.
    static std::unique_ptr<QFileDialog> makeOpenDialog(const OpenPanelOptions& options, QWidget* parent = nullptr);
    static std::unique_ptr<QFileDialog> makeSaveDialog(const SavePanelOptions& options, QWidget* parent = nullptr);

private:
    QWidget* parent_;
};

// Panels without a parent window. Lives for the whole process.
FilePanels& systemFilePanels();

} // namespace platform::desktop
