// Movies of ours with one fault in frame 2 that their indexed read
// survives (tests/support/RelaidMovies.h FaultsOf), cut at every byte
// across frames 2 and 3, as a render or a copy that stopped leaves them:
// each cut reads what the uncut faulty movie reads, up to its last whole
// frame. A frame is whole only when every element the uncut movie reads
// for it is in the file by its length, or the file ends just after one of
// its elements, or in the key or length of the item after it, after an
// element of every track (the rest of a sound in pieces is not there, and
// an item the cut falls in adds nothing): never more frames than those;
// and never fewer than those the next frame's first key and length
// follow.
//
// Opening a movie reads its header metadata, which costs tens of times
// what the walk over the essence of a cut costs. So at every byte the walk
// over the cut's essence is held to the uncut movie's index (its whole
// frames start where the index places them, in the file and the stream),
// and the cut is imported wherever what the import reads can differ from
// every cut imported before: where the walk finds other frames, or the
// last frame's read reaches the end of the file (the import reads nothing
// else past its whole frames). Imported, a cut reports its whole frames,
// each drawn as the uncut movie draws it, with the uncut movie's sound and
// what reading those frames says, and the cut named once. The sound is
// 8 kHz mono, so that the bytes of two frames stay few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "core/FileHandles.h"
#include "core/Messages.h"
#include "movie/mxf/EssenceWalk.h"
#include "mxf/essence/TrackKinds.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

using QelMxf::Int64;

const std::vector<std::string> mono = {"Mono"};

// The lines said, sorted: of frames 0 to frames - 1 ("Frame n ...") but
// the one skipped, and with others, those of no frame.
std::string linesOf(const std::string& said, int frames, int skipped, bool others)
{
    const std::string frame = "vevido Warning: Frame ";
    std::string of;
    for (const std::string& line : vevido::test::Lines(said)) {
        if (line.compare(0, frame.size(), frame) != 0) {
            if (others) of += line;
            continue;
        }
        const int n = std::atoi(line.c_str() + frame.size());
        if (n < frames && n != skipped) of += line;
    }
    return vevido::test::Sorted(of);
}

// The uncut movie as its index reads it: where each frame starts (in the
// file and the stream), the furthest end its elements' lengths give, where
// its first element's key and length end, and whether it holds its
// picture; the places where what a cut holds changes; and what a frame
// holds of each track.
struct UncutMovie {
    std::vector<Int64> starts, streams, ends, firstHeads;
    std::vector<bool> pictured;
    struct Element {
        Int64 value, end; // where its value starts and ends
        QelMxf::UInt32 number;
        Int64 nextHead; // where the key and length of the item after it end
    };
    std::vector<std::vector<Element>> held; // each frame's elements
    std::set<Int64> edges; // each element's start, where its key and length end, where its length ends
    QelMxf::UInt32 bodySID = 0;
    QelMxf::TrackShares shares;

    explicit UncutMovie(const std::vector<QelMxf::UInt8>& movie)
    {
        MemoryStream stream(movie);
        QelMxf::InputFile in(stream);
        QelMxf::UInt32 indexSID = 0;
        for (const auto& entry : in.tracks)
            if (auto* source = dynamic_cast<QelMxf::SourceTrack*>(entry.second.get())) {
                bodySID = source->bodySID;
                indexSID = source->indexSID;
                QelMxf::TrackShare& share = shares[source->trackNumber];
                share.picture = source->kind == vevido::TrackTypePicture;
                // 8 kHz mono, 16-bit, at 25 fps: 320 samples of 2 bytes.
                if (!share.picture) share.fewest = share.most = 640;
            }
        std::vector<std::vector<Int64>> elements;
        EXPECT_TRUE(in.indexedPlaces(bodySID, indexSID, in.duration(), {}, streams, elements));
        for (Int64 f = 0; f < in.duration(); ++f) {
            starts.push_back(in.filePosition(bodySID, streams[std::size_t(f)]));
            QelMxf::FramePtr frame = in.getFrame(f, bodySID, indexSID);
            Int64 end = 0, first = -1, head = 0;
            held.emplace_back();
            for (const auto& part : frame->parts) {
                std::vector<vevido::KLVObjectPtr> pieces = {part.second->klv};
                pieces.insert(pieces.end(), part.second->more.begin(), part.second->more.end());
                for (const vevido::KLVObjectPtr& klv : pieces) {
                    const Int64 at = klv->GetLocation(), value = at + klv->GetKLSize();
                    end = std::max(end, value + klv->GetLength());
                    edges.insert({at, value, value + klv->GetLength()});
                    held.back().push_back(
                        {value, value + klv->GetLength(), part.first, headEnd(movie, value + klv->GetLength())});
                    if (first < 0 || at < first) {
                        first = at;
                        head = value;
                    }
                }
            }
            ends.push_back(end);
            firstHeads.push_back(head);
            bool picture = false;
            for (const auto& part : frame->parts) picture = picture || shares[part.first].picture;
            pictured.push_back(picture);
        }
    }

