#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Desktop/QtExecutor.hpp"
#include "Platform/Process/Process.hpp"

#include "support/ChildProcess.hpp"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// The awaitable runner waits off the GUI thread: while the child runs, the event loop keeps serving events,
// and the result comes back on the GUI thread.
TEST(ProcessOnGuiThread, TheEventLoopRunsWhileTheChildDoes) {
    platform::desktop::installQtMainThreadExecutor();
    testing_support::TemporaryDirectory folder;
    const auto flag = folder.path() / "flag";

    struct Seen {
        bool finished = false;
        bool resumedOnGui = false;
        std::string output;
    } seen;
    auto flow = [](std::string flagPath, Seen& s) -> asio::awaitable<void> {
        // The child ends only once the event loop has served the timer below.
        auto result = co_await platform::process::runAsync(
            {"/bin/sh", "-c", "while [ ! -f '" + flagPath + "' ]; do sleep 0.01; done; echo seen"});
        s.resumedOnGui = QThread::currentThread() == qApp->thread();
        s.output.assign(result.standardOutput.begin(), result.standardOutput.end());
        s.finished = true;
    };
    auto task = platform::spawn(platform::MainThread::executor(), flow(flag.string(), seen));
    QTimer::singleShot(0, [&] { std::ofstream(flag) << "go"; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.finished; }, 20000));
    EXPECT_TRUE(seen.resumedOnGui);
    EXPECT_EQ(seen.output, "seen\n");
    platform::MainThread::reset();
}
