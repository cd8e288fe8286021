// Movies whose sound lies in several tracks, or in tracks of other channel
// counts than the file-level writer's 1, 2 and 6, as other writers make
// them: the layout of their sound tracks, ffmpeg's movie of a layout (each
// channel a tone of its own) and its channels as ffmpeg decodes them.
//
//   const std::vector<SoundTrackLayout> Tracks = {{1, 16}, {2, 24}}; // a mono and a stereo track
//   if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
//   writeFfmpegSoundMovie(Path, Tracks);
//   const auto Channels = ffmpegSoundChannels(Path, Tracks); // in file order
//
// Header only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Tools.h"

namespace vevido {
namespace test {

// One sound track: its channels and the bits of a sample (16 or 24; 8 too
// where our own writer makes the movie).
struct SoundTrackLayout {
    std::uint32_t Channels;
    std::uint32_t Bits;
};

// The channels of the tracks in all.
inline std::size_t channelsOf(const std::vector<SoundTrackLayout>& tracks)
{
    std::size_t n = 0;
    for (const SoundTrackLayout& track : tracks) n += track.Channels;
    return n;
}

// What ffmpeg's movies hold: 0.2 s at 48 kHz, five frames of 1920 samples
// at 25 fps.
constexpr std::size_t FfmpegSoundSamples = 9600;

// Writes an MXF movie with ffmpeg: MPEG-2 pictures of 16x16 and one PCM
// track a layout, in order; channel k of the movie (counted over the
// tracks) a tone of 150 + 110 k Hz; by default 0.2 s at 25 fps (what
// ffmpegSoundChannels reads), else of the rate and seconds given (as
// ffmpeg takes them: "30000/1001", "0.5"). A failure fails the test.
inline void writeFfmpegSoundMovie(const std::string& path, const std::vector<SoundTrackLayout>& tracks,
                                  const std::string& rate = "25", const std::string& seconds = "0.2")
{
    std::remove(path.c_str());
    std::string inputs, maps, codecs;
    std::size_t channel = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        std::string tones;
        for (std::uint32_t k = 0; k < tracks[t].Channels; ++k, ++channel)
            tones += (k ? "|" : "") + std::string("0.6*sin(2*PI*") + std::to_string(150 + 110 * channel) + "*t)";
        inputs += " -f lavfi -i 'aevalsrc=exprs=" + tones + ":s=48000'";
        maps += " -map " + std::to_string(t + 1) + ":a";
        codecs += " -c:a:" + std::to_string(t) + (tracks[t].Bits == 24 ? " pcm_s24le" : " pcm_s16le");
    }
    toolOutput("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=16x16:rate=" + rate + inputs + " -t " +
               seconds + " -map 0:v" + maps + " -c:v mpeg2video" + codecs + " '" + path + "'");
}

// ffmpeg's plainest movie of sound: MPEG-2 pictures of 16x16 at 25 fps
// and a stereo 16-bit sine, 12 frames of it (0.48 s). A failure fails the
// test.
inline void writeFfmpegStereoMovie(const std::string& path)
{
    std::remove(path.c_str());
    toolOutput("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=16x16:rate=25 -f lavfi -i sine=r=48000 "
               "-t 0.48 -c:v mpeg2video -c:a pcm_s16le -ac 2 '" +
               path + "'");
}

// The movie's sound channels as ffmpeg decodes them: its audio streams in
// order, each stream's channels in order, each sample as its stored value
// (16 or 24 bits, sign-extended). Empty, and a test failure, when ffmpeg
// does not give FfmpegSoundSamples of each.
inline std::vector<std::vector<std::int32_t>> ffmpegSoundChannels(const std::string& path,
                                                                  const std::vector<SoundTrackLayout>& tracks)
{
    std::vector<std::vector<std::int32_t>> channels;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::string decoded =
            toolOutput("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a:" + std::to_string(t) + " -f s32le -");
        const std::size_t count = tracks[t].Channels;
        if (decoded.size() != FfmpegSoundSamples * count * 4) {
            ADD_FAILURE() << "ffmpeg decodes " << decoded.size() << " bytes of sound track " << t << " of " << path;
            return {};
        }
        for (std::size_t k = 0; k < count; ++k) {
            std::vector<std::int32_t> samples(FfmpegSoundSamples);
            for (std::size_t i = 0; i < FfmpegSoundSamples; ++i) {
                std::int32_t v;
                std::memcpy(&v, decoded.data() + (i * count + k) * 4, 4);
                samples[i] = v >> (32 - tracks[t].Bits);
            }
            channels.push_back(samples);
        }
    }
    return channels;
}

} // namespace test
} // namespace vevido
