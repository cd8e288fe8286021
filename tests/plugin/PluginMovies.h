// Movies for the plug-in's import tests, written straight through the
// file-level output file (uncompressed pictures unless a test asks for
// another codec, PCM sound) with the
// channel types and sound a test asks for, and what their samples hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/IOStream.h"
#include "movie/codecs/OutputFile.h"
#include "movie/model/Header.h"
#include "movie/mxf/Descriptor.h"
#include "movie/mxf/OutputFile.h"
#include "tests/support/SoundTrackMovies.h"

namespace plugintest {

using QelFiles::PixelType;
using QelFiles::SampleType;

// What a test movie holds: its size, rate and length, its picture channels
// and sound channels with their types (no picture channels: no picture, no
// sound channels: no sound). The samples follow from PictureValue and
// SoundValue.
struct MovieContents {
    std::int32_t Width = 8;
    std::int32_t Height = 4;
    QelFiles::Rational Rate{25, 1};
    std::int32_t Frames = 3;
    std::vector<std::pair<const char*, PixelType>> Channels = {
        {"R", PixelType::UInt8}, {"G", PixelType::UInt8}, {"B", PixelType::UInt8}};
    std::vector<const char*> Sound;             // channel names; none: no sound
    SampleType SoundType = SampleType::Int16;
    QelFiles::VideoCompression Compression = QelFiles::VideoCompression::Uncompressed;
};

// Sample of channel c (0 A, 1 R, 2 G, 3 B) at (x, y) of frame n, 0 to 255.
inline int PictureValue(int c, std::int32_t x, std::int32_t y, std::int32_t n)
{
    return (x * 17 + y * 29 + n * 41 + c * 53) & 0xFF;
}

// Sample i of sound channel ch as a 24-bit value; 16-bit files hold its
// top bits.
inline std::int32_t SoundValue(int ch, std::uint64_t i)
{
    return static_cast<std::int32_t>((i * 1031 + std::uint64_t(ch) * 77777) % 8000000) - 4000000;
}

// What a file of that type holds; 8-bit files every byte value, each once
// in any 256 samples in a row.
inline std::int32_t StoredSoundValue(SampleType type, int ch, std::uint64_t i)
{
    if (type == SampleType::UInt8) return static_cast<std::int32_t>((i * 7 + std::uint64_t(ch) * 77) % 256);
    const std::int32_t v = SoundValue(ch, i);
    return type == SampleType::Int16 ? v >> 8 : v;
}

// Samples per frame of the movie's sound: 1000 at every rate.
constexpr std::uint32_t SamplesPerFrame = 1000;

inline int ChannelIndex(const char* name)
{
    const std::string n = name;
    return n == "A" ? 0 : n == "R" ? 1 : n == "G" ? 2 : 3;
}

// Writes the movie to path; sound at rate × 1000 samples a second (a
// movie without sound keeps the frame rate there, which may be too fast
// to multiply).
inline void WriteMovie(const std::string& path, const MovieContents& movie)
{
    const QelFiles::Rational soundRate =
        movie.Sound.empty()
            ? movie.Rate
            : QelFiles::Rational(movie.Rate.Numerator * std::int32_t(SamplesPerFrame), movie.Rate.Denominator);
    QelFiles::Header header(movie.Width, movie.Height, movie.Rate, soundRate, movie.Compression,
                            QelFiles::AudioCompression::PCM, 0, 0);
    for (const auto& c : movie.Channels) header.channels().insert(c.first, QelFiles::Channel(c.second));
    for (const char* name : movie.Sound) header.audioChannels().insert(name, QelFiles::AudioChannel(movie.SoundType));

    QelMxf::StdIOStream stream(path.c_str(), 1);
    QelFiles::OutputFile file(stream, header);
    const std::size_t pixels = std::size_t(movie.Width) * std::size_t(movie.Height);
    for (std::int32_t n = 0; n < movie.Frames; ++n) {
        if (!movie.Channels.empty()) {
            // Every channel as 8-bit samples; the file converts to its types.
            std::vector<std::vector<std::uint8_t>> planes(movie.Channels.size(), std::vector<std::uint8_t>(pixels));
            QelFiles::FrameBuffer frame(movie.Width, movie.Height);
            for (std::size_t i = 0; i < movie.Channels.size(); ++i) {
                const int c = ChannelIndex(movie.Channels[i].first);
                for (std::int32_t y = 0; y < movie.Height; ++y)
                    for (std::int32_t x = 0; x < movie.Width; ++x)
                        planes[i][std::size_t(y) * movie.Width + x] =
                            static_cast<std::uint8_t>(PictureValue(c, x, y, n));
                frame.insert(movie.Channels[i].first,
                             QelFiles::Slice(PixelType::UInt8, reinterpret_cast<char*>(planes[i].data()), 1,
                                             std::size_t(movie.Width)));
            }
            file.pushFrame(frame);
        }
        if (!movie.Sound.empty()) {
            // In the file's own type, so nothing is converted.
            const std::size_t size = QelFiles::sampleTypeSize(movie.SoundType);
            std::vector<std::vector<std::uint8_t>> channels(movie.Sound.size(),
                                                            std::vector<std::uint8_t>(SamplesPerFrame * size));
            QelFiles::AudioBuffer sound(SamplesPerFrame);
            for (std::size_t ch = 0; ch < movie.Sound.size(); ++ch) {
                for (std::uint32_t i = 0; i < SamplesPerFrame; ++i) {
                    const std::int32_t v =
                        StoredSoundValue(movie.SoundType, int(ch), std::uint64_t(n) * SamplesPerFrame + i);
                    std::memcpy(channels[ch].data() + i * size, &v, size);   // little-endian: the low bytes
                }
                sound.insert(movie.Sound[ch],
                             QelFiles::AudioSlice(movie.SoundType, reinterpret_cast<char*>(channels[ch].data()), size));
            }
            file.pushAudio(sound);
        }
    }
    file.finish();
}

using vevido::test::SoundTrackLayout;

// The sample type a track of those bits is read as.
inline SampleType TypeOfBits(std::uint32_t bits)
{
    return bits == 24 ? SampleType::Int24 : bits == 8 ? SampleType::UInt8 : SampleType::Int16;
}

// Writes a movie of the sound tracks, in that order, through the MXF-level
// writer (the file-level one makes one track of 1, 2 or 6 channels), with
// a 2x2 picture of one 8-bit channel, at 25 fps and 25,000 samples a
// second (SamplesPerFrame a frame). The movie's channel k, counted over
// its tracks in order, holds StoredSoundValue(type, k, i).
inline void WriteSoundTracks(const std::string& path, const std::vector<SoundTrackLayout>& tracks,
                             std::int32_t frames = 3)
{
    const QelFiles::Rational frameRate(25, 1), sampleRate(25 * std::int32_t(SamplesPerFrame), 1);
    const QelMxf::UInt32 pictureKey = 0x15010200;
    QelMxf::RGBADescriptor picture(frameRate, 2, 2, QelMxf::CodecUncompressed);
    picture.PixelLayout = {{'R', 8}};
    std::vector<std::unique_ptr<QelMxf::WaveAudioDescriptor>> sounds;
    QelMxf::DescriptorMap map;
    map[pictureKey] = &picture;
    const QelMxf::UInt32 soundKeys = 0x16000100 | QelMxf::UInt32(tracks.size()) << 16;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        sounds.emplace_back(new QelMxf::WaveAudioDescriptor(frameRate, sampleRate, tracks[t].Channels, tracks[t].Bits));
        map[soundKeys + QelMxf::UInt32(t)] = sounds.back().get();
    }

    QelMxf::StdIOStream stream(path.c_str(), 1);
    QelMxf::OutputFile out(stream, map, frameRate);
    for (std::int32_t n = 0; n < frames; ++n) {
        vevido::DataChunkPtr pixels(new vevido::DataChunk(4));
        std::memset(pixels->Data, n, 4);
        out.pushFrame(pictureKey, pixels);
        std::uint32_t first = 0; // the track's first channel in the movie
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const std::uint32_t count = tracks[t].Channels, bytes = tracks[t].Bits / 8;
            vevido::DataChunkPtr chunk(new vevido::DataChunk(SamplesPerFrame * count * bytes));
            for (std::uint32_t i = 0; i < SamplesPerFrame; ++i)
                for (std::uint32_t c = 0; c < count; ++c) {
                    const std::int32_t v = StoredSoundValue(TypeOfBits(tracks[t].Bits), int(first + c),
                                                            std::uint64_t(n) * SamplesPerFrame + i);
                    std::memcpy(chunk->Data + (std::size_t(i) * count + c) * bytes, &v, bytes); // the low bytes
                }
            out.pushFrame(soundKeys + QelMxf::UInt32(t), chunk);
            first += count;
        }
    }
    out.close();
}

} // namespace plugintest
