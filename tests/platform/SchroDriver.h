// Drives the Dirac stand-in the way the Dirac codec does: encoder settings,
// push a frame, the wait/pull loop, end of stream; decoder reset, parse-unit
// walk, push, wait/pull loop. Shared by the stand-in's tests, fuzz target
// and benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/Schro.h"

namespace schrotest {

struct EncoderDeleter {
    void operator()(SchroEncoder* e) const { schro_encoder_free(e); }
};
struct DecoderDeleter {
    void operator()(SchroDecoder* d) const { schro_decoder_free(d); }
};
struct FrameDeleter {
    void operator()(SchroFrame* f) const { schro_frame_unref(f); }
};
using EncoderPtr = std::unique_ptr<SchroEncoder, EncoderDeleter>;
using DecoderPtr = std::unique_ptr<SchroDecoder, DecoderDeleter>;
using FramePtr = std::unique_ptr<SchroFrame, FrameDeleter>;

using Bytes = std::vector<unsigned char>;

// What the codec's write constructor sets up. quality < 0 codes lossless.
struct Coding {
    int width;
    int height;
    int depth = 8;          // 8, 10 or 12
    bool rgb = true;        // full range; else the 8-bit video range
    double quality = -1;
    int rateNum = 25;
    int rateDen = 1;
};

inline EncoderPtr NewEncoder(const Coding& s)
{
    schro_init();
    EncoderPtr e(schro_encoder_new());
    if (!e) return e;
    schro_encoder_setting_set_double(e.get(), "gop_structure", SCHRO_ENCODER_GOP_INTRA_ONLY);
    if (s.quality >= 0) {
        schro_encoder_setting_set_double(e.get(), "rate_control", SCHRO_ENCODER_RATE_CONTROL_CONSTANT_QUALITY);
        schro_encoder_setting_set_double(e.get(), "quality", s.quality);
    } else {
        schro_encoder_setting_set_double(e.get(), "rate_control", SCHRO_ENCODER_RATE_CONTROL_LOSSLESS);
    }
    SchroVideoFormat* f = schro_encoder_get_video_format(e.get());
    f->width = s.width;
    f->height = s.height;
    f->chroma_format = SCHRO_CHROMA_444;
    f->interlaced = 0;
    f->frame_rate_numerator = s.rateNum;
    f->frame_rate_denominator = s.rateDen;
    f->aspect_ratio_numerator = 1;
    f->aspect_ratio_denominator = 1;
    if (s.rgb) {
        f->luma_offset = 0;
        f->luma_excursion = (1 << s.depth) - 1;
        f->chroma_offset = 0;
        f->chroma_excursion = (1 << s.depth) - 1;
    } else {
        schro_video_format_set_std_signal_range(f, SCHRO_SIGNAL_RANGE_8BIT_VIDEO);
        f->colour_primaries = 0;
        f->colour_matrix = 0;
        f->transfer_function = 0;
    }
    schro_encoder_set_video_format(e.get(), f);
    schro_encoder_start(e.get());
    return e;
}

inline SchroFrameFormat FormatOfDepth(int depth)
{
    return depth > 8 ? SCHRO_FRAME_FORMAT_S16_444 : SCHRO_FRAME_FORMAT_U8_444;
}

// Three planes of samples, plane by plane, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> samples;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), samples(static_cast<size_t>(w) * h * 3) {}
    uint16_t& at(int plane, int x, int y) { return samples[(static_cast<size_t>(plane) * height + y) * width + x]; }
    uint16_t at(int plane, int x, int y) const
    {
        return samples[(static_cast<size_t>(plane) * height + y) * width + x];
    }
    bool operator==(const Picture& o) const
    {
        return width == o.width && height == o.height && samples == o.samples;
    }
};

// Every value of the depth, uniformly: the hardest content there is.
inline Picture Noise(int w, int h, int depth, unsigned seed)
{
    Picture p(w, h);
    std::mt19937 rng(seed);
    for (auto& s : p.samples) s = static_cast<uint16_t>(rng() & ((1u << depth) - 1));
    return p;
}

// Smooth gradients, an edge and a little grain: what pictures look like.
inline Picture Natural(int w, int h, int depth, unsigned seed)
{
    Picture p(w, h);
    std::mt19937 rng(seed);
    const double top = (1 << depth) - 1;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double v = 0.5 + 0.3 * std::sin((x + 7.0 * c) / (w / 5.0 + 1)) * std::cos(y / (h / 4.0 + 1));
                if (x > w / 2 && y > h / 3) v = 0.15 + 0.1 * c;
                v += (static_cast<int>(rng() % 9) - 4) / 255.0;
                p.at(c, x, y) = static_cast<uint16_t>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * top));
            }
    return p;
}

