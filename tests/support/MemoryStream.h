// The one in-memory stream of the tests and benchmarks: a growable file in
// memory behind QelMxf::IOStream, whose faults are switched on by setting
// its fields, and which counts what the caller asked of it. CountingStream
// counts the same of any other stream it passes the calls on to.
//
//   vevido::test::MemoryStream Stream(Bytes);  // or empty, to write into
//   Stream.MaxRead = 10;                       // every read gives 10 at most
//   MXFFilePtr File(new MXFFile);
//   File->OpenNewHandle(Stream.GetHandle());   // registered on first use
//
//   vevido::test::CountingStream Counted(Stream);  // what a reader asks of it
//   QelFiles::InputFile In(Counted);
//   EXPECT_LE(Counted.ReadCalls, ...);
//
//   // A read that would go on for ever fails the test instead of hanging
//   // it: give a budget of read calls proportional to the file's size.
//   vevido::test::CountingStream Budgeted(Stream, Bytes.size() / 8 + 256);
//   // The same over bytes of a file, damaged ones above all:
//   vevido::test::BudgetedStream S(Bytes);
//   QelMxf::InputFile In(S.Stream);
//
//   // A copy cut at byte Size, without copying; read through a budget:
//   vevido::test::CutStream Cut(Bytes, Size);
//   vevido::test::CountingStream Budgeted(Cut, Size / 8 + 256);
//
// Data and Position are public: tests read what was written and move the
// position by hand. The DPX library's stream interfaces are in
// tests/support/DpxMemoryStream.h, over this same stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/FileHandles.h"
#include "core/IOStream.h"
#include "core/Types.h"

namespace vevido {
namespace test {

// What a caller asked of a stream.
struct StreamCounts {
    std::size_t ReadCalls = 0;
    std::size_t LargestRead = 0; // the largest count asked of one read
    UInt64 BytesRead = 0;        // bytes given by all reads
    UInt64 Written = 0;          // bytes written in all
    std::size_t SeekCalls = 0;
    std::size_t SizeCalls = 0;
    std::size_t TellCalls = 0;

protected:
    void CountRead(std::size_t Asked, Int64 Got)
    {
        ++ReadCalls;
        LargestRead = std::max(LargestRead, Asked);
        if (Got > 0) BytesRead += static_cast<UInt64>(Got);
    }
};

class MemoryStream : public QelMxf::IOStream, public StreamCounts {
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
        if (FailReads) {
            CountRead(Count, -1);
            return -1;
        }
        std::size_t n = 0;
        if (Position < Data.size()) {
            n = static_cast<std::size_t>(std::min<UInt64>(Count, Data.size() - Position));
            if (MaxRead && n > MaxRead) n = MaxRead;
            if (n) std::memcpy(Buffer, Data.data() + Position, n);
            Position += n;
        }
        CountRead(Count, static_cast<Int64>(n));
        return static_cast<Int64>(n);
    }
    Int64 write(const UInt8* Buffer, std::size_t Count) override;
    Int64 tell() override
    {
        ++TellCalls;
        return static_cast<Int64>(Position);
    }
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

// Thrown by a CountingStream whose read budget is spent: of no kind the
// libraries throw or catch.
struct ReadBudgetSpent : std::runtime_error {
    ReadBudgetSpent() : std::runtime_error("the stream's read budget is spent: the reading never ends") {}
};

// Passes every call on to another stream, counting it. With a read budget,
// the read call after the last one allowed throws ReadBudgetSpent.
class CountingStream : public QelMxf::IOStream, public StreamCounts {
public:
    explicit CountingStream(QelMxf::IOStream& To, std::size_t ReadBudget = 0) : Base(To), Budget(ReadBudget) {}
    CountingStream(const CountingStream&) = delete;
    CountingStream& operator=(const CountingStream&) = delete;

    Int32 seek(UInt64 To) override
    {
        ++SeekCalls;
        return Base.seek(To);
    }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        Spend();
        const Int64 Got = Base.read(Buffer, Count);
        CountRead(Count, Got);
        return Got;
    }
    Int64 readAt(UInt64 Position, UInt8* Buffer, std::size_t Count) override
    {
        Spend();
        ++SeekCalls;
        const Int64 Got = Base.readAt(Position, Buffer, Count);
        CountRead(Count, Got);
        return Got;
    }
    Int64 write(const UInt8* Buffer, std::size_t Count) override
    {
        const Int64 Put = Base.write(Buffer, Count);
        if (Put > 0) Written += static_cast<UInt64>(Put);
        return Put;
    }
    Int64 tell() override
    {
        ++TellCalls;
        return Base.tell();
    }
    Int32 flush() override { return Base.flush(); }
    Int32 truncate(UInt64 Size) override { return Base.truncate(Size); }
    Int64 size() override
    {
        ++SizeCalls;
        return Base.size();
    }

private:
    void Spend()
    {
        if (Budget != 0 && ReadCalls >= Budget) throw ReadBudgetSpent();
    }

    QelMxf::IOStream& Base;
    std::size_t Budget; // read calls allowed; 0: no limit
};

// The first Size bytes of bytes the caller keeps, read only: a file cut
// short at any byte without a copy of its bytes per cut.
class CutStream : public QelMxf::IOStream {
public:
    CutStream(const std::vector<UInt8>& Bytes, std::size_t Size)
        : Data(Bytes.data()), Size(std::min(Size, Bytes.size()))
    {}
    CutStream(const CutStream&) = delete;
    CutStream& operator=(const CutStream&) = delete;

    Int32 seek(UInt64 To) override
    {
        if (To > (UInt64(1) << 62)) return -1;
        Position = To;
        return 0;
    }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        std::size_t n = 0;
        if (Position < Size) {
            n = static_cast<std::size_t>(std::min<UInt64>(Count, Size - Position));
            std::memcpy(Buffer, Data + Position, n);
            Position += n;
        }
        return static_cast<Int64>(n);
    }
    Int64 write(const UInt8*, std::size_t) override { return -1; }
    Int64 tell() override { return static_cast<Int64>(Position); }
    Int32 flush() override { return 0; }
    Int32 truncate(UInt64) override { return -1; }
    Int64 size() override { return static_cast<Int64>(Size); }

private:
    const UInt8* Data; // not owned
    std::size_t Size;
    UInt64 Position = 0;
};

// Bytes in memory read through a budget of read calls proportional to
// their size, which reading every frame of them, more than once, stays far
// within. A read that goes on within the read-ahead of MXFFile makes no
// calls: that one the time limit of the test ends (TimeLimit.h).
struct BudgetedStream {
    MemoryStream Stored;
    CountingStream Stream;
    explicit BudgetedStream(std::vector<UInt8> Bytes)
        : Stored(std::move(Bytes)), Stream(Stored, Stored.Data.size() / 8 + 256)
    {}
};

} // namespace test
} // namespace vevido
