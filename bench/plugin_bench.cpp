// - PlatformIOStream writing and then reading a file in 8 MiB pieces, beside
//   QelMxf::StdIOStream on the same file: what the Win32 stand-in and the
//   share-mode table add to plain descriptor I/O. Sizes 64 MiB and 1 GiB
//   (pick one with --benchmark_filter=/1073741824).
// - The plug-in loaded by the harness host drawing a 1920x1080 8-bit ARGB
//   uncompressed frame with IO_DrawSparseFrame into a world of the file's
//   size and of half its size, beside QelFiles::InputFile::getFrame into a
//   frame buffer over the same interleaved memory; and adding frames with
//   IO_AddFrame beside QelFiles::OutputFile::pushFrame. At the file's size
//   nothing is copied, so the plug-in adds only its suite calls. The pool
//   runs at the processor count in both; the layers' debug lines go to
//   /dev/null in both. Files are written in $TMPDIR (or /tmp).
// - A second of sound (25 frames of 1,000 samples) handed to the host with
//   IO_GetSound, from a stereo 16-bit track, one 24-bit track of eight
//   channels and eight 24-bit mono tracks, beside
//   QelFiles::InputFile::readAudio of the same two channels into a buffer
//   of the host's layout and memcpy of every channel's stored bytes: what
//   the channels the host does not take cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/PluginRuns.h"
#include "core/IOStream.h"
#include "host/Host.h"
#include "movie/codecs/InputFile.h"
#include "movie/codecs/OutputFile.h"
#include "plugin/PlatformIOStream.h"
#include "tests/plugin/PluginMovies.h"
#include "tests/support/PoolThreads.h"

namespace {

constexpr std::size_t Piece = std::size_t(8) << 20;

const std::string& Path()
{
    static const std::string P = "vyr_stream_bench.bin";
    return P;
}

std::unique_ptr<QelMxf::IOStream> OpenPlatform(int Mode)
{
    std::u16string Wide(Path().begin(), Path().end());
    return std::make_unique<plugin::PlatformIOStream>(Wide.c_str(), Mode);
}

std::unique_ptr<QelMxf::IOStream> OpenStd(int Mode)
{
    return std::make_unique<QelMxf::StdIOStream>(Path().c_str(), Mode);
}

template<std::unique_ptr<QelMxf::IOStream> (*Open)(int)>
void Write(benchmark::State& State)
{
    const std::size_t Size = static_cast<std::size_t>(State.range(0));
    std::vector<QelMxf::UInt8> Buffer(Piece, 0x5a);
    for (auto _ : State) {
        // Emptying the last round's file is not what is measured.
        State.PauseTiming();
        ::unlink(Path().c_str());
        State.ResumeTiming();
        auto Stream = Open(1);
        for (std::size_t Done = 0; Done < Size; Done += Piece)
            if (Stream->write(Buffer.data(), Piece) != static_cast<QelMxf::Int64>(Piece))
                State.SkipWithError("short write");
    }
    ::unlink(Path().c_str());
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
}

template<std::unique_ptr<QelMxf::IOStream> (*Open)(int)>
void Read(benchmark::State& State)
{
    const std::size_t Size = static_cast<std::size_t>(State.range(0));
    {
        auto Stream = Open(1);
        std::vector<QelMxf::UInt8> Buffer(Piece, 0x5a);
        for (std::size_t Done = 0; Done < Size; Done += Piece) Stream->write(Buffer.data(), Piece);
    }
    std::vector<QelMxf::UInt8> Buffer(Piece);
    for (auto _ : State) {
        auto Stream = Open(0);
        for (std::size_t Done = 0; Done < Size; Done += Piece)
            if (Stream->read(Buffer.data(), Piece) != static_cast<QelMxf::Int64>(Piece))
                State.SkipWithError("short read");
        benchmark::DoNotOptimize(Buffer.data());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Size));
    ::unlink(Path().c_str());
}

