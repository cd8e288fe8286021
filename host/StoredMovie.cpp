#include "host/StoredMovie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <vector>

#include "core/IOStream.h"
#include "core/Exceptions.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/InputFile.h"

namespace host {

using QelFiles::PixelType;

namespace {

// Bits per channel the host is told of for a stored type: the value's bits
// rounded up to 8, 16 or 32, floating point as 32.
int HostBits(PixelType type)
{
    if (type == PixelType::Half || type == PixelType::Float) return 32;
    const int bits = QelFiles::pixelTypeBits(type);
    return bits <= 8 ? 8 : bits <= 16 ? 16 : 32;
}

// The step between neighbouring values, on a full scale of 1.
double Step(PixelType type)
{
    switch (type) {
    case PixelType::UInt8: return 1.0 / 255;
    case PixelType::UInt10: return 1.0 / 1023;
    case PixelType::UInt12: return 1.0 / 4095;
    case PixelType::UInt16: return 1.0 / 65535;
    case PixelType::UInt16Scale32768: return 1.0 / 32768;
    case PixelType::Half: return 1.0 / 2048;   // 11 significant bits below 1
    default: return 0;
    }
}

PixelType HostType(std::uint32_t format)
{
    switch (format) {
    case platform::PixelFormat16: return PixelType::UInt16Scale32768;
    case platform::PixelFormatFloat: return PixelType::Float;
    default: return PixelType::UInt8;
    }
}

std::string RateText(const QelFiles::Rational& r)
{
    return std::to_string(r.Numerator) + "/" + std::to_string(r.Denominator);
}

const char* TypeText(PixelType type)
{
    static const char* names[] = {"8-bit", "10-bit", "12-bit", "16-bit", "16-bit (32768)", "32-bit id",
                                  "half", "float"};
    const auto i = static_cast<std::size_t>(type);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "unknown";
}

} // namespace

bool StoredMovie::HasAlpha() const
{
    for (const auto& c : Channels)
        if (c.first == "A") return true;
    return false;
}

std::uint64_t StoredMovie::SoundSamples() const
{
    if (FrameRate.Numerator <= 0 || SampleRate.Denominator <= 0 || Duration <= 0) return 0;
    return static_cast<std::uint64_t>(std::floor(double(Duration) * SampleRate.Numerator * FrameRate.Denominator /
                                                 (double(SampleRate.Denominator) * FrameRate.Numerator)));
}

PixelType StoredMovie::Type() const
{
    PixelType deepest = PixelType::UInt8;
    for (const auto& c : Channels)
        if (HostBits(c.second) > HostBits(deepest) || Step(c.second) < Step(deepest)) deepest = c.second;
    return deepest;
}

std::string StoredMovie::Describe() const
{
    std::string text;
    for (const auto& c : Channels) text += c.first + " ";
    text += Channels.empty() ? "no picture" : TypeText(Type());
    text += ", " + std::to_string(Duration) + " frames of " + std::to_string(Width) + "x" + std::to_string(Height) +
            " at " + RateText(FrameRate) + "; ";
    for (const std::string& name : AudioChannels) text += name + " ";
    if (AudioChannels.empty()) text += "no sound";
    else text += std::to_string(QelFiles::sampleTypeBits(AudioType)) + "-bit at " + RateText(SampleRate);
    return text;
}

bool ReadStoredMovie(const std::string& path, StoredMovie& movie, std::string& error)
{
    try {
        QelMxf::StdIOStream stream(path.c_str(), 0);
        const QelMxf::Int64 size = stream.size();
        QelFiles::InputFile file(stream);
        const QelFiles::Header& header = file.header;
        movie = StoredMovie();
        movie.Width = header.width();
        movie.Height = header.height();
        movie.Duration = header.duration();
        movie.FrameRate = header.frameRate();
        movie.SampleRate = header.sampleRate();
        for (const auto& c : header.channels()) movie.Channels.emplace_back(c.first.text(), c.second.type);
        for (const auto& c : header.audioChannels()) movie.AudioChannels.emplace_back(c.first.text());
        if (!movie.AudioChannels.empty()) movie.AudioType = header.audioChannels().sampleType();
        movie.Bytes = size > 0 ? QelMxf::UInt64(size) : 0;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::string StoredFrameError(const std::string& path, std::int32_t n)
{
    try {
        QelMxf::StdIOStream stream(path.c_str(), 0);
        QelFiles::InputFile file(stream);
        const QelFiles::Header& header = file.header;
        const auto channels =
            static_cast<std::size_t>(std::distance(header.channels().begin(), header.channels().end()));
        const std::uint64_t pixels =
            std::uint64_t(std::max(header.width(), 0)) * std::uint64_t(std::max(header.height(), 0));
        if (channels == 0 || pixels == 0 || pixels * channels * sizeof(float) > MaxHandleBytes) return std::string();
        std::vector<float> samples(static_cast<std::size_t>(pixels * channels));
        QelFiles::FrameBuffer frame(header.width(), header.height());
        std::size_t plane = 0;
        for (const auto& c : header.channels())
            frame.insert(c.first.text(),
                         QelFiles::Slice(PixelType::Float, reinterpret_cast<char*>(samples.data() + pixels * plane++),
                                         sizeof(float), sizeof(float) * std::size_t(header.width())));
        file.getFrame(n, frame);
        return std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string StoredSoundError(const std::string& path, std::uint64_t first, std::uint32_t count)
{
    try {
        QelMxf::StdIOStream stream(path.c_str(), 0);
        QelFiles::InputFile file(stream);
        const QelFiles::AudioChannelList& list = file.header.audioChannels();
        const auto channels = static_cast<std::size_t>(std::distance(list.begin(), list.end()));
        if (channels == 0 || count == 0) return std::string();
        std::vector<float> samples(std::size_t(count) * channels);
        QelFiles::AudioBuffer sound(count);
        std::size_t at = 0;
        for (const auto& c : list)
            sound.insert(c.first.text(),
                         QelFiles::AudioSlice(QelFiles::SampleType::Float32,
                                              reinterpret_cast<char*>(samples.data() + count * at++), sizeof(float)));
        file.audioPosition = first;
        file.readAudio(count, sound);
        return std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool CodecRegistered(QelFiles::VideoCompression compression)
{
    try {
        QelFiles::getVideoCodecInfo(compression);
        return true;
    } catch (const QelMxf::ArgExc&) {
        return false;
    }
}

ExpectedImport ExpectImport(const StoredMovie& movie)
{
    ExpectedImport expected;
    if (!movie.Channels.empty()) {
        int bits = 8;
        for (const auto& c : movie.Channels) bits = std::max(bits, HostBits(c.second));
        expected.Depth = static_cast<std::int16_t>((movie.HasAlpha() ? 4 : 3) * bits);
        const QelFiles::Rational& rate = movie.FrameRate;
        expected.Duration = platform::Time{rate.Denominator * movie.Duration,
                                           static_cast<std::uint32_t>(rate.Numerator)};
        expected.Width = movie.Width;
        expected.Height = movie.Height;
        // The host counts the NTSC rates in 2997ths.
        double hostRate = double(rate.Numerator) / rate.Denominator;
        if (rate.Denominator == 1001 && (rate.Numerator == 24000 || rate.Numerator == 30000 || rate.Numerator == 60000))
            hostRate = rate.Numerator / 1000 * 0.999;
        expected.FrameRate = static_cast<platform::Fixed16>(hostRate * 65536 + 0.5);
    }
    if (!movie.AudioChannels.empty()) {
        const int bits = QelFiles::sampleTypeBits(movie.AudioType);
        expected.SoundRate = double(movie.SampleRate.Numerator) / movie.SampleRate.Denominator;
        expected.SoundEncoding = static_cast<std::int16_t>(bits == 8 ? 1 : bits == 16 ? 2 : 3);
        expected.SampleSize = static_cast<std::int16_t>(bits == 8 ? 1 : bits == 16 ? 2 : 4);
        expected.Channels = static_cast<std::int16_t>(movie.AudioChannels.size() == 1 ? 1 : 2);
    }
    return expected;
}

std::vector<std::string> CheckImport(const InputSpec& reported, const ExpectedImport& expected)
{
    std::vector<std::string> differences;
    auto check = [&differences](const char* what, const auto& got, const auto& want) {
        if (got == want) return;
        auto text = [](const auto& v) { return v ? std::to_string(*v) : std::string("nothing"); };
        differences.push_back(std::string(what) + " " + text(got) + ", not " + text(want));
    };
    check("depth", reported.Depth, expected.Depth);
    const auto& got = reported.Duration;
    const auto& want = expected.Duration;
    if (got.has_value() != want.has_value() || (got && (got->Value != want->Value || got->Scale != want->Scale))) {
        auto text = [](const std::optional<platform::Time>& t) {
            return t ? std::to_string(t->Value) + "/" + std::to_string(t->Scale) : std::string("nothing");
        };
        differences.push_back("duration " + text(got) + ", not " + text(want));
    }
    check("width", reported.Width, expected.Width);
    check("height", reported.Height, expected.Height);
    check("frame rate", reported.FrameRate, expected.FrameRate);
    check("sound rate", reported.SoundRate, expected.SoundRate);
    check("sound encoding", reported.SoundEncoding, expected.SoundEncoding);
    check("sample size", reported.SampleSize, expected.SampleSize);
    check("channels", reported.Channels, expected.Channels);
    return differences;
}

double StoreTolerance(PixelType stored, std::uint32_t hostFormat)
{
    const PixelType host = HostType(hostFormat);
    // A type at least as fine as the host's gives each host value back.
    if (Step(stored) <= Step(host)) return 0;
    // The conversions may truncate: a step of each.
    return Step(stored) + Step(host) + 1e-6;
}

} // namespace host
