#include "host/TestMovie.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "host/Pixels.h"

namespace host {

namespace {

constexpr double Pi = 3.14159265358979323846;

// The channel's tone at sample i, on a full scale of 1 (before the sample
// type's own rounding).
double Tone(int channel, std::uint64_t i, double rate)
{
    const double frequency = channel == 0 ? 440.0 : 660.0;
    return 0.5 * std::sin(2.0 * Pi * frequency * double(i) / rate);
}

// Full scales the movie library converts samples with, so the values
// written here come back exactly.
constexpr double Scale8 = 127.0;
constexpr double Scale16 = 32767.0;
constexpr double Scale24 = 8388607.0;

// The simplest fraction (the least denominator, and so the least
// numerator) between a/b and c/d, a/b < c/d, each end within it where its
// flag says so; d of 0: no upper end. Its whole part where an integer lies
// between, else that and the simplest between the reciprocals of what the
// ends leave over it, their order swapped.
struct Fraction {
    std::uint64_t Num, Den;
};
Fraction Simplest(std::uint64_t a, std::uint64_t b, bool aWithin, std::uint64_t c, std::uint64_t d, bool cWithin)
{
    using Wide = unsigned __int128;
    const std::uint64_t whole = a / b;
    const std::uint64_t least = a % b == 0 && aWithin ? whole : whole + 1;
    if (d == 0 || Wide(least) * d < c || (cWithin && Wide(least) * d == c)) return {least, 1};
    // Both ends in (whole, whole + 1]: the fraction is whole + 1/y.
    const Fraction y = Simplest(d, c - whole * d, cWithin, b, a - whole * b, aWithin);
    return {whole * y.Num + y.Den, y.Num};
}

// The simplest time of the host's record, a 32-bit value over a 32-bit
// scale, from from/scale seconds on and before to/scale; none where the
// record holds none.
std::optional<platform::Time> TimeWithin(std::int64_t from, std::int64_t to, std::int64_t scale)
{
    const Fraction t =
        Simplest(std::uint64_t(from), std::uint64_t(scale), true, std::uint64_t(to), std::uint64_t(scale), false);
    if (t.Num > std::uint64_t(INT32_MAX) || t.Den > UINT32_MAX) return std::nullopt;
    return platform::Time{static_cast<std::int32_t>(t.Num), static_cast<std::uint32_t>(t.Den)};
}

} // namespace

std::uint32_t PixelFormatOfDepth(std::int16_t depth)
{
    switch (depth) {
    case 48:
    case 64: return platform::PixelFormat16;
    case 96:
    case 128: return platform::PixelFormatFloat;
    default: return platform::PixelFormat8;
    }
}

bool DepthHasAlpha(std::int16_t depth)
{
    return depth == 32 || depth == 64 || depth == 128;
}

HostRate RateOf(platform::Fixed16 rate)
{
    if ((rate & 0xFFFF) == 0) return {rate >> 16, 1};
    if (rate == Rate2997) return {30000, 1001};
    if (rate == Rate5994) return {60000, 1001};
    if (rate == Rate23976) return {24000, 1001};
    return {rate, 65536};
}

std::optional<platform::Time> FrameTime(std::int32_t n, platform::Fixed16 rate)
{
    if (n < 0 || rate <= 0) return std::nullopt;
    if ((rate & 0xFFFF) == 0) return platform::Time{n, static_cast<std::uint32_t>(rate >> 16)};
    // Frame n spans [n, n + 1) × length / scale seconds.
    const bool ntsc = rate == Rate2997 || rate == Rate5994 || rate == Rate23976;
    const std::int64_t length = rate == Rate2997 ? 100 : rate == Rate5994 ? 50 : rate == Rate23976 ? 125 : 65536;
    const std::int64_t scale = ntsc ? 2997 : rate;
    const std::int64_t start = n * length;
    if (ntsc && start <= INT32_MAX) return platform::Time{static_cast<std::int32_t>(start), 2997};
    if (!ntsc) {
        // The middle, so that a file's rate a little off the host's 16.16
        // value (23.98 kept as 1199/50) still gives the frame.
        const std::int64_t middle = start + length / 2, common = std::gcd(middle, scale);
        if (middle / common <= INT32_MAX)
            return platform::Time{static_cast<std::int32_t>(middle / common),
                                  static_cast<std::uint32_t>(scale / common)};
    }
    if (auto within = TimeWithin(4 * start + length, 4 * start + 3 * length, 4 * scale)) return within;
    return TimeWithin(start, start + length, scale);
}

std::uint64_t SamplesBefore(const TestMovie& movie, std::int32_t n)
{
    const HostRate rate = RateOf(movie.FrameRate);
    return static_cast<std::uint64_t>(double(n) * double(rate.Den) * movie.SoundRate / double(rate.Num));
}

float PatternSample(const TestMovie& movie, std::int32_t n, std::int32_t x, std::int32_t y, int c)
{
    const double w = std::max(movie.Width - 1, 1), h = std::max(movie.Height - 1, 1);
    const double u = x / w, v = y / h;
    if (c == 0) return v > 0.875 ? 0.5f : 1.0f;

    // The frame number: eight blocks of a sixteenth of the height.
    const std::int32_t block = std::max(movie.Height / 16, 2);
    if (y < block && x < 8 * block) return (n >> (7 - x / block)) & 1 ? 1.0f : 0.0f;

    // A white bar an eighth of the width further on every frame.
    const std::int32_t barWidth = std::max(movie.Width / 40, 1);
    const std::int32_t bar = (n * (movie.Width / 8)) % std::max(movie.Width, 1);
    if (x >= bar && x < bar + barWidth) return 1.0f;

    double rgb[3] = {u, v, 0.5 + 0.4 * std::sin(2.0 * Pi * (u + v + n / 16.0))};
    // The disc crosses the frame once and bobs up and down, with a soft edge.
    const double t = movie.Frames > 1 ? double(n) / (movie.Frames - 1) : 0.0;
    const double cx = 0.2 + 0.6 * t, cy = 0.5 + 0.25 * std::sin(2.0 * Pi * t);
    const double dx = (u - cx) * w, dy = (v - cy) * h;
    const double radius = h / 5.0;
    const double inside = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
    const double disc[3] = {1.0, 0.85, 0.2};
    return static_cast<float>(rgb[c - 1] * (1.0 - inside) + disc[c - 1] * inside);
}

void DrawPattern(const TestMovie& movie, std::int32_t n, platform::World& world, std::uint32_t format)
{
    const std::size_t sample = ChannelBytes(format);
    for (std::int32_t y = 0; y < world.Height && y < movie.Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(world.Data) + std::size_t(y) * std::size_t(world.RowBytes);
        for (std::int32_t x = 0; x < world.Width && x < movie.Width; ++x)
            for (int c = 0; c < 4; ++c)
                StoreSample(row + (std::size_t(x) * 4 + c) * sample, format, PatternSample(movie, n, x, y, c));
    }
}

void FillTone(const TestMovie& movie, std::uint64_t first, std::uint32_t count, void* samples)
{
    auto* out = static_cast<std::uint8_t*>(samples);
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int ch = 0; ch < movie.Channels; ++ch) {
            const double v = Tone(ch, first + i, movie.SoundRate);
            switch (movie.SampleSize) {
            case 1: *out = static_cast<std::uint8_t>(128 + std::lround(v * Scale8)); break;
            case 2: {
                auto s = static_cast<std::int16_t>(std::lround(v * Scale16));
                std::memcpy(out, &s, 2);
                break;
            }
            default: {
                auto f = static_cast<float>(double(std::lround(v * Scale24)) / Scale24);
                std::memcpy(out, &f, 4);
                break;
            }
            }
            out += movie.SampleSize;
        }
    }
}

