// The temporal offsets of an index. Of MPEG pictures stored out of the
// order they are shown, frame n shows the picture stored at n plus its
// entry's offset, and sounds its own package's sound. Offsets that show
// one stored picture as two frames, or name a frame past those stored or
// before the first, reorder nothing: every frame reads as stored, and the
// offsets are named. So are the offsets of a stream without pictures, as
// such. A frame whose offset names a package that holds no picture has
// none, rather than its own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "core/Messages.h"
#include "movie/mxf/Descriptor.h"
#include "movie/mxf/InputFile.h"
#include "movie/mxf/OutputFile.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/SegmentedIndex.h"

namespace QelMxf {
namespace {

using namespace test;

const UInt32 MpegKey = 0x15010500;    // as the file-level writer forms keys
const UInt32 MpegNumber = 0x15010501; // as stored

class TemporalOffsets : public DictionaryTest {
protected:
    static constexpr Int64 N = 8;

    // N frames of the tracks given (picture and sound of the keys
    // MpegKey, PictureKey and SoundKey), in the movie files' bytes: the
    // pictures' PictureChunk, a whole frame's sound each.
    static vevido::test::Bytes Written(const DescriptorMap& Map)
    {
        MemoryStream S;
        OutputFile Out(S, Map, Rational(25, 1));
        for (Int64 f = 0; f < N; ++f)
            for (const auto& Track : Map)
                Out.pushFrame(Track.first, Track.first == SoundKey ? WholeSoundChunk(f) : PictureChunk(f), 0, 0, -1);
        Out.close();
        return S.Data;
    }

    // MPEG-2 pictures (bytes the reader does not decode) and their sound.
    static vevido::test::Bytes MpegMovie()
    {
        MPEGDescriptor Picture(Rational(25, 1), 32, 32);
        WaveAudioDescriptor Sound(Rational(25, 1), Rational(48000, 1), 2, 16);
        DescriptorMap Map;
        Map[MpegKey] = &Picture;
        Map[SoundKey] = &Sound;
        return Written(Map);
    }

    // The movie's index without its delta entries, as some writers leave it.
    static vevido::test::Bytes NoDeltas(const vevido::test::Bytes& Movie)
    {
        return vevido::test::IndexInSegments(Movie, {{0, 0, std::size_t(N)}}, {vevido::test::DeltaEntriesTag});
    }

    // Reads the frames of the movie in every order, each time through a
    // file of its own: frame f holds the picture stored as frame Shown[f]
    // (none where Shown[f] is -1, or the movie has no picture track:
    // Picture 0) under the picture's number, and its own sound. What
    // opening, reading and closing said, the same each time.
    static std::string ReadEveryWay(const vevido::test::Bytes& Movie, UInt32 Picture, const std::vector<Int64>& Shown)
    {
        std::string First;
        bool Once = true;
        for (const std::vector<Int64>& Order : FrameOrders(N)) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            MemoryStream S(Movie);
            vevido::MessageCapture Messages;
            {
                InputFile In(S);
                EXPECT_EQ(In.duration(), N);
                for (Int64 f : Order) {
                    const FramePtr Frame = In.getFrame(f, 1, 2);
                    const Int64 Stored = Picture == 0 ? -1 : Shown[std::size_t(f)];
                    EXPECT_EQ(Frame->parts.size(), Stored < 0 ? 1u : 2u) << "frame " << f;
                    auto Sound = Frame->parts.find(SoundNumber);
                    EXPECT_EQ(Sound == Frame->parts.end() ? -1 : StoredAs(Sound->second->data(), WholeSoundChunk), f)
                        << "frame " << f << "'s sound: of the frame stored as";
                    auto Shows = Frame->parts.find(Picture);
                    EXPECT_EQ(Shows == Frame->parts.end() ? -1 : StoredAs(Shows->second->data(), PictureChunk), Stored)
                        << "frame " << f << "'s picture: of the frame stored as";
                }
            }
            const std::string Said = vevido::test::Errors(Messages.Text());
            if (Once) First = Said;
            EXPECT_EQ(Said, First);
            Once = false;
        }
        return First;
    }

    // The frame stored with those bytes (Written's, of that kind of
    // element); -2 for none.
    static Int64 StoredAs(const vevido::DataChunk& Data, vevido::DataChunkPtr (*Element)(Int64))
    {
        for (Int64 k = 0; k < N; ++k)
            if (Bytes(Data) == Bytes(*Element(k))) return k;
        return -2;
    }

