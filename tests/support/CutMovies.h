// Movies cut short, as a render or a copy that stopped leaves them: the
// one warning the movie library gives for the cut, in its own words
// (QelMxf::cutWarning), where a file cut at Size holds Frames whole frames
// (tests/support/DamagedMovies.h counts them: MovieFrames::WholeFrames).
// Cut before the footer (in the essence, or just after it), in the
// footer's pack or header metadata, inside the footer's index, or in the
// random index pack after it.
//
//   EXPECT_EQ(test::Errors(Log), test::CutWarning(Size, Frames.WholeFrames(Size), test::Cut::BeforeFooter));
#pragma once

#include <string>

#include "core/Types.h"
#include "movie/mxf/InputFile.h"

namespace vevido {
namespace test {

using Cut = QelMxf::CutShort;

// The warning as the libraries' log gives it; Named: the frames the
// movie's header names, where it names more than it holds.
inline std::string CutWarning(Int64 Size, Int64 Frames, Cut Where, Int64 Named = 0)
{
    return "vevido Warning: " + QelMxf::cutWarning(Size, Where, Frames, Named) + "\n";
}

} // namespace test
} // namespace vevido
