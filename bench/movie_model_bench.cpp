// Speed of the movie data model's conversions: FrameBuffer::copyFromFrame at
// 1920x1080 and AudioBuffer::copyFrom, each with the global pool at 0 threads
// (tasks run on the caller) and at the processor count, beside memcpy of the
// same bytes.

#include "bench/Baselines.h"
#include "movie/model/AudioBuffer.h"
#include "movie/model/FrameBuffer.h"
#include "tests/support/PoolThreads.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace QelFiles;
using vevido::test::processorCount;

namespace {

// A 1920x1080 frame of four 8-bit channels is 8,294,400 bytes, the first size the memcpy baseline
// below copies.
const int Width = 1920;
const int Height = 1080;

// A frame whose channels are interleaved in one block, or one plane each.
struct Frame
{
    // The slices in buffer point into memory, so memory is sized before any slice is inserted and
    // never resized afterwards; the later fills write in place.
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> memory;

    Frame(const std::vector<const char*>& names, PixelType type, bool interleaved, double fillValue = 0.0)
        : buffer(new FrameBuffer(Width, Height))
    {
        // plane is one channel's bytes for the whole frame: UInt8 gives 1 x 1920 x 1080 =
        // 2,073,600, so four channels take 8,294,400 bytes.
        const std::size_t size = pixelTypeSize(type);
        const std::size_t plane = size * Width * Height;
        memory.assign(plane * names.size(), 0);
        for (std::size_t c = 0; c < names.size(); ++c) {
            char* start = reinterpret_cast<char*>(memory.data());
            // Interleaved: channel c starts c*size bytes in, steps over all channels per pixel and
            // a full row per line; for RGBA UInt16, G starts at byte 2, steps 8 bytes and 15,360
            // bytes a row. Planar: channel c starts at its own plane, steps size bytes per pixel.
            if (interleaved)
                buffer->insert(names[c], Slice(type, start + c * size, size * names.size(),
                                               size * names.size() * Width, 1, 1, fillValue));
            else
                buffer->insert(names[c], Slice(type, start + c * plane, size, size * Width, 1, 1, fillValue));
        }
        // Every byte gets a value from its index; the i >> 9 term shifts the pattern every 512
        // bytes.
        for (std::size_t i = 0; i < memory.size(); ++i)
            memory[i] = std::uint8_t(i * 7 + (i >> 9));
        // Float frames are refilled so the conversion meets ordinary values rather than whatever
        // floats the byte pattern spells: i = 100 gives 0.0, i = 1100 gives 1.0, and the values
        // run from -0.1 to 1.1.
        if (type == PixelType::Float)  // values in and around [0, 1]
            for (std::size_t i = 0; i < memory.size() / 4; ++i) {
                const float v = float(i % 1201) / 1000.0f - 0.1f;
                std::memcpy(memory.data() + 4 * i, &v, 4);
            }
    }
};

// The pool is set to range(0) threads for this run only; bytes processed count the source frame,
// so each rate is in source bytes, comparable with the memcpy of the same size.
void runCopy(benchmark::State& state, Frame& destination, const Frame& source)
{
    vevido::test::PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        destination.buffer->copyFromFrame(*source.buffer);
        benchmark::DoNotOptimize(destination.memory.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source.memory.size()));
}

void BM_Memcpy(benchmark::State& state)
{
    bench::MemcpyBaseline(state, std::size_t(state.range(0)));
}

// The two orders put every interleaved channel at a different byte offset in source and
// destination: A is byte 3 in RGBA and byte 0 in ARGB.
const std::vector<const char*> ARGB = {"A", "R", "G", "B"};
const std::vector<const char*> RGBA = {"R", "G", "B", "A"};

void BM_CopyUInt8Interleaved(benchmark::State& state)
{
    Frame source(RGBA, PixelType::UInt8, true);
    Frame destination(ARGB, PixelType::UInt8, true);
    runCopy(state, destination, source);
}

void BM_CopyUInt16Scale32768ToUInt16(benchmark::State& state)
{
    Frame source(ARGB, PixelType::UInt16Scale32768, true);
    Frame destination(RGBA, PixelType::UInt16, true);
    runCopy(state, destination, source);
}

void BM_CopyUInt16ToUInt16Scale32768(benchmark::State& state)
{
    Frame source(RGBA, PixelType::UInt16, true);
    Frame destination(ARGB, PixelType::UInt16Scale32768, true);
    runCopy(state, destination, source);
}

void BM_CopyFloatToUInt16(benchmark::State& state)
{
    // Four planar float channels are 16 bytes a pixel, 33,177,600 bytes a frame, matching the
    // third memcpy size.
    Frame source(RGBA, PixelType::Float, false);
    Frame destination(ARGB, PixelType::UInt16, true);
    runCopy(state, destination, source);
}

void BM_YCbCrUInt8ToRGB(benchmark::State& state)
{
    // Three 8-bit planes make 6,220,800 bytes, the fourth memcpy size; the destination's slices
    // carry 255 as their fill value.
    Frame source({"Y", "Cb", "Cr"}, PixelType::UInt8, false);
    Frame destination(ARGB, PixelType::UInt8, true, 255);
    runCopy(state, destination, source);
}