PictureError ComparePicture(const TestMovie& movie, std::int32_t n, const platform::World& drawn,
                            std::uint32_t format, bool alphaKept)
{
    PictureError error;
    const std::size_t sample = ChannelBytes(format);
    std::uint8_t expected[4];
    double sum = 0;
    std::uint64_t count = 0;
    for (std::int32_t y = 0; y < drawn.Height && y < movie.Height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(drawn.Data) + std::size_t(y) * std::size_t(drawn.RowBytes);
        for (std::int32_t x = 0; x < drawn.Width && x < movie.Width; ++x) {
            for (int c = 0; c < 4; ++c) {
                // The pattern as the host's own samples hold it.
                const float want = c == 0 && !alphaKept ? 1.0f : PatternSample(movie, n, x, y, c);
                StoreSample(expected, format, want);
                const double d = double(LoadSample(row + (std::size_t(x) * 4 + c) * sample, format)) -
                                 double(LoadSample(expected, format));
                error.MaxError = std::max(error.MaxError, std::fabs(d));
                sum += d * d;
                ++count;
            }
        }
    }
    error.MeanSquare = count ? sum / double(count) : 0.0;
    return error;
}

SoundError CompareSound(const TestMovie& movie, std::uint64_t first, std::uint32_t count, const void* samples)
{
    SoundError error;
    const auto* got = static_cast<const std::uint8_t*>(samples);
    const std::size_t frameBytes = std::size_t(movie.SampleSize) * std::size_t(std::max<std::int16_t>(movie.Channels, 1));
    std::vector<std::uint8_t> expected(frameBytes);
    auto value = [&movie](const std::uint8_t* p) {
        switch (movie.SampleSize) {
        case 1: return (double(*p) - 128.0) / Scale8;
        case 2: {
            std::int16_t s;
            std::memcpy(&s, p, 2);
            return s / Scale16;
        }
        default: {
            float f;
            std::memcpy(&f, p, 4);
            return double(f);
        }
        }
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        FillTone(movie, first + i, 1, expected.data());
        for (int ch = 0; ch < movie.Channels; ++ch) {
            const std::uint8_t* a = got + i * frameBytes + std::size_t(ch) * movie.SampleSize;
            const std::uint8_t* b = expected.data() + std::size_t(ch) * movie.SampleSize;
            if (std::memcmp(a, b, std::size_t(movie.SampleSize)) == 0) continue;
            ++error.Different;
            error.MaxError = std::max(error.MaxError, std::fabs(value(a) - value(b)));
        }
    }
    return error;
}

} // namespace host
