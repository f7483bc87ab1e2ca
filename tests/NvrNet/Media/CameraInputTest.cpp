// The HTTP camera inputs against real HTTP peers: a snapshot server (TestHttpServer) and an MJPEG stream
// server (TestMjpegServer) serving pictures made by ffmpeg.
#include "MediaFixtures.hpp"
#include "NvrNet/Media/HTTPJPEGInputStream.hpp"
#include "NvrNet/Media/HTTPMJPEGInputStream.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestHttpServer.hpp"
#include "support/TestMjpegServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace nvr {
namespace {

using namespace std::chrono_literals;
using testing_support::ScriptedReply;
using testing_support::TestHttpServer;
using testing_support::TestMjpegServer;

// Collects everything a capture input reports to its delegate. The callbacks may run on event-loop
// threads while the test thread waits, so each change goes through record, which updates under
// mutex_ and then wakes waitUntil.
class RecordingDelegate : public CameraCaptureDelegate {
public:
    asio::awaitable<void> didCaptureFrame(Frame frame) override {
        record([&] { frames_.push_back(std::move(frame)); });
        co_return;
    }
    asio::awaitable<void> didFail(CameraError error) override {
        record([&] { failures_.push_back(std::move(error)); });
        co_return;
    }
    asio::awaitable<void> didStop() override {
        record([&] { ++stops_; });
        co_return;
    }

    // Waits (generously) until `done` holds; false on time-out.
    bool waitUntil(const std::function<bool(const RecordingDelegate&)>& done, std::chrono::seconds limit = 60s) {
        // wait_for evaluates the predicate with mutex_ held, once at the start and again on each
        // wake-up. A predicate must therefore use the unlocked readers below, because the locked
        // getters would lock mutex_ a second time and deadlock.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(*this); });
    }
    // Returns a copy so the test can inspect the frames while the input keeps appending.
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<CameraError> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    // Unlocked readers for waitUntil's predicate.
    std::size_t frameCount() const { return frames_.size(); }
    std::size_t failureCount() const { return failures_.size(); }
    int stopCount() const { return stops_; }

private:
    // notify_all runs after the lock is released so a woken waiter can take mutex_ at once. Every
    // change notifies, and waitUntil rechecks its predicate each time.
    void record(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<CameraError> failures_;
    int stops_ = 0;
};

// Drives an awaitable to completion on the shared event loop group from the test thread and
// returns its value.
template <class T> T run(asio::awaitable<T> task) {
    return testing_support::runOn(platform::EventLoopGroup::shared(), std::move(task));
}

// Copies the bytes verbatim, so JPEG data can be compared byte for byte as strings.
std::string text(const ByteBuffer& bytes) {
    return {bytes.data(), bytes.data() + bytes.size()};
}

// A 160x120 test-pattern JPEG taken from the shared media files.
std::string snapshotJPEG() {
    return text(media_testing::MediaFiles::shared().testPattern(160, 120));
}

template <class Input> std::shared_ptr<Input> makeInput(const std::string& url) {
    return std::make_shared<Input>(7, platform::http::Url::parse(url));
}

// ---- JPEG snapshots ----

TEST(HTTPJPEGInputStream, DeliversEverySnapshotAsANumberedJPEGFrame) {
    TestHttpServer server;
    const std::string jpeg = snapshotJPEG();
    // Every request gets the same JPEG, so each poll of the input yields one identical frame.
    server.setDefaultReply(ScriptedReply::text(200, jpeg, "image/jpeg"));
    auto input = makeInput<HTTPJPEGInputStream>(server.url("/snapshot.jpg"));
    auto delegate = std::make_shared<RecordingDelegate>();
    run(input->start(delegate));
    // Allows up to 60 s for three polls. More frames may arrive before stop takes effect, and the
    // loop below checks those too.
    ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.frameCount() >= 3; }));
    run(input->stop());
    auto frames = delegate->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Sequence numbers start at 1 and rise by one for each delivered snapshot.
        EXPECT_EQ(frames[i].sequence, i + 1);
        EXPECT_EQ(frames[i].codecType, CodecType::jpeg);
        EXPECT_EQ(text(frames[i].originalBuffer), jpeg);
        // A snapshot frame carries only the JPEG bytes and its capture time: no pts, no dimensions
        // and no decoded picture.
        EXPECT_FALSE(frames[i].pts);
        EXPECT_FALSE(frames[i].dimensions);
        EXPECT_FALSE(frames[i].decompressedBuffer);
        if (i > 0) {
            EXPECT_GT(frames[i].filetime, frames[i - 1].filetime);
        }
    }
    EXPECT_TRUE(delegate->failures().empty());
    // Stopping a snapshot input produces no didStop call here.
    EXPECT_EQ(delegate->stops(), 0);
    // The input requests the path taken from its own URL.
    EXPECT_EQ(server.requests()[0].target, "/snapshot.jpg");
}

