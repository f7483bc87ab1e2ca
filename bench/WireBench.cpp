// Decoding and converting the recorder's wire records next to a bare Boost.JSON parse of the same bytes, so
// the typed decode shows as a ratio within one run: 100,000 events with overlays and 10,000 cameras. Our
// own parse (platform::parseJson, exact numbers) stands beside the bare one for the same documents, and for
// an array of fractional timestamps, the case that costs it most.

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"
#include "NvrNet/Wire/EventResponseDTO.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonText.hpp"
#include "SampleCameras.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace {

// Events as a feed sends them: half with numbers as JSON integers, half as texts; two detection boxes each.
std::string eventsText(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        const std::string n = std::to_string(i);
        const int second = i % 60;
        const std::string time = "2024-05-01T10:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ":" +
                                 (second < 10 ? "0" : "") + std::to_string(second) + ".250Z";
        if (i % 2 == 0) {
            text += R"({"time":")" + time + R"(","id":)" + n + R"(,"device":)" + std::to_string(i % 16) +
                    R"(,"type":3000,"duration":12.5,"overlay":{"rects":[)" +
                    R"({"x":0.125,"y":0.25,"w":0.1,"h":0.2,"l":1,"e":3000},)" +
                    R"({"x":0.5,"y":0.5,"w":0.25,"h":0.3,"l":2,"e":3002}]}})";
        } else {
            text += R"({"time":")" + time + R"(","id":")" + n + R"(","device":")" + std::to_string(i % 16) +
                    R"(","type":"3000","duration":"4","overlay":{"rects":[)" +
                    R"({"x":"0.125","y":"0.25","w":"0.1","h":"0.2","l":"1","e":"3000"},)" +
                    R"({"x":"0.5","y":"0.5","w":"0.25","h":"0.3","l":"2","e":"3002"}]}})";
        }
    }
    return text + "]";
}

void bareParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto json = boost::json::parse(text);
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void exactParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto json = platform::parseJson(text);
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

std::string timestampsText(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(1747979714 + i) + "." + std::to_string(1000000 + (i * 7919) % 9000000);
    }
    return text + "]";
}

void BM_EventsParseJson(benchmark::State& state) {
    exactParse(state, eventsText(static_cast<int>(state.range(0))));
}

void BM_CamerasParseJson(benchmark::State& state) {
    exactParse(state, bench::sampleCameraListText(static_cast<int>(state.range(0)), "Generic.ONVIF"));
}

void BM_TimestampsBareParse(benchmark::State& state) {
    bareParse(state, timestampsText(static_cast<int>(state.range(0))));
}

void BM_TimestampsParseJson(benchmark::State& state) {
    exactParse(state, timestampsText(static_cast<int>(state.range(0))));
}

void BM_EventsBareParse(benchmark::State& state) {
    bareParse(state, eventsText(static_cast<int>(state.range(0))));
}

void BM_EventsDecodeAndConvert(benchmark::State& state) {
    const auto text = eventsText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const nvr::InternetDateFormatter formatter; // one per listing
        auto dtos = nvr::wire::decodeBody(text, [](const boost::json::value& json) {
            return nvr::wire::arrayOf(json, nvr::eventResponseDTOFromJson);
        });
        std::vector<nvr::Event> events;
        events.reserve(dtos.size());
        for (const auto& dto : dtos)
            if (auto event = dto.toDomain(2, formatter))
                events.push_back(std::move(*event));
        if (events.size() != dtos.size())
            state.SkipWithError("an event did not convert");
        benchmark::DoNotOptimize(events);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_CamerasBareParse(benchmark::State& state) {
    bareParse(state, bench::sampleCameraListText(static_cast<int>(state.range(0)), "Generic.ONVIF"));
}

void BM_CamerasDecodeAndConvert(benchmark::State& state) {
    const auto text = bench::sampleCameraListText(static_cast<int>(state.range(0)), "Generic.ONVIF");
    for (auto _ : state) {
        auto dtos = nvr::wire::decodeBody(
            text, [](const boost::json::value& json) { return nvr::wire::arrayOf(json, nvr::cameraDTOFromJson); });
        std::vector<nvr::Camera> cameras;
        cameras.reserve(dtos.size());
        for (const auto& dto : dtos)
            cameras.push_back(nvr::cameraFromDTO(1, dto));
        benchmark::DoNotOptimize(cameras);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_EventsBareParse)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsParseJson)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsDecodeAndConvert)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CamerasBareParse)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CamerasParseJson)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CamerasDecodeAndConvert)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimestampsBareParse)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimestampsParseJson)->Arg(100000)->Unit(benchmark::kMillisecond);
