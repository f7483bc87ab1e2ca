// The sidebar: which sections and rows a list gives, the selection bound both ways to the environment, and
// names cut off at the sidebar's width shown whole in their tool tips.

#include "ManagerViews/ViewTesting.hpp"
#include "support/SafetyNet.hpp"

#include "Vantorix_Manager/Views/StorageServersListView.hpp"

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using manager::HelpTopic;
using manager::StorageServersListView;
using view_testing::entry;
using view_testing::EnvironmentFixture;

// The tree as text: a heading, then its rows indented, e.g. {"This Mac", "  This Mac"}.
std::vector<std::string> outline(const QTreeWidget& tree) {
    // Headings and rows both come from column 0. A heading with no children still gives its own
    // line.
    std::vector<std::string> lines;
    for (int s = 0; s < tree.topLevelItemCount(); ++s) {
        auto* section = tree.topLevelItem(s);
        lines.push_back(section->text(0).toStdString());
        for (int r = 0; r < section->childCount(); ++r) {
            lines.push_back("  " + section->child(r)->text(0).toStdString());
        }
    }
    return lines;
}

// The entry row of that name (a heading may carry the same text).
QTreeWidgetItem* row(const QTreeWidget& tree, const std::string& name) {
    // Returns the first match that has a parent, or nullptr when no row has exactly that name.
    for (auto* item : tree.findItems(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchRecursive)) {
        if (item->parent()) {
            return item;
        }
    }
    return nullptr;
}

