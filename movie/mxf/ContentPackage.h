// Which essence elements make one frame where no index says where a frame
// ends: over the essence of a movie cut short, and after the last entry
// of an index. Only what the bytes tell is used, never an order learnt
// from other frames:
// - a picture element never splits: a second one of a track starts the
//   next frame;
// - a sound element of a track the frame holds goes on with it where the
//   frame's pieces of that track fall short of one frame's sound and, with
//   it, make no more than that, and no picture element came between (the
//   Generic Container puts a frame's sound after its pictures): sound
//   written in pieces. Otherwise it starts the next frame;
// - a fill item that stands where an element was (on the partition's KLV
//   alignment grid, where writers that align put elements and never fill)
//   holds the place of an element the frame lacks; such fill alone, with
//   no element or system item beside it and fewer places than the tracks,
//   stands for nothing and makes no frame (a body partition's fill where
//   its index segment stood);
// - an element of a track the frame lacks goes on with it, unless the
//   places held already stand for every track it lacks;
// - a system item starts a frame.
// A limit: without an alignment grid, a fill item holds no place, and a
// picture element whose key was made a fill's cannot be told from frames
// that hold their sound before their picture: that frame's sound and every
// later frame's are taken with the next frame's picture.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "core/Types.h"

namespace QelMxf {

// What one frame holds of a track.
struct TrackShare {
    bool picture = false;
    // One frame's sound in bytes, fewest and most: the floor and the
    // ceiling of its share (movie/mxf/FrameShare.h), in whole samples of
    // every channel. 0 where they are not known.
    Int64 fewest = 0, most = 0;
};

// The tracks a frame's elements are of, by GC track number.
typedef std::map<UInt32, TrackShare> TrackShares;

// The elements taken into one content package so far.
class ContentPackage {
public:
    explicit ContentPackage(const TrackShares& tracks) : tracks(&tracks) {}

    // Nothing taken.
    bool empty() const { return held.empty() && places == 0 && systemItems == 0; }
    // Whether an element of that track (Length value bytes) goes on with
    // the package, or starts the next one.
    bool continuesWith(UInt32 number, Int64 length) const;
    void take(UInt32 number, Int64 length);
    // The same for a fill item that holds an element's place.
    bool continuesWithPlace() const;
    void takePlace();
    // The same for a system item.
    bool continuesWithSystemItem() const { return held.empty() && places == 0; }
    void takeSystemItem() { ++systemItems; }
    // Every track has its element, or a place held for it: no element of
    // a track the package lacks can join it.
    bool full() const { return places >= open(); }
    // Full, and no track's sound falls short of one frame's where more of
    // it could join: nothing can.
    bool complete() const;
    // Of a movie with pictures, no picture, but every other track's
    // element and its whole sound: only a picture could join.
    bool completeButPictures() const;
    // An element was taken (not only places held or system items).
    bool holdsElement() const { return !held.empty(); }
    // Places held alone, fewer than the tracks: fill that stands for
    // nothing, no frame.
    bool placesAlone() const { return held.empty() && systemItems == 0 && places > 0 && !full(); }
    // An element of a picture track was taken.
    bool holdsPicture() const { return picture; }
    // An element of every picture track was: the frame can be drawn.
    bool holdsEveryPicture() const;
    // Whether such an element (Length value bytes), where it does not go
    // on with the package, shows that the package may have ended before
    // it: the package lacks nothing, or elements of other tracks came
    // after its track's last (a frame's elements of a track lie together).
    bool endedBefore(UInt32 number, Int64 length) const;
    // Empties the package, for a frame of those tracks.
    void clear(const TrackShares& of);
    void clear() { clear(*tracks); }

private:
    const TrackShares* tracks; // not owned
    struct Held {
        UInt32 number = 0;
        Int64 bytes = 0;
        bool pictureSince = false; // a picture element was taken after this track's last
        bool otherSince = false;   // an element of another track was
    };
    // The tracks with an element in the package: a few, kept in a vector
    // that keeps its room from package to package.
    std::vector<Held> held;
    std::size_t heldTracks = 0; // of them, those of the package's tracks
    bool picture = false;       // an element of a picture track was taken
    std::size_t pictures = 0;   // the picture tracks with an element in the package
    std::size_t places = 0;
    std::size_t systemItems = 0;

    // The tracks without an element in the package.
    std::size_t open() const { return tracks->size() - heldTracks; }
    // A track's sound falls short of one frame's where more of it could
    // join.
    bool soundFallsShort() const;
    std::size_t pictureTracks() const;
    const Held* find(UInt32 number) const;
};

// The elements of a stretch of essence an index gives as one frame, taken
// in file order: whether they make more than one frame, where the index
// then lies. A package that lacks nothing, then an element that does not
// go on with it, make two; so does a package whose track's elements
// another track's split (a picture after the frame's sound), once the
// elements after the split make a frame of every track of their own (a
// picture or a fill planted in a frame's sound makes none).
class OneFrame {
public:
    explicit OneFrame(const TrackShares& tracks) : first(tracks), second(tracks) {}

    // Takes an element; false where the elements so far make two frames.
    bool take(UInt32 number, Int64 length);
    // Whether such an element would go on with what was taken, read next.
    bool goesOn(UInt32 number, Int64 length) const;
    void clear(const TrackShares& of);

private:
    ContentPackage first, second;
    bool split = false;
};

} // namespace QelMxf