    // Each frame shows its own picture.
    static std::vector<Int64> AsStored()
    {
        std::vector<Int64> Shown;
        for (Int64 f = 0; f < N; ++f) Shown.push_back(f);
        return Shown;
    }
};

// MPEG-2 pictures whose index gives temporal offsets, its delta entry of
// the picture (or of the picture and the sound) saying the element is
// reordered, or no delta entries at all. Where the offsets show each
// stored picture once, frame n shows the picture stored at n + its offset,
// with its own sound, and nothing is said. Otherwise they reorder nothing:
// the picture stored as frame 2 shown as frames 1 and 2 (the offset given
// on either), or an offset that names a frame past the 8 stored or before
// the first: every frame reads as stored, and the first such offset is
// named once.
TEST_F(TemporalOffsets, OnlyOffsetsThatReorderMpegPicturesAreFollowed)
{
    const vevido::test::Bytes Movie = MpegMovie();
    using vevido::test::IndexReordering;
    const std::map<std::size_t, int> Gop = {{1, 1}, {2, 1}, {3, -2}, {4, 1}, {5, 1}, {6, -2}};
    const std::vector<Int64> GopShown = {0, 2, 3, 1, 5, 6, 4, 7};
    const std::map<std::size_t, int> Swap = {{1, 1}, {2, -1}};
    const std::vector<Int64> SwapShown = {0, 2, 1, 3, 4, 5, 6, 7};
    const struct {
        const char* Name;
        vevido::test::Bytes Movie;
        std::vector<Int64> Shown;
        const char* Claim; // null: nothing said
    } Cases[] = {
        {"two B-pictures between the others", IndexReordering(Movie, Gop, {0}), GopShown, nullptr},
        {"two B-pictures between the others, no delta entries", NoDeltas(IndexReordering(Movie, Gop, {})), GopShown,
         nullptr},
        {"frames 1 and 2 swapped, the picture and the sound reordered", IndexReordering(Movie, Swap, {0, 1}), SwapShown,
         nullptr},
        {"frame 1 showing frame 2's picture", IndexReordering(Movie, {{1, 1}}, {0}), AsStored(),
         "frame 1's entry gives TemporalOffset 1, which shows the picture stored as frame 2, as frame 2's entry does"},
        {"frame 3 showing frame 2's picture", IndexReordering(Movie, {{3, -1}}, {0}), AsStored(),
         "frame 3's entry gives TemporalOffset -1, which shows the picture stored as frame 2, as frame 2's entry "
         "does"},
        {"frame 3 showing frame 2's picture, no delta entries", NoDeltas(IndexReordering(Movie, {{3, -1}}, {})),
         AsStored(),
         "frame 3's entry gives TemporalOffset -1, which shows the picture stored as frame 2, as frame 2's entry "
         "does"},
        {"the last frame showing the one after it", IndexReordering(Movie, {{7, 1}}, {0}), AsStored(),
         "frame 7's entry gives TemporalOffset 1, past the 8 frames stored"},
        {"frame 5 showing a frame far past the last", IndexReordering(Movie, {{5, 100}}, {0}), AsStored(),
         "frame 5's entry gives TemporalOffset 100, past the 8 frames stored"},
        {"the first frame showing the one before it", IndexReordering(Movie, {{0, -1}}, {0}), AsStored(),
         "frame 0's entry gives TemporalOffset -1, before the first frame stored"},
        {"frame 2 showing a frame before the first, no delta entries", NoDeltas(IndexReordering(Movie, {{2, -3}}, {})),
         AsStored(), "frame 2's entry gives TemporalOffset -3, before the first frame stored"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Movie.empty()) << "the movie is laid out as the change needs";
        const std::string Said = ReadEveryWay(C.Movie, MpegNumber, C.Shown);
        EXPECT_EQ(Said, C.Claim ? std::string(IndexDisagrees) + C.Claim +
                                      ": the frames are read where its entries place them\n"
                                : std::string());
    }
}

// Offsets of an index whose stream holds no picture (sound alone, its
// delta entry saying it is reordered, or no delta entries) are named for
// what the stream holds, not as those of pictures each coded alone; every
// frame reads as stored, of pictures coded alone too.
TEST_F(TemporalOffsets, OffsetsOfAStreamWithoutPicturesAreNamedSo)
{
    WaveAudioDescriptor Sound(Rational(25, 1), Rational(48000, 1), 2, 16);
    DescriptorMap SoundAlone;
    SoundAlone[SoundKey] = &Sound;
    const vevido::test::Bytes Silent = Written(SoundAlone);
    const vevido::test::Bytes Jpeg = MovieBytes(N, true, true);
    using vevido::test::IndexReordering;
    const std::map<std::size_t, int> Swap = {{1, 1}, {2, -1}};
    const struct {
        const char* Name;
        vevido::test::Bytes Movie;
        bool Pictures;
        const char* Where;
    } Cases[] = {
        {"sound alone, reordered", IndexReordering(Silent, Swap, {0}), false, "where it holds no picture"},
        {"sound alone, no delta entries", NoDeltas(IndexReordering(Silent, Swap, {})), false,
         "where it holds no picture"},
        {"JPEG pictures and sound, the picture reordered", IndexReordering(Jpeg, Swap, {0}), true,
         "where each of its pictures is coded alone"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Movie.empty()) << "the movie is laid out as the change needs";
        const std::string Said = ReadEveryWay(C.Movie, C.Pictures ? PictureNumber : 0, AsStored());
        EXPECT_EQ(Said, std::string(IndexDisagrees) + "frame 1's entry gives TemporalOffset 1, " + C.Where +
                            ": the frames are read where its entries place them\n");
    }
}

// MPEG-2 pictures whose index swaps frames 1 and 2, the picture stored as
// frame 2 being of no track of the movie (its element numbered for
// another): frame 1 has no picture, as the package its offset names has
// none, rather than the one stored as frame 1, and keeps its sound; frame
// 2 shows the picture stored as frame 1. The package's lack is named,
// once.
TEST_F(TemporalOffsets, AFrameWhoseOffsetNamesAPackageWithoutAPictureHasNone)
{
    vevido::test::Bytes Movie = vevido::test::IndexReordering(MpegMovie(), {{1, 1}, {2, -1}}, {0});
    ASSERT_FALSE(Movie.empty()) << "the movie is laid out as the change needs";
    const Int64 At = vevido::test::MovieFrames(Movie).OffsetOf(2, vevido::test::PictureItem);
    ASSERT_GE(At, 0);
    ASSERT_EQ(vevido::test::FieldAt(Movie, std::size_t(At) + 12, 4), MpegNumber);
    Movie[std::size_t(At) + 15] = 0x02;
    const std::string Said = ReadEveryWay(Movie, MpegNumber, {0, -1, 1, 3, 4, 5, 6, 7});
    EXPECT_EQ(Said, "vevido Warning: Frame 2 ends without its element of track 2 (picture, GC track number "
                    "0x15010501)\n");
}

} // namespace
} // namespace QelMxf
