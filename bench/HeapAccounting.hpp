#pragma once

// Heap accounting for peak-memory figures: a benchmark program that links HeapAccounting.cpp has every plain
// new/delete counted by the allocator's usable size.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

namespace heap {

extern std::atomic<std::size_t> current;
extern std::atomic<std::size_t> peak;

// Runs `work` once more outside the timed loop and reports the most heap it held at once, in MiB. Work on
// other threads counts too: the figure is the whole program's peak over the run.
template <class Work> void reportPeak(benchmark::State& state, Work&& work) {
    const auto base = current.load();
    peak.store(base);
    work();
    state.counters["peak_heap_MiB"] = static_cast<double>(peak.load() - base) / (1024.0 * 1024.0);
}

} // namespace heap
