// One frame as read from a movie file: its essence elements by GC track
// number, and the read handler that collects them.
#pragma once

#include <cstddef>
#include <map>
#include <set>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/essence/GCReader.h"
#include "mxf/file/KLVObject.h"

namespace QelMxf {

// One essence element of a frame; its value is read on first use.
class FramePart : public vevido::RefCount<FramePart> {
public:
    vevido::KLVObjectPtr klv;

    explicit FramePart(const vevido::KLVObjectPtr& item);

    // The element's value, read from the file on the first call. Throws
    // InputExc when the file holds less than the element's length.
    vevido::DataChunk& data();
};

typedef vevido::SmartPtr<FramePart> FramePartPtr;

class Frame : public vevido::RefCount<Frame> {
public:
    std::map<UInt32, FramePartPtr> parts; // by GC track number
    Int32 keyFrameOffset;
    Int32 temporalOffset;
    Int32 flags; // -1 until the frame is located

    Frame();
};

typedef vevido::SmartPtr<Frame> FramePtr;

// Turns the essence elements handed to it into parts of one frame. Items
// that are not essence elements are skipped unread. A track number met a
// second time belongs to the next frame: the handler then stops the reader
// and records that it did (stopped), so that its stop is not taken for a
// read failure. An item that starts inside the frame and runs past its end
// (frameEnd, a stream offset) is not the frame's: the handler stops the
// reader and records that too (overran).
//
// The elements of a content package follow in the order of their item
// types (picture, sound, data, compound), so an element whose item type
// comes before one already taken starts another package. Before frameEnd
// that package is still the frame's own: the read began inside the one
// before it (the index entry points there), so the parts taken so far are
// dropped and the handler records it (restarted). Past frameEnd, or when
// it is unknown, the new package ends the frame (stopped).
class SequentialReadHandler : public vevido::GCReadHandler_Base {
public:
    std::map<UInt32, FramePartPtr>* frameParts; // not owned
    bool stopped;
    Int64 frameEnd; // stream offset where the next frame starts; -1 when unknown
    bool overran;
    bool restarted;
    int lastRank; // place in the package of the last element taken; -1 before one

    explicit SequentialReadHandler(std::map<UInt32, FramePartPtr>* parts);

    bool HandleData(vevido::GCReaderPtr caller, vevido::KLVObjectPtr object) override;
};

} // namespace QelMxf

namespace vevido {
// The handler shares the count part of GCReadHandler_Base.
template<> struct CountedBase<QelMxf::SequentialReadHandler> { typedef GCReadHandler_Base type; };
} // namespace vevido
