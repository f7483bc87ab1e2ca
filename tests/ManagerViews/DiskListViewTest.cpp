// The disk list: what each row shows, the read-only state without a client, and recording switches that
// keep their pending value while new statuses replace the rows' data.

// Before any Qt header (Qt's "emit" macro).
#include "ManagerViews/ViewTesting.hpp"

#include "Vantorix_Manager/Views/DiskListView.hpp"

#include "NvrAPI/NVRError.hpp"
#include "Platform/Async/AsyncStream.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Desktop/QtExecutor.hpp"
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"
#include "Vantorix_Manager/Views/SymbolLabel.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

namespace {

using manager::DiskListView;
using view_testing::disk;
using view_testing::twoDisks;

// The toggle operation with calls that the test ends, one by one.
class ScriptedToggle {
public:
    // The returned operation calls perform with this object's address. The fixture declares script
    // before view, so the view, and every switch it started, is destroyed first.
    DiskListView::OnToggle operation() {
        return [this](std::string id, bool value) { return perform(this, std::move(id), value); };
    }
    // Releases the oldest waiting call: the value travels through its continuation to the gate
    // that perform awaits. True lets that call return and false makes it throw. Calls therefore
    // end in the order they started. ASSERT_FALSE leaves this function early if nothing is
    // waiting.
    void complete(bool succeed) {
        ASSERT_FALSE(waiting.empty());
        auto gate = waiting.front();
        waiting.pop_front();
        gate.yield(succeed);
    }

    // Each (disk id, requested value) pair, in the order the view called the operation. Tests wait
    // on its size to know that a click reached the operation.
    std::vector<std::pair<std::string, bool>> calls;
    // One continuation for each call still waiting. The front entry is the oldest, and complete
    // takes from there.
    std::deque<platform::AsyncStream<bool>::Continuation> waiting;

private:
    // As a coroutine parameter, self is copied into the coroutine frame. The frame lives on after
    // the lambda in operation has returned, so the call does not depend on that lambda staying
    // alive.
    static asio::awaitable<void> perform(ScriptedToggle* self, std::string id, bool value) {
        // A fresh stream for each call, so complete resolves exactly one call and leaves the
        // others waiting.
        auto [gate, continuation] = platform::AsyncStream<bool>::makeStream();
        self->calls.emplace_back(std::move(id), value);
        self->waiting.push_back(continuation);
        // next() gives an optional. value_or(false) makes a stream that ends without a value fail,
        // the same as complete(false).
        auto succeed = co_await gate.next();
        if (!succeed.value_or(false)) {
            // The thrown error is how a failed switch reaches the view.
            // FailedSwitchShowsTheEarlierStateAgain depends on it to see the earlier state
            // restored.
            throw nvr::NVRError::operationNotAllowed("Full Disk Access required");
        }
    }
};

class DiskListViewTest : public testing::Test {
protected:
    // Installed before each test because the view's switch operations run as coroutines. The tests
    // advance them with QTest::qWaitFor and processEvents, which turn the Qt event loop.
    void SetUp() override { platform::desktop::installQtMainThreadExecutor(); }
    // The view goes first, then events already posted are processed while the executor is still
    // installed. Only then is MainThread reset, so the next test starts with no executor left
    // over.
    void TearDown() override {
        view.reset();
        QCoreApplication::processEvents();
        platform::MainThread::reset();
    }

    // Replaces any earlier view, which the height test relies on when it builds one view per list.
    // Showing it makes visibility checks and layout meaningful.
    DiskListView& make(std::vector<nvr::DiskInfo> disks, bool canToggle) {
        view = std::make_unique<DiskListView>(std::move(disks), canToggle, script.operation());
        view->show();
        return *view;
    }

    // Only for text columns: the disk column has a cell widget rather than an item, and item()
    // would then give null.
    QString cell(int row, int column) const { return view->table()->item(row, column)->text(); }
    // The disk cell is a widget holding two labels. Joining them with '|' gives "label|path", for
    // example "Spare|/media/Spare" for the second disk.
    QString diskCell(int row) const {
        QStringList lines;
        for (auto* label : view->table()->cellWidget(row, DiskListView::diskColumn)->findChildren<QLabel*>()) {
            lines << label->text();
        }
        return lines.join(QLatin1Char('|'));
    }
    // Needs a view built or switched with canToggle true; otherwise toggleFor returns null.
    void flip(const std::string& id) { QTest::mouseClick(view->toggleFor(id), Qt::LeftButton); }

