// Parse units, frames, buffers, video formats and the message level of the
// Dirac stand-in.
#include "platform/SchroInternal.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace schro_detail {

// True only when data is non-null, at least a whole parse header is available (not just the
// prefix), and the first bytes match kParsePrefix.
bool HasParsePrefix(const unsigned char* data, std::size_t available)
{
    return data && available >= SCHRO_PARSE_HEADER_SIZE &&
           std::memcmp(data, kParsePrefix, sizeof kParsePrefix) == 0;
}

// Assembles four bytes with the most significant first; for example, bytes 0, 0, 1, 13 give 269.
// The caller must supply four readable bytes.
std::uint32_t ReadBE32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Inverse of ReadBE32: stores the most significant byte first, so ReadBE32 on the same four bytes
// returns value.
void WriteBE32(unsigned char* p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// Picks the smallest depth whose largest code holds offset plus excursion, summed in long long so
// large ints cannot overflow. For example, 16 + 219 = 235 gives 8, 64 + 876 = 940 gives 10, and 0
// + 4095 gives 12; anything larger, or a negative offset or non-positive excursion, gives 0.
int DepthOfLumaRange(int offset, int excursion)
{
    if (offset < 0 || excursion <= 0) return 0;
    long long top = static_cast<long long>(offset) + excursion;
    if (top <= 255) return 8;
    if (top <= 1023) return 10;
    if (top <= 4095) return 12;
    return 0;
}

bool IsFullRange(int offset, int excursion, int depth)
{
    // Full range means the luma spans every code of the depth, for example offset 0 and excursion
    // 1023 at 10 bits.
    return offset == 0 && excursion == (1 << depth) - 1;
}

AVFrame* AvFrameOf(SchroFrame* frame)
{
    // Valid only for frames made by schro_frame_new_and_alloc, which are FrameImpl objects.
    return static_cast<FrameImpl*>(frame)->av;
}

namespace {

// Carries its own reference on the libavcodec buffer that data points into, so the bytes outlive
// the packet or buffer they came from.
struct BufferImpl : SchroBuffer {
    AVBufferRef* owner;   // null for wrapped caller memory
};

} // namespace

// data may point anywhere inside owner's memory. The buffer takes its own reference, so the caller
// still owns and must release its own reference. A null owner wraps memory the caller keeps alive.
SchroBuffer* NewBufferOver(AVBufferRef* owner, unsigned char* data, std::size_t length)
{
    auto* buffer = new (std::nothrow) BufferImpl;
    if (!buffer) return nullptr;
    buffer->owner = owner ? av_buffer_ref(owner) : nullptr;
    // A failed av_buffer_ref returns null. The half-built buffer is dropped rather than left
    // pointing at memory it does not hold.
    if (owner && !buffer->owner) {
        delete buffer;
        return nullptr;
    }
    buffer->data = data;
    buffer->length = length;
    return buffer;
}

} // namespace schro_detail

using namespace schro_detail;

// Checks run in order and the first failing check is returned; null means a whole unit fits. The
// next-parse offset is the unit's full length, header included, so an offset of 0, as an
// end-of-sequence unit carries, counts as shorter than the header.
const char* schro_parse_unit_problem(const unsigned char* data, std::size_t available)
{
    if (!data || available < SCHRO_PARSE_HEADER_SIZE) return "too few bytes are left for a parse unit's header";
    if (!HasParsePrefix(data, available)) return "no parse unit starts there";
    const std::uint32_t next = ReadBE32(data + kNextOffsetAt);
    if (next < SCHRO_PARSE_HEADER_SIZE) return "the parse unit there claims a length shorter than its header";
    if (next > available) return "the parse unit there runs past the bytes given";
    return nullptr;
}

std::size_t schro_parse_unit_length(const unsigned char* data, std::size_t available)
{
    // 0 stands for any problem, which schro_parse_unit_problem can then explain.
    return schro_parse_unit_problem(data, available) ? 0 : ReadBE32(data + kNextOffsetAt);
}

void schro_init()
{
    // libavcodec needs no registration; the codecs are found by name.
}

