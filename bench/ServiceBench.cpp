// A guarded GET through the NVR service (strand hop, guard bookkeeping, keep-alive) decoded as
// OperationStatusDTO, against the same fetch on a bare HTTPJSONClient, on one loopback HTTPS server in the
// same run, with 1, 16 and 64 concurrent callers. The ratio of the two is what the service adds.

#include "NvrNet/Service/OldHttpService.hpp"
#include "NvrNet/Transport/HTTPJSONClient.hpp"
#include "NvrNet/Wire/OperationStatusDTO.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestHttpServer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using nvr::HTTPJSONClient;
using nvr::OldHttpService;
using nvr::OperationStatusDTO;
using testing_support::ScriptedReply;
using testing_support::TestCertificates;
using testing_support::TestHttpServer;

constexpr int requestsPerCaller = 50;

struct Setup {
    platform::EventLoopGroup group{4};
    TestHttpServer server{TestCertificates::shared().selfSignedIp};
    std::shared_ptr<OldHttpService> service;
    std::unique_ptr<HTTPJSONClient> bare;
    std::string url;

    Setup() {
        server.setDefaultReply(ScriptedReply::text(200, R"({"success":"true","message":"done","reason":"","id":"17"})",
                                                   "application/json"));
        auto configure = [](platform::http::ClientConfiguration& configuration) {
            configuration.poolSizePerOrigin = 64; // no connection is closed for want of room with 64 callers
        };
        OldHttpService::Settings settings;
        settings.nvrId = 1;
        settings.address = "127.0.0.1";
        settings.port = server.port();
        settings.useHTTPS = true;
        settings.username = "admin";
        settings.password = "secret";
        settings.pinnedCertificate = TestCertificates::shared().selfSignedIp.der;
        settings.eventLoopGroup = &group;
        settings.configureClient = configure;
        service = OldHttpService::make(settings);
        url = service->makeURL("system/status");

        platform::http::ClientConfiguration configuration = service->httpClient()->configuration();
        bare = std::make_unique<HTTPJSONClient>(std::make_shared<platform::http::Client>(configuration, group),
                                                std::nullopt, std::string("admin"), std::string("secret"));
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

asio::awaitable<void> serviceCaller(std::shared_ptr<OldHttpService> service, std::string url) {
    for (int i = 0; i < requestsPerCaller; ++i) {
        auto status = co_await service->guarded([service, url]() -> asio::awaitable<OperationStatusDTO> {
            co_return co_await service->jsonClient().fetch<OperationStatusDTO>(
                service->jsonClient().makeRequest(url, platform::http::Method::get));
        });
        benchmark::DoNotOptimize(status.success);
    }
}

asio::awaitable<void> bareCaller(const HTTPJSONClient* client, std::string url) {
    for (int i = 0; i < requestsPerCaller; ++i) {
        auto status = co_await client->fetch<OperationStatusDTO>(client->makeRequest(url, platform::http::Method::get));
        benchmark::DoNotOptimize(status.success);
    }
}

// Starts `callers` concurrent callers made by `make` and waits for all of them.
template <class Make> void runCallers(int callers, Make make) {
    auto& s = setup();
    std::promise<void> allDone;
    auto remaining = std::make_shared<std::atomic<int>>(callers);
    for (int i = 0; i < callers; ++i) {
        asio::co_spawn(s.group.executor(), make(), [&allDone, remaining](std::exception_ptr error) {
            if (error) {
                std::rethrow_exception(error);
            }
            if (remaining->fetch_sub(1) == 1) {
                allDone.set_value();
            }
        });
    }
    allDone.get_future().wait();
}

void BM_GuardedServiceGet(benchmark::State& state) {
    auto& s = setup();
    const int callers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        runCallers(callers, [&] { return serviceCaller(s.service, s.url); });
    }
    state.SetItemsProcessed(state.iterations() * callers * requestsPerCaller);
}

void BM_BareHTTPJSONClientGet(benchmark::State& state) {
    auto& s = setup();
    const int callers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        runCallers(callers, [&] { return bareCaller(s.bare.get(), s.url); });
    }
    state.SetItemsProcessed(state.iterations() * callers * requestsPerCaller);
}

// Both fetches in turn within each iteration, so the load of a shared machine weighs on both alike; reports
// the median of the per-iteration ratios service / bare.
void BM_ServiceToBareRatio(benchmark::State& state) {
    auto& s = setup();
    const int callers = static_cast<int>(state.range(0));
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runCallers(callers, [&] { return bareCaller(s.bare.get(), s.url); });
        const auto middle = std::chrono::steady_clock::now();
        runCallers(callers, [&] { return serviceCaller(s.service, s.url); });
        const auto end = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(end - middle).count() /
                         std::chrono::duration<double>(middle - start).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["service_over_bare"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

BENCHMARK(BM_BareHTTPJSONClientGet)->Arg(1)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuardedServiceGet)->Arg(1)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceToBareRatio)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

} // namespace
