// Exporting through the plug-in as a host renders: the start, add-frame and
// end calls on 24 frames of 1920x1080 rendered beforehand into the host's
// worlds, for each codec the export options name, on 1, 2 and 4 cores, of
// two contents: the harness's test movie (host::DrawPattern: ramps, a disc
// and a bar, smooth) and photograph-like frames (bench::fillPhotoLike:
// ripples, edges and a little noise). Every thread of the process
// is confined to that many of the processors it was given, and the plug-in
// registered anew there, so that its pool takes that many threads, as on a
// machine of that many cores. Beside it in the same run, on the same cores
// with its default threads, ffmpeg encodes the same frames from a raw file
// of the same pixel format family, where it has an encoder, at settings
// that give files of about the size of ours:
//
//   case          host world    stored                 ffmpeg: raw input -> encoder
//   PNG           8-bit ARGB    RGBA 8-bit             rgba -> png, each row's filter chosen (as libpng's defaults)
//   JPEG-LS       8-bit ARGB    RGBA 8-bit             rgb24 -> jpegls (it codes no alpha)
//   OpenEXR half  float ARGB    RGBA half, lossless    gbrapf32le -> exr half, zip16 (no PIZ)
//   JPEG 2000     8-bit ARGB    RGBA 8-bit, lossless   rgba -> libopenjpeg (the same library), lossless
//   DPX 10-bit    16-bit RGB    RGB 10-bit             rgb48le -> dpx gbrp10le (it has no 10 bits with alpha)
//   Uncompressed  8-bit ARGB    RGBA 8-bit             -
//   JPEG q80      8-bit RGB     RGB, quality 80        rgb24 -> mjpeg, q:v 2, 4:2:0, the standard Huffman tables
//   Dirac q80     8-bit RGB     RGB, quality 80        G, B, R planes -> vc2 (the same library), the same
//                                                      bits a frame, slices and wavelet depth
//
// The renders have no sound (ffmpeg codes the pictures only); files go to
// $TMPDIR (or /tmp), removed after each run. An iteration is one render (one
// ffmpeg run), repeated three times: medians, and minimums (on a shared
// machine the least disturbed). Counters: "frame_ms", the wall time over
// the frames, from the start call to the end call's return (ffmpeg: its
// process, from start to exit, reading the raw file included); "cpu_ms",
// the processor time of every thread of the process in that time, over the
// frames; "MB_peak", for the plug-in the most the process held resident
// during the render beyond what it held before (the frames rendered
// beforehand; the heap trimmed and the peak reset first), for ffmpeg its
// process's peak resident size, all it held; "bytes_frame", the file
// written over the frames (ours holds the container besides: some hundred
// bytes a frame and a few kilobytes once).
// Taking the cases by turns (--benchmark_enable_random_interleaving)
// spreads a busy spell over them. $VYR_PLUGIN names another build's plug-in
// to measure (this build's by default). Measure on chosen quiet cores, with
// the files on a tmpfs for figures of the plug-in rather than the disk:
//   TMPDIR=/dev/shm taskset -c 4-7 build/release/bench/plugin_export_bench --benchmark_enable_random_interleaving
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/HostFrames.h"
#include "bench/PluginRuns.h"
#include "bench/ProcessStats.h"
#include "host/Host.h"
#include "host/TestMovie.h"
#include "plugin/OutputOptions.h"