    ScriptedToggle script;
    std::unique_ptr<DiskListView> view;
};

TEST_F(DiskListViewTest, WithoutDisksOnlyTheExplanationShows) {
    // An empty list with switching allowed still shows only the explanation; the table stays
    // hidden.
    auto& list = make({}, true);
    EXPECT_EQ(list.title(), "Disks");
    EXPECT_TRUE(list.emptyLabel()->isVisible());
    EXPECT_EQ(list.emptyLabel()->text(), "No disks reported by the daemon yet.");
    EXPECT_FALSE(list.table()->isVisible());

    // setDisks moves between the explanation and the table in both directions, not just on
    // construction.
    list.setDisks(twoDisks());
    EXPECT_FALSE(list.emptyLabel()->isVisible());
    EXPECT_TRUE(list.table()->isVisible());
    list.setDisks({});
    EXPECT_TRUE(list.emptyLabel()->isVisible());
    EXPECT_FALSE(list.table()->isVisible());
}

TEST_F(DiskListViewTest, RowsShowEachDiskInTheSixColumns) {
    auto& list = make(twoDisks(), false);
    auto* table = list.table();
    ASSERT_EQ(table->columnCount(), 6);
    QStringList titles;
    for (int c = 0; c < 6; ++c) {
        titles << table->horizontalHeaderItem(c)->text();
    }
    EXPECT_EQ(titles, (QStringList{"Disk", "Used", "Free", "Stored", "Retention", "Recording"}));
    // Rows cannot be selected or sorted, and the table is kept at least 120 high.
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(table->isSortingEnabled());
    EXPECT_GE(table->minimumHeight(), 120);

    ASSERT_EQ(table->rowCount(), 2);
    // Expectations come from a second call to twoDisks, so the test relies on that helper giving
    // the same disks each time.
    const auto disks = twoDisks();
    for (int row = 0; row < 2; ++row) {
        const auto& d = disks[static_cast<std::size_t>(row)];
        SCOPED_TRACE(d.id);
        EXPECT_EQ(diskCell(row), QString::fromStdString(d.label + "|" + d.mountPath));
        EXPECT_EQ(cell(row, DiskListView::usedColumn), QString::fromStdString(d.formattedUsage()));
        EXPECT_EQ(cell(row, DiskListView::freeColumn), QString::fromStdString(d.formattedFree()));
    }
    // Only the first disk is checked for stored bytes and retention. Its bytesStored must be set,
    // since it is dereferenced here.
    EXPECT_EQ(cell(0, DiskListView::storedColumn), QString::fromStdString(*disks[0].formattedBytesStored()));
    EXPECT_EQ(cell(0, DiskListView::retentionColumn), "3 days, 4 hours of footage");
}

TEST_F(DiskListViewTest, UnknownStoredAndRetentionShowADash) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> stored, oldest, newest;
        const char* storedText;
        const char* retentionText;
    };
    // Retention shows a dash when no times are known, when the oldest time is zero, or when the
    // newest is before the oldest. Equal times, as in "one moment", show "Today". A null
    // storedText checks only that the stored cell is not a dash.
    const Case cases[] = {
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, "—", "—"},
        {"oldest at zero", 10, 0, 5'000, nullptr, "—"},
        {"newest before oldest", 10, 9'000, 5'000, nullptr, "—"},
        {"one moment", 10, 5'000, 5'000, nullptr, "Today"},
    };
    // One view for all cases: each setDisks replaces the single row, so row 0 is always the case
    // under test.
    auto& list = make({}, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = disk("d", "D", true);
        d.bytesStored = c.stored;
        d.oldestSegmentMs = c.oldest;
        d.newestSegmentMs = c.newest;
        list.setDisks({d});
        if (c.storedText) {
            EXPECT_EQ(cell(0, DiskListView::storedColumn), QString::fromUtf8(c.storedText));
        } else {
            EXPECT_NE(cell(0, DiskListView::storedColumn), "—");
        }
        EXPECT_EQ(cell(0, DiskListView::retentionColumn), QString::fromUtf8(c.retentionText));
    }
}

