// The host's pictures and sound described as frame and audio buffers over
// the host's own memory: nothing is copied.
#pragma once

#include <cstdint>

#include "core/SmartPtr.h"
#include "movie/model/AudioBuffer.h"
#include "movie/model/FrameBuffer.h"
#include "platform/HostInterface.h"

namespace plugin {

// The pixel type of a world's samples and the value of opaque alpha in it:
// 8 bits UInt8 and 255; 16 bits UInt16Scale32768 and 32768; float Float
// and 1.0; any other format as 8 bits.
struct HostPixels {
    QelFiles::PixelType Type;
    double OpaqueAlpha;
};
HostPixels PixelsOfFormat(std::uint32_t pixelFormat);

// The world as a frame buffer of its width and height with the slices "A",
// "R", "G" and "B" at its interleaved samples (x stride four samples, y
// stride the row bytes), "A" filled with opaque alpha. NullExc for a world
// without pixels; ArgExc "Invalid world" for row bytes below width × 4 ×
// the sample size (negative included), which the slices cannot describe;
// the frame buffer's ArgExc for a width or height below 1.
vevido::SmartPtr<QelFiles::FrameBuffer> WrapWorld(const platform::World& world, std::uint32_t pixelFormat);

// The sample type of a host sample size: 1 unsigned 8-bit, 2 signed 16-bit,
// 4 32-bit float. ArgExc "Unsupported sample size" for any other.
QelFiles::SampleType SampleTypeOfSize(std::int16_t sampleSize);

// The host's interleaved samples as an audio buffer of count samples: one
// slice "Mono" for one channel, otherwise "Left" and "Right" on the first
// two channels, each stepping over all of them. ArgExc for a count of 0
// (the audio buffer's) and for an unsupported sample size; NullExc without
// memory.
vevido::SmartPtr<QelFiles::AudioBuffer> WrapSamples(void* samples, std::uint32_t count, std::int16_t sampleSize,
                                                   std::int16_t channels);
// The same with the slices named: the first channel (the only one for a
// channel count of 1) first, the second second (not read for one channel).
vevido::SmartPtr<QelFiles::AudioBuffer> WrapSamples(void* samples, std::uint32_t count, std::int16_t sampleSize,
                                                   std::int16_t channels, const char* first, const char* second);

} // namespace plugin
