// Whether a drawn frame is the test movie's frame n, however coarse the
// codec: a lossy codec blurs and quantises, but leaves the picture where it
// was. A drawn frame that lies three quarters of the way or more from the
// right picture towards one of the wrong pictures a fault would give (the
// frames before and after, the colour channels swapped or in reverse
// order, the picture moved an eighth of its size each way) is that fault,
// unless the codec's own error is too large for the comparison to mean
// anything (tiny pictures, coarse qualities against faults that change
// little). Pictures are compared as means over the cells of a grid (about
// 64 cells on the shorter side), which keeps much of the codec's noise out
// of the comparison and the work small.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/TestMovie.h"

namespace host {

class PictureJudge {
public:
    // With alphaKept false the drawn alpha is expected opaque.
    PictureJudge(const TestMovie& movie, bool alphaKept);

    // The wrong picture frame n, as drawn, is ("frame 4", "itself with R
    // and B swapped", "itself moved 40 pixels right"); empty when none.
    std::string Judge(std::int32_t n, const platform::World& drawn, std::uint32_t format);

private:
    // Channel means per cell, A R G B, rows of cells.
    typedef std::vector<float> Grid;
    const Grid& Rendered(std::int32_t n);
    Grid Cells(const platform::World& drawn, std::uint32_t format) const;

    TestMovie Movie;
    bool AlphaKept;
    std::int32_t Cell;                                // pixels on a cell's side
    std::int32_t Columns, Rows;                       // cells
    std::vector<std::pair<std::int32_t, Grid>> Cache; // the last frames rendered
};

} // namespace host