TEST_F(DiskListViewTest, RecordingColumnIsASwitchOnlyWhenSwitchingIsPossible) {
    // Built with switching off, so the Recording column shows a symbol label and toggleFor gives
    // null.
    auto& list = make(twoDisks(), false);
    EXPECT_EQ(list.toggleFor("disk-a"), nullptr);
    auto* recording = list.recordingLabelFor("disk-a");
    auto* paused = list.recordingLabelFor("disk-b");
    ASSERT_TRUE(recording && paused);
    EXPECT_EQ(recording->text(), "Recording");
    EXPECT_EQ(recording->symbol(), "record.circle.fill");
    // Recording is red and Paused is any other colour, so the two states differ by colour as well
    // as text and symbol.
    EXPECT_EQ(recording->color(), QColor(Qt::red));
    EXPECT_EQ(paused->text(), "Paused");
    EXPECT_EQ(paused->symbol(), "pause.circle");
    EXPECT_NE(paused->color(), QColor(Qt::red));

    // setCanToggle replaces the labels with switches in the existing rows, without new disks. Each
    // switch starts at its disk's state.
    list.setCanToggle(true);
    EXPECT_EQ(list.recordingLabelFor("disk-a"), nullptr);
    for (auto [id, on] : {std::pair{"disk-a", true}, std::pair{"disk-b", false}}) {
        auto* toggle = list.toggleFor(id);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->isOn(), on);
        // No switch in this view asks before turning recording off.
        EXPECT_FALSE(toggle->confirmDisable());
    }
}

TEST_F(DiskListViewTest, SwitchingOffAsksNothingAndCallsTheOperationWithTheDiskID) {
    auto& list = make(twoDisks(), true);
    // disk-a starts on, so the click asks for false.
    flip("disk-a");
    EXPECT_FALSE(list.toggleFor("disk-a")->showConfirmDisable());
    // The operation runs through the event loop, not inside the click, so the test waits for the
    // call to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !script.calls.empty(); }, 60000));
    EXPECT_EQ(script.calls.front(), (std::pair<std::string, bool>{"disk-a", false}));
    // Ends the call so no coroutine is still waiting when TearDown destroys the view.
    script.complete(true);
}

TEST_F(DiskListViewTest, PendingValueSurvivesStatusUpdatesAndReordering) {
    auto& list = make(twoDisks(), true);
    // disk-b starts off, so the click asks for true, and that request stays pending until
    // complete.
    flip("disk-b");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.calls.size() == 1; }, 60000));
    auto* toggle = list.toggleFor("disk-b");
    EXPECT_EQ(toggle->pendingValue(), true);

    // A status with new figures, then one with the disks in another order and a third disk.
    auto update = twoDisks();
    // Only the free space changes. The row must keep the same switch object and its pending
    // request.
    update[1].freeBytes -= 1'000'000'000;
    list.setDisks(update);
    EXPECT_EQ(list.toggleFor("disk-b"), toggle);
    EXPECT_EQ(toggle->pendingValue(), true);
    // While a request is pending, the switch shows the requested value rather than the status's
    // value.
    EXPECT_TRUE(toggle->shownValue());

    // A new disk comes first, so disk-b moves from row 0 to row 1 and must carry its switch with
    // it.
    std::vector<nvr::DiskInfo> reordered{disk("disk-c", "New", true), update[1], update[0]};
    list.setDisks(reordered);
    EXPECT_EQ(list.rowOf("disk-b"), 1);
    EXPECT_EQ(list.toggleFor("disk-b"), toggle);
    EXPECT_EQ(toggle->pendingValue(), true);
    EXPECT_TRUE(toggle->isVisible());

    // The switch ends; the next status carries the disk's new state.
    script.complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle->pendingValue(); }, 60000));
    reordered[1].isEnabled = true;
    list.setDisks(reordered);
    EXPECT_TRUE(toggle->isOn());
}

TEST_F(DiskListViewTest, FailedSwitchShowsTheEarlierStateAgain) {
    auto& list = make(twoDisks(), true);
    // disk-a is on, so the click shows off at once while the operation waits.
    flip("disk-a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.calls.size() == 1; }, 60000));
    EXPECT_FALSE(list.toggleFor("disk-a")->shownValue());
    // A false completion makes perform throw. After pendingValue clears, the switch shows disk-a's
    // earlier state, on.
    script.complete(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.toggleFor("disk-a")->pendingValue(); }, 60000));
    EXPECT_TRUE(list.toggleFor("disk-a")->shownValue());
}

} // namespace