namespace {

using QelFiles::PixelType;
using platform::MakeFourCC;

constexpr int Width = 1920, Height = 1080, Frames = 24;

struct Case {
    const char* name;
    platform::FourCC codec; // the options record's
    std::uint8_t bitDepth;  // the options record's code
    std::int16_t hostDepth; // bits per pixel of the host's worlds
    std::uint8_t quality;   // 0: lossless
    const char* rawFormat;  // ffmpeg's input pixel format; null where it has no peer
    std::vector<const char*> encoder; // ffmpeg's output options
};

// The Dirac stand-in's budget at quality 80: 21 bits a pixel over whole
// 32x16 slices, at 25 frames a second.
const std::string DiracRate =
    std::to_string(std::int64_t(21) * ((Width + 31) / 32 * 32) * ((Height + 15) / 16 * 16) * 25);

const Case Cases[] = {
    // Without prediction ffmpeg's files are 1.7 to 6 times libpng's.
    {"PNG", MakeFourCC('P', 'N', 'G', ' '), 8, 32, 0, "rgba", {"-c:v", "png", "-pred", "mixed"}},
    {"JPEG-LS", MakeFourCC('J', 'P', 'L', 'S'), 8, 32, 0, "rgb24", {"-c:v", "jpegls"}},
    {"OpenEXR half",
     MakeFourCC('o', 'E', 'X', 'R'),
     116,
     128,
     0,
     "gbrapf32le",
     {"-c:v", "exr", "-format", "half", "-compression", "zip16"}},
    {"JPEG 2000", MakeFourCC('J', 'P', '2', 'K'), 8, 32, 0, "rgba", {"-c:v", "libopenjpeg"}},
    {"DPX 10-bit", MakeFourCC('D', 'P', 'X', ' '), 10, 48, 0, "rgb48le", {"-c:v", "dpx", "-pix_fmt", "gbrp10le"}},
    {"Uncompressed", MakeFourCC('U', 'n', 'c', 'm'), 8, 32, 0, nullptr, {}},
    // libjpeg's quality 80 takes colour subsampled 2x2 and its standard
    // Huffman tables, as mjpeg's 4:2:0 with "-huffman default"; mjpeg's
    // quantiser scale 2 gives files of about our size (1.05-1.2 times ours,
    // scale 3 0.8 times).
    {"JPEG q80",
     MakeFourCC('J', 'P', 'E', 'G'),
     8,
     24,
     80,
     "rgb24",
     {"-c:v", "mjpeg", "-q:v", "2", "-huffman", "default", "-pix_fmt", "yuvj420p"}},
    // The codec's planes as 4:4:4 pictures, unconverted, as ours hands them
    // to the encoder.
    {"Dirac q80",
     MakeFourCC('D', 'i', 'r', 'c'),
     8,
     24,
     80,
     "yuv444p",
     {"-c:v", "vc2", "-b:v", DiracRate.c_str(), "-slice_width", "32", "-slice_height", "16", "-wavelet_depth", "3"}},
};
constexpr std::int64_t CaseCount = std::int64_t(sizeof Cases / sizeof Cases[0]);

// The processors the process was given.
int givenCores()
{
    cpu_set_t given;
    sched_getaffinity(0, sizeof given, &given);
    return std::max(CPU_COUNT(&given), 1);
}

// The frames' contents, by the benchmarks' third argument.
const char* const Contents[] = {"test movie", "photo-like"};

PixelType hostPixels(std::int16_t depth)
{
    switch (host::PixelFormatOfDepth(depth)) {
    case platform::PixelFormat16: return PixelType::UInt16Scale32768;
    case platform::PixelFormatFloat: return PixelType::Float;
    default: return PixelType::UInt8;
    }
}

// The 24 frames of a content in a host depth's samples (A, R, G, B, rows end
// to end), rendered on every processor the process was given and kept until
// another content or depth is asked for.
class RenderedFrames {
public:
    const std::vector<std::vector<std::uint8_t>>& of(int content, std::int16_t hostDepth)
    {
        const std::uint32_t format = host::PixelFormatOfDepth(hostDepth);
        if (content == shownContent && format == shownFormat) return frames;
        frames.clear();
        const PixelType type = hostPixels(hostDepth);
        const std::size_t row = std::size_t(Width) * 4 * QelFiles::pixelTypeSize(type);
        frames.assign(Frames, std::vector<std::uint8_t>(row * Height));
        host::TestMovie movie;
        movie.Width = Width;
        movie.Height = Height;
        movie.Frames = Frames;
        std::vector<std::thread> threads;
        for (int t = 0, count = givenCores(); t < count; ++t)
            threads.emplace_back([&, t, count] {
                for (int f = t; f < Frames; f += count) {
                    std::uint8_t* memory = frames[std::size_t(f)].data();
                    if (content == 0) {
                        platform::World world{memory, std::int32_t(row), Width, Height, nullptr};
                        host::DrawPattern(movie, f, world, format);
                    } else {
                        bench::fillPhotoLike(type, f, Width, Height, memory, row);
                    }
                }
            });
        for (std::thread& thread : threads) thread.join();
        shownContent = content;
        shownFormat = format;
        return frames;
    }

private:
    std::vector<std::vector<std::uint8_t>> frames;
    int shownContent = -1;
    std::uint32_t shownFormat = 0;
};

RenderedFrames& renderedFrames()
{
    static RenderedFrames rendered;
    return rendered;
}

typedef std::chrono::steady_clock Clock;

const char* pluginPath()
{
    const char* path = std::getenv("VYR_PLUGIN");
    return path && *path ? path : VYR_PLUGIN_PATH;
}

// Every thread of the process confined to the first n processors it was
// given while this lives; threads started meanwhile inherit it.
class Confined {
public:
    explicit Confined(int n)
    {
        sched_getaffinity(0, sizeof given, &given);
        CPU_ZERO(&cores);
        for (int cpu = 0, left = n; cpu < CPU_SETSIZE && left > 0; ++cpu)
            if (CPU_ISSET(cpu, &given)) {
                CPU_SET(cpu, &cores);
                --left;
            }
        setAll(cores);
    }
    ~Confined() { setAll(given); }
    Confined(const Confined&) = delete;
    Confined& operator=(const Confined&) = delete;

