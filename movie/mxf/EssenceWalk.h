// Where the frames of a body stream lie, found from the bytes of its
// essence where no index says: one forward walk over its keys and lengths,
// which groups the elements into frames by the rule of
// movie/mxf/ContentPackage.h. The input file walks the essence of a movie
// cut short (a render or a copy that stopped), and of one whose index does
// not cover its essence.
#pragma once

#include <cstddef>
#include <vector>

#include "core/Types.h"
#include "movie/mxf/ContentPackage.h"
#include "mxf/essence/GCReader.h"
#include "mxf/file/MXFFile.h"

namespace QelMxf {

// Where the frames of an essence container lie: file position and stream
// offset of each frame's first element, and where the last frame's last
// element ends (places holds one entry more than streams).
struct FramePlaces {
    std::vector<Int64> places;
    std::vector<Int64> streams;
    // The frames, in order, that lack the element of a picture track (a
    // fill holds its place): they cannot be drawn.
    std::vector<Int64> pictureless;
    Int64 frames() const { return static_cast<Int64>(streams.size()); }
    // Of the first count frames, those that can be drawn: whole frames.
    Int64 whole(Int64 count) const;
};

// What the walk over a stream's essence found: its frames, whether it met
// any element of the tracks, and where it ended: at the end of the file,
// at a whole footer pack, or where the file ends inside the footer pack.
struct Walked {
    FramePlaces frames;
    bool metElements = false;
    enum End { AtFileEnd, AtFooterPack, InsideFooterPack } end = AtFileEnd;
};

// Walks the essence of body stream bodySID from the start of the file,
// its elements those of the tracks given (by GC track number). Where the
// walk meets a partition pack of the stream, the file's partition table
// gets its entry. Frames without a picture that end the essence are sound
// that runs past the last picture, no frames, but for those among the
// first named frames (the frames the picture tracks name; of a movie cut
// before its footer that names none, any) that hold their sound: a frame
// that lacks its picture is a frame all the same. So is the package a cut
// ends in where it lacks only its pictures.
Walked walkEssence(vevido::MXFFile& file, UInt32 bodySID, const TrackShares& tracks, Int64 named = 0);

// What the walk and the input file both read of the file.

// The most bytes an item's key and length take: 16 and a BER length of
// 9 bytes.
const std::size_t keyAndLengthMost = 16 + 9;

// The key and length of an item.
struct KeyAndLength {
    UInt8 key[16];
    Int64 length = 0;
    Int64 size = 0; // key, length field and value
};

// Those of the item at a place of the file: false when the file holds no
// whole key and readable length there, head.key holding the bytes there
// are, as many as got counts (up to keyAndLengthMost), where it is given.
bool readHead(vevido::MXFFile& file, Int64 at, KeyAndLength& head, std::size_t* got = nullptr);

// Where the sound elements of the tracks given (by GC track number) end:
// the one rule for the walk, a frame's read and the sound after the last
// frame.
vevido::SoundElementEnds soundEndsOf(const TrackShares& tracks);

// The file's read-ahead stands while a call lasts.
struct ReadAheadScope {
    vevido::MXFFile& file;
    explicit ReadAheadScope(vevido::MXFFile& f) : file(f) {}
    ~ReadAheadScope() { file.EndReadAhead(); }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;
};

} // namespace QelMxf
