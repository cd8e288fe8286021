// Movies cut short, as a render or a copy that stopped leaves them: the
// one warning the movie library gives for the cut, word for word, where a
// file cut at Size holds Frames whole frames (tests/support/DamagedMovies.h
// counts them: MovieFrames::WholeFrames). Cut before the footer (in the
// essence, or just after it), in the footer's pack or header metadata,
// inside the footer's index, or in the random index pack after it. The
// words are the tests' own, not the library's: a change of them shows.
//
//   EXPECT_EQ(test::Errors(Log), test::CutWarning(Size, Frames.WholeFrames(Size), test::Cut::BeforeFooter));
#pragma once

#include <string>

#include "core/Types.h"
#include "movie/mxf/InputFile.h"

namespace vevido {
namespace test {

using Cut = QelMxf::CutShort;

namespace cut_words {

// Every form of the warning: where the file ends, whether it holds one
// whole frame (no matter inside the random index pack; where its tracks
// name fewer, whether they name one), whether its tracks (its header's,
// before its footer) name more or fewer ({s} the size, {f} the whole
// frames, {n} the frames named).
enum class TracksName { Same, More, Fewer };
struct Form {
    Cut Where;
    bool One;
    TracksName Tracks;
    const char* Text;
};

const Form Forms[] = {
    {Cut::BeforeFooter, false, TracksName::Same,
     "The movie file ends at byte {s}, before its footer, as a render or a copy that stopped leaves it: its {f} "
     "whole frames are read"},
    {Cut::BeforeFooter, true, TracksName::Same,
     "The movie file ends at byte {s}, before its footer, as a render or a copy that stopped leaves it: its 1 "
     "whole frame is read"},
    {Cut::BeforeFooter, false, TracksName::More,
     "The movie file ends at byte {s}, before its footer, as a render or a copy that stopped leaves it: its {f} "
     "whole frames are read, of the {n} its header names"},
    {Cut::BeforeFooter, true, TracksName::More,
     "The movie file ends at byte {s}, before its footer, as a render or a copy that stopped leaves it: its 1 "
     "whole frame is read, of the {n} its header names"},
    {Cut::BeforeFooter, false, TracksName::Fewer,
     "The movie file ends at byte {s}, before its footer, as a render or a copy that stopped leaves it: the {n} "
     "frames its header names are read, of its {f} whole frames"},
    {Cut::BeforeFooter, true, TracksName::Fewer,
     "The movie file ends at byte {s}, before its footer, as a render or a copy that stopped leaves it: the 1 "
     "frame its header names is read, of its {f} whole frames"},
    {Cut::InsideFooter, false, TracksName::Same,
     "The movie file ends at byte {s}, inside its footer, as a render or a copy that stopped leaves it: the {f} "
     "whole frames of its essence are read from their bytes"},
    {Cut::InsideFooter, true, TracksName::Same,
     "The movie file ends at byte {s}, inside its footer, as a render or a copy that stopped leaves it: the 1 "
     "whole frame of its essence is read from its bytes"},
    {Cut::InsideFooter, false, TracksName::More,
     "The movie file ends at byte {s}, inside its footer, as a render or a copy that stopped leaves it: the {f} "
     "whole frames of its essence are read from their bytes, of the {n} its tracks name"},
    {Cut::InsideFooter, true, TracksName::More,
     "The movie file ends at byte {s}, inside its footer, as a render or a copy that stopped leaves it: the 1 "
     "whole frame of its essence is read from its bytes, of the {n} its tracks name"},
    {Cut::InsideFooter, false, TracksName::Fewer,
     "The movie file ends at byte {s}, inside its footer, as a render or a copy that stopped leaves it: the {n} "
     "frames its tracks name are read from their bytes, of the {f} whole frames of its essence"},
    {Cut::InsideFooter, true, TracksName::Fewer,
     "The movie file ends at byte {s}, inside its footer, as a render or a copy that stopped leaves it: the 1 "
     "frame its tracks name is read from its bytes, of the {f} whole frames of its essence"},
    {Cut::InsideFooterIndex, false, TracksName::Same,
     "The movie file ends at byte {s}, inside its footer's index, as a render or a copy that stopped leaves it: "
     "the {f} whole frames of its essence are read from their bytes"},
    {Cut::InsideFooterIndex, true, TracksName::Same,
     "The movie file ends at byte {s}, inside its footer's index, as a render or a copy that stopped leaves it: "
     "the 1 whole frame of its essence is read from its bytes"},
    {Cut::InsideFooterIndex, false, TracksName::More,
     "The movie file ends at byte {s}, inside its footer's index, as a render or a copy that stopped leaves it: "
     "the {f} whole frames of its essence are read from their bytes, of the {n} its tracks name"},
    {Cut::InsideFooterIndex, true, TracksName::More,
     "The movie file ends at byte {s}, inside its footer's index, as a render or a copy that stopped leaves it: "
     "the 1 whole frame of its essence is read from its bytes, of the {n} its tracks name"},
    {Cut::InsideFooterIndex, false, TracksName::Fewer,
     "The movie file ends at byte {s}, inside its footer's index, as a render or a copy that stopped leaves it: "
     "the {n} frames its tracks name are read from their bytes, of the {f} whole frames of its essence"},
    {Cut::InsideFooterIndex, true, TracksName::Fewer,
     "The movie file ends at byte {s}, inside its footer's index, as a render or a copy that stopped leaves it: "
     "the 1 frame its tracks name is read from its bytes, of the {f} whole frames of its essence"},
    {Cut::InsideRandomIndexPack, false, TracksName::Same,
     "The movie file ends at byte {s}, inside its random index pack, as a render or a copy that stopped leaves "
     "it: nothing of the movie is lost"},
};

inline void Put(std::string& Text, const char* Field, Int64 Value)
{
    const std::string::size_type At = Text.find(Field);
    if (At != std::string::npos) Text.replace(At, 3, std::to_string(Value));
}

} // namespace cut_words

// The warning as the libraries' log gives it; Named: the frames the
// movie's tracks name (its header's, before its footer), said beside the
// essence's where they name another count (more, before its footer).
inline std::string CutWarning(Int64 Size, Int64 Frames, Cut Where, Int64 Named = 0)
{
    using cut_words::TracksName;
    const TracksName Tracks = Named <= 0 || Named == Frames || Where == Cut::InsideRandomIndexPack ? TracksName::Same
                              : Named > Frames                                                     ? TracksName::More
                                                                                                   : TracksName::Fewer;
    const bool One = (Tracks == TracksName::Fewer ? Named : Frames) == 1 && Where != Cut::InsideRandomIndexPack;
    for (const cut_words::Form& F : cut_words::Forms) {
        if (F.Where != Where || F.One != One || F.Tracks != Tracks) continue;
        std::string Text = F.Text;
        cut_words::Put(Text, "{s}", Size);
        cut_words::Put(Text, "{f}", Frames);
        cut_words::Put(Text, "{n}", Named);
        return "vevido Warning: " + Text + "\n";
    }
    return "(no such form)";
}

} // namespace test
} // namespace vevido