void BM_YCbCrUInt8ToRGBUInt16Scale32768(benchmark::State& state)
{
    Frame source({"Y", "Cb", "Cr"}, PixelType::UInt8, false);
    Frame destination(ARGB, PixelType::UInt16Scale32768, true, 32768);
    runCopy(state, destination, source);
}

// One second of 48 kHz sound, interleaved, converted channel by channel.
void runAudio(benchmark::State& state, SampleType from, SampleType to)
{
    // 48,000 samples are one second at 48 kHz; channels comes from range(0) and indexes names, so
    // it may be at most 6.
    const std::size_t length = 48000;
    const std::size_t channels = std::size_t(state.range(0));
    const std::vector<std::string> names = {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"};
    const std::size_t inSize = sampleTypeSize(from), outSize = sampleTypeSize(to);
    // For Float32 to Int16 with 6 channels, in holds 4 x 6 x 48,000 = 1,152,000 bytes and out
    // 576,000.
    std::vector<std::uint8_t> in(inSize * channels * length), out(outSize * channels * length);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::uint8_t(i * 13 + (i >> 7));
    if (from == SampleType::Float32)
        for (std::size_t i = 0; i < in.size() / 4; ++i) {
            const float v = float(int(i % 2001) - 1000) / 1000.0f;
            std::memcpy(in.data() + 4 * i, &v, 4);
        }
    vevido::SmartPtr<AudioBuffer> source(new AudioBuffer(length));
    vevido::SmartPtr<AudioBuffer> destination(new AudioBuffer(length));
    for (std::size_t c = 0; c < channels; ++c) {
        // Each channel's slice starts inSize*c bytes in and steps over all channels: in stereo
        // Int16, Right starts at byte 2 and steps 4 bytes.
        source->insert(names[c].c_str(),
                       AudioSlice(from, reinterpret_cast<char*>(in.data()) + c * inSize, inSize * channels));
        destination->insert(names[c].c_str(),
                            AudioSlice(to, reinterpret_cast<char*>(out.data()) + c * outSize, outSize * channels));
    }
    vevido::test::PoolThreads pool(int(state.range(1)));
    for (auto _ : state) {
        source->rewind();
        destination->rewind();
        destination->copyFrom(*source);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Rates are in input bytes, so they line up with the memcpy sizes of each source second.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}

void BM_AudioFloat32ToInt16(benchmark::State& state)
{
    runAudio(state, SampleType::Float32, SampleType::Int16);
}

void BM_AudioInt16ToInt24(benchmark::State& state)
{
    runAudio(state, SampleType::Int16, SampleType::Int24);
}

void frameArgs(benchmark::internal::Benchmark* b)
{
    // Real time is reported because with threads above 0 the work can run on pool threads, whose
    // time the calling thread's CPU time would miss.
    b->ArgName("threads")->Arg(0)->Arg(processorCount())->Unit(benchmark::kMillisecond)->UseRealTime();
}

void audioArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channels", "threads"});
    // Four runs: 2 and 6 channels, each at 0 threads and at the processor count.
    for (int channels : {2, 6})
        for (int threads : {0, processorCount()})
            b->Args({channels, threads});
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

} // namespace

// memcpy of the bytes of each source frame: 8-bit RGBA, 16-bit RGBA, float RGBA, 8-bit Y'CbCr.
BENCHMARK(BM_Memcpy)
    ->ArgName("bytes")
    ->Arg(std::int64_t(Width) * Height * 4)
    ->Arg(std::int64_t(Width) * Height * 8)
    ->Arg(std::int64_t(Width) * Height * 16)
    ->Arg(std::int64_t(Width) * Height * 3)
    ->Unit(benchmark::kMillisecond);
// memcpy of the bytes of each source second of sound: float and 16-bit,
// 2 and 6 channels.
BENCHMARK(BM_Memcpy)
    ->ArgName("bytes")
    ->Arg(48000 * 4 * 2)
    ->Arg(48000 * 4 * 6)
    ->Arg(48000 * 2 * 2)
    ->Arg(48000 * 2 * 6)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyUInt8Interleaved)->Apply(frameArgs);
BENCHMARK(BM_CopyUInt16Scale32768ToUInt16)->Apply(frameArgs);
BENCHMARK(BM_CopyUInt16ToUInt16Scale32768)->Apply(frameArgs);
BENCHMARK(BM_CopyFloatToUInt16)->Apply(frameArgs);
BENCHMARK(BM_YCbCrUInt8ToRGB)->Apply(frameArgs);
BENCHMARK(BM_YCbCrUInt8ToRGBUInt16Scale32768)->Apply(frameArgs);
BENCHMARK(BM_AudioFloat32ToInt16)->Apply(audioArgs);
BENCHMARK(BM_AudioInt16ToInt24)->Apply(audioArgs);
