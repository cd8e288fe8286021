/*
 * Works out how many sound samples each frame holds from the frame rate and the sample rate. The
 * exact share is b/c samples per frame. Slots are cut as differences of rounded ideal positions.
 * For example, 48000 Hz at 30000/1001 gives 1601.6 samples, so frame 0 holds 1602 and frame 1
 * holds 1601. The slots repeat every 5 frames, and 5 frames hold 8008 samples.
 */
#include "movie/mxf/FrameShare.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace QelMxf {

namespace {

// A frame's exact share: b / c samples.
struct Share {
    std::int64_t b, c;
    Share(const Rational& frameRate, const Rational& sampleRate)
        : b(std::int64_t(frameRate.Denominator) * sampleRate.Numerator),
          c(std::int64_t(frameRate.Numerator) * sampleRate.Denominator)
    {}
};

} // namespace

FrameShare frameShare(const Rational& frameRate, const Rational& sampleRate, Int64 k)
{
    const Share s(frameRate, sampleRate);
    const UInt64 floor = UInt64(s.b / s.c);
    // With a whole share every frame holds the same count, so slot, floor and ceiling are equal.
    if (s.b % s.c == 0) return FrameShare{floor, floor, floor};
    const double r = double(s.b) / double(s.c);
    const double next = r * (double(k) + 1.0) + 0.5, here = r * double(k) + 0.5;
    // Rates no writer is given, read from a file: positions past 64 bits.
    const UInt64 slot =
        next < 18446744073709551616.0 ? UInt64(next) - UInt64(here) : UInt64(std::floor(next) - std::floor(here));
    return FrameShare{slot, floor, floor + 1};
}

UInt64 samplesInFrame(const Rational& frameRate, const Rational& sampleRate, Int64 k)
{
    return frameShare(frameRate, sampleRate, k).slot;
}

UInt64 samplesBefore(const Rational& frameRate, const Rational& sampleRate, Int64 n)
{
    if (n <= 0) return 0;
    const Share s(frameRate, sampleRate);
    const UInt64 most = std::numeric_limits<UInt64>::max();
    if (s.b % s.c == 0) {
        const UInt64 floor = UInt64(s.b / s.c);
        // The product is capped at the UInt64 maximum instead of wrapping.
        return floor != 0 && UInt64(n) > most / floor ? most : floor * UInt64(n);
    }
    // As the slots are cut: each the difference of two rounded positions.
    const double at = double(s.b) / double(s.c) * double(n) + 0.5;
    return at < 18446744073709551616.0 ? UInt64(at) : most;
}

UInt64 slotCycle(const Rational& frameRate, const Rational& sampleRate)
{
    const Share s(frameRate, sampleRate);
    return UInt64(s.c / std::gcd(s.b, s.c));
}

} // namespace QelMxf
