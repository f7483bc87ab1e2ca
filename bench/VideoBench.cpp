// A v3 video stream of 1 KiB, 64 KiB and 512 KiB frames read in chunks of 1 to 64 KiB through the receive
// blocks, the decoder and the dispatch into a receiver that does nothing, beside a bare memcpy of the same
// bytes in the same chunks (the bandwidth floor of any reader). A counting operator new reports the heap
// allocations per frame.

#include "NvrAPI/NVRError.hpp"
#include "NvrNet/Video/HardwareDispatchHandler.hpp"
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
std::atomic<std::uint64_t> allocations{0};
} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class NullReceiver : public nvr::LiveVideoStreamReceiver {
public:
    void onFormatChanged(const nvr::LiveVideoFormat&) override {}
    void onNALUnitReceived(const std::uint8_t* pointer, std::uint32_t, std::uint64_t, std::optional<std::uint64_t>,
                           bool) override {
        benchmark::DoNotOptimize(pointer);
    }
    void onSessionEnded(const std::optional<nvr::NVRError>&) override {}
};

std::vector<std::uint8_t> stream(std::size_t frameSize, std::size_t totalBytes, std::size_t& frames) {
    std::vector<std::uint8_t> out;
    frames = 0;
    while (out.size() < totalBytes) {
        std::uint8_t header[24] = {0x55, 0xAA, 1, 1};
        for (int i = 0; i < 4; ++i)
            header[4 + i] = static_cast<std::uint8_t>(frameSize >> (8 * i));
        out.insert(out.end(), header, header + 24);
        out.resize(out.size() + frameSize, static_cast<std::uint8_t>(frames));
        ++frames;
    }
    return out;
}

constexpr std::size_t kTotal = 16 * 1024 * 1024;

void BM_DecodeAndDispatch(benchmark::State& state) {
    std::size_t frames = 0;
    auto bytes = stream(static_cast<std::size_t>(state.range(0)), kTotal, frames);
    const auto chunk = static_cast<std::size_t>(state.range(1));
    // With 1: an event-loop turn after every chunk, as a socket read costs one (an epoll pass). The inactivity
    // timer is armed once, not per frame, so the decoder and dispatch themselves leave nothing in the loop; 0
    // measures them alone, like the memcpy baseline, which leaves the socket's costs out as well.
    const bool loopTurnPerChunk = state.range(2) != 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        boost::asio::io_context loop;
        auto handler = nvr::HardwareDispatchHandler::make(loop.get_executor(), std::make_shared<NullReceiver>(), [] {});
        nvr::NVRBinaryProtocolDecoder decoder(3);
        std::uint64_t before = allocations.load();
        for (std::size_t at = 0; at < bytes.size();) {
            auto room = decoder.writable();
            std::size_t count = std::min({room.size(), chunk, bytes.size() - at});
            std::memcpy(room.data(), bytes.data() + at, count); // what a socket read does
            decoder.commit(count);
            at += count;
            while (auto frame = decoder.next())
                handler->channelRead(*frame);
            if (loopTurnPerChunk)
                loop.poll();
        }
        allocated += allocations.load() - before;
        loop.poll();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["allocs/frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations() * frames);
}

void BM_MemcpyBaseline(benchmark::State& state) {
    std::size_t frames = 0;
    auto bytes = stream(static_cast<std::size_t>(state.range(0)), kTotal, frames);
    const auto chunk = static_cast<std::size_t>(state.range(1));
    std::vector<std::uint8_t> target(nvr::NVRBinaryProtocolDecoder::defaultBlockSize);
    for (auto _ : state) {
        std::size_t offset = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t count = std::min({chunk, bytes.size() - at, target.size() - offset});
            std::memcpy(target.data() + offset, bytes.data() + at, count);
            benchmark::DoNotOptimize(target.data());
            at += count;
            offset = (offset + count) % target.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void arguments(benchmark::internal::Benchmark* b) {
    for (long frame : {1024L, 64L * 1024, 512L * 1024})
        for (long chunk : {1024L, 16L * 1024, 64L * 1024})
            b->Args({frame, chunk});
}

void argumentsWithLoopTurns(benchmark::internal::Benchmark* b) {
    for (long frame : {1024L, 64L * 1024, 512L * 1024})
        for (long chunk : {1024L, 16L * 1024, 64L * 1024})
            for (long turn : {0L, 1L})
                b->Args({frame, chunk, turn});
}

BENCHMARK(BM_DecodeAndDispatch)->Apply(argumentsWithLoopTurns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBaseline)->Apply(arguments)->Unit(benchmark::kMillisecond);

} // namespace
