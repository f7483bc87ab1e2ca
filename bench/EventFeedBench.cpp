// Events per second through the event socket's framing (parseWsFrameHeader + decodeWsEventPayload) on messages
// of an 8-byte header and about 300 bytes of event JSON with overlays, against the bare baseline in the same
// run: boost::json::parse + eventResponseDTOFromJson + toDomain on the same JSON. The target is at most 1.3x
// the baseline's time per event.

#include "NvrNet/Video/WsEventFrame.hpp"
#include "NvrNet/Wire/EventResponseDTO.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Each timed iteration decodes this many distinct messages, so items per second is iterations ×
// 256 divided by the time.
constexpr int kMessages = 256;

std::string eventJson(int i) {
    // The second is zero-padded to two digits: i = 7 gives "07", and i = 75 gives 75 % 60 = 15, so
    // "15".
    const std::string second = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    // The id and device vary per message. The third overlay rect gives every number as a string
    // where the first two give plain JSON numbers.
    return R"({"time":"2024-05-01T10:11:)" + second + R"(.250Z","id":)" + std::to_string(100000 + i) + R"(,"device":)" +
           std::to_string(i % 16) + R"(,"type":3000,"duration":"12.5","overlay":{"rects":[)" +
           R"({"x":0.125,"y":0.25,"w":0.1,"h":0.2,"l":1,"e":3000},)" +
           R"({"x":0.5,"y":0.5,"w":0.25,"h":0.3,"l":2,"e":3002},)" +
           R"({"x":"0.75","y":"0.125","w":"0.05","h":"0.1","l":"3","e":"3000"}]}})";
}

std::vector<std::vector<std::uint8_t>> messages() {
    std::vector<std::vector<std::uint8_t>> all;
    for (int i = 0; i < kMessages; ++i) {
        const auto json = eventJson(i);
        const auto length = static_cast<std::uint32_t>(json.size());
        // Builds the 8-byte header: four fixed bytes 1, 6, 0, 1, then the JSON length big-endian.
        // For example, 300 = 0x12C gives 0, 0, 1, 44.
        std::vector<std::uint8_t> message = {1,
                                             6,
                                             0,
                                             1,
                                             static_cast<std::uint8_t>(length >> 24),
                                             static_cast<std::uint8_t>(length >> 16),
                                             static_cast<std::uint8_t>(length >> 8),
                                             static_cast<std::uint8_t>(length)};
        message.insert(message.end(), json.begin(), json.end());
        all.push_back(std::move(message));
    }
    return all;
}

void BM_WsFrameDecode(benchmark::State& state) {
    const auto all = messages();
    const nvr::InternetDateFormatter formatter;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& message : all) {
            auto header = nvr::parseWsFrameHeader(message);
            // The payload starts right after the 8 header bytes and spans the length the header
            // reports.
            auto event = nvr::decodeWsEventPayload(std::span(message).subspan(8, header->payloadLength), 1, formatter);
            benchmark::DoNotOptimize(event);
            // Counts header plus JSON, matching the baseline's json.size() + 8, so both byte rates
            // cover the same bytes per event.
            bytes += message.size();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Taken from the first message only. Sizes differ by a byte where the device id has two
    // digits.
    state.counters["json_bytes"] = static_cast<double>(all[0].size() - 8);
}
BENCHMARK(BM_WsFrameDecode);

void BM_BaselineParseAndConvert(benchmark::State& state) {
    std::vector<std::string> all;
    for (int i = 0; i < kMessages; ++i) {
        all.push_back(eventJson(i));
    }
    const nvr::InternetDateFormatter formatter;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& json : all) {
            auto event = nvr::eventResponseDTOFromJson(boost::json::parse(json)).toDomain(1, formatter);
            benchmark::DoNotOptimize(event);
            // Adds the 8 header bytes that this path never sees, so its byte rate compares
            // directly with the framed benchmark.
            bytes += json.size() + 8;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BaselineParseAndConvert);

} // namespace
