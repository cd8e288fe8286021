// Byte reversal of 16-, 32- and 64-bit units, in place and by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dpx {

inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

inline uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

inline uint64_t swap64(uint64_t v)
{
    return (static_cast<uint64_t>(swap32(static_cast<uint32_t>(v))) << 32) |
           swap32(static_cast<uint32_t>(v >> 32));
}

// Reverses the bytes of `count` units of `unitBytes` (2, 4 or 8) starting at `p`.
// Works through memcpy so that any alignment and float contents are safe.
inline void swapUnits(void* p, size_t count, int unitBytes)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    switch (unitBytes) {
    case 2:
        for (size_t i = 0; i < count; ++i, b += 2) {
            uint16_t v;
            std::memcpy(&v, b, 2);
            v = swap16(v);
            std::memcpy(b, &v, 2);
        }
        break;
    case 4:
        for (size_t i = 0; i < count; ++i, b += 4) {
            uint32_t v;
            std::memcpy(&v, b, 4);
            v = swap32(v);
            std::memcpy(b, &v, 4);
        }
        break;
    case 8:
        for (size_t i = 0; i < count; ++i, b += 8) {
            uint64_t v;
            std::memcpy(&v, b, 8);
            v = swap64(v);
            std::memcpy(b, &v, 8);
        }
        break;
    default:
        break;
    }
}

}  // namespace dpx
