// Decoding a 1920x1080 camera picture (quality 85) through the decoder pool next to the bare library
// call, so the pool's own cost shows as a ratio within one run; and the pool's throughput with 1, 2, 4
// and one-per-core workers, each with as many requests in flight as it has workers (one iteration is four
// rounds of them).

#include "NvrNet/Media/DecoderPool.hpp"
#include "NvrNet/Media/JPEGDecoder.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <turbojpeg.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include <exception>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// A plasma fractal has the fine texture and smooth areas of a real scene, so the entropy decoder and the
// inverse DCT carry a realistic load. Made once by ImageMagick.
const nvr::ByteBuffer& picture1080p() {
    static const nvr::ByteBuffer jpeg = [] {
        FILE* pipe =
            popen("convert -seed 7 -size 1920x1080 plasma:fractal -quality 85 -sampling-factor 2x2 jpg:-", "r");
        if (!pipe) {
            throw std::runtime_error("cannot run ImageMagick's convert");
        }
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        std::size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (pclose(pipe) != 0 || bytes.size() < 1000) {
            throw std::runtime_error("convert did not make the picture");
        }
        return nvr::ByteBuffer(std::move(bytes));
    }();
    return jpeg;
}

double threadCpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_TurboJpegBaseline(benchmark::State& state) {
    const auto& jpeg = picture1080p();
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels(1920 * 4 * 1080);
    const auto cpuStart = threadCpuMillis();
    for (auto _ : state) {
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), 1920, 1920 * 4, 1080, TJPF_BGRA, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["cpu_ms_per_decode"] = (threadCpuMillis() - cpuStart) / static_cast<double>(state.iterations());
    tjDestroy(handle);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_in"] = static_cast<double>(jpeg.size());
}

// The stateless decoder on the calling thread: the baseline plus the fresh pixel buffer, without the pool.
void BM_JPEGDecoderDirect(benchmark::State& state) {
    const auto& jpeg = picture1080p();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nvr::JPEGDecoder::decode(jpeg.bytes()));
    }
    state.SetItemsProcessed(state.iterations());
}

// Awaits `count` decodes at once from a caller whose loop runs on this thread, so the only thread hops
// are the pool's own: to its worker and back.
void decodeAll(asio::io_context& caller, nvr::DecoderPool& pool, const nvr::ByteBuffer& jpeg, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        asio::co_spawn(caller, pool.decode(jpeg, nvr::CodecType::jpeg),
                       [](std::exception_ptr error, const nvr::DecoderPool::DecodeResult& result) {
                           if (error) {
                               std::rethrow_exception(error);
                           }
                           benchmark::DoNotOptimize(result);
                       });
    }
    caller.restart();
    caller.run();
}

void BM_DecoderPoolOneWorker(benchmark::State& state) {
    const auto& jpeg = picture1080p();
    nvr::DecoderPool pool(1);
    asio::io_context caller(1);
    for (auto _ : state) {
        decodeAll(caller, pool, jpeg, 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// A request whose decode does nothing: what the pool itself costs per request, which is mostly the two
// thread wake-ups (to the worker and back) and so depends on how busy the machine's cores are.
void BM_DecoderPoolRoundTrip(benchmark::State& state) {
    nvr::DecoderPool pool(1, [](std::span<const std::uint8_t>) {
        return std::pair{std::make_shared<nvr::DecompressedBuffer>(nvr::PixelBuffer::create(1, 1)),
                         nvr::Dimensions{1, 1}};
    });
    asio::io_context caller(1);
    const auto bytes = nvr::ByteBuffer(std::vector<std::uint8_t>{0xFF, 0xD8});
    for (auto _ : state) {
        decodeAll(caller, pool, bytes, 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// Keeps `inFlight` decodes running until `total` have finished: a finished request is replaced at once,
// so no worker waits for the slowest of a batch.
struct KeepInFlight {
    nvr::DecoderPool& pool;
    const nvr::ByteBuffer& jpeg;
    asio::io_context& caller;
    std::int64_t toStart = 0;

    void start() {
        if (toStart <= 0) {
            return;
        }
        --toStart;
        asio::co_spawn(caller, pool.decode(jpeg, nvr::CodecType::jpeg),
                       [this](std::exception_ptr error, const nvr::DecoderPool::DecodeResult& result) {
                           if (error) {
                               std::rethrow_exception(error);
                           }
                           benchmark::DoNotOptimize(result);
                           start();
                       });
    }
    void run(std::int64_t inFlight, std::int64_t total) {
        toStart = total;
        for (std::int64_t i = 0; i < inFlight; ++i) {
            start();
        }
        caller.restart();
        caller.run();
    }
};

// Besides the throughput: the most decodes seen running at once, and the processor time one decode took on
// its worker's thread. On a machine whose cores are busy with other work the throughput cannot grow with
// the workers; the other two figures show whether the pool itself would let it.
void BM_DecoderPoolThroughput(benchmark::State& state) {
    const auto workers = state.range(0);
    const auto& jpeg = picture1080p();
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<std::int64_t> cpuMicros{0};
    std::atomic<std::int64_t> faults{0};
    nvr::DecoderPool pool(workers, [&](std::span<const std::uint8_t> data) {
        const int now = ++running;
        int seen = mostRunning.load();
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
        }
        const auto start = threadCpuMillis();
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        auto result = nvr::JPEGDecoder::decode(data);
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        faults += after.ru_minflt - before.ru_minflt;
        cpuMicros += static_cast<std::int64_t>((threadCpuMillis() - start) * 1000);
        --running;
        return result;
    });
    asio::io_context caller(1);
    KeepInFlight load{pool, jpeg, caller};
    constexpr std::int64_t roundsPerIteration = 4;
    for (auto _ : state) {
        load.run(workers, workers * roundsPerIteration);
    }
    const auto decodes = state.iterations() * workers * roundsPerIteration;
    state.SetItemsProcessed(decodes);
    state.counters["most_at_once"] = mostRunning.load();
    state.counters["page_faults_per_decode"] = static_cast<double>(faults.load()) / static_cast<double>(decodes);
    state.counters["cpu_ms_per_decode"] = static_cast<double>(cpuMicros.load()) / 1000.0 / static_cast<double>(decodes);
}

// Work happens on the pool's threads, so wall time is what counts.
BENCHMARK(BM_TurboJpegBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);
// The bare call on 2, 4 and one-per-core threads at once (each with its own handle): what the machine
// itself gives to parallel decoding, next to the pool's throughput below.
BENCHMARK(BM_TurboJpegBaseline)
    ->Name("BM_TurboJpegBaselineParallel")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Threads(2)
    ->Threads(4)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
BENCHMARK(BM_JPEGDecoderDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderPoolOneWorker)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderPoolRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecoderPoolThroughput)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency())));

} // namespace
