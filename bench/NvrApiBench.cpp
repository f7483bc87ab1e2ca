// Decode rate of a large Storage Server status document: parsing the text, reading the records (both disk
// shapes), and the derived figures the status line shows.
#include "NvrAPI/DaemonStatus.hpp"
#include "Platform/Json/JsonText.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <string>

namespace {

std::string statusDocument(int diskCount) {
    boost::json::array disks;
    disks.reserve(static_cast<std::size_t>(diskCount));
    for (int i = 0; i < diskCount; ++i) {
        if (i % 10 == 9) {
            // Every tenth disk in the older shape, with numbers as texts.
            disks.push_back(boost::json::object{{"Id", std::to_string(i)},
                                                {"Name", "Disk " + std::to_string(i)},
                                                {"Address", "/Volumes/Disk" + std::to_string(i)},
                                                {"Capacity", "4398046511104"},
                                                {"Available", "1099511627776"},
                                                {"IsRecording", "1"}});
            continue;
        }
        disks.push_back(boost::json::object{{"id", "disk-" + std::to_string(i)},
                                            {"label", "Disk " + std::to_string(i)},
                                            {"mountPath", "/Volumes/Disk" + std::to_string(i)},
                                            {"capacityBytes", 4398046511104LL},
                                            {"freeBytes", 1099511627776LL + i},
                                            {"isEnabled", i % 3 != 0},
                                            {"isAvailable", true},
                                            {"segmentCount", 1000 + i},
                                            {"eventCount", 10 + i},
                                            {"bytesStored", 3298534883328LL - i},
                                            {"oldestSegmentMs", 1700000000000LL + i},
                                            {"newestSegmentMs", 1702000000000LL + i}});
    }
    boost::json::object status{{"version", "2.1.0"},    {"status", "running"}, {"disks", std::move(disks)},
                               {"totalStoredBytes", 0}, {"cameraCount", 12},   {"userCount", 3}};
    return boost::json::serialize(status);
}

void BM_DecodeStatusDocument(benchmark::State& state) {
    const auto text = statusDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto status = nvr::daemonStatusFromJson(platform::parseJson(text));
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeStatusDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadParsedStatusDocument(benchmark::State& state) {
    const auto json = platform::parseJson(statusDocument(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto status = nvr::daemonStatusFromJson(json);
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadParsedStatusDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StatusLineFigures(benchmark::State& state) {
    const auto status =
        nvr::daemonStatusFromJson(platform::parseJson(statusDocument(static_cast<int>(state.range(0)))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(status.usedBytes());
        benchmark::DoNotOptimize(status.retentionDays());
        benchmark::DoNotOptimize(status.formattedSummary());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StatusLineFigures)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
