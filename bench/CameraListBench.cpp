// listCameras of 10,000 cameras through the NVR service (request, guard, body read over plain HTTP on
// loopback from the FakeRecorder, decode, conversion) next to the in-process decode and conversion of the same
// bytes (parseJson, cameraDTOFromJson, cameraFromDTO), in the same run, with the peak heap of each. The ratio
// of the two is what the transport and the service add.

#include "HeapAccounting.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Service/OldHttpService.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Json/JsonText.hpp"
#include "SampleCameras.hpp"
#include "support/AsyncTesting.hpp"
#include "support/FakeRecorder.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int cameraCount = 10'000;

struct Setup {
    platform::EventLoopGroup group{2};
    testing_support::FakeRecorder recorder;
    std::string text = bench::sampleCameraListText(cameraCount, "generic. ONVIF.IpCamera");
    std::shared_ptr<nvr::OldHttpService> service;

    Setup() {
        recorder.on("GET", "/vtnvr/devices", testing_support::FakeRecorder::json(200, text));
        nvr::OldHttpService::Settings settings;
        settings.nvrId = 1;
        settings.address = "127.0.0.1";
        settings.port = recorder.port();
        settings.useHTTPS = false;
        settings.username = "admin";
        settings.password = "secret";
        settings.eventLoopGroup = &group;
        service = nvr::OldHttpService::make(settings);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void listThroughService(Setup& s) {
    auto cameras = testing_support::runOn(s.group, s.service->listCameras());
    if (cameras.size() != cameraCount)
        throw std::runtime_error("the service listed " + std::to_string(cameras.size()) + " cameras");
    benchmark::DoNotOptimize(cameras);
}

void decodeInProcess(const std::string& text) {
    auto json = platform::parseJson(text);
    std::vector<nvr::Camera> cameras;
    const auto& array = json.as_array();
    cameras.reserve(array.size());
    for (const auto& element : array)
        cameras.push_back(nvr::cameraFromDTO(1, nvr::cameraDTOFromJson(element)));
    benchmark::DoNotOptimize(cameras);
}

void BM_ListCamerasThroughService(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state)
        listThroughService(s);
    heap::reportPeak(state, [&] { listThroughService(s); });
    state.SetItemsProcessed(state.iterations() * cameraCount);
}

void BM_DecodeCamerasInProcess(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state)
        decodeInProcess(s.text);
    heap::reportPeak(state, [&] { decodeInProcess(s.text); });
    state.SetItemsProcessed(state.iterations() * cameraCount);
}

// Both in turn within each iteration, so the load of a shared machine weighs on both alike; reports the median
// of the per-iteration ratios service / in-process.
void BM_ServiceToInProcessRatio(benchmark::State& state) {
    auto& s = setup();
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decodeInProcess(s.text);
        const auto middle = std::chrono::steady_clock::now();
        listThroughService(s);
        const auto end = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(end - middle).count() /
                         std::chrono::duration<double>(middle - start).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["service_over_in_process"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

} // namespace

// The service's work runs on the group's threads while this one waits, so wall time is what counts, for the
// in-process figure beside it as well.
BENCHMARK(BM_ListCamerasThroughService)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCamerasInProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceToInProcessRatio)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
