// Movies whose index lies, one value each, while every byte of their
// essence is there: an entry moved off its frame's first key, pointed at
// another frame's element or past the end of the file, two entries
// swapped, or the edit unit byte count of a constant-rate index changed.
// The essence decides: every frame reads as the same movie without its
// footer reads it, whichever frame is read first, and the disagreement is
// named once. An index that agrees costs no read of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/MessageLines.h"

namespace QelMxf {
namespace {

using namespace test;
using vevido::test::IndexLie;
using vevido::test::PictureItem;
using vevido::test::SoundItem;

class IndexLiesTest : public DictionaryTest {
protected:
    static const Int64 N = 8;

    // Frames of pictures of many sizes, each with a whole frame's sound.
    static vevido::test::Bytes Written()
    {
        MemoryStream S;
        WriteMovie(S, N, true, true);
        return S.Data;
    }

    // Frames of one size, indexed at a constant rate: 100-byte pictures
    // and a whole frame's sound.
    static vevido::test::Bytes Even()
    {
        vevido::MessageCapture Quiet;
        MemoryStream S;
        MovieDescriptors D;
        OutputFile Out(S, D.Map(true), Rational(25, 1));
        for (Int64 f = 0; f < N; ++f) {
            Out.pushFrame(PictureKey, Chunk(100, static_cast<UInt8>(f)), 0, 0, -1);
            Out.pushFrame(SoundKey, WholeSoundChunk(f), 0, 0, -1);
        }
        Out.close();
        return vevido::test::IndexMadeConstantRate(S.Data);
    }

