// Internet date-time parsing rate next to the C library's strptime + timegm on the same texts, with and
// without fractional seconds. Event listings parse one such text per event.
#include "Platform/Time/Iso8601.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sampleTexts(bool withFraction) {
    std::vector<std::string> texts;
    std::uint64_t state = 42;
    for (int i = 0; i < 1024; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Milliseconds spread over 2001...2033.
        const double seconds = static_cast<double>((state >> 20) % 1000000000000ULL) / 1000.0;
        texts.push_back(platform::formatInternetDateTime(platform::Date(seconds),
                                                         withFraction ? platform::FractionalSeconds::required
                                                                      : platform::FractionalSeconds::without));
    }
    return texts;
}

// The baseline: strptime for the fields, the fraction by hand, timegm for the instant.
double parseWithStrptime(const std::string& text) {
    std::tm tm{};
    const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!rest)
        return -1;
    double fraction = 0;
    if (*rest == '.') {
        char* end = nullptr;
        fraction = std::strtod(rest, &end);
        rest = end;
    }
    if (*rest != 'Z')
        return -1;
    return static_cast<double>(timegm(&tm)) + fraction;
}

void runOwnParser(benchmark::State& state, bool withFraction) {
    const auto texts = sampleTexts(withFraction);
    std::size_t i = 0;
    for (auto _ : state) {
        auto d = platform::parseInternetDateTime(texts[i++ & 1023]);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}

void runStrptime(benchmark::State& state, bool withFraction) {
    const auto texts = sampleTexts(withFraction);
    std::size_t i = 0;
    for (auto _ : state) {
        double d = parseWithStrptime(texts[i++ & 1023]);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_InternetDateTimeParse_WithFraction(benchmark::State& state) {
    runOwnParser(state, true);
}
void BM_InternetDateTimeParse_WithoutFraction(benchmark::State& state) {
    runOwnParser(state, false);
}
void BM_StrptimeTimegm_WithFraction(benchmark::State& state) {
    runStrptime(state, true);
}
void BM_StrptimeTimegm_WithoutFraction(benchmark::State& state) {
    runStrptime(state, false);
}

void BM_InternetDateTimeFormat(benchmark::State& state) {
    double seconds = 736250400.25;
    char buf[platform::internetDateTimeMaxLength];
    for (auto _ : state) {
        seconds += 0.001;
        auto n = platform::formatInternetDateTime(platform::Date(seconds), platform::FractionalSeconds::required, buf);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_InternetDateTimeParse_WithFraction);
BENCHMARK(BM_StrptimeTimegm_WithFraction);
BENCHMARK(BM_InternetDateTimeParse_WithoutFraction);
BENCHMARK(BM_StrptimeTimegm_WithoutFraction);
BENCHMARK(BM_InternetDateTimeFormat);
