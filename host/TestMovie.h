// The movie the harness renders through the plug-in: a moving pattern with
// a tone. Frames and sound come from formulas, so what is imported back can
// be compared with what was rendered, sample by sample.
//
// The picture: colour ramps with a soft wave, a disc moving across the
// frame, a white bar stepping right, the frame number in binary as eight
// blocks at the top left, and alpha 1 but for a band at the bottom at 0.5.
// The sound: 440 Hz on the first channel, 660 Hz on the second, at half
// scale, each value one the host's sample type holds exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/HostInterface.h"

namespace host {

struct TestMovie {
    std::int32_t Width = 320;
    std::int32_t Height = 180;
    std::int32_t Frames = 30;
    platform::Fixed16 FrameRate = 1964114;  // 29.97 as the host keeps it
    std::int16_t Depth = 32;                // host bits per pixel: 24, 32, 48, 64, 96 or 128
    double SoundRate = 48000;
    std::int16_t Channels = 2;              // 0: no sound
    std::int16_t SampleSize = 2;            // bytes: 1 unsigned, 2 signed, 4 float
};

// The host's 29.97, 59.94 and 23.976 as 16.16 values.
constexpr platform::Fixed16 Rate2997 = 1964114;
constexpr platform::Fixed16 Rate5994 = 3928228;
constexpr platform::Fixed16 Rate23976 = 1571291;

// 8, 16 or 32 bits per channel by the host depth; the world format for them.
std::uint32_t PixelFormatOfDepth(std::int16_t depth);
bool DepthHasAlpha(std::int16_t depth);

// A rate as the host counts with it: whole rates over 1, the NTSC family
// over 1001 (29.97 is 30000/1001), any other as its 16.16 value over 65536.
struct HostRate {
    std::int64_t Num;
    std::int64_t Den;
};
HostRate RateOf(platform::Fixed16 rate);

// The time the host asks frame n (from 0) at, reckoned in 64 bits as the
// plug-in reckons the frame from it: n / rate in the host's own time scale
// (2997 for the NTSC family, the rate for whole rates), otherwise the
// middle of the frame. Where that needs more than the record's 32-bit
// value, the simplest time within the frame's middle half, else within
// the frame; none where the record holds no time within it (a few frames
// in a thousand past 2,145,336,484 at the NTSC rates).
std::optional<platform::Time> FrameTime(std::int32_t n, platform::Fixed16 rate);

// Sound samples before frame n (n = Frames: the movie's whole sound).
std::uint64_t SamplesBefore(const TestMovie& movie, std::int32_t n);

// Channel c (0 A, 1 R, 2 G, 3 B) of pixel (x, y) of frame n, from 0 to 1.
float PatternSample(const TestMovie& movie, std::int32_t n, std::int32_t x, std::int32_t y, int c);
// Frame n into a world of the movie's size in the given format.
void DrawPattern(const TestMovie& movie, std::int32_t n, platform::World& world, std::uint32_t format);

// count interleaved sample frames of the tone from sample first on, in the
// movie's sample size and channel count.
void FillTone(const TestMovie& movie, std::uint64_t first, std::uint32_t count, void* samples);

// How far a picture drawn by the plug-in is from the pattern, on a full
// scale of 1 over all four channels. With alphaKept false the expected
// alpha is opaque (the file holds none).
struct PictureError {
    double MaxError = 0;
    double MeanSquare = 0;
    // Peak signal to noise in dB; infinite for an exact picture.
    double Psnr() const { return MeanSquare > 0 ? 10.0 * std::log10(1.0 / MeanSquare) : INFINITY; }
};
PictureError ComparePicture(const TestMovie& movie, std::int32_t n, const platform::World& drawn,
                            std::uint32_t format, bool alphaKept);

// How far sound delivered in the movie's sample format is from the tone;
// Different counts the samples that are not the tone's exactly.
struct SoundError {
    double MaxError = 0;
    std::uint64_t Different = 0;
};
SoundError CompareSound(const TestMovie& movie, std::uint64_t first, std::uint32_t count, const void* samples);

} // namespace host
