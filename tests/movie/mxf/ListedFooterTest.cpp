// A header that says closed and names a footer past the end of the file
// leaves the random index pack to tell whether the file is whole: only a
// whole footer pack listed last in it says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MovieFiles.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/RelaidMovies.h"

namespace QelMxf {
namespace {

using namespace test;

class ListedFooter : public DictionaryTest {};

// A movie without its footer partition, whose closed header names a footer
// past the end of the file, and whose random index pack lists last the
// body partition, or a place that holds no partition pack (frame 5's
// picture): what it lists was taken for a whole footer ("the footer at
// ..., which its random index pack lists, is read"). The movie has no
// footer: its frames read as written, from its essence, and the file is
// named as one that ends before its footer. The last frame's sound falls
// short of a frame's, as every frame's here does, and the file ends after
// its element: its elements whole, it is whole.
TEST_F(ListedFooter, WhatTheRandomIndexPackListsLastIsNoFooter)
{
    const Int64 N = 6;
    MemoryStream Written;
    WriteMovie(Written, N);
    vevido::test::Bytes Closed = vevido::test::HeaderClosed(Written.Data);
    ASSERT_FALSE(Closed.empty());
    vevido::test::SetFieldAt(Closed, vevido::test::ParseKLVs(Closed).front().ValueAt + 24,
                             Closed.size() + 1000); // FooterPartition
    const vevido::test::RipEntries Listed = vevido::test::RipOf(Closed);
    ASSERT_EQ(Listed.size(), 3u) << "the header, body and footer partitions";
    const UInt64 Picture = UInt64(vevido::test::MovieFrames(Closed).OffsetOf(5, vevido::test::PictureItem));

    struct Case {
        const char* Name;
        vevido::test::Bytes Movie;
    };
    const Case Cases[] = {
        {"the body partition", vevido::test::WithoutFooter(Closed, {Listed[0], Listed[1]})},
        {"no partition pack", vevido::test::WithoutFooter(Closed, {Listed[0], Listed[1], {0, Picture}})},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_FALSE(C.Movie.empty()) << "the movie is laid out as the change needs";
        vevido::test::BudgetedStream S(C.Movie);
        vevido::MessageCapture Messages;
        InputFile In(S.Stream);
        EXPECT_EQ(In.duration(), N);
        for (Int64 f = N - 1; f >= 0; --f) ExpectWrittenFrame(In, f);
        EXPECT_EQ(errorOf<InputExc>([&] { In.getFrame(N, 1, 2); }), "Frame 6 lies past the movie's 6 whole frames");
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  vevido::test::CutWarning(Int64(C.Movie.size()), N, vevido::test::Cut::BeforeFooter));
    }
}

} // namespace
} // namespace QelMxf
