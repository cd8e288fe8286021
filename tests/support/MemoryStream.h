// The one in-memory stream of the tests and benchmarks: a growable file in
// memory behind QelMxf::IOStream, whose faults are switched on by setting
// its fields, and which counts what the caller asked of it.
//
//   vevido::test::MemoryStream Stream(Bytes);  // or empty, to write into
//   Stream.MaxRead = 10;                       // every read gives 10 at most
//   MXFFilePtr File(new MXFFile);
//   File->OpenNewHandle(Stream.GetHandle());   // registered on first use
//
// Data and Position are public: tests read what was written and move the
// position by hand. The DPX library's stream interfaces are in
// tests/support/DpxMemoryStream.h, over this same stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "core/FileHandles.h"
#include "core/IOStream.h"
#include "core/Types.h"

namespace vevido {
namespace test {

class MemoryStream : public QelMxf::IOStream {
public:
    std::vector<UInt8> Data;
    UInt64 Position = 0;

    // Faults; all off by default.
    std::size_t MaxRead = 0;                     // non-zero: no read call gives more
    bool FailReads = false;                      // reads give -1
    std::size_t WritesAllowed = ~std::size_t(0); // bytes writable before the "disk is full"
    bool ShortWrites = false;                    // a full disk gives short counts instead of -1
    bool HideSize = false;                       // size() gives -1
    bool FailSeeks = false;                      // seek() gives -1 (as it does past 2^62)

    // What the caller did.
    std::size_t ReadCalls = 0;
    std::size_t LargestRead = 0; // the largest count asked of one read
    UInt64 Written = 0;          // bytes written in all
    std::size_t SeekCalls = 0;
    std::size_t SizeCalls = 0;

    MemoryStream() {}
    explicit MemoryStream(std::vector<UInt8> Initial) : Data(std::move(Initial)) {}
    // Unregisters the handle, if one was given out.
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // The stream's handle in the file-handle registry, registered on the
    // first call and kept while the stream lives.
    int GetHandle();

    // Defined here so that a caller holding the stream itself (a benchmark's
    // baseline) reads without a call.
    Int32 seek(UInt64 To) override
    {
        ++SeekCalls;
        // A real file cannot be positioned that far.
        if (FailSeeks || To > (UInt64(1) << 62)) return -1;
        Position = To;
        return 0;
    }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        ++ReadCalls;
        LargestRead = std::max(LargestRead, Count);
        if (FailReads) return -1;
        if (Position >= Data.size()) return 0;
        std::size_t n = static_cast<std::size_t>(std::min<UInt64>(Count, Data.size() - Position));
        if (MaxRead && n > MaxRead) n = MaxRead;
        if (n) std::memcpy(Buffer, Data.data() + Position, n);
        Position += n;
        return static_cast<Int64>(n);
    }
    Int64 write(const UInt8* Buffer, std::size_t Count) override;
    Int64 tell() override { return static_cast<Int64>(Position); }
    Int32 flush() override { return 0; }
    Int32 truncate(UInt64 Size) override;
    Int64 size() override
    {
        ++SizeCalls;
        return HideSize ? -1 : static_cast<Int64>(Data.size());
    }

private:
    FileHandle Handle = 0;
};

} // namespace test
} // namespace vevido
