// What the Dirac stand-in's encoder, decoder and frames share.
#pragma once

#include "platform/Schro.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace schro_detail {

// Coding parameters. At libavcodec's default depth 4 small pictures decode
// wrongly at any bit budget; at depth 3 a picture of 16 rows or fewer does
// (measured: every height up to 2^(depth+1) fails, every one above works).
// The encoder cannot open a picture narrower than one slice.
constexpr int kWaveletDepth = 3;
constexpr int kSliceWidth = 32;
constexpr int kSliceHeight = 16;
constexpr int kMinCodedWidth = kSliceWidth;
constexpr int kMinCodedHeight = (2 << kWaveletDepth) + 1;
static_assert(kMinCodedHeight > kSliceHeight, "a coded picture holds at least one slice");

struct Size {
    int width;
    int height;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// The size a picture is coded at: smaller ones are padded by repeating
// their last column and row, and cropped again after decoding.
inline Size CodedSize(int width, int height)
{
    return Size{std::max(width, kMinCodedWidth), std::max(height, kMinCodedHeight)};
}

constexpr unsigned char kParsePrefix[4] = {0x42, 0x42, 0x43, 0x44};
constexpr std::size_t kNextOffsetAt = 5;
constexpr std::size_t kPreviousOffsetAt = 9;

bool HasParsePrefix(const unsigned char* data, std::size_t available);
std::uint32_t ReadBE32(const unsigned char* p);
void WriteBE32(unsigned char* p, std::uint32_t value);

// Coded bit depth of a luma range (8, 10 or 12), or 0 above 12 bits.
int DepthOfLumaRange(int offset, int excursion);
bool IsFullRange(int offset, int excursion, int depth);

// Opened with thread_count 1 (libavcodec starts no threads), a coder runs
// its slices on OpenEXR's global pool: SlicesOnPool once opened, MatchPool
// before each picture (the pool's size may have changed since).
void SlicesOnPool(AVCodecContext* context);
void MatchPool(AVCodecContext* context);

// Frames live in AVFrames with reference-counted planes, so the encoder
// takes them without a copy.
struct FrameImpl : SchroFrame {
    AVFrame* av;
};

AVFrame* AvFrameOf(SchroFrame* frame);

// A buffer over bytes that an AVBufferRef keeps alive (the buffer takes a
// reference of its own). nullptr when no memory can be had.
SchroBuffer* NewBufferOver(AVBufferRef* owner, unsigned char* data, std::size_t length);

} // namespace schro_detail