    const cpu_set_t& set() const { return cores; }

private:
    static void setAll(const cpu_set_t& set)
    {
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks))
                if (entry->d_name[0] != '.') sched_setaffinity(pid_t(std::atoi(entry->d_name)), sizeof set, &set);
            closedir(tasks);
        }
    }

    cpu_set_t given;
    cpu_set_t cores;
};

double fileBytes(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0.0;
}

void report(benchmark::State& state, double seconds, double cpu, double peakMB, double written)
{
    const double frames = double(state.iterations()) * Frames;
    state.counters["frame_ms"] = seconds * 1000 / frames;
    state.counters["cpu_ms"] = cpu * 1000 / frames;
    state.counters["MB_peak"] = peakMB;
    state.counters["bytes_frame"] = written / Frames;
}

void BM_PluginExport(benchmark::State& state)
{
    const Case& c = Cases[state.range(1)];
    state.SetLabel(std::string(c.name) + ", " + Contents[state.range(2)]);
    const std::vector<std::vector<std::uint8_t>>& frames = renderedFrames().of(int(state.range(2)), c.hostDepth);
    bench::Quiet quiet;
    Confined confined(int(state.range(0)));
    host::Host h(pluginPath());
    if (h.Register() != 0) return state.SkipWithError("registration failed");

    const std::uint32_t format = host::PixelFormatOfDepth(c.hostDepth);
    std::vector<platform::World*> worlds;
    for (const std::vector<std::uint8_t>& frame : frames) {
        worlds.push_back(h.NewWorld(Width, Height, format));
        std::memcpy(worlds.back()->Data, frame.data(), frame.size());
    }
    const std::string path = bench::TempPath("plugin_export_bench.vyr");
    double seconds = 0, cpu = 0, peak = 0, written = 0;
    for (auto _ : state) {
        host::OutputSpec& spec = h.NewOutputSpec();
        spec.Path = bench::Wide(path);
        spec.Width = Width;
        spec.Height = Height;
        spec.Depth = c.hostDepth;
        spec.FrameRate = 25 << 16;
        spec.Channels = 0;
        if (h.InitOutputSpec(spec) != 0) return state.SkipWithError("no options");
        std::uint8_t* record = h.HandleData(spec.Options);
        record[offsetof(plugin::OutputOptions, BitDepth)] = c.bitDepth;
        record[offsetof(plugin::OutputOptions, Lossless)] = c.quality == 0 ? 1 : 0;
        record[offsetof(plugin::OutputOptions, Quality)] = c.quality;
        std::memcpy(record + offsetof(plugin::OutputOptions, Codec), &c.codec, 4);

        malloc_trim(0);
        bench::resetPeak();
        const std::int64_t before = bench::statusBytes("VmRSS");
        const Clock::time_point started = Clock::now();
        const double startedCpu = bench::processSeconds();
        bool ok = h.StartAdding(spec) == 0;
        for (int f = 0; ok && f < Frames; ++f) ok = h.AddFrame(spec, *worlds[std::size_t(f)]) == 0;
        ok = h.EndAdding(spec) == 0 && ok;
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        cpu += bench::processSeconds() - startedCpu;
        peak = std::max(peak, double(bench::statusBytes("VmHWM") - before) / 1e6);
        written = fileBytes(path);
        ::unlink(path.c_str());
        h.DisposeOutputOptions(spec.Options);
        if (!ok) return state.SkipWithError("the render failed");
    }
    for (platform::World* world : worlds) h.DisposeWorld(world);
    report(state, seconds, cpu, peak, written);
}

