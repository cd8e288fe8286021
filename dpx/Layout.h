// Element geometry shared by the writer and the reader: bytes per line in the
// file and checked 64-bit arithmetic for offsets derived from header fields.
#pragma once

#include <cstdint>

namespace dpx {

constexpr uint64_t kSaturated = UINT64_MAX;

// Products and sums that saturate instead of wrapping; any saturated result is
// far beyond the 32-bit positions a DPX file can address.
inline uint64_t mulCapped(uint64_t a, uint64_t b)
{
    if (a != 0 && b > kSaturated / a)
        return kSaturated;
    return a * b;
}

inline uint64_t addCapped(uint64_t a, uint64_t b)
{
    return b > kSaturated - a ? kSaturated : a + b;
}

// A padding field of 0xFFFFFFFF (undefined) counts as no padding.
inline uint64_t paddingBytes(uint32_t field)
{
    return field == 0xFFFFFFFFu ? 0 : field;
}

inline bool isSupportedDepth(int depth)
{
    return depth == 8 || depth == 10 || depth == 12 || depth == 16 || depth == 32 || depth == 64;
}

// 10-bit samples are packed (0) or filled by method A (1) or B (2); other
// depths read any packing (12 bits take all but 0 and 2 as method A).
inline bool isSupportedPacking(int depth, int packing)
{
    return depth != 10 || (packing >= 0 && packing <= 2);
}

// Bytes of one line of `n` samples as stored, before end-of-line padding:
// 10 bits filled three to a word; 10 and 12 bits packed as one bit stream in
// 32-bit words; 12 bits filled one to a 16-bit word; other depths plain.
inline uint64_t fileLineBytes(int depth, int packing, uint64_t n)
{
    switch (depth) {
    case 8: return n;
    case 10: return packing == 0 ? 4 * ((10 * n + 31) / 32) : 4 * ((n + 2) / 3);
    case 12: return packing == 0 ? 4 * ((12 * n + 31) / 32) : 2 * n;
    case 16: return 2 * n;
    case 32: return 4 * n;
    default: return 8 * n;
    }
}

}  // namespace dpx
