// Movies written by the output file for the file tests: one picture track
// (RGBA, JPEG labels) and optionally one sound track, with element sizes and
// bytes that tell every frame and track apart.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MovieTestSupport.h"
#include "core/Messages.h"
#include "movie/mxf/Descriptor.h"
#include "movie/mxf/InputFile.h"
#include "movie/mxf/OutputFile.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/MessageLines.h"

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

// Those frames' bytes.
inline vevido::test::Bytes MovieBytes(Int64 Frames, bool WithSound = true, bool WholeSound = false)
{
    MemoryStream S;
    WriteMovie(S, Frames, WithSound, WholeSound);
    return S.Data;
}

// Frames of one size, as written (an entry per frame): 100-byte pictures
// and a whole frame's sound.
inline vevido::test::Bytes EvenMovie(Int64 Frames)
{
    vevido::MessageCapture Quiet;
    MemoryStream S;
    MovieDescriptors D;
    OutputFile Out(S, D.Map(true), Rational(25, 1));
    for (Int64 f = 0; f < Frames; ++f) {
        Out.pushFrame(PictureKey, Chunk(100, static_cast<UInt8>(f)), 0, 0, -1);
        Out.pushFrame(SoundKey, WholeSoundChunk(f), 0, 0, -1);
    }
    Out.close();
    return S.Data;
}

// The bytes of each frame of such a movie: its edit unit byte count.
inline UInt32 EvenStep(const vevido::test::Bytes& Movie)
{
    const vevido::test::MovieFrames Frames(Movie);
    return static_cast<UInt32>(Frames.StreamOffsetOf(1, vevido::test::PictureItem) -
                               Frames.StreamOffsetOf(0, vevido::test::PictureItem));
}

// Every frame in order, in reverse, and from the middle out: the orders a
// reader that names things once must say the same in.
inline std::vector<std::vector<Int64>> FrameOrders(Int64 Frames)
{
    std::vector<Int64> Forward, Backward, Middle;
    for (Int64 f = 0; f < Frames; ++f) {
        Forward.push_back(f);
        Backward.push_back(Frames - 1 - f);
        Middle.push_back((f % 2 == 0 ? Frames / 2 + f / 2 : Frames / 2 - 1 - f / 2));
    }
    return {Forward, Backward, Middle};
}

// What reading a movie's first frames gives: each frame's parts (the bytes
// of each, where their lengths hold, where each lies, in how many pieces),
// and what reading them said.
struct Reading {
    struct Part {
        UInt32 Number;
        Int64 At;
        std::size_t Pieces;
        bool LengthLies;
        std::vector<UInt8> Data;
        bool operator==(const Part& O) const
        {
            return Number == O.Number && At == O.At && Pieces == O.Pieces && LengthLies == O.LengthLies &&
                   Data == O.Data;
        }
    };
    std::vector<std::vector<Part>> Frames;
    std::string Said;

    // Frames 0 to Count - 1 of the stream of the first picture or sound track.
    Reading(InputFile& In, Int64 Count) : Reading(In, InOrder(Count)) {}

    // The frames of Order, read in that order (Frames[f] holds frame f).
    Reading(InputFile& In, const std::vector<Int64>& Order)
    {
        UInt32 Body = 0, Index = 0;
        for (const auto& Entry : In.tracks)
            if (const SourceTrack* Source = dynamic_cast<const SourceTrack*>(Entry.second.get()))
                if (Body == 0) {
                    Body = Source->bodySID;
                    Index = Source->indexSID;
                }
        vevido::MessageCapture Messages;
        for (Int64 f : Order) {
            FramePtr Frame = In.getFrame(f, Body, Index);
            if (Frames.size() <= std::size_t(f)) Frames.resize(std::size_t(f) + 1);
            std::vector<Part>& Parts = Frames[std::size_t(f)];
            Parts.clear();
            for (auto& P : Frame->parts)
                Parts.push_back({P.first, P.second->klv->GetLocation(), P.second->more.size() + 1, P.second->lengthLies,
                                 P.second->lengthLies ? std::vector<UInt8>() : Bytes(P.second->data())});
        }
        Said = vevido::test::Errors(Messages.Text());
    }

    static std::vector<Int64> InOrder(Int64 Count)
    {
        std::vector<Int64> Order;
        for (Int64 f = 0; f < Count; ++f) Order.push_back(f);
        return Order;
    }
};

// How the line that names an index that disagrees with its essence begins,
// and every line that names the index of the movies above.
const char* const IndexDisagrees =
    "vevido Warning: The index of stream 2 of the movie file disagrees with its essence: ";
