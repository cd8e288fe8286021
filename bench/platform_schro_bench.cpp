// The Dirac stand-in beside libavcodec's vc2 encoder and dirac decoder called
// directly with the same settings (wavelet depth 3, 32 x 16 slices, the same
// bit budget, libavcodec's automatic slice threads; the direct calls also at
// one thread), on one 1920 x 1080 8-bit RGB frame, lossless and at quality
// 80. The plain copy of the frame's three planes is the floor of what the
// stand-in adds (its frame in, its picture out). A new encoder's first
// frame stands beside libavcodec's open alone.
#include <malloc.h>

#include <cstring>

#include <benchmark/benchmark.h>

#include "bench/VC2Direct.h"
#include "tests/platform/SchroDriver.h"

using namespace schrotest;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 25;
constexpr double kLossless = -1;
constexpr double kQuality80 = 8.0;   // "videoQuality" 80 / 10

const Picture& Source()
{
    static const Picture p = Natural(kWidth, kHeight, 8, 1);
    return p;
}

FramePtr SourceFrame()
{
    return MakeFrame(Source(), SCHRO_FRAME_FORMAT_U8_444);
}

// A new frame filled from the caller's planes, as the codec's compress
// makes one for every picture.
SchroFrame* FilledFrame(const SchroFrame& source)
{
    SchroFrame* f = schro_frame_new_and_alloc(SCHRO_FRAME_FORMAT_U8_444, kWidth, kHeight);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(static_cast<char*>(f->components[c].data) + y * f->components[c].stride,
                        static_cast<const char*>(source.components[c].data) + y * source.components[c].stride,
                        kWidth);
    return f;
}

void FrameIn(benchmark::State& state)
{
    FramePtr source = SourceFrame();
    for (auto _ : state) schro_frame_unref(FilledFrame(*source));
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

// What the codec's compress hands the stand-in: a new frame, pushed, and
// the pull loop.
void StandInEncode(benchmark::State& state, double quality)
{
    EncoderPtr e = NewEncoder(Coding{kWidth, kHeight, 8, true, quality, kRate, 1});
    FramePtr source = SourceFrame();
    size_t bytes = 0;
    for (auto _ : state) {
        schro_encoder_push_frame(e.get(), FilledFrame(*source));
        bytes = PullChunk(e.get()).size();
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

// A new encoder's first picture, its start included: what each coder an
// export makes pays once. libavcodec clears tens of megabytes as it opens:
// the memory the allocator kept from the iteration before is given back to
// the system first, as an export's start finds it, so that each start
// fills fresh memory.
void StandInStart(benchmark::State& state, double quality)
{
    FramePtr source = SourceFrame();
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        EncoderPtr e = NewEncoder(Coding{kWidth, kHeight, 8, true, quality, kRate, 1});
        schro_encoder_push_frame(e.get(), FilledFrame(*source));
        if (PullChunk(e.get()).empty()) state.SkipWithError("no picture");
    }
}

// libavcodec's vc2 encoder opened alone, one thread: the part of that start
// which is the library's, in fresh memory as above (fresh:1) and in memory
// the allocator kept from the open before (fresh:0).
void DirectOpen(benchmark::State& state, double quality)
{
    const bool fresh = state.range(0) != 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            malloc_trim(0);
            state.ResumeTiming();
        }
        if (!vc2direct::Encoder(kWidth, kHeight, kRate, quality, 1)) state.SkipWithError("vc2 did not open");
    }
}

Bytes Chunk(double quality)
{
    EncoderPtr e = NewEncoder(Coding{kWidth, kHeight, 8, true, quality, kRate, 1});
    return Compress(e.get(), Source(), SCHRO_FRAME_FORMAT_U8_444);
}

void StandInDecode(benchmark::State& state, double quality)
{
    Bytes chunk = Chunk(quality);
    DecoderPtr d(schro_decoder_new());
    for (auto _ : state) {
        FramePtr f = Decompress(d.get(), chunk, kWidth, kHeight, SCHRO_FRAME_FORMAT_U8_444);
        if (!f) state.SkipWithError("no frame");
        benchmark::DoNotOptimize(f.get());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

void DirectEncode(benchmark::State& state, double quality)
{
    vc2direct::Encode(state, Source(), kRate, quality, int(state.range(0)));
}

void DirectDecode(benchmark::State& state, double quality)
{
    vc2direct::Decode(state, Chunk(quality), kWidth, kHeight, int(state.range(0)));
}

void PlaneCopy(benchmark::State& state)
{
    FramePtr from = SourceFrame();
    FramePtr to = SourceFrame();
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c)
            std::memcpy(to->components[c].data, from->components[c].data,
                        size_t(from->components[c].stride) * kHeight);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

// libavcodec's messages stay out of the figures.
[[maybe_unused]] const bool kQuiet = [] {
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    return true;
}();

} // namespace

BENCHMARK(PlaneCopy);
BENCHMARK(FrameIn)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StandInEncode, lossless, kLossless)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DirectEncode, lossless, kLossless)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StandInEncode, quality80, kQuality80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DirectEncode, quality80, kQuality80)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StandInStart, quality80, kQuality80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DirectOpen, quality80, kQuality80)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StandInDecode, lossless, kLossless)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DirectDecode, lossless, kLossless)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StandInDecode, quality80, kQuality80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DirectDecode, quality80, kQuality80)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