// ---------------------------------------------------------------------------
// ffmpeg on the same frames

// Pixel (x, y) of an ARGB world of the type as samples of 0 to 1.
double sampleOf(PixelType type, const std::uint8_t* pixel, int c)
{
    switch (type) {
    case PixelType::Float: {
        float f;
        std::memcpy(&f, pixel + 4 * c, 4);
        return f;
    }
    case PixelType::UInt16Scale32768: {
        std::uint16_t w;
        std::memcpy(&w, pixel + 2 * c, 2);
        return w / 32768.0;
    }
    default: return pixel[c] / 255.0;
    }
}

// A frame of ARGB samples of the type in ffmpeg's raw layout of the format.
void appendRaw(const std::string& format, PixelType type, const std::vector<std::uint8_t>& argb,
               std::vector<std::uint8_t>& raw)
{
    const std::size_t pixels = std::size_t(Width) * Height, step = 4 * QelFiles::pixelTypeSize(type);
    const std::size_t start = raw.size();
    auto at = [&](std::size_t p) { return argb.data() + p * step; };
    if (format == "gbrapf32le") {
        // Planes G, B, R, A.
        raw.resize(start + pixels * 16);
        const int planes[4] = {2, 3, 1, 0};
        for (int k = 0; k < 4; ++k)
            for (std::size_t p = 0; p < pixels; ++p) {
                const float f = float(sampleOf(type, at(p), planes[k]));
                std::memcpy(&raw[start + (std::size_t(k) * pixels + p) * 4], &f, 4);
            }
    } else if (format == "rgb48le") {
        raw.resize(start + pixels * 6);
        for (std::size_t p = 0; p < pixels; ++p)
            for (int k = 0; k < 3; ++k) {
                const double v = std::min(1.0, sampleOf(type, at(p), k + 1));
                const std::uint16_t w = std::uint16_t(v * 65535 + 0.5);
                std::memcpy(&raw[start + (p * 3 + std::size_t(k)) * 2], &w, 2);
            }
    } else if (format == "yuv444p") {
        // Planes G, B, R of 8 bits, the Dirac codec's.
        raw.resize(start + pixels * 3);
        const int planes[3] = {2, 3, 1};
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t p = 0; p < pixels; ++p)
                raw[start + k * pixels + p] = std::uint8_t(sampleOf(type, at(p), planes[k]) * 255 + 0.5);
    } else {
        // rgba or rgb24, 8 bits.
        const std::size_t n = format == "rgb24" ? 3 : 4;
        raw.resize(start + pixels * n);
        for (std::size_t p = 0; p < pixels; ++p)
            for (std::size_t k = 0; k < n; ++k)
                raw[start + p * n + k] = std::uint8_t(sampleOf(type, at(p), int((k + 1) % 4)) * 255 + 0.5);
    }
}

