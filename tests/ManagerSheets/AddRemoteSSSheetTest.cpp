// The add-server sheet: preview and "Connect" follow the pasted text exactly as typed, "Connect" ends in
// the red text about the viewer app (the redeem step runs on a real event-loop group), typing clears it,
// the keys, and the error wording of every redeem failure.

#include "SheetTestSupport.hpp"

#include "Platform/Async/EventLoopGroup.hpp"

#include "NvrAPI/NVRError.hpp"
#include "Vantorix_Manager/Sheets/AddRemoteSSSheet.hpp"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <atomic>
#include <future>
#include <memory>
#include <utility>

namespace {

using manager::AddRemoteSSSheet;
using RedeemState = AddRemoteSSSheet::RedeemState;
using sheet_testing::waitFor;

// A 64-character hexadecimal fingerprint in upper case. kLink carries this form, so the preview
// test can check that the sheet shows the lower-case kFingerprintLower instead.
const std::string kFingerprintUpper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
const std::string kFingerprintLower = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
// A well-formed invite link with host, port, fingerprint and code. The cases append to it or
// prefix it to get their variants, so changing it or kFingerprintUpper changes every row that uses
// it.
const std::string kLink = "vtss://invite?host=192.168.1.20&port=12543&fp=" + kFingerprintUpper + "&code=K7";
// The red status text a Connect ends in. EveryRedeemFailureHasItsText maps inviteFlowRemoved to
// this same string, so both tests depend on it.
const std::string kReplaced =
    "The invite flow has been replaced. Use the Remote Access settings in Pellucam to grant access to other devices.";

// The GUI thread's executor, as the main-thread executor for the rest of a test, counting the work outstanding
// on it the way Asio's own event loops do: a task spawned there holds some until it has ended.
class CountingMainThreadExecutor {
public:
    // The copy it installs is untracked, so creating it counts nothing. Only copies that asio
    // requires to be tracked, such as the work a spawned task holds, raise outstandingWork above
    // zero.
    CountingMainThreadExecutor() { platform::MainThread::setExecutor(asio::any_io_executor(Executor(count_, false))); }
    int outstandingWork() const { return count_->load(); }

private:
    // A minimal asio standard executor that forwards each function to the Qt executor. Its tracked
    // copies are counted in an atomic counter shared by all copies.
    class Executor {
    public:
        // Each tracked instance adds one on construction and removes one on destruction. The
        // counter therefore equals the number of live tracked copies, for example 0 once a task's
        // last tracked copy is gone.
        Executor(std::shared_ptr<std::atomic<int>> count, bool tracked) noexcept
            : count_(std::move(count)), tracked_(tracked) {
            take();
        }
        // Copying goes through the main constructor, so a tracked copy takes its own unit. A
        // member-wise copy would add nothing while its destructor still subtracts one, driving the
        // count negative.
        Executor(const Executor& other) noexcept : Executor(other.count_, other.tracked_) {}
        // Copy-and-swap keeps the count balanced. Example: assigning untracked onto tracked: the
        // temporary takes nothing, the swap gives the temporary the tracked state, and the
        // temporary's destruction releases that one unit.
        Executor& operator=(const Executor& other) noexcept {
            Executor copy(other);
            std::swap(count_, copy.count_);
            std::swap(tracked_, copy.tracked_);
            return *this;
        }
        ~Executor() {
            if (tracked_) {
                --*count_;
            }
        }

        // These queries are the properties asio inspects to accept this type as an executor: the
        // Qt context, never-blocking, and the tracking flag.
        platform::desktop::QtExecutionContext& query(asio::execution::context_t) const noexcept {
            return platform::desktop::QtExecutionContext::instance();
        }
        static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
            return asio::execution::blocking.never;
        }
        asio::execution::outstanding_work_t query(asio::execution::outstanding_work_t) const noexcept {
            return tracked_ ? asio::execution::outstanding_work_t(asio::execution::outstanding_work.tracked)
                            : asio::execution::outstanding_work_t(asio::execution::outstanding_work.untracked);
        }
        // Never-blocking is the only blocking mode this type offers, so requiring it returns an
        // unchanged copy.
        Executor require(asio::execution::blocking_t::never_t) const { return *this; }
        // Requiring tracked work builds a new instance through the counting constructor. This is
        // how a spawned task's work shows up in outstandingWork.
        Executor require(asio::execution::outstanding_work_t::tracked_t) const { return Executor(count_, true); }
        Executor require(asio::execution::outstanding_work_t::untracked_t) const { return Executor(count_, false); }

        // Every submitted function goes to a fresh QtExecutor, whatever the tracking flag, so the
        // work runs on the GUI thread.
        template <class F> void execute(F f) const { platform::desktop::QtExecutor().execute(std::move(f)); }

