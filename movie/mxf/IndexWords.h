// The words in which the input file names what a stream's index claims
// (InputIndex.cpp, IndexClaims.cpp): one wording for every warning.
#pragma once

#include <string>

#include "core/Types.h"

namespace QelMxf {

// "frame 3", or "frames 3 to 5".
inline std::string framesFromTo(Int64 first, Int64 last)
{
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + " to " + std::to_string(last);
}

inline std::string segmentStartingAt(Int64 start)
{
    return "its index table segment starting at edit unit " + std::to_string(start);
}

// Of a second set of one start.
inline std::string repeatsTheStart(Int64 start)
{
    return segmentStartingAt(start) + " repeats the start of a segment before it";
}

// Of segments that should run from frame 0 on.
inline std::string firstSegmentStartsAt(Int64 start)
{
    return "its first index table segment starts at edit unit " + std::to_string(start) + ", not 0";
}

} // namespace QelMxf
