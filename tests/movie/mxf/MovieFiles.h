// Movies written by the output file for the file tests: one picture track
// (RGBA, JPEG labels) and optionally one sound track, with element sizes and
// bytes that tell every frame and track apart.
#pragma once

#include <memory>
#include <vector>

#include "MovieTestSupport.h"
#include "movie/mxf/Descriptor.h"
#include "movie/mxf/InputFile.h"
#include "movie/mxf/OutputFile.h"

namespace QelMxf {
namespace test {

const UInt32 PictureKey = 0x15010200; // as the file-level writer forms keys: index from 0
const UInt32 SoundKey = 0x16010100;
const UInt32 PictureNumber = 0x15010201; // as stored: index from 1
const UInt32 SoundNumber = 0x16010101;

inline std::size_t PictureSize(Int64 Frame)
{
    return static_cast<std::size_t>(40 + (Frame * 37) % 300);
}

inline std::size_t SoundSize(Int64 Frame)
{
    return static_cast<std::size_t>(Frame % 4 == 3 ? 0 : 16 + (Frame * 11) % 50);
}

inline vevido::DataChunkPtr PictureChunk(Int64 Frame)
{
    return Chunk(PictureSize(Frame), static_cast<UInt8>(Frame * 3 + 1));
}

inline vevido::DataChunkPtr SoundChunk(Int64 Frame)
{
    return Chunk(SoundSize(Frame), static_cast<UInt8>(Frame * 5 + 2));
}

struct MovieDescriptors {
    RGBADescriptor Picture;
    WaveAudioDescriptor Sound;

    MovieDescriptors()
        : Picture(Rational(25, 1), 64, 48, CodecJPEG), Sound(Rational(25, 1), Rational(48000, 1), 2, 16)
    {
        Picture.PixelLayout = {{'R', 8}, {'G', 8}, {'B', 8}};
    }

    DescriptorMap Map(bool WithSound)
    {
        DescriptorMap Result;
        Result[PictureKey] = &Picture;
        if (WithSound) Result[SoundKey] = &Sound;
        return Result;
    }
};

// Frame f of such a movie reads as written: its picture and, WithSound,
// its sound, and nothing else. The frame read goes to Read, when given.
inline void ExpectWrittenFrame(InputFile& In, Int64 f, bool WithSound = true, FramePtr* Read = nullptr)
{
    FramePtr Frame = In.getFrame(f, 1, 2);
    if (Read) *Read = Frame;
    ASSERT_TRUE(Frame);
    ASSERT_EQ(Frame->parts.size(), WithSound ? 2u : 1u) << "frame " << f;
    ASSERT_TRUE(Frame->parts.count(PictureNumber)) << "frame " << f;
    EXPECT_EQ(Bytes(Frame->parts[PictureNumber]->data()), Bytes(*PictureChunk(f))) << "frame " << f;
    if (WithSound) {
        ASSERT_TRUE(Frame->parts.count(SoundNumber)) << "frame " << f;
        EXPECT_EQ(Bytes(Frame->parts[SoundNumber]->data()), Bytes(*SoundChunk(f))) << "frame " << f;
    }
}

// Sound of a whole frame: the 1920 samples of 16-bit stereo that 25 fps at
// 48 kHz give it (the sound of the movies above holds fewer).
inline vevido::DataChunkPtr WholeSoundChunk(Int64 Frame)
{
    return Chunk(1920 * 4, static_cast<UInt8>(Frame * 5 + 2));
}

// Writes Frames whole frames (picture, then sound) into Stream; WholeSound:
// each frame's sound as its rates give it (WholeSoundChunk).
inline void WriteMovie(MemoryStream& Stream, Int64 Frames, bool WithSound = true, bool WholeSound = false)
{
    MovieDescriptors D;
    OutputFile Out(Stream, D.Map(WithSound), Rational(25, 1));
    for (Int64 f = 0; f < Frames; ++f) {
        Out.pushFrame(PictureKey, PictureChunk(f), 0, 0, -1);
        if (WithSound) Out.pushFrame(SoundKey, WholeSound ? WholeSoundChunk(f) : SoundChunk(f), 0, 0, -1);
    }
    Out.close();
}

} // namespace test
} // namespace QelMxf
