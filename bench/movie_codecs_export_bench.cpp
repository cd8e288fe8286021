// Exporting 1920x1080 frames through the file-level output file, as the
// plug-in's add-frame and sound callbacks do (frames laid out as the host
// hands them: "A", "R", "G", "B" side by side; 1920 samples of 16-bit
// stereo a frame), on 1, 2, 4 and all the cores the process may run on: the
// process confined to that many of its processors, the global pool at that
// count and the export's coding threads the plug-in's default (the pool's
// limit), as an export start on a machine of that many cores sets them.
// Beside it, per frame on one core: the codec alone with the same settings
// compressing one frame of the same layout, memcpy of a host frame, and for
// PNG libpng itself with the codec's settings.
//
//   codec             host frame              stored
//   PNG               8-bit ARGB              RGBA 8-bit
//   JPEG-LS           8-bit ARGB              RGBA 8-bit
//   JPEG 2000         8-bit ARGB              RGBA 8-bit, lossless
//   OpenEXR           float ARGB              RGBA half, lossless
//   DPX               16-bit ARGB (0-32768)   RGBA 10-bit
//   Uncompressed      8-bit ARGB              RGBA 8-bit
//   JPEG              8-bit ARGB              RGB, quality 80
//   Dirac             8-bit ARGB              RGB, quality 80 (coded in turn)
//
// Each export writes 16 frames to a stream that keeps no bytes; an
// iteration is one export, repeated five times: medians, and minimums (on a
// shared machine the least disturbed). Counters: "frame_ms", the time of a
// frame (the iteration's over its frames; in the baselines, of one frame);
// "cpu_ms", the processor time of every thread of the process in that time
// (what threads add in copies, page faults and waking shows here, whatever
// else the machine runs); "MB_held", the most the process held resident
// during an export beyond what it held before (the heap trimmed and the
// peak reset first, so each export starts cold, as after a while without
// one). BM_Machine: what the machine itself gives on those cores now, the
// same arithmetic split among 1, 2 and 4 threads (on a shared or virtual
// machine far from 1, 2 and 4 times). Taking the cases by turns
// (--benchmark_enable_random_interleaving) spreads a busy spell over them.
// Measure on chosen cores with taskset:
//   taskset -c 4-7 build/release/bench/movie_codecs_export_bench
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <half.h>
#include <png.h>

#include "Baselines.h"
#include "HostFrames.h"
#include "ProcessStats.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/OutputFile.h"
#include "movie/codecs/Windows.h"
#include "tests/support/PoolThreads.h"

using namespace QelFiles;
using vevido::test::processorCount;

namespace {

const int Frames = 16; // an export's
const int Width = 1920, Height = 1080;

// A stream that keeps only its size: the writer's bytes go nowhere, so the
// figures are the coding's and the writer's, not a disk's.
class NullStream : public QelMxf::IOStream {
public:
    QelMxf::Int32 seek(QelMxf::UInt64 to) override
    {
        position = to;
        return 0;
    }
    QelMxf::Int64 read(QelMxf::UInt8*, std::size_t) override { return 0; }
    QelMxf::Int64 write(const QelMxf::UInt8*, std::size_t count) override
    {
        position += count;
        end = std::max(end, position);
        return QelMxf::Int64(count);
    }
    QelMxf::Int64 tell() override { return QelMxf::Int64(position); }
    QelMxf::Int32 flush() override { return 0; }
    QelMxf::Int32 truncate(QelMxf::UInt64 size) override
    {
        end = size;
        return 0;
    }
    QelMxf::Int64 size() override { return QelMxf::Int64(end); }

    QelMxf::UInt64 end = 0;

private:
    QelMxf::UInt64 position = 0;
};

// A rendered frame as the host hands it over (bench::fillPhotoLike).
struct HostFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> memory;

    HostFrame(PixelType type, int seed) : buffer(new FrameBuffer(Width, Height))
    {
        const std::size_t size = pixelTypeSize(type);
        const std::size_t row = size * 4 * Width;
        memory.resize(row * Height);
        bench::fillPhotoLike(type, seed, Width, Height, memory.data(), row);
        const char* names[4] = {"A", "R", "G", "B"};
        for (int c = 0; c < 4; ++c)
            buffer->insert(names[c], Slice(type, reinterpret_cast<char*>(memory.data()) + std::size_t(c) * size,
                                           4 * size, row));
    }
};

struct Case {
    VideoCompression compression;
    PixelType host;   // the frames'
    PixelType stored; // the header's channels
    bool alpha;
    int quality;      // "videoQuality" when above 0
};