void Sizes(benchmark::internal::Benchmark* B)
{
    B->Arg(int64_t(64) << 20)->Arg(int64_t(1) << 30)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// ---------------------------------------------------------------------------
// Frames through the plug-in

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int MovieFrames = 8;
// A render is ended and started again (untimed) after this many frames,
// so the files stay small.
constexpr int RenderFrames = 32;

using bench::Quiet;
using bench::TempPath;
using bench::Wide;

// A host world's layout in memory of its own: A, R, G, B interleaved.
struct Pixels {
    std::vector<std::uint8_t> Memory = std::vector<std::uint8_t>(std::size_t(Width) * Height * 4);
    vevido::SmartPtr<QelFiles::FrameBuffer> Buffer{new QelFiles::FrameBuffer(Width, Height)};

    Pixels()
    {
        for (std::size_t i = 0; i < Memory.size(); ++i) Memory[i] = std::uint8_t(i * 7 + (i >> 11));
        const char* names[4] = {"A", "R", "G", "B"};
        for (std::size_t c = 0; c < 4; ++c)
            Buffer->insert(names[c], QelFiles::Slice(QelFiles::PixelType::UInt8,
                                                     reinterpret_cast<char*>(Memory.data()) + c, 4, 4 * Width));
    }
};

QelFiles::Header MovieHeader()
{
    QelFiles::Header header(Width, Height, QelFiles::Rational(25, 1), QelFiles::Rational(48000, 1),
                            QelFiles::VideoCompression::Uncompressed, QelFiles::AudioCompression::PCM, 0, 0);
    for (const char* name : {"A", "R", "G", "B"}) header.channels().insert(name, QelFiles::Channel());
    return header;
}

// The movie the draw benchmarks read, written once and removed at exit.
struct InputMovie {
    std::string Path = TempPath("vyr_plugin_bench_in.vyr");
    InputMovie()
    {
        Quiet quiet;
        Pixels pixels;
        QelMxf::StdIOStream stream(Path.c_str(), 1);
        QelFiles::OutputFile file(stream, MovieHeader());
        for (int n = 0; n < MovieFrames; ++n) file.pushFrame(*pixels.Buffer);
        file.finish();
    }
    ~InputMovie() { ::unlink(Path.c_str()); }
};

const std::string& MoviePath()
{
    static const InputMovie movie;
    return movie.Path;
}

void BM_GetFrameDirect(benchmark::State& state)
{
    const std::string& path = MoviePath();
    Quiet quiet;
    vevido::test::PoolThreads pool(vevido::test::processorCount());
    QelMxf::StdIOStream stream(path.c_str(), 0);
    QelFiles::InputFile file(stream);
    Pixels pixels;
    int n = 0;
    for (auto _ : state) file.getFrame(n++ % MovieFrames, *pixels.Buffer);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Width * Height * 4);
}

// range(0): the world's size in halves of the file's (2: the file's size).
void BM_DrawSparseFrame(benchmark::State& state)
{
    const std::string& path = MoviePath();
    Quiet quiet;
    host::Host h(VYR_PLUGIN_PATH);
    if (h.Register() != 0) state.SkipWithError("registration failed");
    host::InputSpec& spec = h.NewInputSpec(Wide(path));
    if (h.InitInSpecFromFile(spec) != 0) state.SkipWithError("import failed");
    const auto halves = std::int32_t(state.range(0));
    platform::World* world = h.NewWorld(Width * halves / 2, Height * halves / 2, platform::PixelFormat8);
    platform::DrawRequest request{};
    int n = 0;
    for (auto _ : state) {
        request.RequestTime = platform::Time{n++ % MovieFrames, 25};
        if (h.DrawSparseFrame(spec, request, *world) != 0) state.SkipWithError("draw failed");
    }
    h.DisposeWorld(world);
    h.DisposeInSpec(spec);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Width * Height * 4);
}