TEST(HTTPJPEGInputStream, ReportsFailuresAndCarriesOnAfterAPause) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        std::string expectedText; // empty: any text but a status
    };
    std::vector<Case> cases = {
        {"not found", ScriptedReply::text(404, "no"), "HTTP status 404"},
        {"one byte over 1 MiB", ScriptedReply::text(200, std::string(1'048'577, 'j')), ""},
        {"dropped connection", ScriptedReply::drop(), ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.setDefaultReply(c.reply);
        auto input = makeInput<HTTPJPEGInputStream>(server.url("/snapshot.jpg"));
        auto delegate = std::make_shared<RecordingDelegate>();
        run(input->start(delegate));
        // Waiting for two failures shows that the input keeps polling after a failed request
        // instead of stopping.
        ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.failureCount() >= 2; }));
        run(input->stop());
        EXPECT_TRUE(delegate->frames().empty());
        for (const auto& failure : delegate->failures()) {
            EXPECT_EQ(failure.kind(), CameraError::Kind::network);
            if (c.expectedText.empty()) {
                EXPECT_FALSE(failure.text().empty());
                // Oversized bodies and dropped connections must be reported with some text, but
                // never as an HTTP status.
                EXPECT_EQ(failure.text().find("HTTP status"), std::string::npos);
            } else {
                EXPECT_EQ(failure.text(), c.expectedText);
            }
        }
    }
}

// Together with the 1'048'577-byte case above, this pins the size limit as inclusive at exactly
// 1'048'576 bytes.
TEST(HTTPJPEGInputStream, ABodyOfExactlyOneMebibyteIsDelivered) {
    TestHttpServer server;
    server.setDefaultReply(ScriptedReply::text(200, std::string(1'048'576, 'j'), "image/jpeg"));
    auto input = makeInput<HTTPJPEGInputStream>(server.url("/big.jpg"));
    auto delegate = std::make_shared<RecordingDelegate>();
    run(input->start(delegate));
    ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.frameCount() >= 1; }));
    run(input->stop());
    EXPECT_EQ(delegate->frames()[0].originalBuffer.size(), 1'048'576u);
}

TEST(HTTPJPEGInputStream, ASecondStartChangesNothingAndARestartEndsTheOldLoop) {
    TestHttpServer server;
    // Only the first request stalls; every later one gets the default JPEG.
    server.enqueue(ScriptedReply::stallForever());
    server.setDefaultReply(ScriptedReply::text(200, snapshotJPEG(), "image/jpeg"));
    auto input = makeInput<HTTPJPEGInputStream>(server.url("/snapshot.jpg"));
    auto first = std::make_shared<RecordingDelegate>();
    auto ignored = std::make_shared<RecordingDelegate>();
    run(input->start(first));
    // A start while the input is already running is ignored, so `ignored` must receive nothing.
    run(input->start(ignored));
    // Waiting until the hanging request arrives ensures that stop cuts a request that is actually
    // in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    // The first request hangs; stopping cuts it and a new start must not let the old loop deliver.
    run(input->stop());
    auto second = std::make_shared<RecordingDelegate>();
    run(input->start(second));
    ASSERT_TRUE(second->waitUntil([](auto& d) { return d.frameCount() >= 3; }));
    run(input->stop());
    EXPECT_TRUE(first->frames().empty());
    // At most the cut request's own failure reaches the first delegate.
    EXPECT_LE(first->failures().size(), 1u);
    EXPECT_TRUE(ignored->frames().empty());
    // For snapshots, the sequence starts again at 1 with each start.
    EXPECT_EQ(second->frames()[0].sequence, 1u);
}