// By the benchmarks' second argument.
const Case Cases[] = {
    {VideoCompression::PNG, PixelType::UInt8, PixelType::UInt8, true, 0},
    {VideoCompression::JPEGLS, PixelType::UInt8, PixelType::UInt8, true, 0},
    {VideoCompression::JPEG2000, PixelType::UInt8, PixelType::UInt8, true, 0},
    {VideoCompression::OpenEXR, PixelType::Float, PixelType::Half, true, 0},
    {VideoCompression::DPX, PixelType::UInt16Scale32768, PixelType::UInt10, true, 0},
    {VideoCompression::Uncompressed, PixelType::UInt8, PixelType::UInt8, true, 0},
    {VideoCompression::JPEG, PixelType::UInt8, PixelType::UInt8, false, 80},
    {VideoCompression::Dirac, PixelType::UInt8, PixelType::UInt8, false, 80},
};
const char* const CaseNames[] = {"PNG", "JPEG-LS", "JPEG 2000", "OpenEXR half", "DPX 10-bit", "Uncompressed",
                                 "JPEG q80", "Dirac q80"};

Header headerOf(const Case& c)
{
    Header h(Width, Height, Rational(25, 1), Rational(48000, 1), c.compression, AudioCompression::PCM, 0, 0);
    for (const char* name : {"R", "G", "B"}) h.channels().insert(name, Channel(c.stored));
    if (c.alpha) h.channels().insert("A", Channel(c.stored));
    if (c.quality > 0) h.setVideoQuality(c.quality);
    h.audioChannels().insert("Left", AudioChannel(SampleType::Int16));
    h.audioChannels().insert("Right", AudioChannel(SampleType::Int16));
    return h;
}

typedef std::chrono::steady_clock Clock;

// The calling thread confined to the first n processors it may run on while
// this lives, and the process's pool at n: the threads the pool starts run
// on those processors too, as on a machine of n cores.
class Cores {
public:
    explicit Cores(int n)
    {
        // The pool's threads started before end first.
        vevido::Workers::process().setLimit(0);
        sched_getaffinity(0, sizeof before, &before);
        cpu_set_t confined;
        CPU_ZERO(&confined);
        for (int cpu = 0, left = n; cpu < CPU_SETSIZE && left > 0; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &confined);
                --left;
            }
        sched_setaffinity(0, sizeof confined, &confined);
        vevido::Workers::process().setLimit(n);
    }
    ~Cores()
    {
        vevido::Workers::process().setLimit(0);
        sched_setaffinity(0, sizeof before, &before);
        vevido::Workers::process().setLimit(limit);
    }
    Cores(const Cores&) = delete;
    Cores& operator=(const Cores&) = delete;

private:
    const int limit = vevido::Workers::process().limit();
    cpu_set_t before;
};

// Times each iteration itself: frame_ms and cpu_ms.
class FrameTimer {
public:
    explicit FrameTimer(benchmark::State& state) : state(state) {}
    void start()
    {
        started = Clock::now();
        startedCpu = bench::processSeconds();
    }
    void stop()
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        total += seconds;
        totalCpu += bench::processSeconds() - startedCpu;
    }
    void report(int framesPerIteration)
    {
        const double frames = double(state.iterations()) * framesPerIteration;
        state.counters["frame_ms"] = total * 1000 / frames;
        state.counters["cpu_ms"] = totalCpu * 1000 / frames;
    }

private:
    benchmark::State& state;
    Clock::time_point started;
    double startedCpu = 0;
    double total = 0;
    double totalCpu = 0;
};

// OpenJPEG's and the libraries' lines are not what is measured.
struct QuietSinks {
    QuietSinks()
    {
        vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    }
    ~QuietSinks() { vevido::SetMessageWriter(nullptr, nullptr); }
};

void BM_Export(benchmark::State& state)
{
    QuietSinks quiet;
    const int cores = int(state.range(0));
    const Case& c = Cases[state.range(1)];
    state.SetLabel(CaseNames[state.range(1)]);
    const HostFrame frames[2] = {HostFrame(c.host, 0), HostFrame(c.host, 1)};
    std::vector<std::int16_t> samples(2 * 1920);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(i * 37);
    vevido::SmartPtr<AudioBuffer> sound(new AudioBuffer(1920));
    sound->insert("Left", AudioSlice(SampleType::Int16, reinterpret_cast<char*>(samples.data()), 4));
    sound->insert("Right", AudioSlice(SampleType::Int16, reinterpret_cast<char*>(samples.data()) + 2, 4));
    const Header header = headerOf(c);
    Cores confined(cores);
    QelMxf::UInt64 written = 0;
    int coding = 0;
    double held = 0;
    FrameTimer timer(state);
    for (auto _ : state) {
        malloc_trim(0);
        bench::resetPeak();
        const std::int64_t before = bench::statusBytes("VmRSS");
        timer.start();
        NullStream stream;
        OutputFile out(stream, header, vevido::Workers::process().limit());
        coding = out.codingThreads();
        for (int f = 0; f < Frames; ++f) {
            out.pushFrame(*frames[f % 2].buffer);
            out.pushAudio(*sound);
        }
        out.finish();
        written = stream.end;
        timer.stop();
        held = std::max(held, double(bench::statusBytes("VmHWM") - before) / 1e6);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * Frames);
    timer.report(Frames);
    state.counters["MB_written"] = double(written) / 1e6;
    state.counters["MB_held"] = held;
    state.counters["coding_threads"] = coding;
}

