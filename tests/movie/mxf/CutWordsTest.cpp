// The words that name a cut, in each form they take (tests/support/CutMovies.h
// holds them as text, so that a change of them shows): cut before its
// footer, holding one whole frame or more, all the frames its header names,
// fewer or more; cut inside its footer or its footer's index, holding one
// whole frame or more, whose tracks name as many, more or fewer; cut inside
// its random index pack. Where the tracks name another count, the line
// says which frames are read, and no other line says it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MovieFiles.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"

namespace QelMxf {
namespace {

using namespace test;
using vevido::test::Cut;
using vevido::test::PictureItem;

class CutWords : public DictionaryTest {
protected:
    static std::vector<UInt8> Movie(Int64 Frames) { return MovieBytes(Frames); }
};

TEST_F(CutWords, EveryFormOfTheWarning)
{
    const std::vector<UInt8> Six = Movie(6), One = Movie(1);
    std::ifstream In(std::string(VYR_TEST_DATA_DIR) + "/movie/gstreamer_2997_pcm.mxf", std::ios::binary);
    const std::vector<UInt8> Theirs((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(Theirs.empty());
    const vevido::test::MovieFrames SixFrames{vevido::test::Bytes(Six)}, TheirFrames{vevido::test::Bytes(Theirs)};

    // Where a movie's footer pack, its first index table segment and its
    // random index pack start.
    struct Ends {
        std::size_t Footer = 0, Segment = 0, Rip = 0;
        explicit Ends(const std::vector<UInt8>& Movie)
        {
            for (const vevido::test::TopKLV& K : vevido::test::ParseKLVs(vevido::test::Bytes(Movie))) {
                if (vevido::test::looping::IsPack(K.Key, 0x04) && Footer == 0) Footer = std::size_t(K.Offset);
                if (Footer != 0 && K.Key[13] == 0x10 && Segment == 0) Segment = std::size_t(K.Offset);
                if (vevido::test::looping::IsPack(K.Key, 0x11)) Rip = std::size_t(K.Offset);
            }
        }
    };
    const Ends OfSix(Six), OfOne(One), OfTheirs(Theirs);
    // The movies whose header (all bits set, "unknown", as written) or
    // footer names another count.
    auto Naming = [](const std::vector<UInt8>& Movie, Int64 From, Int64 To) {
        const vevido::test::Bytes Named =
            vevido::test::DurationsSetTo(vevido::test::Bytes(Movie), static_cast<UInt64>(From), UInt64(To));
        EXPECT_FALSE(Named.empty());
        return std::vector<UInt8>(Named.begin(), Named.end());
    };
    const std::vector<UInt8> HeaderOfTwo = Naming(Six, -1, 2), HeaderOfFour = Naming(Six, -1, 4),
                             HeaderOfNine = Naming(Six, -1, 9), OneHeaderOfThree = Naming(One, -1, 3),
                             FooterOfFour = Naming(Six, 6, 4), FooterOfNine = Naming(Six, 6, 9),
                             OneFooterOfThree = Naming(One, 1, 3);
    ASSERT_TRUE(OfSix.Segment != 0 && OfOne.Segment != 0 && OfOne.Rip != 0 && OfTheirs.Footer != 0);

    struct Case {
        const char* Name;
        const std::vector<UInt8>& Movie;
        std::size_t Size;
        Int64 Frames;
        Cut Where;
        Int64 Named;
    };
    auto Inside = [](const vevido::test::MovieFrames& Frames, std::size_t Frame) {
        return std::size_t(Frames.OffsetOf(Frame, PictureItem)) + 30;
    };
    const Case Cases[] = {
        {"frames, before the footer", Six, Inside(SixFrames, 4), 4, Cut::BeforeFooter, 0},
        {"a frame, before the footer", Six, Inside(SixFrames, 1), 1, Cut::BeforeFooter, 0},
        {"frames, before the footer, of more named", Theirs, Inside(TheirFrames, 6), 6, Cut::BeforeFooter, 10},
        {"a frame, before the footer, of more named", Theirs, Inside(TheirFrames, 1), 1, Cut::BeforeFooter, 10},
        {"frames, before the footer, of as many named", Theirs, OfTheirs.Footer, 10, Cut::BeforeFooter, 10},
        {"frames, before the footer, of fewer named", HeaderOfTwo, Inside(SixFrames, 4), 4, Cut::BeforeFooter, 2},
        {"frames, inside the footer", Six, OfSix.Footer + 40, 6, Cut::InsideFooter, 0},
        {"a frame, inside the footer", One, OfOne.Footer + 40, 1, Cut::InsideFooter, 0},
        {"frames, inside the footer, of more named", HeaderOfNine, OfSix.Footer + 40, 6, Cut::InsideFooter, 9},
        {"a frame, inside the footer, of more named", OneHeaderOfThree, OfOne.Footer + 40, 1, Cut::InsideFooter, 3},
        {"frames, inside the footer, of fewer named", HeaderOfFour, OfSix.Footer + 40, 6, Cut::InsideFooter, 4},
        {"frames, inside the footer's index", Six, OfSix.Segment + 30, 6, Cut::InsideFooterIndex, 0},
        {"a frame, inside the footer's index", One, OfOne.Segment + 30, 1, Cut::InsideFooterIndex, 0},
        {"frames, inside the footer's index, of more named", FooterOfNine, OfSix.Segment + 30, 6,
         Cut::InsideFooterIndex, 9},
        {"a frame, inside the footer's index, of more named", OneFooterOfThree, OfOne.Segment + 30, 1,
         Cut::InsideFooterIndex, 3},
        {"frames, inside the footer's index, of fewer named", FooterOfFour, OfSix.Segment + 30, 6,
         Cut::InsideFooterIndex, 4},
        {"inside the random index pack", One, OfOne.Rip + 20, 1, Cut::InsideRandomIndexPack, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<UInt8> Bytes(C.Movie.begin(), C.Movie.begin() + std::ptrdiff_t(C.Size));
        vevido::test::BudgetedStream S(Bytes);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        EXPECT_EQ(In.duration(), C.Named > 0 ? std::min(C.Named, C.Frames) : C.Frames);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  vevido::test::CutWarning(Int64(C.Size), C.Frames, C.Where, C.Named));
    }
}

} // namespace
} // namespace QelMxf
