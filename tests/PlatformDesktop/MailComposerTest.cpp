#include "Platform/Desktop/MailComposer.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>

#include "support/SafetyNet.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using platform::desktop::MailMessage;
using platform::desktop::XdgMailComposer;

namespace {

// Stand-ins for xdg-email and xdg-mime: real programs that record their arguments, one per NUL-terminated field.
class MailComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vt-mail-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        xdgEmail = dir / "xdg-email";
        xdgMime = dir / "xdg-mime";
        record = dir / "args";
        writeScript(xdgEmail, "printf '%s\\0' \"$@\" > '" + record.string() + ".tmp' && mv '" + record.string() +
                                  ".tmp' '" + record.string() + "'\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    static void writeScript(const fs::path& path, const std::string& body) {
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
    }

    std::vector<std::string> recordedArguments() {
        // compose() starts xdg-email detached; wait until it has written its record.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
            QThread::msleep(10);
        }
        std::ifstream in(record, std::ios::binary);
        std::vector<std::string> args;
        std::string field;
        while (std::getline(in, field, '\0')) {
            args.push_back(field);
        }
        return args;
    }

    XdgMailComposer composer() const {
        return XdgMailComposer(QString::fromStdString(xdgEmail.string()), QString::fromStdString(xdgMime.string()),
                               unhurried);
    }

    // Long enough that no query outlives it while a test waits; the tests' own waits give up well before it.
    static constexpr std::chrono::milliseconds unhurried = std::chrono::minutes(10);

    fs::path dir, xdgEmail, xdgMime, record;
};

TEST_F(MailComposerTest, MailClientIsThereOnlyWithXdgEmailAndAMailtoHandler) {
    struct Case {
        const char* name;
        bool haveXdgEmail;
        std::optional<std::string> xdgMimeBody;
        bool expected;
        std::chrono::milliseconds limit = unhurried;
    };
    const std::vector<Case> cases = {
        {"handler registered", true, "echo thunderbird.desktop\n", true},
        {"no handler", true, "echo\n", false},
        {"query fails", true, "echo evolution.desktop; exit 3\n", false},
        {"no xdg-mime", true, std::nullopt, false},
        {"no xdg-email", false, "echo thunderbird.desktop\n", false},
        // Never answers: its limit, however short, always comes first.
        {"query outlives its limit", true, "exec sleep 600\n", false, std::chrono::milliseconds(50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(xdgMime);
        if (c.xdgMimeBody) {
            writeScript(xdgMime, "[ \"$*\" = 'query default x-scheme-handler/mailto' ] || exit 9\n" + *c.xdgMimeBody);
        }
        auto program = c.haveXdgEmail ? xdgEmail : dir / "missing-xdg-email";
        XdgMailComposer composer(QString::fromStdString(program.string()), QString::fromStdString(xdgMime.string()),
                                 c.limit);
        // The answer comes without waiting, through the event loop of the asking object's thread.
        QObject context;
        std::optional<bool> answer;
        composer.checkCanCompose(&context, [&](bool value) { answer = value; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 120000));
        EXPECT_EQ(answer, c.expected);
    }
}

// True once this process has no child left, running or ended and not yet reaped.
bool noChildLeft() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

TEST_F(MailComposerTest, AQueryThatOutlivesItsAskerAnswersNobody) {
    ASSERT_TRUE(QTest::qWaitFor(noChildLeft, testing_support::safetyNetMs)) << "a child of an earlier test runs on";
    // Answers at once: whatever carries an answer back has every chance to.
    writeScript(xdgMime, "echo thunderbird.desktop\n");
    auto mail = composer();
    bool answered = false;
    {
        QObject context;
        mail.checkCanCompose(&context, [&](bool) { answered = true; });
        EXPECT_FALSE(answered) << "the query runs on without the caller waiting";
    }
    // The query has ended, stopped with its asker or on its own, once its process is gone for good: reaping it
    // is what would deliver its answer.
    ASSERT_TRUE(QTest::qWaitFor(noChildLeft, testing_support::safetyNetMs)) << "the query never ended";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(MailComposerTest, EveryValueReachesXdgEmailAsOneUninterpretedArgument) {
    std::ofstream(dir / "shot one.heic") << "x";
    MailMessage message;
    message.recipients = {QStringLiteral("support@example.com")};
    message.subject = QStringLiteral("[Bug] it's \"broken\" $(touch pwned) `id`");
    message.body = QStringLiteral("Line 1\nLine 2; rm -rf ~ — ✓\n--subject injected");
    message.attachments = {dir / "shot one.heic"};

    auto c = composer();
    ASSERT_TRUE(c.compose(message));
    const std::vector<std::string> expected = {
        "--utf8",
        "--subject",
        message.subject.toStdString(),
        "--body",
        message.body.toStdString(),
        "--attach",
        (dir / "shot one.heic").string(),
        "support@example.com",
    };
    EXPECT_EQ(recordedArguments(), expected);
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(MailComposerTest, MessagesThatCannotBePassedSafelyAreRefused) {
    MailMessage optionLike;
    optionLike.recipients = {QStringLiteral("--attach=/etc/shadow")};
    EXPECT_TRUE(XdgMailComposer::arguments(optionLike).isEmpty());
    auto c = composer();
    EXPECT_FALSE(c.compose(optionLike));

    MailMessage ok;
    ok.recipients = {QStringLiteral("a@example.com")};
    XdgMailComposer missing(QString::fromStdString((dir / "nope").string()));
    EXPECT_FALSE(missing.compose(ok));
}

} // namespace