// The codec alone, as the output file makes it, on one frame of the same
// layout: what a frame costs on one core, the conversion aside.
void BM_CodecAlone(benchmark::State& state)
{
    QuietSinks quiet;
    const Case& c = Cases[state.range(1)];
    state.SetLabel(CaseNames[state.range(1)]);
    const HostFrame frame(c.host, 0);
    const Header header = headerOf(c);
    const VideoCodecInfo& info = *getVideoCodecInfo(c.compression);
    ChannelList channels = header.channels();
    for (auto& entry : channels)
        if (!info.canCompressType(entry.second.type)) entry.second.type = info.compressedType(entry.second.type);
    std::unique_ptr<VideoCodec> codec = info.createForWriting(header, channels);
    // The frame in the channels' types, as the output file hands it on.
    vevido::SmartPtr<FrameBuffer> converted = convertForChannels(*frame.buffer, channels);
    const FrameBuffer& given = converted ? *converted : *frame.buffer;
    Cores confined(1);
    FrameTimer timer(state);
    for (auto _ : state) {
        timer.start();
        codec->compress(given);
        benchmark::DoNotOptimize(codec->getNextData());
        timer.stop();
    }
    timer.report(1);
}

// What a threaded export adds per frame: the host frame copied.
void BM_MemcpyHostFrame(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(Width) * Height * 4 * std::size_t(state.range(0));
    bench::MemcpyBaseline(state, bytes);
}

// What the machine gives on n cores: a fixed sum of arithmetic split among
// n threads confined as the exports are. frame_ms: the time of the whole.
void BM_Machine(benchmark::State& state)
{
    const int cores = int(state.range(0));
    Cores confined(cores);
    const long long steps = 200000000;
    FrameTimer timer(state);
    for (auto _ : state) {
        timer.start();
        std::vector<double> sums(std::size_t(cores), 0.0);
        auto work = [&](int t) {
            double x = 0;
            for (long long i = 0; i < steps / cores; ++i) x += double(i) * 1e-9;
            sums[std::size_t(t)] = x;
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < cores; ++t) threads.emplace_back(work, t);
        work(0);
        for (std::thread& thread : threads) thread.join();
        benchmark::DoNotOptimize(sums.data());
        timer.stop();
    }
    timer.report(1);
}

// libpng writing RGBA rows of 8 bits into memory with its defaults (the
// PNG codec's settings), from rows laid out as it takes them.
void BM_LibpngAlone(benchmark::State& state)
{
    std::vector<std::uint8_t> rgba(std::size_t(Width) * Height * 4);
    {
        const HostFrame frame(PixelType::UInt8, 0);
        for (std::size_t p = 0; p < std::size_t(Width) * Height; ++p)
            for (int c = 0; c < 4; ++c) rgba[p * 4 + std::size_t(c)] = frame.memory[p * 4 + std::size_t((c + 1) % 4)];
    }
    std::vector<png_bytep> rows(Height);
    for (int y = 0; y < Height; ++y) rows[std::size_t(y)] = rgba.data() + std::size_t(y) * Width * 4;
    std::vector<std::uint8_t> out;
    out.reserve(rgba.size());
    FrameTimer timer(state);
    for (auto _ : state) {
        timer.start();
        out.clear();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t length) {
                auto* to = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
                to->insert(to->end(), data, data + length);
            },
            [](png_structp) {});
        png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
        timer.stop();
    }
    timer.report(1);
}

// 1, 2, 4 and all the processors, of those the process may run on.
std::vector<std::int64_t> coreCounts()
{
    const int cores = processorCount();
    std::vector<std::int64_t> counts;
    for (std::int64_t n : {1, 2, 4})
        if (n <= cores) counts.push_back(n);
    if (cores != 1 && cores != 2 && cores != 4) counts.push_back(cores);
    return counts;
}

void exports(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"cores", "codec"});
    for (std::int64_t c = 0; c < std::int64_t(sizeof Cases / sizeof Cases[0]); ++c)
        for (std::int64_t n : coreCounts()) b->Args({n, c});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void codecs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"cores", "codec"});
    for (std::int64_t c = 0; c < std::int64_t(sizeof Cases / sizeof Cases[0]); ++c) b->Args({1, c});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(BM_Export)->Apply(exports);
BENCHMARK(BM_CodecAlone)->Apply(codecs);
BENCHMARK(BM_Machine)->ArgName("cores")->Apply([](benchmark::internal::Benchmark* b) {
    for (std::int64_t n : coreCounts()) b->Arg(n);
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
});
BENCHMARK(BM_MemcpyHostFrame)->ArgName("sample_bytes")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
