/*
 * Range checks on sizes and counts read from files: each one throws InputExc before the value is
 * used or narrowed to 32 bits.
 */
#include "movie/codecs/SizeLimits.h"

#include <limits>

#include "core/Exceptions.h"

namespace QelFiles {

void checkImageSize(std::int64_t width, std::int64_t height)
{
    if (width < 1 || width > kMaxImageSize || height < 1 || height > kMaxImageSize)
        throw QelMxf::InputExc("Image size out of range");
}

std::int32_t windowCoordinate(std::int64_t value)
{
    // The check comes before the cast, so an out-of-range value never wraps: 2147483648 throws
    // instead of becoming negative.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw QelMxf::InputExc("Window out of range");
    return static_cast<std::int32_t>(value);
}

std::int32_t checkedDuration(std::int64_t frames)
{
    if (frames < 0 || frames > std::numeric_limits<std::int32_t>::max())
        throw QelMxf::InputExc("Duration out of range");
    return static_cast<std::int32_t>(frames);
}

void checkAudioChannels(std::int64_t channels)
{
    // Zero is tested first so that it gets its own message, apart from negative or oversized
    // counts.
    if (channels == 0) throw QelMxf::InputExc("No channels in sound descriptor");
    if (channels < 0 || channels > kMaxAudioChannels) throw QelMxf::InputExc("Channel count out of range");
}

} // namespace QelFiles
