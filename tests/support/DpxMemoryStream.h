// The DPX library's stream interfaces (dpx/Streams.h) over one
// MemoryStream, with a log of the calls the library makes. Link dpx to
// use it.
//
//   vevido::test::DpxMemoryStream Out;
//   dpx::Writer W(&Out);                 // ... write, then Out.Memory.Data
//   vevido::test::DpxMemoryStream In(Out.Memory.Data);
//   dpx::Reader R(&In);                  // ... In.Seeks, In.DirectReads
//
// Memory's faults apply; a full disk gives short counts, as fwrite does.
// A seek past the end of the bytes fails.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "dpx/Streams.h"
#include "tests/support/MemoryStream.h"

namespace vevido {
namespace test {

class DpxMemoryStream : public InStream, public OutStream {
public:
    MemoryStream Memory;
    std::vector<long> Seeks;         // every position a seek reached
    std::vector<size_t> Reads;       // the size asked of every read()
    std::vector<size_t> DirectReads; // the size asked of every readDirect()
    std::vector<size_t> Views;       // the size asked of every view()
    std::vector<size_t> Writes;      // the size of every write()

    explicit DpxMemoryStream(std::vector<UInt8> Bytes = {}) : Memory(std::move(Bytes)) { Memory.ShortWrites = true; }

    void ClearLog()
    {
        Seeks.clear();
        Reads.clear();
        DirectReads.clear();
        Views.clear();
        Writes.clear();
    }

    void rewind() override { Memory.Position = 0; }
    size_t read(void* buf, size_t size) override
    {
        Reads.push_back(size);
        return Got(Memory.read(static_cast<UInt8*>(buf), size));
    }
    size_t readDirect(void* buf, size_t size) override
    {
        DirectReads.push_back(size);
        return Got(Memory.read(static_cast<UInt8*>(buf), size));
    }
    // None where Memory's read faults are on: those bytes go through read.
    const void* view(size_t size) override
    {
        Views.push_back(size);
        if (Memory.FailReads || Memory.MaxRead || Memory.Position > Memory.Data.size() ||
            size > Memory.Data.size() - Memory.Position)
            return nullptr;
        const UInt8* bytes = Memory.Data.data() + Memory.Position;
        Memory.Position += size;
        return bytes;
    }
    bool endOfFile() const override { return Memory.Position >= Memory.Data.size(); }
    size_t write(const void* buf, size_t size) override
    {
        Writes.push_back(size);
        return Got(Memory.write(static_cast<const UInt8*>(buf), size));
    }
    bool seek(long offset, int origin) override
    {
        UInt64 Target = static_cast<UInt64>(offset);
        if (origin == InStream::kCurrent)
            Target += Memory.Position;
        else if (origin == InStream::kEnd)
            Target += Memory.Data.size();
        if (Target > Memory.Data.size() || Memory.seek(Target) != 0) return false;
        Seeks.push_back(static_cast<long>(Target));
        return true;
    }
    void flush() override {}

private:
    static size_t Got(Int64 Count) { return Count < 0 ? 0 : static_cast<size_t>(Count); }
};

} // namespace test
} // namespace vevido