    // Where the key and length of the item at a place end; the place where
    // none starts there.
    static Int64 headEnd(const std::vector<QelMxf::UInt8>& movie, Int64 at)
    {
        const Int64 most = std::min<Int64>(at + 25, Int64(movie.size()));
        if (at >= most) return at;
        const std::vector<vevido::test::TopKLV> item =
            vevido::test::ParseKLVs(vevido::test::Bytes(movie.begin() + at, movie.begin() + most));
        return item.empty() ? at : at + Int64(item[0].ValueAt);
    }

    // The frames whose elements a copy cut at size holds; and the one it
    // ends just after an element of, or in the key or length of the item
    // after it, after an element of every track: what is left of a sound
    // written in pieces is not there, the item cut adds nothing, and the
    // frame holds what it holds.
    int mostWhole(Int64 size) const
    {
        int whole = 0;
        while (std::size_t(whole) < ends.size() && heldWhole(std::size_t(whole), size)) ++whole;
        return whole;
    }
    bool heldWhole(std::size_t f, Int64 size) const
    {
        if (ends[f] <= size) return true;
        std::set<QelMxf::UInt32> tracks;
        bool after = false;
        for (const Element& element : held[f]) {
            if (element.end <= size) tracks.insert(element.number);
            after = after || (element.end <= size && size < std::max(element.nextHead, element.end + 1));
        }
        return after && tracks.size() == shares.size();
    }
    // The samples of frame f's sound that a copy cut at size holds.
    std::size_t soundHeld(std::size_t f, Int64 size) const
    {
        Int64 bytes = 0;
        for (const Element& element : held[f])
            if (!shares.at(element.number).picture && element.end <= size) bytes += element.end - element.value;
        return std::size_t(bytes / 2);
    }
    // Of the first frames, those that can be drawn: with their picture.
    int drawable(int frames) const
    {
        const std::size_t first = std::min(pictured.size(), std::size_t(std::max(frames, 0)));
        return int(std::count(pictured.begin(), pictured.begin() + std::ptrdiff_t(first), true));
    }
    // Those of them that the next frame's first key and length follow.
    int fewestWhole(Int64 size) const
    {
        int whole = mostWhole(size);
        while (whole > 0 && std::size_t(whole) < firstHeads.size() && firstHeads[std::size_t(whole)] > size) --whole;
        return whole;
    }
};

// The places before which a read that reaches the end of the file reads
// the same: around every key the bytes hold (of an item or not: its start,
// its key and BER length, and the end its length gives) and every edge of
// an element the uncut movie reads.
std::vector<Int64> readingEdges(const std::vector<QelMxf::UInt8>& movie, const UncutMovie& uncut, Int64 from, Int64 to)
{
    static const QelMxf::UInt8 keyStart[4] = {0x06, 0x0e, 0x2b, 0x34};
    std::set<Int64> edges;
    for (const Int64 e : uncut.edges) edges.insert({e, e + 1});
    for (Int64 p = from; p + 4 <= to; ++p) {
        if (std::memcmp(movie.data() + p, keyStart, 4) != 0) continue;
        for (Int64 d = 0; d <= 25; ++d) edges.insert(p + d);
        const std::vector<vevido::test::TopKLV> item = vevido::test::ParseKLVs(
            vevido::test::Bytes(movie.begin() + p, movie.begin() + std::min<Int64>(p + 25, Int64(movie.size()))));
        if (item.empty()) continue;
        const Int64 end = p + Int64(item[0].ValueAt + item[0].Length);
        edges.insert({end, end + 1});
    }
    return std::vector<Int64>(edges.begin(), edges.end());
}

struct CutMovie {
    const char* name;
    VideoCompression compression;
    int frames;
};

class CutFaults : public ::testing::TestWithParam<CutMovie> {};

