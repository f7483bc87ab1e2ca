// Reading the daemon's run state (launchctl print through the process runner: pipes, both streams drained, a
// pidfd wait) against a bare posix_spawn and waitpid of the same fake launchctl script, output to /dev/null.
// BM_RunStateVersusBareSpawn alternates the two in one loop and reports their ratio (target: at most 1.2).

#include "NvrStorageDaemon/DaemonControl.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The current environment, passed on to posix_spawn.
extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

// A fake launchctl in a folder of its own, removed at exit.
struct FakeLaunchctl {
    FakeLaunchctl() {
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        path = folder / "launchctl";
        // The script prints fixed output with "state = running", which the run-state benchmarks
        // check for.
        std::ofstream(path) << "#!/bin/sh\nprintf 'system/com.vantorix.fennrec.5 = {\\n\\tstate = running\\n}\\n'\n";
        // owner_all replaces the file's permissions with read, write and execute for the owner, so
        // the script can run.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        // Points DaemonControl at the fake script instead of the system launchctl.
        config.launchctlPath = path.string();
    }
    ~FakeLaunchctl() {
        // The error_code overload keeps cleanup at program exit from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::filesystem::path path;
    nvr::DaemonControl::Configuration config;
};

FakeLaunchctl& fake() {
    // A single instance, created by the first benchmark that calls fake(), shared by all of them,
    // and removed with its folder at exit.
    static FakeLaunchctl instance;
    return instance;
}

void bareSpawn(const std::string& program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null and standard error is inherited. There are no pipes to
    // drain, unlike in runState.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string print = "print", target = "system/com.vantorix.fennrec.5";
    // The argument list mirrors "launchctl print <target>". posix_spawn takes non-const char
    // pointers, hence the const_cast.
    char* argv[] = {const_cast<char*>(program.c_str()), print.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

void BM_RunState(benchmark::State& state) {
    auto& f = fake();
    for (auto _ : state) {
        // Output that does not parse as running marks the benchmark as failed rather than timing a
        // wrong path.
        if (nvr::DaemonControl::runState(f.config) != nvr::DaemonControl::RunState::running) {
            state.SkipWithError("not running");
        }
    }
}
BENCHMARK(BM_RunState)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RunStateAwaited(benchmark::State& state) {
    auto& f = fake();
    // One io_context is reused. restart is needed because run has returned after running out of
    // work.
    asio::io_context context;
    for (auto _ : state) {
        // co_spawn only queues the coroutine. The run call on this thread drives it to completion,
        // so the future is ready before get is called.
        auto future = asio::co_spawn(context, nvr::DaemonControl::runStateAsync(f.config), asio::use_future);
        context.restart();
        context.run();
        if (future.get() != nvr::DaemonControl::RunState::running) {
            state.SkipWithError("not running");
        }
    }
}
BENCHMARK(BM_RunStateAwaited)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareSpawn(benchmark::State& state) {
    auto& f = fake();
    for (auto _ : state) {
        bareSpawn(f.path.string());
    }
}
BENCHMARK(BM_BareSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RunStateVersusBareSpawn(benchmark::State& state) {
    auto& f = fake();
    SteadyClock::duration runState{}, bare{};
    for (auto _ : state) {
        // Both are timed with the same clock in the same iteration, so machine load weighs on both
        // alike.
        auto t0 = SteadyClock::now();
        benchmark::DoNotOptimize(nvr::DaemonControl::runState(f.config));
        auto t1 = SteadyClock::now();
        bareSpawn(f.path.string());
        auto t2 = SteadyClock::now();
        runState += t1 - t0;
        bare += t2 - t1;
    }
    state.counters["runState_us"] =
        std::chrono::duration<double, std::micro>(runState).count() / static_cast<double>(state.iterations());
    state.counters["bare_us"] =
        std::chrono::duration<double, std::micro>(bare).count() / static_cast<double>(state.iterations());
    // The ratio of the two totals; for example, 1.2 ms against 1.0 ms gives 1.2, the target
    // ceiling.
    state.counters["ratio"] =
        std::chrono::duration<double>(runState).count() / std::chrono::duration<double>(bare).count();
}
// A longer minimum time gives the ratio more iterations to settle.
BENCHMARK(BM_RunStateVersusBareSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
