// Movies cut short, as a render or a copy that stopped leaves them: the
// one warning the movie library gives for the cut, where a file cut at
// Size holds Frames whole frames (tests/support/DamagedMovies.h counts
// them: MovieFrames::WholeFrames). Cut before the footer (in the essence,
// just after it, or in the footer pack), after the footer pack (in its
// header metadata), or inside the footer's index.
//
//   EXPECT_EQ(test::Errors(Log), test::CutWarning(Size, Frames.WholeFrames(Size), test::Cut::BeforeFooter));
#pragma once

#include <string>

#include "core/Types.h"

namespace vevido {
namespace test {

enum class Cut { BeforeFooter, InsideFooter, InsideFooterIndex };

inline std::string CutWarning(Int64 Size, Int64 Frames, Cut Where)
{
    const std::string At = "vevido Warning: The movie file ends at byte " + std::to_string(Size);
    if (Where == Cut::BeforeFooter)
        return At + ", before its footer, as a render or a copy that stopped leaves it: its " + std::to_string(Frames) +
               " whole frames are read, and the rest is dropped\n";
    return At + (Where == Cut::InsideFooter ? ", inside its footer" : ", inside its footer's index") +
           ", as a render or a copy that stopped leaves it: the " + std::to_string(Frames) +
           " whole frames of its essence are read from their bytes\n";
}

} // namespace test
} // namespace vevido
