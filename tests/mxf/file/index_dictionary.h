// A fixture dictionary for the index table tests: the types and the
// IndexTableSegment class as the compiled-in dictionary defines them (labels,
// local tags, member order), built through the object model's factories
// with the real value traits.
#pragma once

#include "mxf/objects/MDOType.h"
#include "mxf/objects/MDObject.h"

namespace vevido {
namespace test {

struct IndexDictionary {
    MDOTypePtr Segment;  // IndexTableSegment
};

// Built on first call.
const IndexDictionary& IndexDict();

} // namespace test
} // namespace vevido
