// Loopback HTTPS: requests per second and latency percentiles over one kept-alive connection, and body
// throughput for a 100 MiB response; the same server also serves libcurl with one reused easy handle.

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Http/Client.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestHttpServer.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>

namespace {

using platform::http::Client;
using platform::http::ClientConfiguration;
using platform::http::Request;
using testing_support::ScriptedReply;
using testing_support::TestCertificates;
using testing_support::TestHttpServer;
using SteadyClock = std::chrono::steady_clock;

// Each timed iteration runs this many sequential requests, which sets the items-processed count.
constexpr int requestsPerBatch = 100;
// 100 << 20 = 104,857,600 bytes.
constexpr std::size_t bigBody = 100u << 20;

// Collects one latency per request across all iterations, in microseconds, for the percentile
// counters.
struct Latencies {
    std::vector<double> micros;

    void add(SteadyClock::duration d) { micros.push_back(std::chrono::duration<double, std::micro>(d).count()); }
    void report(benchmark::State& state) {
        if (micros.empty()) {
            return;
        }
        std::sort(micros.begin(), micros.end());
        state.counters["p50_us"] = micros[micros.size() / 2];
        // The index is size × 99 / 100. With 300 samples that is 297, and with 1 sample it is 0.
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
};

// Function-local statics build the server once and share it between the client and curl
// benchmarks. The lambda sets its 256-byte default reply only on first use.
TestHttpServer& smallServer() {
    static TestHttpServer server(TestCertificates::shared().selfSignedIp);
    static bool once = [] {
        server.setDefaultReply(ScriptedReply::text(200, std::string(256, 'r'), "application/json"));
        return true;
    }();
    (void)once;
    return server;
}

TestHttpServer& bigServer() {
    static TestHttpServer server(TestCertificates::shared().selfSignedIp);
    static bool once = [] {
        // The 100 MiB body is built once and kept for the life of the process.
        server.setDefaultReply(ScriptedReply::text(200, std::string(bigBody, 'b'), "application/octet-stream"));
        return true;
    }();
    (void)once;
    return server;
}

std::shared_ptr<Client> makeClient(platform::EventLoopGroup& group) {
    ClientConfiguration configuration;
    // Trusts only the test server's self-signed certificate, by pinning its DER bytes.
    configuration.tls = platform::tls::TrustPolicy::pinned(TestCertificates::shared().selfSignedIp.der);
    return std::make_shared<Client>(configuration, group);
}

asio::awaitable<int> batch(std::shared_ptr<Client> client, std::string url, Latencies* latencies) {
    for (int i = 0; i < requestsPerBatch; ++i) {
        auto start = SteadyClock::now();
        Request request;
        request.url = url;
        // Every request goes through the same client. The timing covers both execute and
        // collecting the whole body.
        auto response = co_await client->execute(std::move(request));
        auto body = co_await response.collect();
        benchmark::DoNotOptimize(body.data());
        latencies->add(SteadyClock::now() - start);
    }
    co_return 0;
}

asio::awaitable<std::size_t> download(std::shared_ptr<Client> client, std::string url) {
    Request request;
    request.url = std::move(url);
    auto response = co_await client->execute(std::move(request));
    std::size_t total = 0;
    // Counts chunk sizes without keeping the body. The loop ends when nextChunk yields an empty
    // result.
    while (auto chunk = co_await response.nextChunk()) {
        total += chunk->size();
    }
    co_return total;
}

void BM_ClientRequestsHttps(benchmark::State& state) {
    // Two loop threads are shared by the client for all iterations.
    platform::EventLoopGroup group(2);
    auto client = makeClient(group);
    std::string url = smallServer().url("/small");
    Latencies latencies;
    for (auto _ : state) {
        // runOn blocks until the batch of 100 requests completes, so each iteration's wall time is
        // the whole batch.
        testing_support::runOn(group, batch(client, url, &latencies));
    }
    state.SetItemsProcessed(state.iterations() * requestsPerBatch);
    latencies.report(state);
}
BENCHMARK(BM_ClientRequestsHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClientBodyThroughputHttps(benchmark::State& state) {
    platform::EventLoopGroup group(2);
    auto client = makeClient(group);
    std::string url = bigServer().url("/big");
    for (auto _ : state) {
        // A two-minute limit for the 100 MiB download.
        auto total = testing_support::runOn(group, download(client, url), std::chrono::minutes(2));
        // A body that ends early marks the run as failed instead of reporting its rate.
        if (total != bigBody) {
            state.SkipWithError("short body");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bigBody));
}
BENCHMARK(BM_ClientBodyThroughputHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// libcurl's write callback adds each delivered block to the counter. Returning size × count tells
// curl that every byte was taken.
std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

CURL* makeCurl(const std::string& url, std::size_t* total) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Points curl at the test certificate file so it verifies the self-signed server.
    curl_easy_setopt(curl, CURLOPT_CAINFO, TestCertificates::shared().selfSignedIp.certPath.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, total);
    return curl;
}

void BM_CurlRequestsHttps(benchmark::State& state) {
    std::size_t total = 0;
    // One easy handle is reused for every request in every iteration.
    CURL* curl = makeCurl(smallServer().url("/small"), &total);
    Latencies latencies;
    for (auto _ : state) {
        for (int i = 0; i < requestsPerBatch; ++i) {
            auto start = SteadyClock::now();
            if (curl_easy_perform(curl) != CURLE_OK) {
                state.SkipWithError("curl failed");
                // Only leaves the inner batch loop. The outer loop still continues.
                break;
            }
            latencies.add(SteadyClock::now() - start);
        }
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations() * requestsPerBatch);
    latencies.report(state);
}
BENCHMARK(BM_CurlRequestsHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlBodyThroughputHttps(benchmark::State& state) {
    std::size_t total = 0;
    CURL* curl = makeCurl(bigServer().url("/big"), &total);
    for (auto _ : state) {
        // Resets the counter before each download so the check below measures one body only.
        total = 0;
        // Any curl error, or a byte count other than 104,857,600, fails the benchmark.
        if (curl_easy_perform(curl) != CURLE_OK || total != bigBody) {
            state.SkipWithError("curl failed");
        }
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bigBody));
}
BENCHMARK(BM_CurlBodyThroughputHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
