// The Dirac stand-in's encoder over libavcodec's VC-2 encoder.
#include "platform/SchroInternal.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

using namespace schro_detail;

namespace {

// A lossless picture needs every quantiser at 0, which a budget far above
// the content gives: four times the raw bits held for noise and
// checkerboards alike.
constexpr std::int64_t kLosslessBudgetPerRawBit = 4;

// VC-2 has no constant-quality mode: quality buys bits per pixel at 8 bits
// (scaled with the depth), 5 at quality 0 to 25 (above the raw size) at 10.
// Below about 4.5 the encoder emits pictures that decode worse than the
// slices' mean values would (measured on noise, gradients, lines and
// checkerboards from 32 x 17 up; two-slice pictures fail first).
constexpr double kBitsPerPixelAtQualityZero = 5;
constexpr double kBitsPerPixelPerQuality = 2;

constexpr double kDefaultQuality = 5;

SchroVideoFormat DefaultFormat()
{
    SchroVideoFormat f{};
    f.width = 640;
    f.height = 480;
    f.chroma_format = SCHRO_CHROMA_444;
    f.interlaced = 0;
    f.frame_rate_numerator = 25;
    f.frame_rate_denominator = 1;
    f.aspect_ratio_numerator = 1;
    f.aspect_ratio_denominator = 1;
    schro_video_format_set_std_signal_range(&f, SCHRO_SIGNAL_RANGE_8BIT_VIDEO);
    return f;
}

AVPixelFormat PixelFormatOfDepth(int depth)
{
    switch (depth) {
    case 10: return AV_PIX_FMT_YUV444P10;
    case 12: return AV_PIX_FMT_YUV444P12;
    default: return AV_PIX_FMT_YUV444P;
    }
}

SchroFrameFormat FrameFormatOfDepth(int depth)
{
    return depth == 8 ? SCHRO_FRAME_FORMAT_U8_444 : SCHRO_FRAME_FORMAT_S16_444;
}

// Copies source into a frame of the coded size, repeating its last column
// and row into the padding.
AVFrame* PaddedCopy(const AVFrame* source, Size coded, int bytesPerSample)
{
    AVFrame* padded = av_frame_alloc();
    if (!padded) return nullptr;
    padded->format = source->format;
    padded->width = coded.width;
    padded->height = coded.height;
    if (av_frame_get_buffer(padded, 0) < 0) {
        av_frame_free(&padded);
        return nullptr;
    }
    const int rowBytes = source->width * bytesPerSample;
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < coded.height; ++y) {
            const uint8_t* src = source->data[plane] + std::min(y, source->height - 1) * source->linesize[plane];
            uint8_t* dst = padded->data[plane] + y * padded->linesize[plane];
            std::memcpy(dst, src, rowBytes);
            for (int x = source->width; x < coded.width; ++x)
                std::memcpy(dst + x * bytesPerSample, src + rowBytes - bytesPerSample, bytesPerSample);
        }
    }
    return padded;
}

struct FrameDeleter {
    void operator()(SchroFrame* f) const { schro_frame_unref(f); }
};

} // namespace

struct SchroEncoder {
    const AVCodec* codec = nullptr;
    SchroVideoFormat format = DefaultFormat();
    double rateControl = SCHRO_ENCODER_RATE_CONTROL_LOSSLESS;
    double quality = kDefaultQuality;

    bool started = false;
    bool ended = false;
    int depth = 8;
    Size coded{0, 0};
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t framesCoded = 0;

    // Units to pull, in order; a null entry stands for a frame that failed.
    std::deque<SchroBuffer*> units;
    std::size_t lastUnitLength = 0;

