// The stream interface behind every file the MXF layers read or write, and
// the stream over the C runtime's low-level file calls.
#pragma once

#include <cstddef>
#include <string>

#include "core/Types.h"

namespace QelMxf {

// Positions and sizes in bytes from the start of the file.
class IOStream {
public:
    virtual ~IOStream() {}
    // 0, or -1.
    virtual Int32 seek(UInt64 Position) = 0;
    // Bytes read (0 at the end of the file), or -1.
    virtual Int64 read(UInt8* Buffer, std::size_t Count) = 0;
    // Bytes written, or -1.
    virtual Int64 write(const UInt8* Buffer, std::size_t Count) = 0;
    // Current position, or -1.
    virtual Int64 tell() = 0;
    // 0, or non-zero.
    virtual Int32 flush() = 0;
    // Cuts or extends the file to Size (all ones: the current position);
    // 0, or non-zero.
    virtual Int32 truncate(UInt64 Size) = 0;
    // The file's size, or -1.
    virtual Int64 size() = 0;
    // What seek(Position) and read(Buffer, Count) would give: bytes read,
    // or -1 (also when the seek fails); afterwards the position is left
    // unspecified. Streams that read at a position in one call say so here.
    virtual Int64 readAt(UInt64 Position, UInt8* Buffer, std::size_t Count)
    {
        if (seek(Position) != 0) return -1;
        return read(Buffer, Count);
    }
    // The file's name as the user knows it (its path), for messages; empty
    // for a stream over no file of a name.
    virtual std::string name() const { return std::string(); }
};

class StdIOStream : public IOStream {
public:
    // Mode 1 creates the file or empties it, for reading and writing; any
    // other mode opens an existing file read-only. Throws IoExc
    // "Failed to open file." when it cannot.
    StdIOStream(const char* Path, Int32 Mode);
    ~StdIOStream() override;
    StdIOStream(const StdIOStream&) = delete;
    StdIOStream& operator=(const StdIOStream&) = delete;

    Int32 seek(UInt64 Position) override;
    Int64 read(UInt8* Buffer, std::size_t Count) override;
    Int64 write(const UInt8* Buffer, std::size_t Count) override;
    Int64 tell() override;
    Int32 flush() override;
    Int32 truncate(UInt64 Size) override;
    Int64 size() override;
    // One call that leaves the position alone.
    Int64 readAt(UInt64 Position, UInt8* Buffer, std::size_t Count) override;
    std::string name() const override { return Path; }

private:
    Int32 Descriptor;
    std::string Path;
};

} // namespace QelMxf
