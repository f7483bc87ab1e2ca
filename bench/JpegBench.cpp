// Decoding a 1920x1080 camera picture (quality 85) through the decoder pool next to the bare library
// call, so the pool's own cost shows as a ratio within one run; the pool's throughput with 1, 2, 4 and
// one-per-core workers, each with as many requests in flight as it has workers; the pool's speed-up over one
// worker and its throughput over the bare library on as many threads, both measured side by side in each
// iteration; and the peak memory of a fresh process that decodes 1,000 pictures through 8 workers.

#include "NvrNet/Media/DecoderPool.hpp"
#include "NvrNet/Media/JPEGDecoder.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A plasma fractal has the fine texture and smooth areas of a real scene, so the entropy decoder and the
// inverse DCT carry a realistic load. Made once by ImageMagick.
nvr::ByteBuffer plasmaPicture(int width, int height) {
    const auto command = "convert -seed 7 -size " + std::to_string(width) + "x" + std::to_string(height) +
                         " plasma:fractal -quality 85 -sampling-factor 2x2 jpg:-";
    FILE* pipe = popen(command.c_str(), "r");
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
}

const nvr::ByteBuffer& picture1080p() {
    static const nvr::ByteBuffer jpeg = plasmaPicture(1920, 1080);
    return jpeg;
}

// A second camera's size, for a pool that serves two cameras.
const nvr::ByteBuffer& picture720p() {
    static const nvr::ByteBuffer jpeg = plasmaPicture(1280, 720);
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

using Clock = std::chrono::steady_clock;

// The cores this process may run on (what `taskset` left it), not the machine's.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    return std::max(1, CPU_COUNT(&set));
}

std::int64_t processMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Keeps `inFlight` decodes running on one caller thread: a finished request is replaced at once, so the
// workers never wait for the slowest of a batch, and the stream runs on from one measurement to the next
// instead of draining between them.
class DecodeStream {
public:
    DecodeStream(nvr::DecoderPool& pool, const nvr::ByteBuffer& jpeg, std::int64_t inFlight)
        : DecodeStream(pool, std::vector<const nvr::ByteBuffer*>{&jpeg}, inFlight) {}
    // The pictures are sent in turn.
    DecodeStream(nvr::DecoderPool& pool, std::vector<const nvr::ByteBuffer*> pictures, std::int64_t inFlight)
        : pool_(pool), pictures_(std::move(pictures)) {
        for (std::int64_t i = 0; i < inFlight; ++i) {
            start();
        }
    }
    ~DecodeStream() {
        stopping_ = true;
        caller_.restart();
        caller_.run();
    }

    // Runs until `count` more decodes have finished.
    void await(std::int64_t count) {
        const auto target = finished_ + count;
        while (finished_ < target) {
            caller_.run_one();
        }
    }
    std::int64_t finished() const { return finished_; }

private:
    void start() {
        const auto& jpeg = *pictures_[static_cast<std::size_t>(started_++) % pictures_.size()];
        asio::co_spawn(caller_, pool_.decode(jpeg, nvr::CodecType::jpeg),
                       [this](std::exception_ptr error, const nvr::DecoderPool::DecodeResult& result) {
                           if (error) {
                               std::rethrow_exception(error);
                           }
                           benchmark::DoNotOptimize(result);
                           ++finished_;
                           if (!stopping_) {
                               start();
                           }
                       });
    }

    nvr::DecoderPool& pool_;
    std::vector<const nvr::ByteBuffer*> pictures_;
    asio::io_context caller_{1};
    std::int64_t started_ = 0;
    std::int64_t finished_ = 0;
    bool stopping_ = false;
};