namespace {

TEST_F(DiskListViewTest, LongLabelsAndPathsElideSoThatEveryColumnStaysInView) {
    const std::string label = "Archive of the north building's cameras, the long-term copy kept off site";
    const std::string path = "/media/recordings/archive-volume-with-a-very-long-name/cameras/north/building/Final";
    auto disks = twoDisks();
    disks[0].label = label;
    disks[0].mountPath = path;
    auto& list = make(disks, true);
    // 760 wide leaves room for every column only if the long label and path are elided.
    list.resize(760, list.height()); // room for every column with short names
    QCoreApplication::processEvents();

    auto* table = list.table();
    auto* header = table->horizontalHeader();
    const int lastColumn = DiskListView::recordingColumn;
    // The right edge of the last column must lie inside the viewport; otherwise the switches would
    // need horizontal scrolling.
    EXPECT_LE(header->sectionViewportPosition(lastColumn) + header->sectionSize(lastColumn), table->viewport()->width())
        << "the Recording column is pushed out of view";
    EXPECT_TRUE(list.toggleFor("disk-a")->isVisible());

    const auto labels = table->cellWidget(0, DiskListView::diskColumn)->findChildren<manager::ElidedLabel*>();
    ASSERT_EQ(labels.size(), 2);
    const QString shownLabel = labels[0]->text();
    const QString shownPath = labels[1]->text();
    // A label is cut at its end: the shown text minus its trailing ellipsis is a prefix of the
    // full label.
    EXPECT_TRUE(shownLabel.endsWith(QChar(0x2026))) << shownLabel.toStdString();
    EXPECT_TRUE(QString::fromStdString(label).startsWith(shownLabel.chopped(1))) << "a label is cut at its end";
    // A path is cut in the middle, so both its start and its last component stay readable.
    EXPECT_TRUE(shownPath.contains(QChar(0x2026))) << shownPath.toStdString();
    EXPECT_TRUE(shownPath.startsWith(QStringLiteral("/media/"))) << "a path keeps both ends";
    EXPECT_TRUE(shownPath.endsWith(QStringLiteral("/Final")));
    // The full texts remain in fullText and in the tooltip.
    EXPECT_EQ(labels[0]->fullText().toStdString(), label);
    EXPECT_EQ(labels[1]->toolTip().toStdString(), path);
    EXPECT_EQ(diskCell(1), "Spare|/media/Spare") << "short texts are shown whole";
}

TEST_F(DiskListViewTest, TheTableIsAsHighAsItsRowsAndNoLower120Points) {
    std::vector<nvr::DiskInfo> many;
    // Eight disks, alternating even and odd, make a list taller than the 120 minimum.
    for (int i = 0; i < 8; ++i)
        many.push_back(disk("disk-" + std::to_string(i), "Disk " + std::to_string(i), i % 2 == 0));
    // One, two and eight disks. make replaces the view for each list.
    const std::vector<std::vector<nvr::DiskInfo>> lists = {{twoDisks()[0]}, twoDisks(), many};
    std::vector<int> heights;
    for (const auto& disks : lists) {
        SCOPED_TRACE(disks.size());
        auto& list = make(disks, true);
        list.resize(760, 600); // more room than the rows need
        QCoreApplication::processEvents();
        auto* table = list.table();
        int rows = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            rows += table->rowHeight(row);
        // needed is every row's height plus the header and the frame above and below.
        const int needed = rows + table->horizontalHeader()->height() + 2 * table->frameWidth();
        EXPECT_FALSE(table->verticalScrollBar()->isVisible());
        EXPECT_GE(table->viewport()->height(), rows) << "every row is in view";
        // The table shows every row without a scroll bar and is no taller than the larger of its
        // minimum and needed.
        EXPECT_LE(table->height(), std::max(DiskListView::minimumTableHeight, needed)) << "no empty space below";
        EXPECT_GE(table->height(), DiskListView::minimumTableHeight);
        heights.push_back(table->height());
    }
    // Eight rows give a taller table than two, so above the minimum the height follows the rows.
    EXPECT_GT(heights[2], heights[1]);
}

// Equal advances for all ten digits: numbers that change in place keep their columns.
bool hasTabularDigits(const QFont& font) {
    // Compares each digit's advance with the advance of '0' exactly; any difference means the
    // digits are not tabular.
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero)
            return false;
    return true;
}