        // Executors are equal only when they share the same counter and the same tracking flag.
        friend bool operator==(const Executor& a, const Executor& b) noexcept {
            return a.count_ == b.count_ && a.tracked_ == b.tracked_;
        }
        friend bool operator!=(const Executor& a, const Executor& b) noexcept { return !(a == b); }

    private:
        void take() noexcept {
            if (tracked_) {
                ++*count_;
            }
        }

        std::shared_ptr<std::atomic<int>> count_;
        bool tracked_;
    };

    // Shared by the installed executor and by every copy asio makes from it. This keeps the count
    // readable from the test after those copies are gone.
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

class AddRemoteSSSheetTest : public sheet_testing::QtMainThreadTest {
protected:
    // The presentation binding reads and writes `presented`, so a close is seen as `presented`
    // turning false. The sheet gets the fixture's one-thread group for the redeem step, and is
    // shown and waited on until exposed so the visibility checks below mean something.
    AddRemoteSSSheet& make() {
        sheet = std::make_unique<AddRemoteSSSheet>(
            manager::PresentationBinding{[this] { return presented; }, [this](bool v) { presented = v; }}, nullptr,
            &group);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), testing_support::safetyNetMs));
        return *sheet;
    }
    // Replaces the whole text in one step rather than typing keys. The exact string, including
    // leading blanks and a trailing line break, therefore reaches the parser.
    void type(const std::string& text) { sheet->linkField()->setPlainText(QString::fromStdString(text)); }
    // Destroys the sheet before the base class's teardown runs, so the widget never outlives that
    // step.
    void TearDown() override {
        sheet.reset();
        QtMainThreadTest::TearDown();
    }

    // A single thread, so a task posted ahead of the redeem step blocks it, as
    // AConnectThatOutlivesTheSheetLeavesItAlone relies on.
    platform::EventLoopGroup group{1};
    // Starts true, as for a presented sheet. The sheet clears it through the binding when it
    // closes.
    bool presented = true;
    std::unique_ptr<AddRemoteSSSheet> sheet;
};

TEST_F(AddRemoteSSSheetTest, PreviewAndConnectFollowTheTextExactlyAsTyped) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        std::string host;
        std::optional<std::string> inviteName;
    };
    // In every row `valid` decides three things together: a parsed link, a visible preview and an
    // enabled Connect. The blank and line-break rows fail because the text is not trimmed. 70000
    // fails because it is above the largest port, 65535.
    const std::vector<Case> cases = {
        {"empty", "", false, "", std::nullopt},
        {"valid, no name", kLink, true, "192.168.1.20:12543", std::nullopt},
        {"valid, with name", kLink + "&name=Office%20NAS", true, "192.168.1.20:12543", "Office NAS"},
        {"leading blank", " " + kLink, false, "", std::nullopt},
        {"trailing line break", kLink + "\n", false, "", std::nullopt},
        {"not a link", "hello there", false, "", std::nullopt},
        {"port out of range", "vtss://invite?host=h&port=70000&fp=" + kFingerprintUpper + "&code=K7", false, "",
         std::nullopt},
    };
    auto& s = make();
    EXPECT_EQ(s.size(), QSize(520, 460));
    EXPECT_EQ(s.linkField()->placeholderText(), QString::fromUtf8("vtss://invite?host=…&port=…&fp=…&code=…"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.text);
        EXPECT_EQ(s.parsedLink().has_value(), c.valid);
        EXPECT_EQ(s.previewBox()->isVisible(), c.valid);
        EXPECT_EQ(s.connectButton()->isEnabled(), c.valid);
        if (!c.valid) {
            continue;
        }
        EXPECT_EQ(s.hostValue()->fullText().toStdString(), c.host);
        // The preview shows the lower-case form that the parser keeps.
        EXPECT_EQ(s.fingerprintValue()->fullText().toStdString(), kFingerprintLower);
        // The name row appears only when the link has a name parameter, which is shown
        // percent-decoded ("Office%20NAS" becomes "Office NAS").
        EXPECT_EQ(s.nameValue()->isVisible(), c.inviteName.has_value());
        EXPECT_EQ(s.nameLabel()->isVisible(), c.inviteName.has_value());
        if (c.inviteName) {
            EXPECT_EQ(s.nameValue()->fullText().toStdString(), *c.inviteName);
        }
    }
}