// The frames of the last case ffmpeg coded, in its raw file, kept until
// another case needs another and removed at exit.
struct RawFile {
    std::string path = bench::TempPath("plugin_export_bench.raw");
    std::string format;
    int content = -1;
    std::int16_t hostDepth = 0;

    ~RawFile() { ::unlink(path.c_str()); }

    bool holds(const Case& c, int withContent)
    {
        if (format == c.rawFormat && content == withContent && hostDepth == c.hostDepth) return true;
        const std::vector<std::vector<std::uint8_t>>& frames = renderedFrames().of(withContent, c.hostDepth);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        bool ok = true;
        std::vector<std::uint8_t> raw;
        for (const std::vector<std::uint8_t>& frame : frames) {
            raw.clear();
            appendRaw(c.rawFormat, hostPixels(c.hostDepth), frame, raw);
            ok = ok && std::fwrite(raw.data(), 1, raw.size(), file) == raw.size();
        }
        ok = std::fclose(file) == 0 && ok;
        format = ok ? c.rawFormat : "";
        content = withContent;
        hostDepth = c.hostDepth;
        return ok;
    }
};

RawFile& rawFile()
{
    static RawFile raw;
    return raw;
}

void BM_Ffmpeg(benchmark::State& state)
{
    const Case& c = Cases[state.range(1)];
    state.SetLabel(std::string(c.name) + ", " + Contents[state.range(2)] + " (" + c.rawFormat + " -> " +
                   c.encoder[1] + ")");
    RawFile& raw = rawFile();
    if (!raw.holds(c, int(state.range(2)))) return state.SkipWithError("could not write the raw file");
    Confined confined(int(state.range(0)));
    const std::string out = bench::TempPath("plugin_export_bench.ffmpeg");
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    std::vector<const char*> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                                     "-pix_fmt", c.rawFormat, "-s", size.c_str(), "-r", "25", "-i", raw.path.c_str()};
    args.insert(args.end(), c.encoder.begin(), c.encoder.end());
    args.insert(args.end(), {"-f", "rawvideo", "-y", out.c_str(), nullptr});

    double seconds = 0, cpu = 0, peak = 0, written = 0;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            sched_setaffinity(0, sizeof(cpu_set_t), &confined.set());
            ::execvp(args[0], const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
            return state.SkipWithError("ffmpeg did not start");
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError(WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "no ffmpeg" : "ffmpeg failed");
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        peak = std::max(peak, double(usage.ru_maxrss) * 1024 / 1e6);
        written = fileBytes(out);
        ::unlink(out.c_str());
    }
    report(state, seconds, cpu, peak, written);
}

// 1, 2 and 4 processors, of those the process may run on.
std::vector<std::int64_t> coreCounts()
{
    std::vector<std::int64_t> counts;
    for (std::int64_t n : {1, 2, 4})
        if (n <= givenCores()) counts.push_back(n);
    return counts;
}

void renders(benchmark::internal::Benchmark* b, bool ffmpeg)
{
    b->ArgNames({"cores", "codec", "content"});
    for (std::int64_t content = 0; content < 2; ++content)
        for (std::int64_t c = 0; c < CaseCount; ++c)
            if (!ffmpeg || Cases[c].rawFormat)
                for (std::int64_t n : coreCounts()) b->Args({n, c, content});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(BM_PluginExport)->Name("PluginExport")->Apply([](benchmark::internal::Benchmark* b) { renders(b, false); });
BENCHMARK(BM_Ffmpeg)->Name("Ffmpeg")->Apply([](benchmark::internal::Benchmark* b) { renders(b, true); });