TEST_F(DiskListViewTest, UsedFreeAndStoredShowTabularDigits) {
    // The used, free and stored cells of the first row must use a font whose ten digits have equal
    // advances.
    auto& list = make(twoDisks(), true);
    for (int column : {DiskListView::usedColumn, DiskListView::freeColumn, DiskListView::storedColumn}) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(hasTabularDigits(list.table()->item(0, column)->font()));
    }
    // Whatever font a desktop gives, the digit font has them.
    for (const QString& family : QFontDatabase::families()) {
        SCOPED_TRACE(family.toStdString());
        QFont font(family);
        font.setPointSizeF(11);
        EXPECT_TRUE(hasTabularDigits(manager::monospacedDigitFont(font)));
    }
}

} // namespace

namespace {

TEST(DiskListColumnsTest, ValuesWrapFirstThenTheDiskColumnElidesAndTheSwitchesKeepTheirWidth) {
    // disk, used, free, stored, retention, recording: {natural, least, kept}; the disk keeps 70 (ten characters).
    const std::array<DiskListView::ColumnNeeds, DiskListView::columnCount> needs{
        {{100, 20, 70}, {50, 30}, {40, 30}, {50, 40}, {60, 40}, {50, 50}}};
    struct Case {
        const char* what;
        int available;
        std::array<int, DiskListView::columnCount> widths;
    };
    const Case cases[] = {
        {"room to spare goes to the disk column", 400, {150, 50, 40, 50, 60, 50}},
        {"exactly the natural widths", 350, {100, 50, 40, 50, 60, 50}},
        {"values give up alike while the disk keeps a quarter", 300, {75, 42, 36, 46, 51, 50}},
        {"a quarter is less than ten characters: the disk keeps those", 280, {70, 37, 33, 44, 46, 50}},
        {"the disk keeps ten characters until the values are at their least", 260, {70, 30, 30, 40, 40, 50}},
        {"then the disk column gives way", 220, {30, 30, 30, 40, 40, 50}},
        {"everything at its least", 210, {20, 30, 30, 40, 40, 50}},
        {"below every least the table scrolls rather than break a number", 105, {20, 30, 30, 40, 40, 50}},
        {"no room", 0, {20, 30, 30, 40, 40, 50}},
    };
    // Worked case at 300: the natural widths need 350, so 50 must go. The disk keeps 300/4 = 75
    // and the switch keeps 50. The values share the remaining 175 as 42+36+46+51. At 280 a quarter
    // is 70, which equals the ten characters. At 260 the values reach their least of 140, and at
    // 105 the widths stay at the least sum of 210.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DiskListView::fitColumns(c.available, needs), c.widths);
    }
}