// Besides the throughput: the most decodes seen running at once, the processor time one decode took on its
// worker's thread, and the page faults per decode (on the worker's thread, and in the whole process). On a
// machine whose cores are busy with other work the throughput cannot grow with the workers; the other figures
// show whether the pool itself would let it.
void BM_DecoderPoolThroughput(benchmark::State& state) {
    const auto workers = state.range(0);
    const auto& jpeg = picture1080p();
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<std::int64_t> cpuMicros{0};
    std::atomic<std::int64_t> faults{0};
    auto buffers = std::make_shared<nvr::PixelBufferCache>(static_cast<std::size_t>(workers) *
                                                           nvr::DecoderPool::idleBuffersPerWorker);
    nvr::DecoderPool pool(workers, [&](std::span<const std::uint8_t> data) {
        const int now = ++running;
        int seen = mostRunning.load();
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
        }
        const auto start = threadCpuMillis();
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        auto result = nvr::JPEGDecoder::decode(data, *buffers);
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        faults += after.ru_minflt - before.ru_minflt;
        cpuMicros += static_cast<std::int64_t>((threadCpuMillis() - start) * 1000);
        --running;
        return result;
    });
    DecodeStream stream(pool, jpeg, workers);
    // Long enough for the pool to have made every buffer that as many requests in flight need (one more than
    // the workers: a caller starts its next request before it lets go of the last result).
    stream.await(8 * workers);
    faults = 0;
    cpuMicros = 0;
    const auto processFaultsBefore = processMinorFaults();
    const auto finishedBefore = stream.finished();
    for (auto _ : state) {
        stream.await(workers);
    }
    const auto decodes = stream.finished() - finishedBefore;
    state.SetItemsProcessed(decodes);
    state.counters["most_at_once"] = mostRunning.load();
    state.counters["page_faults_per_decode"] = static_cast<double>(faults.load()) / static_cast<double>(decodes);
    state.counters["process_page_faults_per_decode"] =
        static_cast<double>(processMinorFaults() - processFaultsBefore) / static_cast<double>(decodes);
    state.counters["cpu_ms_per_decode"] = static_cast<double>(cpuMicros.load()) / 1000.0 / static_cast<double>(decodes);
}

// Two cameras of different sizes (1920x1080 and 1280x720) through one pool, their pictures taking turns: the
// page faults per decode show whether the pool's buffers serve both sizes or are made anew at each change.
void BM_DecoderPoolTwoSizes(benchmark::State& state) {
    const auto workers = state.range(0);
    nvr::DecoderPool pool(workers);
    DecodeStream stream(pool, {&picture1080p(), &picture720p()}, workers);
    stream.await(8 * workers);
    const auto faultsBefore = processMinorFaults();
    const auto finishedBefore = stream.finished();
    for (auto _ : state) {
        stream.await(workers);
    }
    const auto decodes = stream.finished() - finishedBefore;
    state.SetItemsProcessed(decodes);
    state.counters["process_page_faults_per_decode"] =
        static_cast<double>(processMinorFaults() - faultsBefore) / static_cast<double>(decodes);
}

// Pictures per second of a pool with `workers` workers and `perWorker` requests in flight for each, over a
// window of decodes after a warm-up.
double poolRate(std::int64_t workers, std::int64_t perWorker, std::int64_t window) {
    nvr::DecoderPool pool(workers);
    DecodeStream stream(pool, picture1080p(), workers * perWorker);
    stream.await(2 * workers);
    const auto start = Clock::now();
    stream.await(window);
    return static_cast<double>(window) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Pictures per second of the bare library on `threads` threads, each with its own handle and pixels, over
// the same window of decodes after the same warm-up.
double bareRate(std::int64_t threads, std::int64_t window) {
    const auto& jpeg = picture1080p();
    std::atomic<std::int64_t> finished{0};
    const auto warmUp = 2 * threads;
    std::atomic<Clock::rep> start{0};
    std::atomic<Clock::rep> end{0};
    std::vector<std::thread> running;
    for (std::int64_t t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            tjhandle handle = tjInitDecompress();
            std::vector<unsigned char> pixels(1920 * 4 * 1080);
            while (end.load() == 0) {
                if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), 1920, 1920 * 4, 1080, TJPF_BGRA,
                                  0) != 0) {
                    std::abort();
                }
                benchmark::DoNotOptimize(pixels.data());
                const auto count = ++finished;
                if (count == warmUp) {
                    start = Clock::now().time_since_epoch().count();
                } else if (count == warmUp + window) {
                    end = Clock::now().time_since_epoch().count();
                }
            }
            tjDestroy(handle);
        });
    }
    for (auto& thread : running) {
        thread.join();
    }
    return static_cast<double>(window) / std::chrono::duration<double>(Clock::duration(end - start)).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Each iteration measures one worker, `workers` workers and the bare library on as many threads, one after the