const char* const IndexNamed = "vevido Warning: The index of stream 2 of the movie file ";

// Every frame of a movie whose index lies reads, in the order given, as
// the same movie cut just before its footer reads it (tests/support/
// DamagedMovies.h BeforeFooter), and it holds as many: its essence
// decides. What opening it and reading them said is the cut's, and one
// line more that names the disagreement, given to Named; and, where its
// tracks name another length than its essence holds (Length given), the
// line that says so, given to Length.
inline void ExpectReadAsWithoutFooter(const std::vector<UInt8>& Movie, const std::vector<Int64>& Order,
                                      std::string* Named = nullptr, std::string* Length = nullptr)
{
    const std::vector<UInt8> Footless = vevido::test::BeforeFooter(Movie);
    ASSERT_FALSE(Footless.empty()) << "the movie has a footer";
    MemoryStream Cut(Footless);
    vevido::MessageCapture Opening;
    InputFile Essence(Cut);
    for (Int64 f : Order) ASSERT_LT(f, Essence.duration()) << "the essence holds frame " << f;
    const Reading Expected(Essence, Order);

    vevido::test::BudgetedStream S(Movie);
    vevido::MessageCapture Open;
    InputFile In(S.Stream);
    const std::string Opened = vevido::test::Errors(Open.Text());
    // Where the first frame's read finds the disagreement, the frames are
    // the essence's from then on.
    const Reading Read(In, Order);
    EXPECT_EQ(In.duration(), Essence.duration());
    for (Int64 f : Order) EXPECT_TRUE(Read.Frames[std::size_t(f)] == Expected.Frames[std::size_t(f)]) << "frame " << f;
    // The line that names the disagreement (opening, or a frame's read,
    // finds it), and what the cut says.
    std::string Rest = Opened + Read.Said;
    const std::size_t At = Rest.find(IndexNamed);
    ASSERT_NE(At, std::string::npos) << Read.Said;
    const std::size_t End = Rest.find('\n', At);
    ASSERT_NE(End, std::string::npos);
    if (Named) *Named = Rest.substr(At, End + 1 - At);
    Rest.erase(At, End + 1 - At);
    if (Length) {
        const std::size_t Line = Rest.find("vevido Warning: The tracks of the movie file name ");
        const std::size_t Ends = Line == std::string::npos ? Line : Rest.find('\n', Line);
        *Length = Ends == std::string::npos ? std::string() : Rest.substr(Line, Ends + 1 - Line);
        if (!Length->empty()) Rest.erase(Line, Ends + 1 - Line);
    }
    EXPECT_EQ(Rest, Expected.Said);
}

// The movie cut at Size reads Whole frames, each as the movie uncut reads
// it, and opening names the cut (Named: the frames its header names, where
// it names more) with the frames of them that can be drawn (Drawn, where
// some lack their picture). After them, SoundAlone frames hold their sound
// as the movie uncut does, and not their picture, which the cut left out:
// reading them names the lack.
inline void ExpectReadAsUncut(const std::vector<UInt8>& Movie, Int64 Size, Int64 Whole, Int64 Named = 0,
                              Int64 Drawn = -1, Int64 SoundAlone = 0)
{
    SCOPED_TRACE("cut at " + std::to_string(Size));
    const Int64 Frames = Whole + SoundAlone;
    MemoryStream Uncut(Movie);
    InputFile All(Uncut);
    const Reading Expected(All, Frames);
    const std::vector<UInt8> Bytes(Movie.begin(), Movie.begin() + Size);
    vevido::test::BudgetedStream S(Bytes);
    vevido::MessageCapture Messages;
    InputFile In(S.Stream);
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              vevido::test::CutWarning(Size, Drawn < 0 ? Whole : Drawn, vevido::test::Cut::BeforeFooter, Named));
    ASSERT_EQ(In.duration(), Frames);
    const Reading Read(In, Frames);
    std::string Lacking;
    for (Int64 f = 0; f < Frames; ++f) {
        std::vector<Reading::Part> Parts = Expected.Frames[std::size_t(f)];
        if (f >= Whole) {
            Parts.erase(std::remove_if(Parts.begin(), Parts.end(),
                                       [](const Reading::Part& P) { return P.Number != SoundNumber; }),
                        Parts.end());
            Lacking += "vevido Warning: Frame " + std::to_string(f) +
                       " ends without its element of track 2 (picture, GC track number 0x15010201)\n";
        }
        EXPECT_TRUE(Read.Frames[std::size_t(f)] == Parts) << "frame " << f;
    }
    EXPECT_EQ(Read.Said, Expected.Said + Lacking);
}

} // namespace test
} // namespace QelMxf
