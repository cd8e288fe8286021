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

// Writes to `to` the `count` units of `unitBytes` (2, 4 or 8) at `from`, each
// with its bytes reversed; `to` may be `from` itself, not otherwise overlap it.
// Works through memcpy so that any alignment and float contents are safe.
inline void copySwapped(void* to, const void* from, size_t count, int unitBytes)
{
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    switch (unitBytes) {
    case 2:
        for (size_t i = 0; i < count; ++i, d += 2, s += 2) {
            uint16_t v;
            std::memcpy(&v, s, 2);
            v = swap16(v);
            std::memcpy(d, &v, 2);
        }
        break;
    case 4:
        for (size_t i = 0; i < count; ++i, d += 4, s += 4) {
            uint32_t v;
            std::memcpy(&v, s, 4);
            v = swap32(v);
            std::memcpy(d, &v, 4);
        }
        break;
    case 8:
        for (size_t i = 0; i < count; ++i, d += 8, s += 8) {
            uint64_t v;
            std::memcpy(&v, s, 8);
            v = swap64(v);
            std::memcpy(d, &v, 8);
        }
        break;
    default:
        break;
    }
}

// Reverses the bytes of `count` units of `unitBytes` (2, 4 or 8) starting at `p`.
inline void swapUnits(void* p, size_t count, int unitBytes)
{
    copySwapped(p, p, count, unitBytes);
}

}  // namespace dpx