TEST_F(AddRemoteSSSheetTest, ConnectEndsInTheRedTextAboutTheViewerAppAndTypingClearsIt) {
    auto& s = make();
    type(kLink);
    EXPECT_EQ(s.state(), RedeemState::idle());
    EXPECT_FALSE(s.statusRow()->isVisible());

    QTest::mouseClick(s.connectButton(), Qt::LeftButton);
    // The redeem step runs on the group's thread and its outcome reaches the GUI thread later, so
    // the test polls instead of checking right after the click.
    ASSERT_TRUE(waitFor([&] { return s.state().kind == RedeemState::Kind::error; }));
    EXPECT_EQ(s.state().text, kReplaced);
    EXPECT_TRUE(s.statusRow()->isVisible());
    EXPECT_EQ(s.statusText()->text().toStdString(), kReplaced);
    EXPECT_EQ(s.statusText()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(presented) << "the sheet never closes by itself";

    // Any edit, even one to another valid link, returns the state to idle and hides the status
    // row.
    type(kLink + "&name=x");
    EXPECT_EQ(s.state(), RedeemState::idle());
    EXPECT_FALSE(s.statusRow()->isVisible());
}

TEST_F(AddRemoteSSSheetTest, ReturnPressesConnectOnlyWhenEnabledAndEscapeCancels) {
    auto& s = make();
    s.linkField()->setFocus();
    QTest::keyClick(s.linkField(), Qt::Key_Return);
    // Lets any click that Return may have posted be handled before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.state(), RedeemState::idle()) << "Connect is disabled without a link";
    EXPECT_EQ(s.pasted(), "") << "Return never breaks the line";

    type(kLink);
    // With a valid link, Return acts as Connect, and the field's text is left as pasted.
    QTest::keyClick(s.linkField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return s.state().kind == RedeemState::Kind::error; }));
    EXPECT_EQ(s.pasted().toStdString(), kLink);

    // Escape closes the sheet through the binding and hides it, even after an error.
    QTest::keyClick(s.linkField(), Qt::Key_Escape);
    EXPECT_FALSE(presented);
    EXPECT_FALSE(s.isVisible());
}

TEST_F(AddRemoteSSSheetTest, CancelAndHelpButtons) {
    auto& s = make();
    int help = 0;
    s.setHelpAction([&] { ++help; });
    QTest::mouseClick(s.helpButton(), Qt::LeftButton);
    EXPECT_EQ(help, 1);
    EXPECT_EQ(s.helpButton()->toolTip(), "Storage Servers Help");
    // Cancel clears `presented` through the binding.
    QTest::mouseClick(s.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(presented);
}

TEST_F(AddRemoteSSSheetTest, AConnectThatOutlivesTheSheetLeavesItAlone) {
    // The group's one thread is held, so the redeem step is still pending when the sheet goes away.
    std::promise<void> release;
    // The group's only thread blocks on this future until `release` is set, so the redeem task
    // queued behind it cannot start.
    auto gate = release.get_future().share();
    asio::post(group.executor(), [gate] { gate.wait(); });

    // Made before the sheet, so the tasks the sheet spawns on the main thread use the counting
    // executor.
    const CountingMainThreadExecutor mainThread;
    auto& s = make();
    type(kLink);
    QTest::mouseClick(s.connectButton(), Qt::LeftButton);
    // The state stays at redeeming because the redeem is blocked behind the gate, with the spinner
    // shown and Connect disabled.
    ASSERT_TRUE(waitFor([&] { return s.state().kind == RedeemState::Kind::redeeming; }));
    EXPECT_TRUE(s.statusSpinner()->isVisible());
    EXPECT_EQ(s.statusText()->text(), QString::fromUtf8("Connecting…"));
    EXPECT_FALSE(s.connectButton()->isEnabled());
    EXPECT_GT(mainThread.outstandingWork(), 0) << "the connect task holds work on the main thread";
    // Destroys the sheet while the redeem step is still blocked.
    sheet.reset();

    // Unblocks the group's thread, so the redeem finishes and its completion is posted to the GUI
    // thread.
    release.set_value();
    // The outcome has reached the main thread, with no sheet to apply it to, once the task has ended there.
    EXPECT_TRUE(waitFor([&] { return mainThread.outstandingWork() == 0; })) << "the connect task never ended";
}

TEST_F(AddRemoteSSSheetTest, EveryRedeemFailureHasItsText) {
    // Each failure kind has its own wording. A fingerprint mismatch lists the expected and actual
    // values on separate lines. An NVRError uses its userMessage and any other exception its
    // what(), both after "Connect failed: ".
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(nvr::InviteRedeemError::fingerprintMismatch("aa11", "bb22")),
         "Certificate fingerprint mismatch.\nExpected: aa11\nActual: bb22"},
        {std::make_exception_ptr(nvr::InviteRedeemError::missingCertificate()),
         "Daemon didn't present a TLS certificate during registration."},
        {std::make_exception_ptr(nvr::InviteRedeemError::inviteFlowRemoved()), kReplaced},
        {std::make_exception_ptr(nvr::NVRError::timeout()),
         "Connect failed: " + nvr::NVRError::timeout().userMessage()},
        {std::make_exception_ptr(std::runtime_error("socket closed")), "Connect failed: socket closed"},
    };
    for (const auto& [error, text] : cases) {
        // redeemErrorText is static, so it is checked without building a sheet.
        EXPECT_EQ(AddRemoteSSSheet::redeemErrorText(error), text);
    }
}

} // namespace
