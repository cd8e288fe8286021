// A stream read through another, with a budget of read calls: the call
// after the last one allowed throws ReadBudgetSpent, which no reader
// catches, so that a test of a read that would go on for ever fails
// instead of hanging. Give a budget proportional to the file's size.
//
//   vevido::test::MemoryStream Bytes(Changed);
//   vevido::test::ReadBudgetStream Stream(Bytes, Changed.size() / 8 + 256);
//   QelMxf::InputFile In(Stream);
#pragma once

#include <cstddef>
#include <stdexcept>

#include "core/IOStream.h"
#include "core/Types.h"

namespace vevido {
namespace test {

// Of no kind the libraries throw or catch.
struct ReadBudgetSpent : std::runtime_error {
    ReadBudgetSpent() : std::runtime_error("the stream's read budget is spent: the reading never ends") {}
};

class ReadBudgetStream : public QelMxf::IOStream {
public:
    ReadBudgetStream(QelMxf::IOStream& Wrapped, std::size_t Budget) : Inner(Wrapped), Left(Budget) {}
    ReadBudgetStream(const ReadBudgetStream&) = delete;
    ReadBudgetStream& operator=(const ReadBudgetStream&) = delete;

    Int32 seek(UInt64 Position) override { return Inner.seek(Position); }
    Int64 read(UInt8* Buffer, std::size_t Count) override
    {
        Spend();
        return Inner.read(Buffer, Count);
    }
    Int64 readAt(UInt64 Position, UInt8* Buffer, std::size_t Count) override
    {
        Spend();
        return Inner.readAt(Position, Buffer, Count);
    }
    Int64 write(const UInt8* Buffer, std::size_t Count) override { return Inner.write(Buffer, Count); }
    Int64 tell() override { return Inner.tell(); }
    Int32 flush() override { return Inner.flush(); }
    Int32 truncate(UInt64 Size) override { return Inner.truncate(Size); }
    Int64 size() override { return Inner.size(); }

private:
    void Spend()
    {
        if (Left == 0) throw ReadBudgetSpent();
        --Left;
    }

    QelMxf::IOStream& Inner;
    std::size_t Left;
};

} // namespace test
} // namespace vevido