void BM_PushFrameDirect(benchmark::State& state)
{
    const std::string path = TempPath("vyr_plugin_bench_out.vyr");
    Quiet quiet;
    vevido::test::PoolThreads pool(vevido::test::processorCount());
    Pixels pixels;
    const QelFiles::Header header = MovieHeader();
    auto stream = std::make_unique<QelMxf::StdIOStream>(path.c_str(), 1);
    auto file = std::make_unique<QelFiles::OutputFile>(*stream, header);
    int n = 0;
    for (auto _ : state) {
        file->pushFrame(*pixels.Buffer);
        if (++n % RenderFrames == 0) {
            state.PauseTiming();
            file.reset();
            stream = std::make_unique<QelMxf::StdIOStream>(path.c_str(), 1);
            file = std::make_unique<QelFiles::OutputFile>(*stream, header);
            state.ResumeTiming();
        }
    }
    file.reset();
    ::unlink(path.c_str());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Width * Height * 4);
}

void BM_AddFrame(benchmark::State& state)
{
    const std::string path = TempPath("vyr_plugin_bench_out.vyr");
    Quiet quiet;
    host::Host h(VYR_PLUGIN_PATH);
    if (h.Register() != 0) state.SkipWithError("registration failed");
    host::OutputSpec& spec = h.NewOutputSpec();
    spec.Path = Wide(path);
    spec.Width = Width;
    spec.Height = Height;
    spec.Depth = 32;
    spec.FrameRate = 25 << 16;
    spec.Channels = 0;
    if (h.InitOutputSpec(spec) != 0) state.SkipWithError("no options");
    // 8-bit, lossless, uncompressed: the record as the options dialog leaves it.
    std::uint8_t* record = h.HandleData(spec.Options);
    record[9] = 8;
    std::memcpy(record + 12, "mcnU", 4);
    if (h.StartAdding(spec) != 0) state.SkipWithError("start failed");
    platform::World* world = h.NewWorld(Width, Height, platform::PixelFormat8);
    Pixels pixels;
    std::memcpy(world->Data, pixels.Memory.data(), pixels.Memory.size());
    int n = 0;
    for (auto _ : state) {
        if (h.AddFrame(spec, *world) != 0) state.SkipWithError("add failed");
        if (++n % RenderFrames == 0) {
            state.PauseTiming();
            h.EndAdding(spec);
            h.StartAdding(spec);
            state.ResumeTiming();
        }
    }
    h.EndAdding(spec);
    h.DisposeWorld(world);
    h.DisposeOutputOptions(spec.Options);
    ::unlink(path.c_str());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Width * Height * 4);
}

// ---------------------------------------------------------------------------
// Sound through the plug-in

constexpr std::int32_t SoundFrames = 250;
constexpr std::uint32_t SoundRead = 25 * plugintest::SamplesPerFrame;

using plugintest::SoundTrackLayout;

const std::vector<SoundTrackLayout>& SoundLayout(std::int64_t kind)
{
    static const std::vector<SoundTrackLayout> Layouts[] = {
        {{2, 16}}, {{8, 24}}, std::vector<SoundTrackLayout>(8, SoundTrackLayout{1, 24})};
    return Layouts[kind];
}

const char* SoundLabel(std::int64_t kind)
{
    static const char* Labels[] = {"stereo16", "eight_channels24", "eight_mono_tracks24"};
    return Labels[kind];
}

// The sound movies, written once each and removed at exit.
struct SoundMovies {
    std::string Paths[3];
    SoundMovies()
    {
        Quiet quiet;
        for (int k = 0; k < 3; ++k) {
            Paths[k] = TempPath((std::string("vyr_plugin_bench_") + SoundLabel(k) + ".vyr").c_str());
            plugintest::WriteSoundTracks(Paths[k], SoundLayout(k), SoundFrames);
        }
    }
    ~SoundMovies()
    {
        for (const std::string& path : Paths) ::unlink(path.c_str());
    }
};

const std::string& SoundMoviePath(std::int64_t kind)
{
    static const SoundMovies movies;
    return movies.Paths[kind];
}

// The second read on each pass: the next of the movie's ten.
std::uint32_t SoundStart(std::int64_t pass)
{
    return std::uint32_t(pass % (SoundFrames / 25)) * SoundRead;
}