TEST_P(CutFaults, EveryCutReadsWhatTheUncutMovieReads)
{
    const CutMovie& movie = GetParam();
    PatternMovie spec;
    spec.compression = movie.compression;
    spec.window = box(0, 0, 15, 8);
    spec.frames = movie.frames;
    spec.sound = mono;
    spec.sampleRate = Rational(8000, 1);
    spec.samples = std::uint64_t(movie.frames) * 320;
    MemoryStream written;
    writeMovie(written, spec);
    const vevido::test::Bytes whole(written.Data);

    const std::vector<vevido::test::Fault> faults = vevido::test::FaultsOf(whole, 2);
    ASSERT_EQ(faults.size(), 11u);
    for (const vevido::test::Fault& fault : faults) {
        SCOPED_TRACE(fault.Name);
        ASSERT_FALSE(fault.Movie.empty()) << "the movie is laid out as the fault needs";
        const std::vector<QelMxf::UInt8>& bytes = fault.Movie;
        vevido::test::CutStream all(bytes, bytes.size());
        const Imported read(all, spec.window, mono);
        ASSERT_EQ(read.duration, movie.frames);
        const UncutMovie uncut(bytes);
        const Int64 from = uncut.starts[2], to = uncut.starts[4];
        const std::vector<Int64> edges = readingEdges(bytes, uncut, from, to);
        std::set<std::vector<Int64>> imported; // what the import reads, of the cuts imported
        int failures = 0;                      // of cuts, a few before the next fault
        for (Int64 size = from; size < to && failures < 5; ++size) {
            SCOPED_TRACE("cut at " + std::to_string(size));
            // Every byte: the walk's whole frames.
            vevido::test::CutStream cut(bytes, std::size_t(size));
            vevido::test::CountingStream budgeted(cut, std::size_t(size) / 8 + 256);
            QelMxf::Walked walked;
            {
                const vevido::FileHandle handle = vevido::registerStream(&budgeted);
                vevido::MXFFilePtr file(new vevido::MXFFile);
                vevido::MessageCapture messages;
                if (file->OpenHandle(int(handle))) walked = QelMxf::walkEssence(*file, uncut.bodySID, uncut.shares);
                file->Close();
                vevido::unregisterStream(handle);
            }
            const Int64 held = walked.frames.frames();
            bool same = held >= uncut.fewestWhole(size) && held <= uncut.mostWhole(size);
            EXPECT_TRUE(same) << held << " whole frames, where the file holds " << uncut.fewestWhole(size) << " to "
                              << uncut.mostWhole(size);
            for (Int64 f = 0; f < held && same; ++f) {
                same = walked.frames.places[std::size_t(f)] == uncut.starts[std::size_t(f)] &&
                       walked.frames.streams[std::size_t(f)] == uncut.streams[std::size_t(f)];
                EXPECT_TRUE(same) << "frame " << f << " starts at " << walked.frames.places[std::size_t(f)];
            }

            // What the import reads: the frames walked, and where the last
            // one's read ends (at the limit, a key is looked for): at the
            // end of the file, what the bytes before it hold.
            std::vector<Int64> reads = walked.frames.places;
            reads.insert(reads.end(), walked.frames.streams.begin(), walked.frames.streams.end());
            reads.push_back(walked.end);
            const Int64 limit = held > 0 ? walked.frames.places.back() : -1;
            if (limit == size)
                reads[std::size_t(held)] = -1 - (std::upper_bound(edges.begin(), edges.end(), size) - edges.begin());
            else if (limit >= 0 && size - limit < 4)
                reads.push_back(size);
            if (!same || !imported.insert(reads).second) {
                failures += !same;
                continue;
            }

            // The import.
            vevido::test::CountingStream opened(cut, std::size_t(size) / 8 + 256);
            const Imported drawn(opened, spec.window, mono, &read);
            same = drawn.duration == held;
            EXPECT_EQ(drawn.duration, held);
            for (int f = 0; f < drawn.duration && same; ++f) {
                same = drawn.draws[std::size_t(f)] == read.draws[std::size_t(f)];
                EXPECT_TRUE(same) << "frame " << f << " drawn otherwise";
            }
            // A last frame the copy holds short of its sound: what it
            // holds, then silence.
            std::vector<std::int16_t> heard = read.sound;
            if (drawn.duration > 0 && uncut.ends[std::size_t(drawn.duration - 1)] > size) {
                const std::size_t from = std::size_t(read.index[std::size_t(drawn.duration - 1)]) +
                                         uncut.soundHeld(std::size_t(drawn.duration - 1), size);
                std::fill(heard.begin() + std::ptrdiff_t(std::min(from, heard.size())), heard.end(), 0);
            }
            const bool soundSame = same && drawn.sound.size() <= heard.size() &&
                                   std::equal(drawn.sound.begin(), drawn.sound.end(), heard.begin());
            EXPECT_TRUE(!same || soundSame) << "sounds otherwise";
            same = same && soundSame;
            // The cut, once, with the frames that can be drawn, and what
            // reading its frames says of them; of the last frame too, but
            // where its elements end with the file: what follows them,
            // which tells a length that does not hold, is not there.
            const int whole = uncut.drawable(drawn.duration);
            const std::string named = "vevido Warning: The movie file ends at byte " + std::to_string(size) +
                                      ", before its footer, as a render or a copy that stopped leaves it: its " +
                                      std::to_string(whole) +
                                      (whole == 1 ? " whole frame is read\n" : " whole frames are read\n");
            const int skipped =
                drawn.duration > 0 && uncut.ends[std::size_t(drawn.duration - 1)] == size ? drawn.duration - 1 : -1;
            const std::string expected =
                vevido::test::Sorted(named + linesOf(read.said, drawn.duration, skipped, false));
            const std::string got = linesOf(drawn.said, drawn.duration, skipped, true);
            EXPECT_EQ(got, expected);
            same = same && got == expected;
            failures += !same;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, CutFaults,
                         ::testing::Values(CutMovie{"Uncompressed", VideoCompression::Uncompressed, 12},
                                           CutMovie{"JPEG2000", VideoCompression::JPEG2000, 6}),
                         [](const ::testing::TestParamInfo<CutMovie>& info) { return std::string(info.param.name); });

} // namespace
