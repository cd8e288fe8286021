// An in-memory byte stream over a DataChunk: what a codec puts between its
// image library's read and write callbacks and the chunks of one frame.
//
// Reading: over a chunk the caller keeps alive (borrowed, not counted).
// Writing: into a new chunk of its own, grown in steps of the granularity,
// handed out with takeData. The position never passes the end of the data;
// a failed operation changes neither position nor data. Owned by one codec
// call on one thread.
#pragma once

#include <cstddef>
#include <vector>

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "core/Types.h"

namespace QelFiles {

class MemoryFile {
public:
    // Reading; a null or empty chunk fails at the first read, skip or seek.
    explicit MemoryFile(const vevido::DataChunk* chunk);
    // Writing, into a new empty chunk with that allocation granularity
    // (0x100000 for the JPEG, JPEG 2000 and OpenEXR codecs).
    explicit MemoryFile(QelMxf::UInt64 granularity);
    // Writing into the chunk from its start, its bytes dropped but its
    // memory kept (ChunkReuse), growing it in steps of that granularity.
    MemoryFile(const vevido::DataChunkPtr& chunk, QelMxf::UInt64 granularity);
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The chunk written or read. LogicExc "Write Data is NULL" or "Read Data
    // is NULL" (no chunk, or a chunk that never had a buffer).
    const vevido::DataChunk& data() const;
    // Copies up to count bytes from the position on; 0 at the end.
    QelMxf::UInt64 read(void* destination, QelMxf::UInt64 count);
    // The bytes from the position on, moving the position past count of
    // them; IoExc "MemoryRead past end of file" when fewer remain.
    const QelMxf::UInt8* readPointer(QelMxf::UInt64 count);
    // Writes at the position, growing the data as needed (overwrites after
    // a seek back). ArgExc "Trying to write to read-only file" when reading.
    QelMxf::UInt64 write(const void* source, QelMxf::UInt64 count);
    // The next count bytes from the position on, as write would leave
    // them but for their contents (unset where new), for the caller to
    // fill; the position moves past them. As write fails.
    QelMxf::UInt8* room(QelMxf::UInt64 count);
    // The written chunk, shared with this file. NullExc "Should only call
    // this when you've been writing." when reading.
    vevido::DataChunkPtr takeData();
    // ArgExc "Seeking beyond end of file" past the end of the data.
    void seek(QelMxf::UInt64 target);

    // Offset of the next read or write; adapters read it, and set it to 0.
    QelMxf::UInt64 position;

private:
    const vevido::DataChunk* readChunk;
    vevido::DataChunk* writeChunk;
    vevido::DataChunkPtr writeHolder;
};

// Memory a codec hands out with every frame (a chunk it stores, or the
// memory of a frame it queues) and takes again for the next frame once
// nothing else holds it: pages that are not fresh, and so neither faulted
// in nor cleared by the system, every frame. One per codec: codecs never
// share it.
class ChunkReuse {
public:
    // Keeping one chunk, or up to kept where that many are in use at once
    // (a codec's chunk written behind the caller while it makes the next).
    explicit ChunkReuse(std::size_t kept = 1);

    // A chunk of size bytes, its contents whatever they were: one taken
    // before when only this holds it any more and it has the room (the last
    // release by another holder, on any thread, comes before), else a new
    // one, kept for next time: in a place an allocation that failed left
    // empty, or beside those kept while they are fewer than kept, otherwise
    // in the place of one free but short, else of one held elsewhere.
    // bad_alloc where the memory cannot be had, the place it was to take
    // left empty.
    vevido::DataChunkPtr take(QelMxf::UInt64 size);

private:
    std::vector<vevido::DataChunkPtr> spares;
    std::size_t kept;
};

} // namespace QelFiles
