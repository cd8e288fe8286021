#include "movie/codecs/MemoryFile.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/Exceptions.h"

namespace QelFiles {

MemoryFile::MemoryFile(const vevido::DataChunk* chunk)
    : position(0), readChunk(chunk), writeChunk(nullptr), writeHolder()
{}

MemoryFile::MemoryFile(QelMxf::UInt64 granularity)
    : position(0), readChunk(nullptr), writeChunk(new vevido::DataChunk), writeHolder(writeChunk)
{
    writeChunk->Granularity = granularity;
}

MemoryFile::MemoryFile(const vevido::DataChunkPtr& chunk, QelMxf::UInt64 granularity)
    : position(0), readChunk(nullptr), writeChunk(chunk.GetPtr()), writeHolder(chunk)
{
    if (!writeChunk) throw QelMxf::NullExc("Should only call this when you've been writing.");
    writeChunk->Resize(0);
    writeChunk->Granularity = granularity;
}

const vevido::DataChunk& MemoryFile::data() const
{
    if (writeHolder) {
        if (!writeChunk) throw QelMxf::LogicExc("Write Data is NULL");
        return *writeChunk;
    }
    if (!readChunk || !readChunk->Data) throw QelMxf::LogicExc("Read Data is NULL");
    return *readChunk;
}

QelMxf::UInt64 MemoryFile::read(void* destination, QelMxf::UInt64 count)
{
    const vevido::DataChunk& chunk = data();
    const QelMxf::UInt64 left = chunk.Size - position;
    const QelMxf::UInt64 n = count < left ? count : left;
    if (n) std::memcpy(destination, chunk.Data + position, static_cast<std::size_t>(n));
    position += n;
    return n;
}

const QelMxf::UInt8* MemoryFile::readPointer(QelMxf::UInt64 count)
{
    const vevido::DataChunk& chunk = data();
    if (chunk.Size - position < count) throw QelMxf::IoExc("MemoryRead past end of file");
    const QelMxf::UInt8* bytes = chunk.Data + position;
    position += count;
    return bytes;
}

QelMxf::UInt64 MemoryFile::write(const void* source, QelMxf::UInt64 count)
{
    if (!writeHolder || !writeChunk) throw QelMxf::ArgExc("Trying to write to read-only file");
    if (count > std::numeric_limits<QelMxf::UInt64>::max() - position) throw std::bad_alloc();
    const QelMxf::UInt64 end = position + count;
    if (end > writeChunk->Size) writeChunk->Resize(end, true);
    if (count) std::memcpy(writeChunk->Data + position, source, static_cast<std::size_t>(count));
    position = end;
    return count;
}

QelMxf::UInt8* MemoryFile::room(QelMxf::UInt64 count)
{
    if (!writeHolder || !writeChunk) throw QelMxf::ArgExc("Trying to write to read-only file");
    if (count > std::numeric_limits<QelMxf::UInt64>::max() - position) throw std::bad_alloc();
    const QelMxf::UInt64 end = position + count;
    if (end > writeChunk->Size) writeChunk->Resize(end, true);
    QelMxf::UInt8* start = writeChunk->Data + position;
    position = end;
    return start;
}

vevido::DataChunkPtr MemoryFile::takeData()
{
    if (!writeHolder) throw QelMxf::NullExc("Should only call this when you've been writing.");
    return writeHolder;
}

void MemoryFile::seek(QelMxf::UInt64 target)
{
    if (target > data().Size) throw QelMxf::ArgExc("Seeking beyond end of file");
    position = target;
}

namespace {

class SpareChunk : public vevido::DataChunk {
public:
    explicit SpareChunk(QelMxf::UInt64 size) : DataChunk(size) {}

    // True when the reference of the caller is the only one; read as the
    // last release by another holder left it, so that the memory is taken
    // again only after that holder's last use.
    bool heldOnlyOnce() const { return Count.load(std::memory_order_acquire) == 1; }
};

} // namespace

ChunkReuse::ChunkReuse(std::size_t kept) : kept(kept < 1 ? 1 : kept)
{
    spares.reserve(this->kept);
}

vevido::DataChunkPtr ChunkReuse::take(QelMxf::UInt64 size)
{
    // Only SpareChunks are ever kept; a place is empty where the memory for
    // its new chunk could not be had.
    auto free = [](const vevido::DataChunkPtr& spare) {
        return static_cast<const SpareChunk*>(spare.GetPtr())->heldOnlyOnce() && !spare->ExternalBuffer;
    };
    std::size_t place = spares.size();
    for (std::size_t i = 0; i < spares.size(); ++i) {
        vevido::DataChunkPtr& spare = spares[i];
        if (!spare) {
            if (place == spares.size()) place = i;
        } else if (free(spare) && spare->AllocatedSize >= size) {
            spare->Granularity = 0;
            spare->Resize(size, false);
            return spare;
        }
    }
    // A new one in an empty place, or beside those kept while they are
    // fewer than kept, else in the place of one free but short, else of
    // one held elsewhere; the old memory goes before the new is taken.
    if (place == spares.size()) {
        if (place == kept) {
            place = 0;
            for (std::size_t i = 0; i < spares.size(); ++i)
                if (free(spares[i])) place = i;
            spares[place] = nullptr;
        } else {
            spares.emplace_back();
        }
    }
    spares[place] = new SpareChunk(size);
    return spares[place];
}

} // namespace QelFiles
