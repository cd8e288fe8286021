// Little-endian bytes written front to back at compile time into an array
// of N, as the resources built into a module are. Overflowed is set, and
// nothing more written, when N is too small.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

template<std::size_t N>
class ByteWriter {
public:
    constexpr std::size_t Size() const { return Used; }

    std::uint8_t Bytes[N]{};
    std::size_t Used = 0;
    bool Overflowed = false;

protected:
    constexpr void Put8(std::uint8_t v)
    {
        if (Used >= N) { Overflowed = true; return; }
        Bytes[Used++] = v;
    }
    constexpr void Put16(std::uint16_t v)
    {
        Put8(static_cast<std::uint8_t>(v));
        Put8(static_cast<std::uint8_t>(v >> 8));
    }
    constexpr void Put32(std::uint32_t v)
    {
        Put16(static_cast<std::uint16_t>(v));
        Put16(static_cast<std::uint16_t>(v >> 16));
    }
    // Zero bytes up to a multiple of m from the start.
    constexpr void AlignTo(std::size_t m)
    {
        while (Used % m != 0 && !Overflowed) Put8(0);
    }
};

} // namespace platform