    ~SchroEncoder()
    {
        for (SchroBuffer* b : units) schro_buffer_unref(b);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    bool Open();
    std::int64_t BitsPerFrame() const;
    bool Code(AVFrame* frame);
    void QueueUnits(const AVPacket* packet);
    void Fail() { units.push_back(nullptr); }
};

// The encoder shares the frame's bytes out by slices, so the budget counts
// whole slices: a part slice at the right or bottom edge needs as many bytes
// as a whole one, or a small picture decodes to garbage at any quality.
std::int64_t SchroEncoder::BitsPerFrame() const
{
    const std::int64_t slicesAcross = (coded.width + kSliceWidth - 1) / kSliceWidth;
    const std::int64_t slicesDown = (coded.height + kSliceHeight - 1) / kSliceHeight;
    const std::int64_t pixels = slicesAcross * kSliceWidth * slicesDown * kSliceHeight;
    if (rateControl == SCHRO_ENCODER_RATE_CONTROL_LOSSLESS)
        return kLosslessBudgetPerRawBit * 3 * depth * pixels;
    double bitsPerPixel = (kBitsPerPixelAtQualityZero + kBitsPerPixelPerQuality * quality) * depth / 8;
    return static_cast<std::int64_t>(std::ceil(bitsPerPixel * static_cast<double>(pixels)));
}

bool SchroEncoder::Open()
{
    const SchroVideoFormat& f = format;
    depth = DepthOfLumaRange(f.luma_offset, f.luma_excursion);
    if (!depth || f.chroma_format != SCHRO_CHROMA_444 || f.interlaced || f.width <= 0 || f.height <= 0 ||
        f.frame_rate_numerator <= 0 || f.frame_rate_denominator <= 0)
        return false;
    coded = CodedSize(f.width, f.height);
    if (av_image_check_size(static_cast<unsigned>(coded.width), static_cast<unsigned>(coded.height), 0, nullptr) < 0)
        return false;

    context = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    if (!context || !packet) return false;
    context->width = coded.width;
    context->height = coded.height;
    context->pix_fmt = PixelFormatOfDepth(depth);
    context->color_range = IsFullRange(f.luma_offset, f.luma_excursion, depth) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    context->framerate = AVRational{f.frame_rate_numerator, f.frame_rate_denominator};
    context->time_base = AVRational{f.frame_rate_denominator, f.frame_rate_numerator};
    if (f.aspect_ratio_numerator > 0 && f.aspect_ratio_denominator > 0)
        context->sample_aspect_ratio = AVRational{f.aspect_ratio_numerator, f.aspect_ratio_denominator};
    // The encoder turns the rate back into bytes per frame over the time
    // base; rounding up keeps the whole budget at any frame rate.
    context->bit_rate = av_rescale_rnd(BitsPerFrame(), f.frame_rate_numerator, f.frame_rate_denominator, AV_ROUND_UP);
    if (context->bit_rate <= 0) return false;
    context->thread_count = 1;
    if (av_opt_set_int(context->priv_data, "wavelet_depth", kWaveletDepth, 0) < 0 ||
        av_opt_set_int(context->priv_data, "slice_width", kSliceWidth, 0) < 0 ||
        av_opt_set_int(context->priv_data, "slice_height", kSliceHeight, 0) < 0)
        return false;
    if (avcodec_open2(context, codec, nullptr) < 0) return false;
    SlicesOnPool(context);
    return true;
}

bool SchroEncoder::Code(AVFrame* frame)
{
    frame->format = context->pix_fmt;
    frame->pts = framesCoded++;
    MatchPool(context);
    if (avcodec_send_frame(context, frame) < 0) return false;
    if (avcodec_receive_packet(context, packet) < 0) return false;
    QueueUnits(packet);
    av_packet_unref(packet);
    return true;
}

// Hands out the packet's units without copying. The encoder closes every
// packet with an end-of-sequence unit; one comes at the end of the stream
// only.
void SchroEncoder::QueueUnits(const AVPacket* p)
{
    std::size_t at = 0;
    while (at < static_cast<std::size_t>(p->size)) {
        unsigned char* unit = p->data + at;
        std::size_t left = static_cast<std::size_t>(p->size) - at;
        if (HasParsePrefix(unit, left) && unit[SCHRO_PARSE_CODE_OFFSET] == SCHRO_PARSE_CODE_END_OF_SEQUENCE)
            break;
        std::size_t length = schro_parse_unit_length(unit, left);
        if (!length) break;
        SchroBuffer* buffer = NewBufferOver(p->buf, unit, length);
        if (!buffer) {
            Fail();
            return;
        }
        units.push_back(buffer);
        lastUnitLength = length;
        at += length;
    }
}

SchroEncoder* schro_encoder_new()
{
    const AVCodec* codec = avcodec_find_encoder_by_name("vc2");
    if (!codec) return nullptr;
    auto* encoder = new (std::nothrow) SchroEncoder;
    if (encoder) encoder->codec = codec;
    return encoder;
}

void schro_encoder_free(SchroEncoder* encoder)
{
    delete encoder;
}

int schro_encoder_setting_set_double(SchroEncoder* encoder, const char* name, double value)
{
    if (!encoder || !name || encoder->started || std::isnan(value)) return 0;
    if (std::strcmp(name, "gop_structure") == 0) return value == SCHRO_ENCODER_GOP_INTRA_ONLY;
    if (std::strcmp(name, "rate_control") == 0) {
        if (value != SCHRO_ENCODER_RATE_CONTROL_LOSSLESS && value != SCHRO_ENCODER_RATE_CONTROL_CONSTANT_QUALITY)
            return 0;
        encoder->rateControl = value;
        return 1;
    }
    if (std::strcmp(name, "quality") == 0) {
        encoder->quality = std::clamp(value, 0.0, SCHRO_ENCODER_QUALITY_MAX);
        return 1;
    }
    return 0;
}

SchroVideoFormat* schro_encoder_get_video_format(SchroEncoder* encoder)
{
    return encoder ? &encoder->format : nullptr;
}

void schro_encoder_set_video_format(SchroEncoder* encoder, const SchroVideoFormat* format)
{
    if (encoder && format && !encoder->started) encoder->format = *format;
}

int schro_encoder_start(SchroEncoder* encoder)
{
    if (!encoder) return 0;
    if (!encoder->started) {
        encoder->started = true;
        if (!encoder->Open()) avcodec_free_context(&encoder->context);
    }
    return encoder->context != nullptr;
}

void schro_encoder_push_frame(SchroEncoder* encoder, SchroFrame* frame)
{
    std::unique_ptr<SchroFrame, FrameDeleter> owned(frame);
    if (!encoder) return;
    const SchroVideoFormat& f = encoder->format;
    if (!frame || !encoder->context || encoder->ended || frame->width != f.width || frame->height != f.height ||
        frame->format != FrameFormatOfDepth(encoder->depth)) {
        encoder->Fail();
        return;
    }

    AVFrame* source = AvFrameOf(frame);
    AVFrame* padded = nullptr;
    if (encoder->coded != Size{frame->width, frame->height}) {
        padded = PaddedCopy(source, encoder->coded, schro_frame_format_bits(frame->format) / 8);
        if (!padded) {
            encoder->Fail();
            return;
        }
        source = padded;
    }
    if (!encoder->Code(source)) encoder->Fail();
    av_frame_free(&padded);
}

SchroStateEnum schro_encoder_wait(SchroEncoder* encoder)
{
    if (!encoder || encoder->units.empty()) return SCHRO_STATE_END_OF_STREAM;
    if (!encoder->units.front()) {
        encoder->units.pop_front();
        return SCHRO_STATE_ERROR;
    }
    return SCHRO_STATE_HAVE_BUFFER;
}

SchroBuffer* schro_encoder_pull(SchroEncoder* encoder)
{
    if (!encoder || encoder->units.empty() || !encoder->units.front()) return nullptr;
    SchroBuffer* buffer = encoder->units.front();
    encoder->units.pop_front();
    return buffer;
}

void schro_encoder_end_of_stream(SchroEncoder* encoder)
{
    if (!encoder || encoder->ended) return;
    encoder->ended = true;

    AVBufferRef* memory = av_buffer_alloc(SCHRO_PARSE_HEADER_SIZE);
    SchroBuffer* unit = memory ? NewBufferOver(memory, memory->data, SCHRO_PARSE_HEADER_SIZE) : nullptr;
    av_buffer_unref(&memory);
    if (!unit) {
        encoder->Fail();
        return;
    }
    std::memcpy(unit->data, kParsePrefix, sizeof kParsePrefix);
    unit->data[SCHRO_PARSE_CODE_OFFSET] = SCHRO_PARSE_CODE_END_OF_SEQUENCE;
    WriteBE32(unit->data + kNextOffsetAt, 0);
    WriteBE32(unit->data + kPreviousOffsetAt, static_cast<std::uint32_t>(encoder->lastUnitLength));
    encoder->units.push_back(unit);
}