inline FramePtr MakeFrame(const Picture& p, SchroFrameFormat format)
{
    FramePtr f(schro_frame_new_and_alloc(format, p.width, p.height));
    if (!f) return f;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < p.height; ++y) {
            auto* row = static_cast<unsigned char*>(f->components[c].data) + y * f->components[c].stride;
            for (int x = 0; x < p.width; ++x) {
                if (format == SCHRO_FRAME_FORMAT_U8_444) row[x] = static_cast<unsigned char>(p.at(c, x, y));
                else {
                    const uint16_t v = p.at(c, x, y);
                    std::memcpy(row + 2 * x, &v, 2);
                }
            }
        }
    return f;
}

inline Picture ReadFrame(const SchroFrame& f)
{
    Picture p(f.width, f.height);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < f.height; ++y) {
            const auto* row = static_cast<const unsigned char*>(f.components[c].data) + y * f.components[c].stride;
            for (int x = 0; x < f.width; ++x) {
                if (f.format == SCHRO_FRAME_FORMAT_U8_444) p.at(c, x, y) = row[x];
                else std::memcpy(&p.at(c, x, y), row + 2 * x, 2);
            }
        }
    return p;
}

inline double Psnr(const Picture& a, const Picture& b, int depth)
{
    double se = 0;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        double d = double(a.samples[i]) - double(b.samples[i]);
        se += d * d;
    }
    if (se == 0) return INFINITY;
    const double top = (1 << depth) - 1;
    return 10 * std::log10(top * top * double(a.samples.size()) / se);
}

// The encoder pull loop after a compress or an end of stream: the units of
// at most one picture, sequence headers and auxiliary data before it; other
// units are dropped. codes, when given, gets every pulled unit's parse code.
// Stops after maxWaits waits, so a broken encoder cannot hang a test.
inline Bytes PullChunk(SchroEncoder* e, std::vector<unsigned char>* codes = nullptr, int maxWaits = 64)
{
    Bytes chunk;
    for (int i = 0; i < maxWaits; ++i) {
        SchroStateEnum state = schro_encoder_wait(e);
        if (state != SCHRO_STATE_HAVE_BUFFER && state != SCHRO_STATE_END_OF_STREAM) break;
        bool picture = false;
        if (SchroBuffer* b = schro_encoder_pull(e)) {
            unsigned char code = b->length > SCHRO_PARSE_CODE_OFFSET ? b->data[SCHRO_PARSE_CODE_OFFSET] : 0xff;
            if (codes) codes->push_back(code);
            picture = schro_parse_code_is_picture(code);
            if (code == SCHRO_PARSE_CODE_SEQUENCE_HEADER || code == SCHRO_PARSE_CODE_AUXILIARY_DATA || picture)
                chunk.insert(chunk.end(), b->data, b->data + b->length);
            schro_buffer_unref(b);
        }
        if (picture || state == SCHRO_STATE_END_OF_STREAM) break;
    }
    return chunk;
}

inline Bytes Compress(SchroEncoder* e, const Picture& p, SchroFrameFormat format)
{
    schro_encoder_push_frame(e, MakeFrame(p, format).release());
    return PullChunk(e);
}

// The parse-unit walk of a chunk: every whole unit from the start on.
inline void PushUnits(SchroDecoder* d, Bytes& chunk)
{
    size_t at = 0;
    while (size_t length = schro_parse_unit_length(chunk.data() + at, chunk.size() - at)) {
        schro_decoder_push(d, schro_buffer_new_with_data(chunk.data() + at, length));
        at += length;
    }
}

// The decoder pull loop: a frame, or nullptr when the decoder fails, needs
// bits or reaches the end of the stream. The output pictures have the given
// size and format. *hung is set when maxWaits waits did not end it.
inline FramePtr PullFrame(SchroDecoder* d, int width, int height, SchroFrameFormat format, bool* hung = nullptr,
                          int maxWaits = 64)
{
    if (hung) *hung = false;
    for (int i = 0; i < maxWaits; ++i) {
        switch (schro_decoder_wait(d)) {
        case SCHRO_DECODER_OK:
            if (SchroFrame* f = schro_decoder_pull(d)) return FramePtr(f);
            break;
        case SCHRO_DECODER_FIRST_ACCESS_UNIT:
            schro_video_format_free(schro_decoder_get_video_format(d));
            break;
        case SCHRO_DECODER_NEED_FRAME:
            schro_decoder_add_output_picture(d, schro_frame_new_and_alloc(format, width, height));
            break;
        default:
            return nullptr;
        }
    }
    if (hung) *hung = true;
    return nullptr;
}

// decompress: each chunk as a stream of its own.
inline FramePtr Decompress(SchroDecoder* d, Bytes& chunk, int width, int height, SchroFrameFormat format,
                           bool* hung = nullptr)
{
    schro_decoder_reset(d);
    PushUnits(d, chunk);
    schro_decoder_push_end_of_stream(d);
    return PullFrame(d, width, height, format, hung);
}

} // namespace schrotest
