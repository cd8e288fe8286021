// Reading essence back: a GCReader hands the KLV items of one essence
// container to a handler; a BodyReader finds the partition and file position
// of a stream offset and reads on item by item across partitions.
#pragma once

#include <map>
#include <vector>

#include "core/SmartPtr.h"
#include "core/Types.h"
#include "mxf/file/KLVObject.h"
#include "mxf/file/MXFFile.h"

namespace vevido {

class GCReader;
typedef SmartPtr<GCReader> GCReaderPtr;

// Where the sound elements of an essence container end: the one rule for
// the reader of a frame, the walk over the essence and the sound after the
// last frame. A sound element whose claim is followed by a whole item ends
// there. One whose claim is not, overruns an item known to be there or
// holds more than a frame's sound lies: it ends at the first whole item
// that stands inside its claim, its own bytes those before it, or where
// none does at the known item it overruns (else at its claim).
//
// Known items: Limit, where a key starts there (the next frame's place);
// a partition pack the file's table lists and its bytes hold; the end of
// the file. A whole item: a known one; a partition pack naming its own
// place; a whole key of an item the essence holds (an element of its
// tracks, a system item, fill) whose length holds: a known item or such a
// key stands where it ends (or the file ends in that key, or inside the
// item, where its end is the first known item), or it is a sound element
// that lies and ends by this rule. Bytes that only begin as a key does are
// sound.
//
// The search passes once over the bytes, from the claim's start to the
// first whole item or the first known one, whatever they hold; it looks
// at whole keys only, and each once. Sound elements side by side whose
// claims lie each end at their own true end; the ends found for those
// after the first are kept for the calls that ask for them next.
class SoundElementEnds {
public:
    // The GC track numbers of the tracks read, pictures and sound, each
    // with the most value bytes one frame's sound element may hold (0 for
    // pictures, and where not known). Without tracks, any element key is
    // one of the essence's.
    std::map<UInt32, Int64> Tracks;

    // Where the element whose key is Key, whose value starts at ValueAt
    // and whose length claims it ends at End truly ends: End for any
    // element but sound. The file's position is kept.
    Int64 Find(MXFFile& File, const UInt8* Key, Int64 ValueAt, Int64 End, Int64 Limit = -1);

    // Whether a whole key is that of an item the essence holds.
    bool Holds(const UInt8* Key) const;

private:
    // The ends found for sound elements that lie, after the one asked for,
    // by the last search (with the Limit it had), by where their values
    // start: each with its claim and its end.
    struct Found {
        Int64 Claimed, End;
    };
    std::map<Int64, Found> Ahead;
    Int64 AheadLimit = -1;

    class Search;
};

// Receives the items a GCReader reads: key and length are read, the value
// is not (read it through the item). True to go on reading.
class GCReadHandler_Base : public RefCount<GCReadHandler_Base> {
public:
    ~GCReadHandler_Base() override {}
    virtual bool HandleData(GCReaderPtr Caller, KLVObjectPtr Object) = 0;
};

typedef SmartPtr<GCReadHandler_Base> GCReadHandlerPtr;

class GCReader : public RefCount<GCReader> {
public:
    MXFFilePtr File;
    Int64 FileOffset = 0;       // position of the next item to read
    Int64 StreamOffset = 0;     // stream offset of that item
    Int64 ItemStreamOffset = 0; // where the last call's item started (StreamOffset when it read none)
    GCReadHandlerPtr DefaultHandler;
    GCReadHandlerPtr FillerHandler;
    // Hand the handlers essence elements only: every other item (fill,
    // system items, ...) is stepped over, without an item made for it
    // where the read-ahead holds its key and length.
    bool ElementsOnly = false;
    // Where the stretch being read ends (a file position, -1 for the end
    // of the file): an item running past it is not the stretch's, and a
    // search for the next key after a lost place stops there. The body
    // reader sets it.
    Int64 Limit = -1;
    // Places where an item should have started and none could be read: no
    // key, or a key whose length cannot be read or takes the item past the
    // end of the file, or past Limit where the next stretch starts with a
    // key. The reader had lost its place (a length before it that does not
    // hold) and went on from the next key. The caller empties it.
    std::vector<Int64> LostPlaces;
    // Where the sound elements read end, their tracks set by the caller.
    SoundElementEnds SoundEnds;
    // Sound elements whose length ran past an item that starts inside them
    // (SoundEnds): each was handed cut there, holding Held of the
    // Claimed bytes its length names, and the read went on from that item.
    // The caller empties it.
    struct CutItem {
        Int64 Offset; // of the element's key
        Int64 Claimed;
        Int64 Held;
    };
    std::vector<CutItem> CutItems;
    // The last read met an item that runs past Limit where no key starts:
    // the stretch ends inside the item (as an edit unit of clip-wrapped
    // essence does), and the read there.
    bool EndsInsideItem = false;

    GCReader(MXFFilePtr File, GCReadHandlerPtr DefaultHandler = nullptr, GCReadHandlerPtr FillerHandler = nullptr);
    ~GCReader() override;

    GCReader(const GCReader&) = delete;
    GCReader& operator=(const GCReader&) = delete;

    // Reads and dispatches the next item; true at a partition pack (which
    // is left for the caller), after a handled item, and after a lost place,
    // having moved on to the next key, Limit or the end of the file; false
    // at the end of the file, at an item the stretch ends inside
    // (EndsInsideItem), for an item that cannot be read, and when the
    // handler stops.
    bool ReadFromFile();
    bool HandleData(const KLVObjectPtr& Object);

private:
    // Notes FileOffset as a lost place and moves the reader on to the next
    // key, Limit or the end of the file, by one byte at least.
    void SkipToNextKey();
    // Whether an item ending at End lies where this stretch may hold it,
    // skipping on when it does not, or ending the read (EndsInsideItem)
    // where the stretch ends inside it.
    enum class Fit { Fits, Skipped, EndsInside };
    Fit ItemFits(Int64 End);
};

// Whether the key is a sound element's (of a content package or of the
// generic container).
bool IsSoundElementKey(const UInt8* Key);

} // namespace vevido
