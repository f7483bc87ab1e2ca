// Throughput of the logging path: lines into the recent-lines buffer from 8 threads, whole warnings through
// Logger (formatting included), and credential redaction and host masking of typical camera URLs.

#include "NvrLog/LogBuffer.hpp"
#include "NvrLog/Logger.hpp"
#include "NvrLog/Redaction.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

nvr::LogBuffer& benchBuffer() {
    static nvr::LogBuffer buffer;
    return buffer;
}

void BM_LogBufferAppend(benchmark::State& state) {
    const std::string line = "[W] 2025-03-04T05:06:07.089Z OldHttpService:412 getStatus status request failed: "
                             "The request timed out.";
    for (auto _ : state) {
        benchBuffer().append(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogBufferAppend)->Threads(1)->Threads(8)->UseRealTime();

void BM_LoggerWarning(benchmark::State& state) {
    if (state.thread_index() == 0) {
        // Measure the line and the buffer, not the terminal.
        platform::SystemLog::setOutput([](platform::LogLevel, std::string_view, std::string_view, std::string_view) {});
    }
    auto logger = nvr::Logger::pellucam("OldHttpService");
    for (auto _ : state) {
        logger.w("status request failed: The request timed out.");
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        platform::SystemLog::setOutput({});
    }
}
BENCHMARK(BM_LoggerWarning)->Threads(1)->Threads(8)->UseRealTime();

const std::vector<std::string>& cameraUrls() {
    static const std::vector<std::string> urls = {
        "rtsp://admin:Secr3t!@192.168.1.64:554/Streaming/Channels/101",
        "rtsp://192.168.1.20:554/cam/realmonitor?channel=1&subtype=0&user=admin&password=Secr3t",
        "http://cam-7.local/cgi-bin/snapshot.cgi?chn=0&u=admin&token=eyJhbGciOiJIUzI1NiJ9",
        "rtsp://10.0.0.5/user=admin_password=Secr3t_channel=1_stream=0.sdp",
        "rtsp://nvr.example.com:8554/live/AbCdEfGhIjKlMnOpQrStUvWx0123",
        "https://nvr.example.com:8443/vtnvr/cameras/42",
    };
    return urls;
}

void BM_RedactRTSPCredentials(benchmark::State& state) {
    const auto& urls = cameraUrls();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nvr::redactRTSPCredentials(urls[i++ % urls.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedactRTSPCredentials);

void BM_MaskedForLogging(benchmark::State& state) {
    const auto& urls = cameraUrls();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nvr::maskedForLogging(urls[i++ % urls.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MaskedForLogging);

} // namespace
