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
    // Where a read stops looking for the next key after a lost place: a
    // file position, -1 for the end of the file. The body reader sets it.
    Int64 Limit = -1;
    // Places where an item should have started and no key did: the reader
    // had lost its place (a length before it that does not hold) and went
    // on from the next key. The caller empties it.
    std::vector<Int64> LostPlaces;

    GCReader(MXFFilePtr File, GCReadHandlerPtr DefaultHandler = nullptr, GCReadHandlerPtr FillerHandler = nullptr);
    ~GCReader() override;

    GCReader(const GCReader&) = delete;
    GCReader& operator=(const GCReader&) = delete;

    // Reads and dispatches the next item; true at a partition pack (which
    // is left for the caller), after a handled item, and after a lost place
    // (bytes that begin no key), having moved on to the next key, the
    // limit or the end of the file; false at the end, for an unreadable
    // item or one running past the end of the file, and when the handler
    // stops.
    bool ReadFromFile();
    bool HandleData(const KLVObjectPtr& Object);
    // Whether an item can start at FileOffset (or the file ends there).
    // Bytes that begin no key are a lost place, handled as a read would.
    bool AtItem();

private:
    // Whether the bytes at FileOffset can begin an item; when they cannot,
    // the place is noted and the reader moved on to the next key.
    bool AtKey(const UInt8* Seen);
    void FindNextKey();
};

} // namespace vevido
