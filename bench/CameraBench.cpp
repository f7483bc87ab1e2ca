// Decoding cameras from JSON next to a bare parse of the same text, so the cost of the strict readers
// shows as a ratio within one run.

#include "HeapAccounting.hpp"
#include "NvrAPI/Camera.hpp"
#include "SampleCameras.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace {

// Serialises count sample cameras into one JSON array text. It is built once per benchmark, before
// the timed loop.
std::string camerasText(int count) {
    boost::json::array cameras;
    cameras.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Each sample is written with toJson, so the decoder reads exactly the text the writer
        // produces.
        cameras.push_back(nvr::toJson(bench::sampleCamera(i, "generic. ONVIF.IpCamera")));
    }
    return boost::json::serialize(cameras);
}

void BM_BareParse(benchmark::State& state) {
    const auto text = camerasText(static_cast<int>(state.range(0)));
    // The text already exists, so the timed work is the parse alone.
    auto parse = [&] {
        auto json = boost::json::parse(text);
        benchmark::DoNotOptimize(json);
    };
    for (auto _ : state)
        parse();
    // After the timed loop, the same lambda goes to heap::reportPeak for the peak heap figure.
    heap::reportPeak(state, parse);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Bytes processed come from the text length, which is identical in both benchmarks, so their
    // throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_DecodeCameras(benchmark::State& state) {
    const auto text = camerasText(static_cast<int>(state.range(0)));
    auto decode = [&] {
        // The same parse as BM_BareParse, followed by decoding, so the gap between the two is the
        // cost of decoding.
        auto json = boost::json::parse(text);
        std::vector<nvr::Camera> cameras;
        const auto& array = json.as_array();
        // Reserving first keeps vector growth out of the measurement.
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

// Two sizes, a tenfold step apart, show how each cost scales with the number of cameras.
BENCHMARK(BM_BareParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCameras)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