// ---- MJPEG streams ----

std::vector<std::string> streamPictures() {
    // Three JPEGs that differ in size and content, so a frame built from the wrong picture or from
    // two merged pictures compares unequal.
    auto& files = media_testing::MediaFiles::shared();
    return {text(files.testPattern(160, 120)), text(files.solidColour("0x3060C0", 64, 48)),
            text(files.testPattern(96, 64))};
}

TEST(HTTPMJPEGInputStream, DeliversEachPictureOfAMultipartStreamExactly) {
    struct Case {
        std::string name;
        std::function<std::vector<std::size_t>(const TestMjpegServer::Stream&)> cuts;
    };
    const std::vector<Case> cases = {
        {"one write", [](auto&) { return std::vector<std::size_t>{}; }},
        {"pictures cut in pieces",
         [](const TestMjpegServer::Stream& s) {
             std::vector<std::size_t> cuts;
             // Cuts at offsets 1, 998, 1995 and so on split the body into many writes, so
             // boundaries and picture bytes arrive spread across separate reads.
             for (std::size_t offset = 1; offset < TestMjpegServer::body(s).size(); offset += 997) {
                 cuts.push_back(offset);
             }
             return cuts;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMjpegServer server;
        // closeAtEnd false keeps the connection open after the three pictures. No reconnect can
        // add frames, so exactly three arrive over one connection.
        TestMjpegServer::Stream stream{.pictures = streamPictures(), .closeAtEnd = false};
        stream.cuts = c.cuts(stream);
        stream.pace = 2ms;
        server.serveEveryRequest(stream);
        auto input = makeInput<HTTPMJPEGInputStream>(server.url());
        auto delegate = std::make_shared<RecordingDelegate>();
        run(input->start(delegate));
        ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.frameCount() >= 3; }));
        run(input->stop());
        // Stopping an MJPEG input ends with exactly one didStop, which the test waits for before
        // counting.
        ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.stopCount() >= 1; }));
        auto frames = delegate->frames();
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].sequence, i + 1);
            EXPECT_EQ(frames[i].codecType, CodecType::jpeg);
            EXPECT_EQ(text(frames[i].originalBuffer), stream.pictures[i]);
        }
        EXPECT_EQ(delegate->stops(), 1);
        EXPECT_TRUE(delegate->failures().empty());
        EXPECT_EQ(server.http().connectionCount(), 1u);
    }
}

TEST(HTTPMJPEGInputStream, ReconnectsAtOnceWhenTheStreamEndsAndKeepsCounting) {
    TestMjpegServer server;
    server.serveEveryRequest({.pictures = {streamPictures()[0]}, .closeAtEnd = true});
    // Each connection carries one picture. A failed stream waits an hour here before it is reopened, so four
    // pictures arrive only if a stream that ends normally is reopened without that wait.
    auto input =
        std::make_shared<HTTPMJPEGInputStream>(7, platform::http::Url::parse(server.url()),
                                               platform::EventLoopGroup::shared().executor(), std::chrono::hours(1));
    auto delegate = std::make_shared<RecordingDelegate>();
    run(input->start(delegate));
    ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.frameCount() >= 4; }));
    run(input->stop());
    auto frames = delegate->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Numbering continues across connections instead of restarting with each new stream.
        EXPECT_EQ(frames[i].sequence, i + 1);
    }
    EXPECT_GE(server.http().connectionCount(), 4u);
    // After stop, the input's own counter equals the number of frames delivered.
    EXPECT_EQ(run(input->sequence()), frames.size());
}