// For every width from 0 to 1200: no column falls below its least, the switch keeps its least, and
// the widths add up to the larger of available and the least sum. While the disk has less than it
// keeps, every value column sits at its least.
TEST(DiskListColumnsTest, TheColumnsFillTheTableAndNeverGoBelowTheirLeast) {
    // Awkward numbers, a disk column narrower than its title, kept widths outside the least and natural ones, and
    // columns that need nothing.
    const std::array<DiskListView::ColumnNeeds, DiskListView::columnCount> needsSets[] = {
        {{{417, 33, 121}, {97, 31}, {61, 29}, {93, 47}, {151, 61}, {53, 53}}},
        {{{10, 40, 25}, {7, 7}, {0, 0}, {13, 5}, {3, 1}, {85, 85}}},
        {{{90, 20, 300}, {40, 30}, {40, 30}, {40, 30}, {40, 30}, {60, 20}}},
        {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const auto& needs : needsSets) {
        // The switch is never cut: its least is its natural width.
        std::array<int, DiskListView::columnCount> least{};
        int allLeast = 0;
        for (int c = 0; c < DiskListView::columnCount; ++c) {
            // The switch's least is the larger of its natural and least widths, so the switch is
            // never cut.
            least[c] = c == DiskListView::recordingColumn ? std::max(needs[c].natural, needs[c].least) : needs[c].least;
            allLeast += least[c];
        }
        const auto& disk = needs[DiskListView::diskColumn];
        // The disk's kept width is clamped between its least and the larger of least and natural.
        // {10, 40, 25} gives 40, and {90, 20, 300} gives 90.
        const int diskKeeps = std::clamp(disk.kept, disk.least, std::max(disk.natural, disk.least));
        for (int available = 0; available <= 1200; ++available) {
            SCOPED_TRACE(available);
            const auto widths = DiskListView::fitColumns(available, needs);
            int sum = 0;
            for (int c = 0; c < DiskListView::columnCount; ++c) {
                EXPECT_GE(widths[c], least[c]) << c;
                sum += widths[c];
            }
            // ASSERT ends the whole test at the first wrong sum instead of repeating the failure
            // for every later width.
            ASSERT_EQ(sum, std::max(available, allLeast));
            EXPECT_EQ(widths[DiskListView::recordingColumn], least[DiskListView::recordingColumn]);
            if (widths[DiskListView::diskColumn] < diskKeeps) {
                for (int c = DiskListView::usedColumn; c < DiskListView::recordingColumn; ++c)
                    EXPECT_EQ(widths[c], least[c]) << "a value column takes more while the disk has less than it keeps";
            }
        }
    }
}

using view_testing::shownToolTip;

// Texts that Qt would take for markup, and some it would not.
const char* const markupSamples[] = {
    "<h1>Big</h1>",
    "<b>Recordings</b> A",
    "Backup <a href=\"https://example.com/\">link</a>",
    "/media/<i>cams</i>/north",
    "&lt;not a tag&gt;",
    "a &amp; b",
    "<!DOCTYPE html><p>x</p>",
    "<?xml version=\"1.0\"?><b>x</b>",
    "<qt>x",
    "  two  spaces <br> and <b>",
    "Tom & Jerry <3",
    "\u00e9t\u00e9 <u>\U0001F600</u>",
    "Plain label",
};

TEST_F(DiskListViewTest, LabelsAndPathsShowInTheirToolTipsAsTheyAre) {
    std::vector<nvr::DiskInfo> disks;
    for (std::size_t i = 0; i < std::size(markupSamples); ++i) {
        // Each disk takes one markup sample as its label and "/mnt/" plus the same sample as its
        // path.
        auto d = disk("disk-" + std::to_string(i), markupSamples[i], true);
        d.mountPath = std::string("/mnt/") + markupSamples[i];
        disks.push_back(d);
    }
    auto& list = make(disks, true);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        SCOPED_TRACE(disks[i].label);
        // Looked up by id rather than by index, so the check does not depend on the view keeping
        // the input order.
        const int row = list.rowOf(disks[i].id);
        const auto labels =
            list.table()->cellWidget(row, DiskListView::diskColumn)->findChildren<manager::ElidedLabel*>();
        ASSERT_EQ(labels.size(), 2);
        // Read back through shownToolTip, each tooltip must equal the raw text. Both labels also
        // use PlainText, so their shown text is never treated as markup.
        EXPECT_EQ(shownToolTip(labels[0]->toolTip()).toStdString(), disks[i].label);
        EXPECT_EQ(shownToolTip(labels[1]->toolTip()).toStdString(), disks[i].mountPath);
        EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
        EXPECT_EQ(labels[1]->textFormat(), Qt::PlainText);
    }
}

TEST(PlainTextToolTipTest, AnyTextIsShownAsItIs) {
    // Each fixed sample must survive plainTextToolTip and come back exactly as given.
    for (const char* sample : markupSamples) {
        SCOPED_TRACE(sample);
        EXPECT_EQ(shownToolTip(manager::plainTextToolTip(QString::fromUtf8(sample))).toStdString(), sample);
    }
    // Random texts of every length class, from the characters that markup is made of and a few others.
    const QString alphabet = QString::fromUtf8("<>&;#/\"'=! -_abcXYZ019\u00e9\u4e2d\t\n");
    // A fixed seed makes the same texts come up on every run, so a failure can be reproduced.
    std::mt19937 random(20240615);
    for (int length : {0, 1, 2, 3, 5, 8, 16, 64, 300, 2000}) {
        for (int round = 0; round < 200; ++round) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += alphabet[static_cast<int>(random() % static_cast<unsigned>(alphabet.size()))];
            // ASSERT stops the test at the first text that changes, which the message prints.
            ASSERT_EQ(shownToolTip(manager::plainTextToolTip(text)), text) << text.toStdString();
        }
    }
}

} // namespace