void SoundBytes(benchmark::State& state, std::int64_t kind)
{
    std::int64_t bytes = 0;
    for (const SoundTrackLayout& track : SoundLayout(kind)) bytes += track.Channels * track.Bits / 8;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * SoundRead * bytes);
    state.SetLabel(SoundLabel(kind));
}

void BM_GetSound(benchmark::State& state)
{
    const std::int64_t kind = state.range(0);
    const std::string& path = SoundMoviePath(kind);
    Quiet quiet;
    host::Host h(VYR_PLUGIN_PATH);
    if (h.Register() != 0) state.SkipWithError("registration failed");
    host::InputSpec& spec = h.NewInputSpec(Wide(path));
    if (h.InitInSpecFromFile(spec) != 0) state.SkipWithError("import failed");
    std::vector<std::uint8_t> samples(std::size_t(SoundRead) * 2 * 4);
    std::int64_t pass = 0;
    for (auto _ : state)
        if (h.GetSound(spec, SoundStart(pass++), SoundRead, samples.data()) != 0) state.SkipWithError("sound failed");
    h.DisposeInSpec(spec);
    SoundBytes(state, kind);
}

// The host's layout: two channels interleaved, as floats where either is
// 24-bit.
void BM_ReadAudioDirect(benchmark::State& state)
{
    const std::int64_t kind = state.range(0);
    const std::string& path = SoundMoviePath(kind);
    Quiet quiet;
    vevido::test::PoolThreads pool(vevido::test::processorCount());
    QelMxf::StdIOStream stream(path.c_str(), 0);
    QelFiles::InputFile file(stream);
    const bool deep = SoundLayout(kind)[0].Bits == 24;
    const QelFiles::SampleType type = deep ? QelFiles::SampleType::Float32 : QelFiles::SampleType::Int16;
    const std::size_t size = deep ? 4 : 2;
    std::vector<char> samples(std::size_t(SoundRead) * 2 * size);
    QelFiles::AudioBuffer buffer(SoundRead);
    // The file's names of its first two channels.
    buffer.insert(kind == 0 ? "Left" : "Channel1", QelFiles::AudioSlice(type, samples.data(), 2 * size));
    buffer.insert(kind == 0 ? "Right" : "Channel2", QelFiles::AudioSlice(type, samples.data() + size, 2 * size));
    std::int64_t pass = 0;
    for (auto _ : state) {
        file.audioPosition = SoundStart(pass++);
        file.readAudio(SoundRead, buffer);
        benchmark::DoNotOptimize(samples.data());
    }
    SoundBytes(state, kind);
}

// Every channel's stored bytes of the second, copied.
void BM_MemcpySound(benchmark::State& state)
{
    const std::int64_t kind = state.range(0);
    std::size_t bytes = 0;
    for (const SoundTrackLayout& track : SoundLayout(kind)) bytes += track.Channels * track.Bits / 8;
    std::vector<char> from(bytes * SoundRead, 3), to(bytes * SoundRead);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
    }
    SoundBytes(state, kind);
}

void SoundKinds(benchmark::internal::Benchmark* b)
{
    b->ArgName("layout")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();
}


BENCHMARK(BM_GetFrameDirect)->Name("InputFile/getFrame")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSparseFrame)
    ->Name("IO_DrawSparseFrame")
    ->ArgName("halves")
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PushFrameDirect)->Name("OutputFile/pushFrame")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddFrame)->Name("IO_AddFrame")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_GetSound)->Name("IO_GetSound")->Apply(SoundKinds);
BENCHMARK(BM_ReadAudioDirect)->Name("InputFile/readAudio")->Apply(SoundKinds);
BENCHMARK(BM_MemcpySound)->Name("memcpy/sound")->Apply(SoundKinds);

BENCHMARK(Write<OpenStd>)->Name("StdIOStream/Write")->Apply(Sizes);
BENCHMARK(Write<OpenPlatform>)->Name("PlatformIOStream/Write")->Apply(Sizes);
BENCHMARK(Read<OpenStd>)->Name("StdIOStream/Read")->Apply(Sizes);
BENCHMARK(Read<OpenPlatform>)->Name("PlatformIOStream/Read")->Apply(Sizes);

} // namespace