    // Every frame in order, in reverse, and from the middle out.
    static std::vector<std::vector<Int64>> Orders()
    {
        std::vector<Int64> Forward, Backward, Middle;
        for (Int64 f = 0; f < N; ++f) {
            Forward.push_back(f);
            Backward.push_back(N - 1 - f);
            Middle.push_back((f % 2 == 0 ? N / 2 + f / 2 : N / 2 - 1 - f / 2));
        }
        return {Forward, Backward, Middle};
    }
};

struct Case {
    const char* Name;
    bool ConstantRate;
    IndexLie Lie;
};

TEST_F(IndexLiesTest, EveryFrameReadsAsWithoutTheFooter)
{
    const vevido::test::Bytes Variable = Written(), Constant = Even();
    ASSERT_FALSE(Constant.empty()) << "the frames are of one size";
    const Int64 PastTheEnd = static_cast<Int64>(Variable.size()) * 2;
    // The byte count that ends each frame at its sound element.
    const vevido::test::MovieFrames Frames(Constant);
    const Int64 ToSound = Frames.StreamOffsetOf(0, SoundItem) - Frames.StreamOffsetOf(0, PictureItem);
    const Int64 Step = Frames.StreamOffsetOf(1, PictureItem) - Frames.StreamOffsetOf(0, PictureItem);
    ASSERT_GT(ToSound, 0);
    const Case Cases[] = {
        {"one entry's stream offset 16 bytes on", false, {IndexLie::EntryMoved, 3, 16}},
        {"one entry's stream offset 16 bytes back", false, {IndexLie::EntryMoved, 3, -16}},
        {"the first entry's 16 bytes on", false, {IndexLie::EntryMoved, 0, 16}},
        {"the last entry's 16 bytes on", false, {IndexLie::EntryMoved, N - 1, 16}},
        {"the last entry's 16 bytes back", false, {IndexLie::EntryMoved, N - 1, -16}},
        {"one entry past the end of the file", false, {IndexLie::EntryMoved, 5, PastTheEnd}},
        {"two entries swapped", false, {IndexLie::EntriesSwapped, 3}},
        {"the first two entries swapped", false, {IndexLie::EntriesSwapped, 0}},
        {"an entry at the next frame's picture", false, {IndexLie::EntryAtElement, 3, 0, 4, PictureItem}},
        {"an entry two frames on", false, {IndexLie::EntryAtElement, 3, 0, 5, PictureItem}},
        {"an entry at the frame before's picture", false, {IndexLie::EntryAtElement, 3, 0, 2, PictureItem}},
        {"an entry at its own frame's sound", false, {IndexLie::EntryAtElement, 3, 0, 3, SoundItem}},
        {"an entry at the frame before's sound", false, {IndexLie::EntryAtElement, 3, 0, 2, SoundItem}},
        {"an entry at the next frame's sound", false, {IndexLie::EntryAtElement, 3, 0, 4, SoundItem}},
        {"the last entry at the frame before's sound", false, {IndexLie::EntryAtElement, N - 1, 0, N - 2, SoundItem}},
        {"a byte count 16 too large", true, {IndexLie::ByteCountMoved, 0, 16}},
        {"a byte count 16 too small", true, {IndexLie::ByteCountMoved, 0, -16}},
        {"a byte count twice what it is", true, {IndexLie::ByteCountTimes, 0, 0, 0, 0, 2}},
        {"a byte count half what it is", true, {IndexLie::ByteCountTimes, 0, 0, 0, 0, 0.5}},
        {"a byte count that ends each frame at its sound", true, {IndexLie::ByteCountMoved, 0, ToSound - Step}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const vevido::test::Bytes Lying = vevido::test::LieIn(C.ConstantRate ? Constant : Variable, C.Lie);
        ASSERT_FALSE(Lying.empty()) << "the movie is laid out as the lie needs";
        for (const std::vector<Int64>& Order : Orders()) {
            SCOPED_TRACE("from frame " + std::to_string(Order.front()));
            std::string Named;
            ExpectReadAsWithoutFooter(Lying, Order, &Named);
            // The words name the stream and what disagrees, whatever the
            // frame that found it.
            EXPECT_EQ(Named.rfind(IndexDisagrees, 0), 0u) << Named;
            EXPECT_NE(Named.find(": the 8 whole frames of its essence are read from their bytes\n"), std::string::npos)
                << Named;
        }
    }
}

// The movies above as written: their index agrees with their essence, and
// is taken at its word. A frame's read reads no more than the frame: its
// first bytes, the rest of its sound, and (the last, whose end no entry
// gives) the key after it. Nothing is said.
TEST_F(IndexLiesTest, AnIndexThatAgreesIsTakenAtItsWord)
{
    for (const bool ConstantRate : {false, true}) {
        SCOPED_TRACE(ConstantRate ? "constant-rate" : "variable-rate");
        const vevido::test::Bytes Movie = ConstantRate ? Even() : Written();
        MemoryStream S(Movie);
        vevido::MessageCapture Messages;
        InputFile In(S);
        for (const std::vector<Int64>& Order : Orders()) {
            for (Int64 f : Order) {
                const std::size_t Before = S.ReadCalls;
                FramePtr Frame = In.getFrame(f, 1, 2);
                ASSERT_EQ(Frame->parts.size(), 2u);
                for (auto& Part : Frame->parts) Part.second->data();
                EXPECT_LE(S.ReadCalls - Before, 3u) << "frame " << f;
            }
        }
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), "");
    }
}

// A disagreement whose essence holds no frame the walk can find: the
// frame is refused, in words that name the disagreement, and every later
// read is refused at once, without another walk.
TEST_F(IndexLiesTest, AnEssenceWithoutFramesRefusesOnce)
{
    vevido::test::Bytes Lying = vevido::test::LieIn(Written(), {IndexLie::EntriesSwapped, 3});
    ASSERT_FALSE(Lying.empty());
    // Every element's key made no key at all.
    const vevido::test::MovieFrames Frames(Lying);
    for (const auto& Frame : Frames.Frames)
        for (const auto& Element : Frame)
            std::fill(Lying.begin() + Element.Offset, Lying.begin() + Element.Offset + 4, UInt8(0xa5));
    MemoryStream S(Lying);
    InputFile In(S);
    vevido::MessageCapture Messages;
    const std::string Refused = errorOf<InputExc>([&] { In.getFrame(3, 1, 2); });
    EXPECT_EQ(Refused.rfind("The index of the movie file disagrees with its essence, which holds no frame: frame 4's "
                            "entry (stream offset 0x",
                            0),
              0u)
        << Refused;
    const std::size_t Reads = S.ReadCalls;
    for (Int64 f : {0, 5, 3}) EXPECT_THROW(In.getFrame(f, 1, 2), InputExc) << f;
    EXPECT_LT(S.ReadCalls - Reads, 8u);
}

} // namespace
} // namespace QelMxf