TEST(HTTPMJPEGInputStream, AStatusOtherThan200ReachesTheDelegateEverySecond) {
    TestMjpegServer server;
    server.http().setDefaultReply(ScriptedReply::text(401, "who are you"));
    auto input = makeInput<HTTPMJPEGInputStream>(server.url());
    auto delegate = std::make_shared<RecordingDelegate>();
    run(input->start(delegate));
    // Two failures with the same text show that the input retries after a non-200 status.
    ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.failureCount() >= 2; }));
    run(input->stop());
    for (const auto& failure : delegate->failures()) {
        EXPECT_EQ(failure, CameraError::network("HTTP status 401"));
    }
    EXPECT_TRUE(delegate->frames().empty());
}

TEST(HTTPMJPEGInputStream, APictureThatNeverEndsIsDroppedAtTheCapAndTheStreamGoesOn) {
    TestMjpegServer server;
    const auto pictures = streamPictures();
    TestMjpegServer::Stream endless{.pictures = {pictures[0]}, .closeAtEnd = true};
    // On the first connection, the picture is followed by 9 MiB with no closing boundary; the
    // input must drop that data without delivering it and then carry on.
    endless.unterminatedLength = 9u * 1024 * 1024;
    server.http().enqueue(TestMjpegServer::reply(endless));
    // Every later connection serves pictures[1] and stays open.
    server.serveEveryRequest({.pictures = {pictures[1]}, .closeAtEnd = false});
    auto input = makeInput<HTTPMJPEGInputStream>(server.url());
    auto delegate = std::make_shared<RecordingDelegate>();
    run(input->start(delegate));
    ASSERT_TRUE(delegate->waitUntil([](auto& d) { return d.frameCount() >= 2; }));
    run(input->stop());
    auto frames = delegate->frames();
    EXPECT_EQ(text(frames[0].originalBuffer), pictures[0]);
    // The endless picture was dropped; the next connection's picture starts cleanly.
    EXPECT_EQ(text(frames[1].originalBuffer), pictures[1]);
}

TEST(HTTPMJPEGInputStream, ARestartDuringAStreamEndsTheOldLoopWhichDeliversNothingMore) {
    TestMjpegServer server;
    const auto pictures = streamPictures();
    // Each connection sends a picture every 50 ms for a long time.
    TestMjpegServer::Stream paced{.closeAtEnd = true};
    for (int i = 0; i < 200; ++i) {
        paced.pictures.push_back(pictures[i % 3]);
        // Each cut falls 100 bytes into picture i, so every picture arrives in at least two
        // writes.
        paced.cuts.push_back(TestMjpegServer::pictureOffset(paced, i) + 100); // inside the picture
    }
    paced.pace = 50ms;
    server.serveEveryRequest(paced);
    auto input = makeInput<HTTPMJPEGInputStream>(server.url());
    auto first = std::make_shared<RecordingDelegate>();
    run(input->start(first));
    ASSERT_TRUE(first->waitUntil([](auto& d) { return d.frameCount() >= 2; }));
    run(input->stop());
    auto second = std::make_shared<RecordingDelegate>();
    run(input->start(second));
    // Counted after the restart; any frame the first delegate receives later would mean the old
    // loop delivered after a new start.
    const std::size_t firstCount = first->frames().size();
    ASSERT_TRUE(second->waitUntil([](auto& d) { return d.frameCount() >= 2; }));
    // The old loop ends after the 1 s pause of its cut stream and tells only its own delegate.
    ASSERT_TRUE(first->waitUntil([](auto& d) { return d.stopCount() >= 1; }));
    run(input->stop());
    ASSERT_TRUE(second->waitUntil([](auto& d) { return d.stopCount() >= 1; }));
    EXPECT_EQ(first->frames().size(), firstCount);
    EXPECT_EQ(first->stops(), 1);
    EXPECT_EQ(second->stops(), 1);
    // MJPEG sequence numbers continue across a restart, unlike the snapshot input, which starts
    // again at 1.
    EXPECT_GT(second->frames()[0].sequence, first->frames().back().sequence);
}

} // namespace
} // namespace nvr
