#pragma once

// Binary video sessions against TestVideoRecorder: a thread-safe recording receiver, services toward the
// recorder with time-outs a test can shorten, and real H.264 access units and JPEG pictures made by ffmpeg.

#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/NVRError.hpp"
#include "NvrNet/Media/MediaFixtures.hpp"
#include "NvrNet/Service/OldHttpService.hpp"
#include "NvrNet/Service/ServiceFixture.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/LogLinesSince.hpp"
#include "support/TestVideoRecorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace video_testing {

using testing_support::Bytes;

struct ReceivedUnit {
    Bytes bytes;
    std::uint64_t timestamp = 0;
    std::optional<std::uint64_t> senderHostFiletime;
    bool isKeyframe = false;
};

// What one session's receiver heard. Kept apart from the receiver so a test can see the receiver released.
struct ReceiverLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedUnit> units;
    std::vector<nvr::LiveVideoFormat> formats;
    std::vector<nvr::LiveVideoOfflineReason> offline;
    int pings = 0;
    std::vector<std::optional<nvr::NVRError>> ends;
    bool released = false;

    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return predicate(*this); });
    }
    bool waitForEnd() {
        return waitFor([](const ReceiverLog& log) { return !log.ends.empty(); });
    }
    // The session has let go of its receiver: nothing more can be reported.
    bool waitForRelease() {
        return waitFor([](const ReceiverLog& log) { return log.released; });
    }
};

class RecordingReceiver : public nvr::LiveVideoStreamReceiver {
public:
    explicit RecordingReceiver(std::shared_ptr<ReceiverLog> log) : log_(std::move(log)) {}
    ~RecordingReceiver() override {
        change([](ReceiverLog& log) { log.released = true; });
    }
    void onFormatChanged(const nvr::LiveVideoFormat& format) override {
        change([&](ReceiverLog& log) { log.formats.push_back(format); });
    }
    void onNALUnitReceived(const std::uint8_t* pointer, std::uint32_t length, std::uint64_t timestamp,
                           std::optional<std::uint64_t> sender, bool isKeyframe) override {
        change([&](ReceiverLog& log) {
            log.units.push_back({Bytes(pointer, pointer + length), timestamp, sender, isKeyframe});
        });
    }
    void onSessionEnded(const std::optional<nvr::NVRError>& error) override {
        change([&](ReceiverLog& log) { log.ends.push_back(error); });
    }
    void onCameraOffline(nvr::LiveVideoOfflineReason reason) override {
        change([&](ReceiverLog& log) { log.offline.push_back(reason); });
    }
    void onPingReceived() override {
        change([](ReceiverLog& log) { ++log.pings; });
    }

private:
    template <class Change> void change(Change apply) {
        {
            std::lock_guard lock(log_->mutex);
            apply(*log_);
        }
        log_->changed.notify_all();
    }
    std::shared_ptr<ReceiverLog> log_;
};

// The Annex B access units (start codes kept) of an H.264 clip that ffmpeg encodes with an access unit
// delimiter in front of each picture.
inline std::vector<Bytes> h264AccessUnits(int frames, int keyInterval) {
    auto& files = media_testing::MediaFiles::shared();
    files.h264AccessUnits(frames, keyInterval); // makes the clip
    auto stream = media_testing::readFile(
        files.path("stream-" + std::to_string(frames) + "-" + std::to_string(keyInterval) + ".h264"));
    const auto* b = stream.data();
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1 && (b[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    }
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(b + starts[k], b + end);
    }
    return units;
}

inline Bytes jpegPicture(int width, int height) {
    return media_testing::MediaFiles::shared().testPattern(width, height).toVector();
}

struct VideoServiceFixture {
    // A time-out that a test means to show: the peer it bounds never answers, so its length only sets how long
    // the test waits.
    static constexpr std::chrono::milliseconds shortTimeout{400};

    // What the test logs: a suite's cases share one process and its log.
    testing_support::LogLinesSince logged;
    bool logHas(const std::string& text) const { return logged.holds(text); }

    platform::EventLoopGroup group{2};
    // Far beyond any step of a working session, however slow the build or busy the machine; a test that shows
    // a time-out sets the one its silent peer runs into to shortTimeout.
    nvr::BinaryVideoTimeouts timeouts{std::chrono::seconds(30), std::chrono::seconds(30), std::chrono::seconds(30)};

    // Token mode ("tok") toward 127.0.0.1, on this fixture's group and time-outs.
    nvr::OldHttpService::Settings settings(std::uint16_t port, bool https = false) {
        auto settings = service_testing::settingsFor(service_testing::CredentialMode::token, port, https);
        settings.eventLoopGroup = &group;
        settings.videoSessionTimeouts = timeouts;
        return settings;
    }
    std::shared_ptr<nvr::OldHttpService> service(std::uint16_t port, bool https = false) {
        return nvr::OldHttpService::make(settings(port, https));
    }
    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }
};

} // namespace video_testing
