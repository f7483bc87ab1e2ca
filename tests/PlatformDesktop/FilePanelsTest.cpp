/*
 * Tests the Qt file panels. The open and save dialog factories are checked for mode, title, accept
 * label, type filters and suggested name without ever showing a dialog. The modal chooseFile and
 * chooseSaveLocation calls are driven by answerNextDialog, which is queued just before each call
 * and answers from inside the dialog's own event loop. Each test works in its own temporary
 * directory, created in SetUp and removed in TearDown.
 */
#include "Platform/Desktop/FilePanels.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using platform::desktop::OpenPanelOptions;
using platform::desktop::QtFilePanels;
using platform::desktop::SavePanelOptions;

namespace {

// Answers the next modal file dialog once it is shown: selects name (when given) and accepts, or rejects.
void answerNextDialog(std::optional<QString> name) {
    // A zero timer fires only once the event loop runs, which here happens inside the modal
    // dialog's loop after the choose call has started.
    QTimer::singleShot(0, [name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            answerNextDialog(name); // not shown yet
            return;
        }
        if (name) {
            dialog->selectFile(*name);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
    });
}

class FilePanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vt-panels-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the created
        // directory's name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FilePanelsTest, OpenDialogAllowsOneExistingFileOfTheGivenTypes) {
    auto dialog = QtFilePanels::makeOpenDialog(
        {QStringLiteral("Choose a picture"), QStringLiteral("Attach"), {"image/png", "image/jpeg"}});
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a picture"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Attach"));
    EXPECT_EQ(dialog->mimeTypeFilters(), QStringList({"image/png", "image/jpeg"}));
    EXPECT_TRUE(dialog->isModal());
}

TEST_F(FilePanelsTest, SaveDialogSuggestsTheNameAndRestrictsToText) {
    auto dialog = QtFilePanels::makeSaveDialog(
        {QStringLiteral("Save it"), QStringLiteral("feedback-report.txt"), {"text/plain"}});
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save it"));
    EXPECT_EQ(dialog->mimeTypeFilters(), QStringList({"text/plain"}));
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith(QStringLiteral("/feedback-report.txt")));
}

TEST_F(FilePanelsTest, ModalPanelsReturnTheConfirmedPathOrNothingWhenCancelled) {
    std::ofstream(dir / "shot.png") << "x";
    QtFilePanels panels;
    const QString dirText = QString::fromStdString(dir.string());

    answerNextDialog(dirText + "/shot.png");
    EXPECT_EQ(panels.chooseFile({"pick", "Attach", {}}), dir / "shot.png");

    answerNextDialog(std::nullopt);
    EXPECT_EQ(panels.chooseFile({"pick", "Attach", {}}), std::nullopt);

    // report.txt does not exist yet: unlike the open dialog, which needed shot.png written first,
    // the save dialog accepts a new name.
    answerNextDialog(dirText + "/report.txt");
    EXPECT_EQ(panels.chooseSaveLocation({"save", "report.txt", {}}), dir / "report.txt");

    answerNextDialog(std::nullopt);
    EXPECT_EQ(panels.chooseSaveLocation({"save", "report.txt", {}}), std::nullopt);
}

} // namespace
