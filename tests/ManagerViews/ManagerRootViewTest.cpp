// The main window: which detail screen the selection shows, when it is replaced, the link hand-over and the
// feedback window's client.

#include "ManagerViews/ViewTesting.hpp"

#include "Vantorix_Manager/App/ManagerRootView.hpp"
#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using manager::ManagerRootView;
using view_testing::entry;
using view_testing::EnvironmentFixture;

// Builds labels in place of detail screens and counts them, so a test sees each replacement.
struct DetailRecorder {
    // Counts every call of the factory, so a test can tell whether the detail was kept or built
    // again.
    int made = 0;
    ManagerRootView::MakeDetail factory() {
        // The label's text is the descriptor's name, which is what `shownName` reads back.
        return [this](const nvr::StorageServerDescriptor& descriptor, manager::ManagerEnvironment&) -> QWidget* {
            ++made;
            return new QLabel(QString::fromStdString(descriptor.name));
        };
    }
};

QString shownName(const ManagerRootView& window) {
    // Returns an empty string when there is no detail or the detail is not a label.
    auto* label = qobject_cast<QLabel*>(window.detail());
    return label ? label->text() : QString();
}

struct RootViewFixture : ::testing::Test {
    // Two entries, with this computer's entry listed first.
    EnvironmentFixture fixture{
        {entry(view_testing::localID, "This Mac", true), entry(view_testing::studioID, "Studio", false)}};
    DetailRecorder recorder;
    // Declared after `fixture` and `recorder`, so both exist when the window takes the environment
    // and the factory.
    ManagerRootView window{std::move(fixture.environment), recorder.factory()};
    manager::ManagerEnvironment& env() { return window.env(); }
};

TEST_F(RootViewFixture, TheFirstEntryIsSelectedAndShownAtStartAndTheWindowHasItsMinimumSize) {
    EXPECT_EQ(window.windowTitle(), "Vantorix Manager");
    // The minimum is the content's; the window's menu bar and toolbar come on top of it.
    EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(560, 520));
    // Running the layout folds the menu bar and toolbar into the window's minimum height.
    window.layout()->activate();
    EXPECT_EQ(window.minimumSize().width(), 560);
    EXPECT_GT(window.minimumSize().height(), 520);
    EXPECT_EQ(window.size(), window.minimumSize()) << "the first size is the minimum";
    EXPECT_EQ(shownName(window), "This Mac");
    // Exactly one detail is built at start, for the first entry.
    EXPECT_EQ(recorder.made, 1);
}

TEST_F(RootViewFixture, TheSameSelectionKeepsItsDetailAndAnotherReplacesIt) {
    // A `QPointer` becomes null when its widget is deleted, so it shows whether the old detail is
    // gone.
    QPointer<QWidget> first = window.detail();
    env().setDescriptors(env().descriptors()); // a reload with the same entry selected only redraws
    EXPECT_EQ(window.detail(), first.data());
    env().setSelectedID(*platform::Uuid::parse(view_testing::studioID));
    EXPECT_EQ(shownName(window), "Studio");
    EXPECT_TRUE(first.isNull()) << "the old detail view and its view model are gone";
    env().setSelectedID(*platform::Uuid::parse(view_testing::localID));
    EXPECT_EQ(shownName(window), "This Mac");
    // Three in all: one at start, one for Studio, and one for selecting This Mac again.
    EXPECT_EQ(recorder.made, 3) << "selecting back makes a new detail view";
}

TEST_F(RootViewFixture, ASelectionThatIsNotListedOrNoneShowsThePlaceholder) {
    // An id that is not among the entries, and no selection at all.
    for (auto id : {std::optional(*platform::Uuid::parse(view_testing::officeID)), std::optional<platform::Uuid>()}) {
        // Each pass starts from a shown detail, so the placeholder is seen replacing one.
        env().setSelectedID(*platform::Uuid::parse(view_testing::localID));
        env().setSelectedID(id);
        EXPECT_EQ(window.detail(), nullptr);
        EXPECT_EQ(window.placeholder()->text(), "No Storage Server Selected");
    }
}

TEST_F(RootViewFixture, AnOpenedLinkKeepsAListedSelectionOrSelectsTheFirstEntry) {
    env().setSelectedID(*platform::Uuid::parse(view_testing::studioID));
    // With a listed selection, opening a link leaves the selection as it is.
    window.openURL();
    EXPECT_EQ(env().selectedID(), platform::Uuid::parse(view_testing::studioID));
    env().setSelectedID(std::nullopt);
    window.openURL();
    // With no selection, opening a link selects the first entry, and its detail is shown.
    EXPECT_EQ(env().selectedID(), platform::Uuid::parse(view_testing::localID));
    EXPECT_EQ(shownName(window), "This Mac");
}

TEST_F(RootViewFixture, TheToolbarAndTheHelpMenuOfferFeedback) {
    auto* toolbar = window.findChild<QToolBar*>("mainToolbar");
    ASSERT_NE(toolbar, nullptr);
    // The toolbar holds exactly one action.
    ASSERT_EQ(toolbar->actions().size(), 1);
    EXPECT_EQ(toolbar->actions().front()->toolTip(), "Send Feedback");
    QStringList helpItems;
    // Collects the text of every non-separator item in each menu titled "Help".
    for (auto* menu : window.menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == "Help") {
            for (auto* action : menu->actions()) {
                if (!action->isSeparator()) {
                    helpItems << action->text();
                }
            }
        }
    }
    // The menu item ends with an ellipsis character (U+2026), not three dots.
    EXPECT_EQ(helpItems, QStringList{QString::fromUtf8("Send Feedback\u2026")});
}

} // namespace
