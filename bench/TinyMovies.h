// Movies of tiny frames for the benchmarks that open them, where the
// libraries' own work per frame shows: 2x2 RGBA uncompressed pictures with
// stereo 16-bit sound, each frame holding its slot at the rates (as the
// host renders it), written to a file through the file-level output file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/IOStream.h"
#include "movie/codecs/OutputFile.h"

namespace bench {

inline void WriteTinyMovie(const std::string& Path, int Frames, const QelFiles::Rational& FrameRate,
                           const QelFiles::Rational& SampleRate)
{
    using namespace QelFiles;
    std::vector<std::uint8_t> Pixels(2 * 2 * 4);
    for (std::size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = std::uint8_t(i * 37);
    vevido::SmartPtr<FrameBuffer> Picture(new FrameBuffer(2, 2));
    const char* Names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c)
        Picture->insert(Names[c], Slice(PixelType::UInt8, reinterpret_cast<char*>(Pixels.data()) + c, 4, 8));
    std::vector<std::int16_t> Tone;

    Header H(2, 2, FrameRate, SampleRate, VideoCompression::Uncompressed, AudioCompression::PCM, 0, 0);
    for (const char* Name : Names) H.channels().insert(Name, Channel(PixelType::UInt8));
    H.audioChannels().insert("Left", AudioChannel(SampleType::Int16));
    H.audioChannels().insert("Right", AudioChannel(SampleType::Int16));
    QelMxf::StdIOStream Stream(Path.c_str(), 1);
    OutputFile Out(Stream, H);
    for (int f = 0; f < Frames; ++f) {
        const std::size_t Samples = std::size_t(samplesInFrame(FrameRate, SampleRate, f));
        if (Tone.size() < 2 * Samples)
            for (std::size_t i = Tone.size(); i < 2 * Samples; ++i) Tone.push_back(std::int16_t(i * 37));
        vevido::SmartPtr<AudioBuffer> Sound(new AudioBuffer(Samples));
        Sound->insert("Left", AudioSlice(SampleType::Int16, reinterpret_cast<char*>(Tone.data()), 4));
        Sound->insert("Right", AudioSlice(SampleType::Int16, reinterpret_cast<char*>(Tone.data()) + 2, 4));
        Out.pushFrame(*Picture);
        Out.pushAudio(*Sound);
    }
    Out.finish();
}

} // namespace bench
