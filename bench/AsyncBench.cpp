// Throughput of AsyncStream with the producer on another thread, and the cost of a hop onto a
// serialized object's strand and back.
#include "Platform/Async/AsyncStream.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/use_future.hpp>

#include <thread>

namespace {

void BM_AsyncStreamThroughput(benchmark::State& state) {
    platform::EventLoopGroup group(2);
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto [stream, continuation] = platform::AsyncStream<int>::makeStream();
        std::thread producer([c = std::move(continuation), count] {
            for (int i = 0; i < count; ++i) {
                c.yield(i);
            }
        });
        auto consume = [](platform::AsyncStream<int>& s) -> asio::awaitable<long> {
            long sum = 0;
            while (auto v = co_await s.next()) {
                sum += *v;
            }
            co_return sum;
        };
        benchmark::DoNotOptimize(asio::co_spawn(group.executor(), consume(stream), asio::use_future).get());
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Producer and consumer run on threads of their own, so wall time is what counts.
BENCHMARK(BM_AsyncStreamThroughput)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

class Counter : public platform::SerializedObject {
public:
    using SerializedObject::SerializedObject;
    asio::awaitable<long> bump() {
        return serialized([this]() -> asio::awaitable<long> { co_return ++value_; });
    }

private:
    long value_ = 0;
};

void BM_StrandHandOff(benchmark::State& state) {
    platform::EventLoopGroup group(2);
    Counter counter(group.executor());
    constexpr int hops = 10000;
    for (auto _ : state) {
        auto run = [](Counter& c) -> asio::awaitable<long> {
            long last = 0;
            for (int i = 0; i < hops; ++i) {
                last = co_await c.bump();
            }
            co_return last;
        };
        benchmark::DoNotOptimize(asio::co_spawn(group.executor(), run(counter), asio::use_future).get());
    }
    state.SetItemsProcessed(state.iterations() * hops);
}
// The hops run on the group's threads while this one waits, so wall time is what counts.
BENCHMARK(BM_StrandHandOff)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
