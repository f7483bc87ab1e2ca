#include "Platform/Desktop/QtExecutor.hpp"
#include "Platform/Async/AsyncStream.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Task.hpp"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

TEST(QtExecutor, CoroutineResumesOnTheGuiThreadAfterWorkOnTheGroup) {
    platform::desktop::installQtMainThreadExecutor();
    platform::EventLoopGroup group(2);

    struct Seen {
        bool startedOnGui = false;
        bool workOffGui = false;
        bool resumedOnGui = false;
    } seen;

    auto flow = [](platform::EventLoopGroup& g, Seen& s) -> asio::awaitable<void> {
        s.startedOnGui = QThread::currentThread() == qApp->thread();
        s.workOffGui = co_await asio::co_spawn(
            g.executor(), []() -> asio::awaitable<bool> { co_return QThread::currentThread() != qApp->thread(); }(),
            asio::use_awaitable);
        s.resumedOnGui = QThread::currentThread() == qApp->thread();
    };
    bool finished = false;
    auto task = platform::spawn(platform::MainThread::executor(), flow(group, seen), [&](std::exception_ptr) {
        finished = true;
        QCoreApplication::quit();
    });
    // A safety net only, stopped with the test so that it cannot end a later test's event loop in this process.
    QTimer safetyNet;
    safetyNet.setSingleShot(true);
    QObject::connect(&safetyNet, &QTimer::timeout, [] { QCoreApplication::quit(); });
    safetyNet.start(60000);
    QCoreApplication::exec();

    ASSERT_TRUE(finished);
    EXPECT_TRUE(seen.startedOnGui);
    EXPECT_TRUE(seen.workOffGui);
    EXPECT_TRUE(seen.resumedOnGui);
    platform::MainThread::reset();
}

TEST(QtExecutor, RunningInThisThreadTellsTheGuiThreadApart) {
    platform::desktop::QtExecutor executor;
    EXPECT_TRUE(executor.running_in_this_thread());
    bool other = true;
    std::thread([&] { other = executor.running_in_this_thread(); }).join();
    EXPECT_FALSE(other);
}

// A task on the GUI thread cancelled just as the value it waits for arrives: the cancellation and the
// task's end race on the strand, and a cancellation arriving after the end must find nothing freed.
TEST(QtExecutor, CancellingATaskAsItEndsIsSafe) {
    platform::desktop::installQtMainThreadExecutor();
    auto wait = [](platform::AsyncStream<int> stream, bool& ended) -> asio::awaitable<void> {
        co_await stream.next();
        ended = true;
    };
    for (int round = 0; round < 50; ++round) {
        auto [stream, continuation] = platform::AsyncStream<int>::makeStream();
        bool ended = false;
        bool done = false;
        auto task = std::make_unique<platform::TaskHandle>(platform::spawn(platform::MainThread::executor(),
                                                                           wait(std::move(stream), ended),
                                                                           [&](std::exception_ptr) { done = true; }));
        QCoreApplication::processEvents(); // the task now waits
        continuation.yield(round);
        task.reset(); // cancels while the resumption is already on its way
        for (int i = 0; i < 100 && !done; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(done);
    }
    platform::MainThread::reset();
}
