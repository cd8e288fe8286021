/*
 * Implements a byte buffer whose allocation only ever grows. Resize and ResizeBuffer send growth
 * through Grow, which rounds up to Granularity, allocates afresh, copies the bytes in use and
 * frees the old buffer unless it was a View. SetBytes and AppendBytes grow the chunk as needed.
 * When their source lies inside the chunk's own allocation, they first record its offset, so the
 * copy still finds the bytes after a reallocation. The destructor frees only a buffer the chunk
 * allocated itself.
 */
#include "core/DataChunk.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/Helpers.h"

namespace vevido {

DataChunk::DataChunk()
    : AllocatedSize(0), Granularity(0), ExternalBuffer(false), Size(0), Data(nullptr)
{
}

DataChunk::DataChunk(UInt64 InitSize) : DataChunk()
{
    Resize(InitSize);
}

DataChunk::DataChunk(UInt64 InitSize, const UInt8* InitData) : DataChunk()
{
    if (InitSize) {
        Resize(InitSize);
        std::memcpy(Data, InitData, static_cast<std::size_t>(InitSize));
    }
}

DataChunk::DataChunk(const DataChunkPtr& Other) : DataChunk(Other->Size, Other->Data)
{
}

DataChunk::DataChunk(const DataChunk& Other) : DataChunk(Other.Size, Other.Data)
{
}

DataChunk& DataChunk::operator=(const DataChunk& Other)
{
    if (this != &Other) {
        // PreserveContents is false because every byte is overwritten next, so growing skips the
        // copy; a smaller source shrinks Size but keeps the allocation.
        Resize(Other.Size, false);
        if (Other.Size) std::memcpy(Data, Other.Data, static_cast<std::size_t>(Other.Size));
    }
    return *this;
}

DataChunk::~DataChunk()
{
    // A buffer taken by View belongs to whoever handed it out and is left alone.
    if (!ExternalBuffer && Data) delete[] Data;
}

void DataChunk::Grow(UInt64 NewAllocation, bool PreserveContents)
{
    UInt64 Rounded = NewAllocation;
    if (Granularity) {
        // Grow is only reached with more than AllocatedSize, so NewAllocation is at least 1 and
        // the subtraction cannot wrap; 100 bytes at granularity 32 gives 4 units, 128 bytes.
        UInt64 Units = (NewAllocation - 1) / Granularity + 1;
        // Granularity * Units would overflow UInt64.
        if (Units > UINT64_MAX / Granularity) throw std::bad_alloc();
        Rounded = Granularity * Units;
    }
    // No object is larger than PTRDIFF_MAX: refused here, as the allocator
    // would (some abort rather than throw).
    if (Rounded > static_cast<UInt64>(PTRDIFF_MAX)) throw std::bad_alloc();

    UInt8* NewData = new UInt8[static_cast<std::size_t>(Rounded)];
    // Only Size bytes are copied, since Size still holds the old count while Resize runs.
    if (PreserveContents && Size && Data) std::memcpy(NewData, Data, static_cast<std::size_t>(Size));
    // After this the chunk owns a copy, even if it was showing an external buffer.
    if (!ExternalBuffer && Data) delete[] Data;
    Data = NewData;
    AllocatedSize = Rounded;
    ExternalBuffer = false;
}

void DataChunk::Resize(UInt64 NewSize, bool PreserveContents)
{
    if (NewSize == Size) return;
    // Shrinking only lowers Size; the allocation and the bytes past Size stay.
    if (NewSize > AllocatedSize) Grow(NewSize, PreserveContents);
    Size = NewSize;
}

void DataChunk::ResizeBuffer(UInt64 NewSize)
{
    if (AllocatedSize >= NewSize) return;
    Grow(NewSize, true);
}

void DataChunk::View(UInt8* Buffer, UInt64 Count)
{
    if (!ExternalBuffer && Data) delete[] Data;
    Data = Buffer;
    Size = Count;
    AllocatedSize = Count;
    ExternalBuffer = true;
}

void DataChunk::SetBytes(UInt64 Count, const UInt8* Buffer, UInt64 Offset)
{
    // A zero count still extends the chunk to Offset: SetBytes(0, p, 10) on a 4-byte chunk leaves
    // Size 10, with bytes 4 to 9 not set.
    if (!Count) {
        if (Offset > Size) Resize(Offset);
        return;
    }
    // Offset + Count would wrap.
    if (Count > UINT64_MAX - Offset) throw std::bad_alloc();
    if (OwnsAddress(Buffer)) {
        // The source's offset survives a reallocation by Resize; memmove also handles overlap with
        // the destination.
        UInt64 From = static_cast<UInt64>(Buffer - Data);
        if (Offset + Count > Size) Resize(Offset + Count);
        std::memmove(Data + Offset, Data + From, static_cast<std::size_t>(Count));
        return;
    }
    if (Offset + Count > Size) Resize(Offset + Count);
    std::memcpy(Data + Offset, Buffer, static_cast<std::size_t>(Count));
}

void DataChunk::AppendBytes(UInt64 Count, const UInt8* Buffer)
{
    if (!Count) return;
    // Size + Count would wrap.
    if (Count > UINT64_MAX - Size) throw std::bad_alloc();
    UInt64 OldSize = Size;
    if (OwnsAddress(Buffer)) {
        // Bytes of this very chunk: find them again after a reallocation.
        UInt64 From = static_cast<UInt64>(Buffer - Data);
        Resize(Size + Count);
        std::memmove(Data + OldSize, Data + From, static_cast<std::size_t>(Count));
        return;
    }
    Resize(Size + Count);
    std::memcpy(Data + OldSize, Buffer, static_cast<std::size_t>(Count));
}

void DataChunk::Set(const DataChunk& Other)
{
    // Set never shrinks: SetBytes only grows, so bytes past the other's size remain.
    if (&Other == this) return;
    if (Other.Size) SetBytes(Other.Size, Other.Data, 0);
}

void DataChunk::Set(const DataChunkPtr& Other)
{
    Set(*Other);
}

void DataChunk::Append(const DataChunk& Other)
{
    AppendBytes(Other.Size, Other.Data);
}

bool DataChunk::OwnsAddress(const UInt8* Address) const
{
    // Compared as integers: the address may lie in another allocation.
    auto A = reinterpret_cast<std::uintptr_t>(Address);
    auto Start = reinterpret_cast<std::uintptr_t>(Data);
    // A chunk with no buffer owns no address.
    return Data && A >= Start && A < Start + AllocatedSize;
}

void DataChunk::Append(const DataChunkPtr& Other)
{
    Append(*Other);
}

std::string DataChunk::GetString() const
{
    std::string Ret;
    // Bytes 0x0a 0xff give "0a ff"; an empty chunk gives "".
    for (UInt64 i = 0; i < Size; ++i) {
        if (i) Ret += ' ';
        Ret += Int2HexString(Data[i], 2);
    }
    return Ret;
}

} // namespace vevido
