// The invite sheet: what its load task leaves on screen, how it closes, and the invite layout reached
// through its test seam (QR code read back with zbarimg, the link with and without a name, copy, expiry).

#include "SheetTestSupport.hpp"

#include "support/ChildProcess.hpp"
#include "support/QrDecoding.hpp"

#include "Vantorix_Manager/Sheets/GenerateInviteSheet.hpp"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace {

using manager::GenerateInviteSheet;
using LoadState = GenerateInviteSheet::LoadState;
using sheet_testing::waitFor;

// 64 'a' characters, used as the fingerprint of every invite built here.
const std::string kFingerprint(64, 'a');

class GenerateInviteSheetTest : public sheet_testing::QtMainThreadTest {
protected:
    // The sheet is built but not shown, and its load state stays idle until show. The binding
    // mirrors `presented`, and copies go to the recording clipboard.
    GenerateInviteSheet& make() {
        sheet = std::make_unique<GenerateInviteSheet>(
            manager::PresentationBinding{[this] { return presented; }, [this](bool v) { presented = v; }}, nullptr,
            clipboard);
        return *sheet;
    }
    // Shown, with its load task done: the state the test then sets stays.
    GenerateInviteSheet& shownAfterLoad() {
        auto& s = make();
        s.show();
        // The load ends in the error state in these tests, so this waits for that specific kind.
        EXPECT_TRUE(waitFor([&] { return s.loadState().kind == LoadState::Kind::error; }));
        return s;
    }
    // Destroys the sheet before the base teardown runs.
    void TearDown() override {
        sheet.reset();
        QtMainThreadTest::TearDown();
    }

    bool presented = true;
    sheet_testing::RecordingClipboard clipboard;
    std::unique_ptr<GenerateInviteSheet> sheet;
};

TEST_F(GenerateInviteSheetTest, ShowingItReportsThatInvitesMovedToTheViewerApp) {
    auto& s = make();
    EXPECT_EQ(s.size(), QSize(480, 540));
    EXPECT_EQ(s.loadState(), LoadState::idle());
    // Before show, the progress page with its minting label is current.
    EXPECT_EQ(s.currentPage(), s.progressPage());
    EXPECT_EQ(s.progressPage()->findChild<QLabel*>("mintingLabel")->text(), QString::fromUtf8("Minting invite…"));

    s.show();
    ASSERT_TRUE(waitFor([&] { return s.loadState().kind == LoadState::Kind::error; }));
    EXPECT_EQ(s.loadState().message, "The invite flow has been replaced. Use the Remote Access settings in Pellucam to "
                                     "grant access to other devices.");
    // After the load fails, the placeholder page takes over and shows the load message as its
    // title. No link or expiry is kept.
    EXPECT_EQ(s.currentPage(), s.placeholder());
    EXPECT_EQ(s.placeholder()->title().toStdString(), s.loadState().message);
    EXPECT_FALSE(s.link().has_value());
    EXPECT_FALSE(s.expiresAt().has_value());
}

TEST_F(GenerateInviteSheetTest, DoneEscapeAndTheCloseButtonCloseItAndClearTheFlag) {
    // Each way closes a freshly made sheet. make() replaces the previous sheet held by the
    // unique_ptr.
    const std::vector<std::pair<const char*, std::function<void(GenerateInviteSheet&)>>> ways = {
        {"Done", [](GenerateInviteSheet& s) { QTest::mouseClick(s.doneButton(), Qt::LeftButton); }},
        {"Escape", [](GenerateInviteSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"close", [](GenerateInviteSheet& s) { s.close(); }},
    };
    for (const auto& [name, closeIt] : ways) {
        SCOPED_TRACE(name);
        // Reset because the previous round's close cleared it.
        presented = true;
        auto& s = make();
        s.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s, testing_support::safetyNetMs));
        closeIt(s);
        EXPECT_FALSE(presented);
        EXPECT_FALSE(s.isVisible());
    }
}

TEST_F(GenerateInviteSheetTest, HelpButtonAsksForTheInvitesHelp) {
    auto& s = make();
    int asked = 0;
    s.setHelpAction([&] { ++asked; });
    EXPECT_EQ(s.helpButton()->toolTip(), "Storage Servers Help");
    QTest::mouseClick(s.helpButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    // Help only calls the action and leaves the sheet presented.
    EXPECT_TRUE(presented);
}

TEST_F(GenerateInviteSheetTest, ReadyInviteShowsAScannableCodeTheLinkAndTheCode) {
    struct Case {
        const char* name;
        std::optional<std::string> inviteName;
        bool linkCarriesName;
    };
    const std::vector<Case> cases = {{"with name", "Office NAS", true}, {"without name", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = shownAfterLoad();
        // Host, port, fingerprint, code, and an optional name that encode() adds as "&name=".
        const nvr::InviteLink link("192.168.1.20", 12543, kFingerprint, "K7-Q2", c.inviteName);
        // Sets the ready state directly, with no expiry time.
        s.setStateForTesting(LoadState::ready(), link, std::nullopt);
        ASSERT_EQ(s.currentPage(), s.invitePage());

        // encode() is the one reference for the link text, the QR payload and the clipboard copy.
        const auto encoded = QString::fromStdString(link.encode());
        EXPECT_EQ(s.linkText()->fullText(), encoded);
        EXPECT_EQ(encoded.contains("&name="), c.linkCarriesName);
        EXPECT_EQ(s.codeText()->text(), "K7-Q2");
        EXPECT_FALSE(s.expiryText()->isVisible()) << "no expiry without expiresAt";

        const auto qr = s.qrImage()->pixmap();
        ASSERT_FALSE(qr.isNull());
        EXPECT_EQ(qr.size(), QSize(220, 220));
        // The QR payload is decoded only when zbarimg is installed. Otherwise only the 220×220
        // pixmap is checked.
        if (testing_support::programInPath("zbarimg")) {
            testing_support::TemporaryDirectory dir;
            const auto file = dir.path() / "qr.png";
            ASSERT_TRUE(qr.save(QString::fromStdString(file.string()), "PNG"));
            EXPECT_EQ(testing_support::decodeQrCode(file), link.encode());
        }

        QTest::mouseClick(s.copyButton(), Qt::LeftButton);
        ASSERT_FALSE(clipboard.texts.empty());
        EXPECT_EQ(clipboard.texts.back(), encoded);
        // Parsing the copied text gives back an equal InviteLink, name included.
        EXPECT_EQ(nvr::InviteLink::parse(clipboard.texts.back().toStdString()), link);
    }
}

TEST_F(GenerateInviteSheetTest, ExpiryIsShownRelativeToNowAndReadyWithoutLinkSaysNoInvite) {
    auto& s = shownAfterLoad();
    // An expiry 2 × 3600 + 60 seconds ahead of now is shown as "expires in 2 hours".
    s.setStateForTesting(LoadState::ready(), nvr::InviteLink("h", 1, kFingerprint, "c"),
                         platform::Date::now() + 2 * 3600 + 60);
    EXPECT_TRUE(s.expiryText()->isVisible());
    EXPECT_EQ(s.expiryText()->text(), "expires in 2 hours");

    // A ready state without a link falls back to the placeholder titled "No invite".
    s.setStateForTesting(LoadState::ready(), std::nullopt, std::nullopt);
    EXPECT_EQ(s.currentPage(), s.placeholder());
    EXPECT_EQ(s.placeholder()->title(), "No invite");

    // Returning to loading brings back the progress page.
    s.setStateForTesting(LoadState::loading(), std::nullopt, std::nullopt);
    EXPECT_EQ(s.currentPage(), s.progressPage());
}

} // namespace