// other, so a change in the machine's load between them is small; the counters are the medians of the
// iterations' ratios. Targets: speedup_over_one_worker >= 0.8 x workers up to the core count, and
// pool_over_bare_turbo >= 0.85.
//
// The second argument is the requests in flight per worker. With one, a caller keeps exactly as many
// pictures in flight as there are workers: the turns are fixed when a request arrives, so a picture that
// finishes out of turn leaves its worker idle while the next request waits behind a busy one. With two,
// every worker has its next picture waiting, which is what the pool can do when it is kept busy.
void BM_DecoderPoolRatios(benchmark::State& state) {
    const auto workers = state.range(0);
    const auto perWorker = state.range(1);
    const auto window = 24 * workers;
    std::vector<double> speedups;
    std::vector<double> overBare;
    std::vector<double> rates;
    std::vector<double> ones;
    std::vector<double> bares;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const auto one = poolRate(1, perWorker, 24);
        const auto pool = poolRate(workers, perWorker, window);
        const auto bare = bareRate(workers, window);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        speedups.push_back(pool / one);
        overBare.push_back(pool / bare);
        rates.push_back(pool);
        ones.push_back(one);
        bares.push_back(bare);
    }
    state.counters["pictures_per_second"] = median(rates);
    state.counters["one_worker_per_second"] = median(ones);
    state.counters["bare_turbo_per_second"] = median(bares);
    state.counters["speedup_over_one_worker"] = median(speedups);
    state.counters["speedup_per_worker"] = median(speedups) / static_cast<double>(workers);
    state.counters["pool_over_bare_turbo"] = median(overBare);
}

// Twice as many workers as usable cores against one per core, side by side: more workers than cores must
// not cost throughput. Target: oversubscribed_over_one_per_core >= 1 (within the noise).
void BM_DecoderPoolOversubscribed(benchmark::State& state) {
    const auto cores = static_cast<std::int64_t>(usableCores());
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const auto perCore = poolRate(cores, 1, 24 * cores);
        const auto twice = poolRate(2 * cores, 1, 24 * cores);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        ratios.push_back(twice / perCore);
    }
    state.counters["cores"] = static_cast<double>(cores);
    state.counters["oversubscribed_over_one_per_core"] = median(ratios);
}

// The peak memory of 1,000 pictures through 8 workers, measured in a process of its own (this program
// started again), so that nothing an earlier benchmark left behind counts.
constexpr const char* peakChildVariable = "VT_BENCH_JPEG_PEAK_CHILD";
constexpr std::int64_t peakPictures = 1000;
constexpr std::int64_t peakWorkers = 8;

double statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const auto prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtod(line.c_str() + prefix.size(), nullptr);
        }
    }
    return 0.0;
}

// Runs before benchmark's main in the child only: prints "<VmRSS before decoding> <VmHWM after>" in KiB.
const bool peakChild = [] {
    if (!std::getenv(peakChildVariable)) {
        return false;
    }
    const auto& jpeg = picture1080p();
    double before = 0;
    {
        nvr::DecoderPool pool(peakWorkers);
        before = statusKiB("VmRSS");
        DecodeStream stream(pool, jpeg, peakWorkers);
        stream.await(peakPictures - peakWorkers); // the rest finish as the stream stops
    }
    std::printf("%.0f %.0f\n", before, statusKiB("VmHWM"));
    std::fflush(stdout);
    std::_Exit(0);
}();

void BM_DecoderPoolPeakMemory(benchmark::State& state) {
    double before = 0;
    double peak = 0;
    for (auto _ : state) {
        const auto command = std::string(peakChildVariable) + "=1 /proc/" + std::to_string(getpid()) + "/exe";
        FILE* child = popen(command.c_str(), "r");
        if (!child || std::fscanf(child, "%lf %lf", &before, &peak) != 2 || pclose(child) != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
    state.counters["pictures"] = static_cast<double>(peakPictures);
    state.counters["workers"] = static_cast<double>(peakWorkers);
    state.counters["rss_before_MiB"] = before / 1024.0;
    state.counters["peak_rss_MiB"] = peak / 1024.0;
}

// 1, 2, 4 and one per usable core; with `oversubscribed`, also two per core. With `perWorker`, each count
// with one and with two requests in flight per worker.
void workerCounts(benchmark::internal::Benchmark* b, bool oversubscribed, bool perWorker = false) {
    std::vector<std::int64_t> counts{1, 2, 4, usableCores()};
    if (oversubscribed) {
        counts.push_back(2 * usableCores());
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    for (const auto count : counts) {
        if (perWorker) {
            b->Args({count, 1});
            b->Args({count, 2});
        } else {
            b->Arg(count);
        }
    }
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
    ->Threads(usableCores());
BENCHMARK(BM_JPEGDecoderDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderPoolOneWorker)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderPoolRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecoderPoolThroughput)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* b) { workerCounts(b, true); });
BENCHMARK(BM_DecoderPoolTwoSizes)->UseRealTime()->Unit(benchmark::kMillisecond)->Arg(1)->Arg(4);
BENCHMARK(BM_DecoderPoolRatios)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->Apply([](benchmark::internal::Benchmark* b) { workerCounts(b, false, true); });
BENCHMARK(BM_DecoderPoolOversubscribed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
// The work runs in a child process: its time is wall time.
BENCHMARK(BM_DecoderPoolPeakMemory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
