// Growable, reference-counted byte buffer.
#pragma once

#include <string>

#include "core/SmartPtr.h"
#include "core/Types.h"

namespace vevido {

class DataChunk;
typedef SmartPtr<DataChunk> DataChunkPtr;

// The fields are public: other layers read Size and Data and set
// Granularity directly. The allocation grows in multiples of Granularity
// (exactly as asked when 0) and never shrinks.
class DataChunk : public RefCount<DataChunk> {
public:
    UInt64 AllocatedSize;   // bytes allocated at Data
    UInt64 Granularity;     // allocation unit; 0 = exactly the size asked
    bool ExternalBuffer;    // the buffer is not ours to free
    UInt64 Size;            // bytes in use
    UInt8* Data;            // null while nothing is allocated

    DataChunk();
    // Size bytes, not initialised.
    explicit DataChunk(UInt64 InitSize);
    // A copy of InitSize bytes from InitData.
    DataChunk(UInt64 InitSize, const UInt8* InitData);
    // A copy of the other chunk's bytes (its granularity is not copied).
    explicit DataChunk(const DataChunkPtr& Other);
    DataChunk(const DataChunk& Other);
    // Makes this chunk hold the other's bytes and size.
    DataChunk& operator=(const DataChunk& Other);
    ~DataChunk() override;

    // Sets the bytes in use; growing past the allocation reallocates
    // (copying the bytes in use when PreserveContents), shrinking keeps it.
    void Resize(UInt64 NewSize, bool PreserveContents = true);
    // Makes room for NewSize bytes without changing Size.
    void ResizeBuffer(UInt64 NewSize);

    // Shows Count bytes at Buffer, which the chunk does not own: its own
    // buffer is freed, and whoever hands out the bytes keeps them alive
    // while the chunk shows them. Growing the chunk later copies them into
    // a buffer of its own.
    void View(UInt8* Buffer, UInt64 Count);

    // Writes Count bytes at Offset, growing the chunk when needed.
    void SetBytes(UInt64 Count, const UInt8* Buffer, UInt64 Offset = 0);
    // Writes Count bytes at the end.
    void AppendBytes(UInt64 Count, const UInt8* Buffer);

    // Copies the other's bytes to the start; never shrinks this chunk.
    void Set(const DataChunk& Other);
    void Set(const DataChunkPtr& Other);
    // Appends the other's bytes.
    void Append(const DataChunk& Other);
    void Append(const DataChunkPtr& Other);

    // The bytes as lower-case hex pairs separated by single blanks.
    std::string GetString() const;

private:
    void Grow(UInt64 NewAllocation, bool PreserveContents);
    bool OwnsAddress(const UInt8* Address) const;
};

} // namespace vevido
