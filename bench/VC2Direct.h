// libavcodec's vc2 encoder and dirac decoder called directly with the
// settings the Dirac stand-in gives them (wavelet depth 3, 32 x 16 slices,
// its bit budget, slice threads): the baselines of the stand-in's and the
// Dirac codec's benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "tests/platform/SchroDriver.h"

namespace vc2direct {

// The stand-in's budget over whole 32 x 16 slices: 4 x the raw bits
// lossless (quality < 0), (5 + 2 q) bits per pixel at quality q.
inline std::int64_t BitsPerFrame(int width, int height, double quality)
{
    const std::int64_t pixels = std::int64_t((width + 31) / 32 * 32) * ((height + 15) / 16 * 16);
    return quality < 0 ? 4 * 24 * pixels : std::int64_t((5 + 2 * quality) * double(pixels));
}

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;

// threads 0: libavcodec's choice (the processor count), as the stand-in asks.
inline ContextPtr Encoder(int width, int height, int rate, double quality, int threads)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("vc2");
    ContextPtr c(avcodec_alloc_context3(codec));
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV444P;
    c->color_range = AVCOL_RANGE_JPEG;
    c->time_base = AVRational{1, rate};
    c->framerate = AVRational{rate, 1};
    c->bit_rate = BitsPerFrame(width, height, quality) * rate;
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
inline AVFrame* Frame(const schrotest::Picture& p)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV444P;
    f->width = p.width;
    f->height = p.height;
    av_frame_get_buffer(f, 0);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) f->data[c][y * f->linesize[c] + x] = uint8_t(p.at(c, x, y));
    return f;
}

// Encodes the picture once per iteration; "bytes" counts the packet.
inline void Encode(benchmark::State& state, const schrotest::Picture& p, int rate, double quality, int threads)
{
    ContextPtr c = Encoder(p.width, p.height, rate, quality, threads);
    if (!c) return state.SkipWithError("vc2 did not open");
    AVFrame* frame = Frame(p);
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
    state.SetBytesProcessed(state.iterations() * p.width * p.height * 3);
}

// Decodes the chunk once per iteration, each time as a stream of its own.
inline void Decode(benchmark::State& state, const schrotest::Bytes& chunk, int width, int height, int threads)
{
    const AVCodec* codec = avcodec_find_decoder_by_name("dirac");
    ContextPtr c(avcodec_alloc_context3(codec));
    c->thread_count = threads;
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
        avcodec_flush_buffers(c.get()); // as the stand-in's reset
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.SetBytesProcessed(state.iterations() * width * height * 3);
}

} // namespace vc2direct
