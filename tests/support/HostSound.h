// The sound of 48 kHz at 29.97 frames a second (30000/1001: 1601.6 samples
// a frame), as a host hands it over and as a movie file holds it:
//
//   soundGivenBefore(f)   floor(f x 1601.6): the host's samples before frame f
//   soundSharedBefore(f)  round(f x 1601.6): the file's, each frame its share
//
// They differ by one sample after frames 1, 3, 6, 8, ...: the host's last
// frame falls a sample short of its share. Header only.
#pragma once

#include <cstdint>

namespace vevido {
namespace test {

inline std::uint64_t soundGivenBefore(int frame)
{
    return std::uint64_t(frame) * 16016 / 10;
}

inline std::uint64_t soundSharedBefore(int frame)
{
    return (std::uint64_t(frame) * 16016 + 5) / 10;
}

} // namespace test
} // namespace vevido
