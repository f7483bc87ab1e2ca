// Every operation whose request or reply carries a password or token, toward another computer over plain HTTP:
// refused before any traffic, while the same service still reaches the recorder for operations that carry none.

#include "NvrNet/Service/OldHttpService.hpp"

#include "CameraRecords.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/NVRUser.hpp"
#include "ServiceFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace http = platform::http;
using nvr::NVRError;
using nvr::OldHttpService;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;

class CredentialTransportTest : public ::testing::Test, public ServiceFixture {
protected:
    // No credentials of its own (a service holding some cannot be made toward another computer over plain
    // HTTP at all); the remote name resolves to the fake recorder, so any request would be counted there.
    std::shared_ptr<OldHttpService> remote = [this] {
        auto settings = service_testing::settingsFor(CredentialMode::none, recorder.port());
        settings.address = "nvr.test";
        settings.configureClient = [](http::ClientConfiguration& configuration) {
            configuration.addressOverrides = {{"nvr.test", "127.0.0.1"}};
        };
        return makeService(settings);
    }();

    static nvr::NVRUser user(std::int64_t id) {
        nvr::NVRUser user;
        user.id = id;
        user.username = "eve";
        user.password = "pw";
        return user;
    }

    template <class T> std::function<std::optional<NVRError>()> attempt(std::function<asio::awaitable<T>()> call) {
        return [this, call] { return errorOf(call()); };
    }
};

TEST_F(CredentialTransportTest, EveryOperationCarryingASecretIsRefusedBeforeAnyTraffic) {
    const auto camera = service_testing::acmeCamera(0, "Door");
    const auto storedCamera = service_testing::acmeCamera(pack(1, 4), "Door");
    struct Case {
        const char* operation;
        std::function<std::optional<NVRError>()> attempt;
    };
    const std::vector<Case> cases = {
        {"startDriverDetection",
         attempt<std::int64_t>([&] { return remote->startDriverDetection("10.0.0.9", "admin", "pw"); })},
        {"startDriverDetection without a password",
         attempt<std::int64_t>([&] { return remote->startDriverDetection("10.0.0.9", "admin", std::nullopt); })},
        {"addCamera", attempt<nvr::Camera>([&] { return remote->addCamera(camera); })},
        {"updateCamera", attempt<nvr::Camera>([&] { return remote->updateCamera(storedCamera); })},
        {"addUploadCamera", attempt<nvr::Camera>([&] { return remote->addUploadCamera(camera); })},
        {"updateUploadCamera", attempt<nvr::Camera>([&] { return remote->updateUploadCamera(storedCamera); })},
        {"exportCamerasWithCredentials",
         attempt<std::vector<nvr::Camera>>([&] { return remote->exportCamerasWithCredentials(); })},
        {"addUser", attempt<nvr::NVRUser>([&] { return remote->addUser(user(0)); })},
        {"updateUser", attempt<nvr::NVRUser>([&] { return remote->updateUser(user(pack(1, 3))); })},
        {"updateCloudflareConfig", attempt<void>([&] { return remote->updateCloudflareConfig("w", "token"); })},
        {"setRemoteStorageConfig", attempt<void>([&] {
             return remote->setRemoteStorageConfig(http::Url::parse("https://a/"), "token", {}, {});
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const auto error = c.attempt();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), NVRError::Kind::operationNotAllowed);
        EXPECT_NE(error->text().value_or("").find("plain HTTP"), std::string::npos) << error->debugDescription();
        EXPECT_EQ(recorder.requestCount(), 0u);
    }
    // The name does lead to the recorder: an operation without a secret goes out.
    recorder.on("DELETE", "/vtnvr/cameratypes/detect/7", FakeRecorder::json(200, "{}"));
    run(remote->deleteDriverDetection(7));
    EXPECT_EQ(recorder.requestCount(), 1u);
}

} // namespace
