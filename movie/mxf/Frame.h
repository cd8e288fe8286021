// One frame as read from a movie file: its essence elements by GC track
// number, and the read handler that collects them.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/essence/GCReader.h"
#include "mxf/file/KLVObject.h"

namespace QelMxf {

// The essence of one track in a frame: its element, or the elements of
// the track inside the frame, in file order (sound written in pieces).
// The values are read on first use.
class FramePart : public vevido::RefCount<FramePart> {
public:
    vevido::KLVObjectPtr klv;               // the first element
    std::vector<vevido::KLVObjectPtr> more; // the track's later elements inside the frame
    // An element's length does not hold: no item starts where it ends, or
    // it runs past where the next frame starts. The value may lack bytes
    // of the element or hold others.
    bool lengthLies = false;
    // Bytes of the last element's value that lie inside the frame, where
    // its length runs past the frame's end; -1: its whole length.
    Int64 held = -1;

    explicit FramePart(const vevido::KLVObjectPtr& item);

    // The bytes data() gives: every element's value, the last one's up to
    // the frame's end.
    Int64 length() const;
    // Those bytes, read from the file on the first call. Throws InputExc
    // when the file holds less than they count.
    vevido::DataChunk& data();

private:
    vevido::DataChunk joined; // the values of several elements, in order
    bool read = false;
    // Value bytes of element i of all (klv, then more) that the part takes.
    Int64 lengthOf(std::size_t i) const;
    const vevido::KLVObjectPtr& element(std::size_t i) const { return i == 0 ? klv : more[i - 1]; }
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
// The elements of a content package follow in the order the file keeps
// (order: each GC track number's place in a package, learnt from the
// file), so an element whose place comes before one already taken starts
// another package. Before frameEnd that package is still the frame's own:
// the read began inside the one before it (the index entry points there),
// so the parts taken so far are dropped and the handler records it
// (restarted, with the track numbers dropped). Past frameEnd, or when it
// is unknown, the new package ends the frame (stopped). Without an order
// (while it is learnt) no element starts a package.
class SequentialReadHandler : public vevido::GCReadHandler_Base {
public:
    std::map<UInt32, FramePartPtr>* frameParts; // not owned
    bool stopped;
    Int64 frameEnd; // stream offset where the next frame starts; -1 when unknown
    bool overran;
    bool restarted;
    std::vector<UInt32> dropped; // track numbers of the parts a restart dropped
    const std::map<UInt32, int>* order; // not owned; null: none known
    std::vector<UInt32> taken; // track numbers in the order their parts were taken
    int lastPlace; // place in the package of the last element taken; -1 before one

    explicit SequentialReadHandler(std::map<UInt32, FramePartPtr>* parts);

    // Readies the handler for one frame's read.
    void start(std::map<UInt32, FramePartPtr>* parts, Int64 end, const std::map<UInt32, int>* places);

    bool HandleData(vevido::GCReaderPtr caller, vevido::KLVObjectPtr object) override;
};

} // namespace QelMxf

namespace vevido {
// The handler shares the count part of GCReadHandler_Base.
template<> struct CountedBase<QelMxf::SequentialReadHandler> { typedef GCReadHandler_Base type; };
} // namespace vevido
