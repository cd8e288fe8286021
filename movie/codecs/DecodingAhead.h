// Decoding ahead for one movie file (the input file's, InputFile.h): once
// frame n is asked for right after n - 1, the frames after it are read on
// the caller's thread (the MXF-level reader serves one
// thread) and decoded as jobs on the process's pool (core/Workers.h), each
// in a seat with codecs of its own, into memory laid out as the caller's
// frame buffer; a request for such a frame waits for it (decoding it itself
// where no thread has begun it) and copies it into the caller's buffer.
//
// Shares: the files decoding ahead (and the exports coding side by side)
// share the process's threads and its budget of bytes (AheadBudget). A
// file decodes no more frames at once than its threads, the pool's limit
// and its share of that limit (the limit over the budget's members, at
// least one), as set at each of its requests in order and lowered as soon
// as another file joins; it holds no more frames ahead than that plus
// one. What they hold (pictures and
// stored bytes, counted from the index before the frame is read, and the
// memory kept for the next frames) comes from the budget, within
// aheadBytes and within the file's share of the budget; a frame that does
// not fit, or whose bytes the index does not give, is not read ahead. A
// file short of its share takes back what others not in use hold above
// theirs: their memory kept, then their frames farthest ahead (read again
// when asked for).
//
// A request out of order drops what was decoded ahead (keeping the frames
// after it when it asks for the frame delivered last again), giving its
// bytes and its share back. Nothing is read past a frame whose read failed
// ahead: that frame is read again when asked for, and the frames after it
// are read from the next request on. After a request that failed, frames
// are read ahead only from the next frame read ahead on (one thread reads
// nothing further unasked). Whatever one thread's draw of a frame
// would say (the reader's and the codecs' log lines, a failure) is said
// when the caller takes that frame, and only then: a frame whose decoding
// failed ahead is drawn again on the caller's thread from the bytes read.
// Used by one thread at a time (the caller's); other files decoding ahead
// ask it from theirs to make room (AheadBudget::Member).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "movie/codecs/Codec.h"
#include "movie/mxf/Frame.h"
#include "movie/mxf/InputFile.h"

namespace QelFiles {

// What one thread's draw and decoding ahead share. One track's picture
// of frame n into the destination: straight in where its codec can, else
// through a frame of the codec's own. Whether a picture came.
bool decodePicture(VideoCodec& codec, const vevido::DataChunk& chunk, FrameBuffer& destination, Int32 n);
// The bytes of the track of that GC track number in the frame; null where
// the frame lacks them (the MXF level has named it). NullExc "Null part?!?".
const vevido::DataChunk* pictureOf(const QelMxf::Frame& frame, QelMxf::UInt32 key);

class DecodingAhead {
public:
    // A picture track: its descriptor (the reader's) and GC track number.
    struct Track {
        const QelMxf::VideoDescriptor* descriptor;
        QelMxf::UInt32 key;
    };
    class Delivery;

    // Decoding ahead for the file the reader reads; null where its picture
    // codecs cannot decode ahead (VideoCodecInfo::frameDecoding) or their
    // first seat cannot be made. The reader and the header (its duration,
    // and the copy each seat's codecs are made from) must outlive it.
    // threads: frames decoded at once, at most; aheadBytes: what its frames
    // ahead may hold, at most.
    static std::unique_ptr<DecodingAhead> start(QelMxf::InputFile& reader, QelMxf::UInt32 bodySID,
                                                QelMxf::UInt32 indexSID, const Header& header,
                                                std::vector<Track> tracks, int threads, QelMxf::UInt64 aheadBytes);
    // Waits for the frames being decoded; drops what was read ahead (never
    // decoding it), giving back its bytes and its share.
    virtual ~DecodingAhead() = default;
    DecodingAhead(const DecodingAhead&) = delete;
    DecodingAhead& operator=(const DecodingAhead&) = delete;

    // Frame n asked for (right after the one asked for before where
    // inOrder; lastFailed: that request failed), into the destination: what
    // was read and decoded ahead for it, once done (a frame no thread has
    // begun is decoded on the calling thread); the frames after it read
    // ahead as the shares allow.
    virtual Delivery draw(Int32 n, bool inOrder, bool lastFailed, const FrameBuffer& destination) = 0;
    // Frame n as read ahead, where it is still wanted (what its read said
    // is said now); null where it is not.
    virtual QelMxf::FramePtr readOf(Int32 n) = 0;
    // Drops every frame ahead.
    virtual void drop() = 0;

    // Frames decoded at once, at most; 0 while not decoding ahead.
    virtual int threads() const = 0;
    // Frames read ahead and not yet delivered or taken back.
    virtual std::size_t frames() const = 0;
    // What those frames hold of the budget (pictures and stored bytes); the
    // memory kept for the next frames aside.
    virtual QelMxf::UInt64 bytes() const = 0;

protected:
    DecodingAhead() = default;
    struct Job;
    // A job delivered, once its delivery is done with.
    virtual void release(std::unique_ptr<Job> job) noexcept = 0;
    // decoded: its picture was decoded ahead for the destination's layout.
    Delivery delivery(std::unique_ptr<Job> job, bool decoded);
};

// What a request gets of what was read ahead; the frame's job goes back
// when it goes.
class DecodingAhead::Delivery {
public:
    Delivery(Delivery&& other) noexcept;
    Delivery& operator=(Delivery&&) = delete;
    ~Delivery();

    // The frame as read ahead, what reading it said said now; null where it
    // was not read ahead, or its read failed: the frame is drawn as one
    // thread draws it.
    QelMxf::FramePtr read();
    // The frame's picture into the destination as decoded ahead, what
    // decoding it said said now; false where it was not decoded ahead for
    // the destination, or failed: the frame is drawn from what was read.
    bool pictureInto(FrameBuffer& destination);

private:
    friend class DecodingAhead;
    Delivery(DecodingAhead* from, std::unique_ptr<Job> job, bool decoded);

    DecodingAhead* from;
    std::unique_ptr<Job> job;
    bool decoded;
};

} // namespace QelFiles
