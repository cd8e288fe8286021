/*
 * Describes host worlds and interleaved sound memory as frame and audio buffers whose slices point
 * straight into that memory. PixelsOfFormat picks the sample type and opaque-alpha value that
 * WrapWorld puts on its four slices. SampleTypeOfSize does the same job for WrapSamples. The
 * four-argument WrapSamples only picks the channel names and then calls the six-argument form.
 */
#include "plugin/HostBuffers.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "movie/model/PixelType.h"

namespace plugin {

using QelFiles::PixelType;
using QelFiles::SampleType;

HostPixels PixelsOfFormat(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case platform::PixelFormat16: return {PixelType::UInt16Scale32768, 32768.0};
    case platform::PixelFormatFloat: return {PixelType::Float, 1.0};
    // Any format that is not 16-bit or float falls through here and is read as 8 bits.
    case platform::PixelFormat8:
    default: return {PixelType::UInt8, 255.0};
    }
}

vevido::SmartPtr<QelFiles::FrameBuffer> WrapWorld(const platform::World& world, std::uint32_t pixelFormat)
{
    const HostPixels pixels = PixelsOfFormat(pixelFormat);
    // s is the byte size of one sample, so a pixel of four samples is 4 × s bytes; a 100-pixel row
    // of 4-byte samples needs at least 1600 row bytes.
    const std::size_t s = QelFiles::pixelTypeSize(pixels.Type);
    // The null check comes before the row check, so a world with no pixels reports NullExc even
    // when its sizes are also wrong.
    if (!world.Data) throw QelMxf::NullExc("World without pixels");
    // A shorter row would put the last rows' samples past the world.
    if (world.Width > 0 && std::int64_t(world.RowBytes) < std::int64_t(world.Width) * 4 * std::int64_t(s))
        throw QelMxf::ArgExc("Invalid world");

    vevido::SmartPtr<QelFiles::FrameBuffer> buffer(new QelFiles::FrameBuffer(world.Width, world.Height));
    char* data = static_cast<char*>(world.Data);
    const std::size_t rowBytes = static_cast<std::size_t>(world.RowBytes);
    const char* names[4] = {"A", "R", "G", "B"};
    // Slice c starts c samples into each pixel, so A is a pixel's first sample and B its last.
    // Each slice steps 4 × s bytes across and rowBytes down. Only A is given a fill value, the
    // opaque alpha; the colour slices get 0.0.
    for (std::size_t c = 0; c < 4; ++c)
        buffer->insert(names[c], QelFiles::Slice(pixels.Type, data + c * s, 4 * s, rowBytes, 1, 1,
                                                 c == 0 ? pixels.OpaqueAlpha : 0.0, false, false));
    return buffer;
}

SampleType SampleTypeOfSize(std::int16_t sampleSize)
{
    // The byte size alone picks the type, so 2 is always signed 16-bit and 4 is always float.
    switch (sampleSize) {
    case 1: return SampleType::UInt8;
    case 2: return SampleType::Int16;
    case 4: return SampleType::Float32;
    default: throw QelMxf::ArgExc("Unsupported sample size");
    }
}

vevido::SmartPtr<QelFiles::AudioBuffer> WrapSamples(void* samples, std::uint32_t count, std::int16_t sampleSize,
                                                   std::int16_t channels)
{
    // Any channel count other than 1, including 0 or a negative count, takes the stereo names.
    return channels == 1 ? WrapSamples(samples, count, sampleSize, channels, "Mono", "")
                         : WrapSamples(samples, count, sampleSize, channels, "Left", "Right");
}

vevido::SmartPtr<QelFiles::AudioBuffer> WrapSamples(void* samples, std::uint32_t count, std::int16_t sampleSize,
                                                   std::int16_t channels, const char* first, const char* second)
{
    const SampleType type = SampleTypeOfSize(sampleSize);
    // The size is checked before the pointer, so an unsupported size reports ArgExc even when
    // there is no memory.
    if (!samples) throw QelMxf::NullExc("No sample memory");
    vevido::SmartPtr<QelFiles::AudioBuffer> buffer(new QelFiles::AudioBuffer(count));
    char* data = static_cast<char*>(samples);
    const std::size_t size = static_cast<std::size_t>(sampleSize);
    if (channels == 1) {
        buffer->insert(first, QelFiles::AudioSlice(type, data, size));
    } else {
        // The first two of the host's interleaved channels.
        const std::size_t step = size * static_cast<std::size_t>(std::max<std::int16_t>(channels, 2));
        // The step is size × max(channels, 2). With 2-byte samples in six channels, each slice
        // advances 12 bytes per sample, skipping the four channels that are not read; a count
        // below 2 steps as if it were 2.
        buffer->insert(first, QelFiles::AudioSlice(type, data, step));
        // The second slice starts one sample in, at the second interleaved channel.
        buffer->insert(second, QelFiles::AudioSlice(type, data + size, step));
    }
    return buffer;
}

} // namespace plugin