namespace {

// Maps this library's levels onto libav's. Unknown values below SCHRO_LEVEL_NONE silence logging,
// and any other unknown value turns on tracing.
int AvLogLevel(int level)
{
    switch (level) {
    case SCHRO_LEVEL_NONE:    return AV_LOG_QUIET;
    case SCHRO_LEVEL_ERROR:   return AV_LOG_ERROR;
    // libavcodec's warnings are about conformance to the VC-2 presets, which
    // our picture sizes rarely meet; errors still pass.
    case SCHRO_LEVEL_WARNING: return AV_LOG_ERROR;
    case SCHRO_LEVEL_INFO:    return AV_LOG_INFO;
    case SCHRO_LEVEL_DEBUG:   return AV_LOG_DEBUG;
    default:                  return level < SCHRO_LEVEL_NONE ? AV_LOG_QUIET : AV_LOG_TRACE;
    }
}

} // namespace

void schro_debug_set_level(int level)
{
    // av_log_set_level is process-wide, so this also changes logging for every other libav user in
    // the process.
    av_log_set_level(AvLogLevel(level));
}

SchroFrame* schro_frame_new_and_alloc(SchroFrameFormat format, int width, int height)
{
    // Only the two 4:4:4 formats are supported: U8 maps to 8-bit planes and S16 to 16-bit planes.
    if (width <= 0 || height <= 0) return nullptr;
    if (format != SCHRO_FRAME_FORMAT_U8_444 && format != SCHRO_FRAME_FORMAT_S16_444) return nullptr;

    auto* frame = new (std::nothrow) FrameImpl;
    if (!frame) return nullptr;
    frame->av = av_frame_alloc();
    if (!frame->av) {
        delete frame;
        return nullptr;
    }
    frame->av->format = format == SCHRO_FRAME_FORMAT_U8_444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV444P16;
    frame->av->width = width;
    frame->av->height = height;
    // Alignment 0 lets libav choose the alignment, so each stride can exceed width times the
    // sample size.
    if (av_frame_get_buffer(frame->av, 0) < 0) {
        av_frame_free(&frame->av);
        delete frame;
        return nullptr;
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // The components alias the libav planes and stay valid only until schro_frame_unref. Every
    // plane is full size because the layout is 4:4:4.
    for (int i = 0; i < 3; ++i) {
        frame->components[i].data = frame->av->data[i];
        frame->components[i].stride = frame->av->linesize[i];
        frame->components[i].width = width;
        frame->components[i].height = height;
    }
    return frame;
}

void schro_frame_unref(SchroFrame* frame)
{
    // Frees at once, with no count of other holders; null is ignored.
    if (!frame) return;
    auto* impl = static_cast<FrameImpl*>(frame);
    av_frame_free(&impl->av);
    delete impl;
}

SchroBuffer* schro_buffer_new_with_data(void* data, std::size_t length)
{
    // The length is not checked, and the caller's memory is not owned, so it must outlive the
    // buffer.
    if (!data) return nullptr;
    return NewBufferOver(nullptr, static_cast<unsigned char*>(data), length);
}

void schro_buffer_unref(SchroBuffer* buffer)
{
    if (!buffer) return;
    auto* impl = static_cast<BufferImpl*>(buffer);
    // owner is null for wrapped caller memory, which av_buffer_unref leaves alone.
    av_buffer_unref(&impl->owner);
    delete impl;
}

void schro_video_format_set_std_signal_range(SchroVideoFormat* format, SchroSignalRange range)
{
    if (!format) return;
    // Only 8-bit video range is set, giving 16 + 219 = 235, which DepthOfLumaRange reads as 8
    // bits; other ranges leave the format untouched.
    switch (range) {
    case SCHRO_SIGNAL_RANGE_8BIT_VIDEO:
        format->luma_offset = 16;
        format->luma_excursion = 219;
        format->chroma_offset = 128;
        format->chroma_excursion = 224;
        break;
    }
}

void schro_video_format_free(SchroVideoFormat* format)
{
    // For formats from schro_decoder_get_video_format, which are allocated with new; the encoder's
    // format is part of the encoder and must not be passed here.
    delete format;
}
