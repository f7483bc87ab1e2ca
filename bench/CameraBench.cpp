// Decoding cameras from JSON next to a bare parse of the same text, so the cost of the strict readers
// shows as a ratio within one run.

#include "HeapAccounting.hpp"
#include "NvrAPI/Camera.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace {

std::string camerasText(int count) {
    boost::json::array cameras;
    cameras.reserve(count);
    for (int i = 0; i < count; ++i) {
        platform::Uuid::Bytes bytes{};
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = static_cast<std::uint8_t>(i * 31 + b);
        nvr::Camera camera((std::int64_t{1} << 32) + i, platform::Uuid(bytes), "Camera " + std::to_string(i),
                           "generic. ONVIF.IpCamera", "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                           80, "admin", "password" + std::to_string(i));
        camera.streamUri = "rtsp://10.0.0.1:554/stream" + std::to_string(i);
        camera.quality = "high";
        camera.fps = "15";
        cameras.push_back(nvr::toJson(camera));
    }
    return boost::json::serialize(cameras);
}

void BM_BareParse(benchmark::State& state) {
    const auto text = camerasText(static_cast<int>(state.range(0)));
    auto parse = [&] {
        auto json = boost::json::parse(text);
        benchmark::DoNotOptimize(json);
    };
    for (auto _ : state)
        parse();
    heap::reportPeak(state, parse);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_DecodeCameras(benchmark::State& state) {
    const auto text = camerasText(static_cast<int>(state.range(0)));
    auto decode = [&] {
        auto json = boost::json::parse(text);
        std::vector<nvr::Camera> cameras;
        const auto& array = json.as_array();
        cameras.reserve(array.size());
        for (const auto& element : array)
            cameras.push_back(nvr::cameraFromJson(element));
        benchmark::DoNotOptimize(cameras);
    };
    for (auto _ : state)
        decode();
    heap::reportPeak(state, decode);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_BareParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCameras)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
