// One sample of a host world in each pixel format, on a full scale of 1.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/HostInterface.h"

namespace host {

// Bytes of one channel sample; 0 for a format the host does not know.
inline std::size_t ChannelBytes(std::uint32_t format)
{
    switch (format) {
    case platform::PixelFormat8: return 1;
    case platform::PixelFormat16: return 2;
    case platform::PixelFormatFloat: return 4;
    default: return 0;
    }
}

inline float LoadSample(const std::uint8_t* p, std::uint32_t format)
{
    switch (format) {
    case platform::PixelFormat8: return *p / 255.0f;
    case platform::PixelFormat16: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0f;
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Integer formats are clamped to their range and rounded.
inline void StoreSample(std::uint8_t* p, std::uint32_t format, float v)
{
    switch (format) {
    case platform::PixelFormat8:
        *p = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        break;
    case platform::PixelFormat16: {
        auto w = static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 32768.0f));
        std::memcpy(p, &w, 2);
        break;
    }
    default:
        std::memcpy(p, &v, 4);
        break;
    }
}

} // namespace host