// In the expected outlines, the local entry goes under "This Mac" and all others go under "Other
// Macs" in list order. An empty list gives no headings, and a second local entry appears under
// neither heading.
TEST(StorageServersListViewTest, ListGivesTheSectionsAndRows) {
    struct Case {
        const char* what;
        std::vector<nvr::StorageServerDescriptor> list;
        std::vector<std::string> outline;
    };
    const auto local = entry(view_testing::localID, "This Mac", true);
    const auto studio = entry(view_testing::studioID, "Studio", false);
    const auto office = entry(view_testing::officeID, "Office", false);
    auto secondLocal = entry(view_testing::officeID, "Also local", true);
    const Case cases[] = {
        {"local only", {local}, {"This Mac", "  This Mac"}},
        {"others in list order",
         {local, studio, office},
         {"This Mac", "  This Mac", "Other Macs", "  Studio", "  Office"}},
        {"no local entry", {office, studio}, {"Other Macs", "  Office", "  Studio"}},
        {"empty", {}, {}},
        {"second local entry shown nowhere",
         {local, secondLocal, studio},
         {"This Mac", "  This Mac", "Other Macs", "  Studio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentFixture fixture(c.list);
        StorageServersListView view(*fixture.environment, {});
        EXPECT_EQ(outline(*view.tree()), c.outline);
        // Headings are never selectable, so clicking one cannot change the selection.
        for (int s = 0; s < view.tree()->topLevelItemCount(); ++s) {
            EXPECT_FALSE(view.tree()->topLevelItem(s)->flags() & Qt::ItemIsSelectable);
        }
    }
}

// Changing the environment's descriptors rebuilds the tree without recreating the view, and the
// new rows get non-null icons too.
TEST(StorageServersListViewTest, RowsCarryTheirSymbolsAndTheListFollowsTheEnvironment) {
    EnvironmentFixture fixture({entry(view_testing::localID, "This Mac", true)});
    StorageServersListView view(*fixture.environment, {});
    EXPECT_EQ(view.titleLabel()->text(), "Vantorix Manager");
    EXPECT_FALSE(row(*view.tree(), "This Mac")->icon(0).isNull());

    fixture.environment->setDescriptors(
        {entry(view_testing::localID, "This Mac", true), entry(view_testing::studioID, "Studio", false)});
    EXPECT_EQ(outline(*view.tree()), (std::vector<std::string>{"This Mac", "  This Mac", "Other Macs", "  Studio"}));
    EXPECT_FALSE(row(*view.tree(), "Studio")->icon(0).isNull());
}

// A click writes the new ID into the environment once. A change coming from the environment moves
// the row selection without a second write, which the spy count shows.
TEST(StorageServersListViewTest, SelectionIsBoundBothWaysWithoutFeedback) {
    EnvironmentFixture fixture(
        {entry(view_testing::localID, "This Mac", true), entry(view_testing::studioID, "Studio", false)});
    auto& env = *fixture.environment;
    StorageServersListView view(env, {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, testing_support::safetyNetMs));
    EXPECT_TRUE(row(*view.tree(), "This Mac")->isSelected()); // the environment starts on the first entry

    QSignalSpy changes(&env, &manager::ManagerEnvironment::selectedIDChanged);
    auto* studio = row(*view.tree(), "Studio");
    QTest::mouseClick(view.tree()->viewport(), Qt::LeftButton, {}, view.tree()->visualItemRect(studio).center());
    EXPECT_EQ(env.selectedID(), platform::Uuid::parse(view_testing::studioID));
    EXPECT_EQ(changes.size(), 1);

    // From the environment: the row follows, and nothing is written back.
    env.setSelectedID(platform::Uuid::parse(view_testing::localID));
    // The count rises only by the setSelectedID call itself; a write back from the tree would make
    // it 3.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(row(*view.tree(), "This Mac")->isSelected());
    EXPECT_FALSE(studio->isSelected());

    // Clicking a heading selects nothing and leaves the selection alone.
    auto* heading = view.tree()->topLevelItem(1);
    QTest::mouseClick(view.tree()->viewport(), Qt::LeftButton, {}, view.tree()->visualItemRect(heading).center());
    EXPECT_EQ(env.selectedID(), platform::Uuid::parse(view_testing::localID));

    // An ID that has no row, or no ID at all, empties the tree's selection while the environment
    // keeps the value it was given.
    for (auto unknown : {platform::Uuid::parse(view_testing::officeID), std::optional<platform::Uuid>()}) {
        env.setSelectedID(unknown);
        EXPECT_TRUE(view.tree()->selectedItems().isEmpty());
        EXPECT_EQ(env.selectedID(), unknown);
    }
}

TEST(StorageServersListViewTest, HelpButtonOpensTheOverview) {
    EnvironmentFixture fixture({entry(view_testing::localID, "This Mac", true)});
    std::vector<std::pair<HelpTopic, std::optional<QString>>> shown;
    StorageServersListView view(*fixture.environment, [&](HelpTopic topic, std::optional<QString> anchor) {
        shown.emplace_back(topic, anchor);
    });
    EXPECT_EQ(view.helpButton()->toolTip(), "Vantorix Manager Help");
    view.helpButton()->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, HelpTopic::overview);
    EXPECT_EQ(shown[0].second, std::nullopt);
}

TEST(StorageServersListViewTest, AddSheetFollowsTheFlag) {
    EnvironmentFixture fixture({entry(view_testing::localID, "This Mac", true)});
    StorageServersListView view(*fixture.environment, {});
    // Without a presenter there is no sheet to show, so the flag falls back to false.
    view.setShowAdd(true); // no sheet to show yet
    EXPECT_FALSE(view.showAdd());

    view.setAddSheetPresenter([](StorageServersListView& parent) { return new QDialog(&parent); });
    view.setShowAdd(true);
    ASSERT_TRUE(view.showAdd());
    QPointer<QDialog> sheet = view.addSheet();
    ASSERT_TRUE(sheet);
    sheet->reject(); // any dismissal lowers the flag
    EXPECT_FALSE(view.showAdd());
}

using view_testing::shownToolTip;

// At a width of 170 the three long names must be cut off while "Office" fits. Each name must still
// show whole in its tool tip, with tags and entities kept as literal text.
TEST(StorageServersListViewTest, ANameCutOffShowsWholeAndAsPlainTextInItsToolTip) {
    const std::string names[] = {
        "Recorder in the north building's basement, rack seven",
        "<b>Studio</b> <a href=\"https://example.com/\">link</a> & more, far too long to fit the sidebar",
        "&lt;not a tag&gt; <h1>Big</h1>",
        "Office",
    };
    std::vector<nvr::StorageServerDescriptor> list{entry(view_testing::localID, names[0].c_str(), true)};
    // The names after the first are paired with these IDs in order; names[0] is the local entry.
    const char* const ids[] = {view_testing::studioID, view_testing::officeID, "C3D2E1F0-0A1B-4C2D-8E3F-405162738495"};
    for (std::size_t i = 1; i < std::size(names); ++i)
        list.push_back(entry(ids[i - 1], names[i].c_str(), false));
    EnvironmentFixture fixture(list);
    StorageServersListView view(*fixture.environment, {});
    // At 170 pixels wide the long names should be cut off; the check below reports it if a
    // platform's font lets them fit.
    view.resize(170, 300);
    view.show();
    // processEvents lets the layout settle, so visualItemRect returns the geometry actually shown.
    QCoreApplication::processEvents();

    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto* item = row(*view.tree(), name);
        ASSERT_NE(item, nullptr);
        const QRect shown = view.tree()->visualItemRect(item);
        // A name counts as cut off when its full text is wider than the row's visible rectangle.
        const bool cutOff = QFontMetrics(item->font(0)).horizontalAdvance(item->text(0)) > shown.width();
        EXPECT_EQ(cutOff, name != "Office") << "the sidebar is not narrow enough for the case";
        // Hovering the row brings up its tool tip.
        QHelpEvent hover(QEvent::ToolTip, shown.center(), view.tree()->viewport()->mapToGlobal(shown.center()));
        QCoreApplication::sendEvent(view.tree()->viewport(), &hover);
        ASSERT_TRUE(QToolTip::isVisible());
        // The tool tip must equal the raw name, so angle brackets and entities must not be
        // rendered.
        EXPECT_EQ(shownToolTip(QToolTip::text()).toStdString(), name);
        // Hiding the tip before the next row keeps isVisible from passing on a leftover tip.
        QToolTip::hideText();
    }
}

} // namespace
