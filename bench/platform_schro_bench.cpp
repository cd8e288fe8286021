// The Dirac stand-in beside libavcodec's vc2 encoder and dirac decoder called
// directly with the same settings (wavelet depth 3, 32 x 16 slices, the same
// bit budget, libavcodec's automatic slice threads; the direct calls also at
// one thread), on one 1920 x 1080 8-bit RGB frame, lossless and at quality
// 80. The plain copy of the frame's three planes is the floor of what the
// stand-in adds (its frame in, its picture out).
#include <cstring>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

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

// The stand-in's budget over whole 32 x 16 slices (1080 rows take 68):
// 4 x the raw bits lossless, (5 + 2 q) bits per pixel at quality q.
std::int64_t BitsPerFrame(double quality)
{
    const std::int64_t pixels = std::int64_t(kWidth) * ((kHeight + 15) / 16 * 16);
    return quality < 0 ? 4 * 24 * pixels : std::int64_t((5 + 2 * quality) * double(pixels));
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

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;

ContextPtr DirectEncoder(double quality, int threads)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("vc2");
    ContextPtr c(avcodec_alloc_context3(codec));
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV444P;
    c->color_range = AVCOL_RANGE_JPEG;
    c->time_base = AVRational{1, kRate};
    c->framerate = AVRational{kRate, 1};
    c->bit_rate = BitsPerFrame(quality) * kRate;
    c->thread_count = threads;
    c->thread_type = FF_THREAD_SLICE;
    av_opt_set_int(c->priv_data, "wavelet_depth", 3, 0);
    av_opt_set_int(c->priv_data, "slice_width", 32, 0);
    av_opt_set_int(c->priv_data, "slice_height", 16, 0);
    if (avcodec_open2(c.get(), codec, nullptr) < 0) c.reset();
    return c;
}

// A frame libavcodec holds by reference, filled once: what a direct caller
// that owns its frame memory hands over.
AVFrame* DirectFrame()
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV444P;
    f->width = kWidth;
    f->height = kHeight;
    av_frame_get_buffer(f, 0);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) f->data[c][y * f->linesize[c] + x] = uint8_t(Source().at(c, x, y));
    return f;
}

void DirectEncode(benchmark::State& state, double quality)
{
    ContextPtr c = DirectEncoder(quality, int(state.range(0)));
    if (!c) return state.SkipWithError("vc2 did not open");
    AVFrame* frame = DirectFrame();
    AVPacket* packet = av_packet_alloc();
    size_t bytes = 0;
    for (auto _ : state) {
        if (avcodec_send_frame(c.get(), frame) < 0 || avcodec_receive_packet(c.get(), packet) < 0)
            state.SkipWithError("encode failed");
        bytes = size_t(packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
}

void DirectDecode(benchmark::State& state, double quality)
{
    Bytes chunk = Chunk(quality);
    const AVCodec* codec = avcodec_find_decoder_by_name("dirac");
    ContextPtr c(avcodec_alloc_context3(codec));
    c->thread_count = int(state.range(0));
    c->thread_type = FF_THREAD_SLICE;
    avcodec_open2(c.get(), codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, int(chunk.size()));
    std::memcpy(packet->data, chunk.data(), chunk.size());
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        if (avcodec_send_packet(c.get(), packet) < 0 || avcodec_receive_frame(c.get(), frame) < 0)
            state.SkipWithError("decode failed");
        av_frame_unref(frame);
        avcodec_flush_buffers(c.get());   // each picture a stream of its own, as the stand-in's reset
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3);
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
BENCHMARK_CAPTURE(StandInDecode, lossless, kLossless)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DirectDecode, lossless, kLossless)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StandInDecode, quality80, kQuality80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DirectDecode, quality80, kQuality80)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
