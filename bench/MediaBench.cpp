// The MJPEG stream parser against a bare memchr scan for FF over the same pieces, and the MJPEG file reader
// against a plain read() of the same file into one reused buffer (warm cache). Each pair runs in the same program
// so their ratio can be read off directly.
#include "NvrNet/Media/JPEGStreamParser.hpp"
#include "NvrNet/Media/MJPEGFile.hpp"
#include "Platform/Async/EventLoopGroup.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/use_future.hpp>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A random JPEG-like picture: SOI, bytes in which FF is followed only by 00 (as in entropy-coded data), EOI.
Bytes picture(std::mt19937& random, std::size_t size) {
    Bytes out{0xFF, 0xD8};
    std::uniform_int_distribution<int> byte(0, 255);
    while (out.size() < size - 2) {
        auto b = static_cast<std::uint8_t>(byte(random));
        out.push_back(b);
        if (b == 0xFF) {
            out.push_back(0x00);
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A multipart stream of 100-300 KiB pictures cut into pieces of 1-64 KiB.
const std::vector<Bytes>& streamPieces() {
    static const std::vector<Bytes> pieces = [] {
        std::mt19937 random(42);
        Bytes stream;
        for (int i = 0; i < 40; ++i) {
            std::string head = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";
            stream.insert(stream.end(), head.begin(), head.end());
            auto p = picture(random, std::uniform_int_distribution<std::size_t>(100 << 10, 300 << 10)(random));
            stream.insert(stream.end(), p.begin(), p.end());
            stream.insert(stream.end(), {'\r', '\n'});
        }
        std::vector<Bytes> out;
        for (std::size_t at = 0; at < stream.size();) {
            std::size_t length =
                std::min(stream.size() - at, std::uniform_int_distribution<std::size_t>(1 << 10, 64 << 10)(random));
            out.emplace_back(stream.begin() + at, stream.begin() + at + length);
            at += length;
        }
        return out;
    }();
    return pieces;
}

std::size_t totalBytes(const std::vector<Bytes>& pieces) {
    std::size_t total = 0;
    for (const auto& piece : pieces) {
        total += piece.size();
    }
    return total;
}

void BM_JPEGStreamParserFeed(benchmark::State& state) {
    const auto& pieces = streamPieces();
    nvr::JPEGStreamParser parser;
    for (auto _ : state) {
        std::size_t pictures = 0;
        for (const auto& piece : pieces) {
            pictures += parser.feed(piece).size();
        }
        benchmark::DoNotOptimize(pictures);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(pieces)));
}
BENCHMARK(BM_JPEGStreamParserFeed)->Unit(benchmark::kMillisecond);

void BM_MemchrScanBaseline(benchmark::State& state) {
    const auto& pieces = streamPieces();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& piece : pieces) {
            const std::uint8_t* at = piece.data();
            const std::uint8_t* end = piece.data() + piece.size();
            while (at < end) {
                const void* hit = std::memchr(at, 0xFF, static_cast<std::size_t>(end - at));
                if (hit == nullptr) {
                    break;
                }
                ++found;
                at = static_cast<const std::uint8_t*>(hit) + 1;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalBytes(pieces)));
}
BENCHMARK(BM_MemchrScanBaseline)->Unit(benchmark::kMillisecond);

// 1,000 frames of 100 KiB.
const std::string& recordingFile() {
    static const std::string path = [] {
        auto file =
            (std::filesystem::temp_directory_path() / ("bench-media-" + std::to_string(::getpid()) + ".mjpg")).string();
        nvr::MJPEGFileWriter writer(file, nvr::Dimensions{1280, 720});
        std::mt19937 random(1);
        auto one = picture(random, 100 << 10);
        nvr::ByteBuffer shared(one);
        for (int i = 0; i < 1000; ++i) {
            writer.append(nvr::Frame(static_cast<std::uint64_t>(i), 133'000'000'000'000'000 + i * 333'333, std::nullopt,
                                     nvr::CodecType::jpeg, shared, std::nullopt, nullptr, std::nullopt));
        }
        asio::co_spawn(platform::EventLoopGroup::shared().executor(), writer.finalize(), asio::use_future).get();
        std::atexit([] { std::filesystem::remove(recordingFile()); });
        return file;
    }();
    return path;
}

void BM_MJPEGFileReaderRead(benchmark::State& state) {
    const auto& path = recordingFile();
    for (auto _ : state) {
        auto frames = nvr::MJPEGFileReader::read(path);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}
BENCHMARK(BM_MJPEGFileReaderRead)->Unit(benchmark::kMillisecond);

void BM_PlainReadBaseline(benchmark::State& state) {
    const auto& path = recordingFile();
    const auto size = std::filesystem::file_size(path);
    // Allocated and touched once: a new buffer per pass would mostly measure the kernel's page faults.
    Bytes buffer(size);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(fd, buffer.data() + got, size - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PlainReadBaseline)->Unit(benchmark::kMillisecond);

} // namespace
