// One frame as read from a movie file: its essence elements by GC track
// number, and the read handler that collects them.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"
#include "movie/mxf/ContentPackage.h"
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
    // an item starts inside it (the element is then cut there). The value
    // may lack bytes of the element or hold others.
    bool lengthLies = false;
    // Of those, one where no item starts where it ends: elements cut at
    // the item inside them alone hold their own bytes.
    bool lostPlace = false;

    explicit FramePart(const vevido::KLVObjectPtr& item);

    // The bytes data() gives: every element's value.
    Int64 length() const;
    // Those bytes, read from the file on the first call. Throws InputExc
    // when the file holds less than they count.
    vevido::DataChunk& data();

private:
    vevido::DataChunk joined; // the values of several elements, in order
    bool read = false;
    // Value bytes of element i of all (klv, then more).
    Int64 lengthOf(std::size_t i) const;
    const vevido::KLVObjectPtr& element(std::size_t i) const { return i == 0 ? klv : more[i - 1]; }
};

typedef vevido::SmartPtr<FramePart> FramePartPtr;

class Frame : public vevido::RefCount<Frame> {
public:
    std::map<UInt32, FramePartPtr> parts; // by GC track number
};

typedef vevido::SmartPtr<Frame> FramePtr;

// Turns the essence elements handed to it into parts of one frame, in
// whatever order they come. Items that are not essence elements, and the
// elements of tracks not wanted, are skipped unread. Within a frame whose
// end is known, a further element of a track already held joins that
// track's part (sound written in pieces), except a picture's, which is
// only counted (extra); but where the elements make two frames
// (movie/mxf/ContentPackage.h OneFrame), the end the frame was given is
// not its own: the handler stops the reader there (overrun). Where the end is not known, an element that does not go on
// with the frame starts the next one: the handler stops the reader and
// records that it did (stopped), so that its stop is not taken for a read
// failure.
class SequentialReadHandler : public vevido::GCReadHandler_Base {
public:
    std::map<UInt32, FramePartPtr>* frameParts; // not owned
    const TrackShares* wanted;                  // not owned; the tracks taken, null: all
    bool bounded;
    bool stopped;
    Int64 stoppedAt; // where the element that stopped the read starts
    Int64 overrun;   // where the element that started another package starts; -1: none
    // Elements of a picture track met after its first in the frame: track
    // number and where the element starts.
    std::vector<std::pair<UInt32, Int64>> extra;

    SequentialReadHandler();

    // Readies the handler for one frame's read; bounded when the frame's
    // end is known.
    void start(std::map<UInt32, FramePartPtr>* parts, const TrackShares* tracks, bool endKnown);

    bool HandleData(vevido::GCReaderPtr caller, vevido::KLVObjectPtr object) override;
    // Whether an element of that track (length bytes of value) would go
    // on with what the frame has taken, were it read next.
    bool goesOn(UInt32 number, Int64 length) const { return bounded ? taken.goesOn(number, length) : false; }

private:
    ContentPackage package; // what a frame of unknown end has taken
    OneFrame taken;         // what a frame of known end has taken
};

} // namespace QelMxf

namespace vevido {
// The handler shares the count part of GCReadHandler_Base.
template<> struct CountedBase<QelMxf::SequentialReadHandler> { typedef GCReadHandler_Base type; };
} // namespace vevido
