// Bounds on sizes read from files, checked before anything is allocated or
// computed from them. Every failure is QelMxf::InputExc.
#pragma once

#include <cstdint>

namespace QelFiles {

// Widths and heights of pictures, from a descriptor or a codec payload.
constexpr std::int64_t kMaxImageSize = 65535;
// Channels of one sound track: Wave's own channel count is 16-bit.
constexpr std::int64_t kMaxAudioChannels = 65535;

// InputExc "Image size out of range" unless both lie in 1 to kMaxImageSize.
void checkImageSize(std::int64_t width, std::int64_t height);

// The value as Int32; InputExc "Window out of range" when it does not fit.
std::int32_t windowCoordinate(std::int64_t value);

// A movie's duration in frames as Int32; InputExc "Duration out of range"
// when it is negative or does not fit.
std::int32_t checkedDuration(std::int64_t frames);

// InputExc "Channel count out of range" unless it lies in 1 to
// kMaxAudioChannels; 0 gives "No channels in sound descriptor".
void checkAudioChannels(std::int64_t channels);

} // namespace QelFiles
