/*
 * Out-of-line MemoryStream members: the registry handle, made on first request and dropped with
 * the stream, the write that obeys the full-disk fault, and truncate.
 */
#include "tests/support/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace vevido {
namespace test {

MemoryStream::~MemoryStream()
{
    if (Handle) unregisterStream(Handle);
}

int MemoryStream::GetHandle()
{
    if (!Handle) Handle = registerStream(this);
    return static_cast<int>(Handle);
}

Int64 MemoryStream::write(const UInt8* Buffer, std::size_t Count)
{
    // Past WritesAllowed the disk is full: without ShortWrites nothing is written and -1 returned;
    // with it, 10 asked with 4 allowed writes 4 and returns 4.
    std::size_t n = std::min(Count, WritesAllowed);
    if (n < Count && !ShortWrites) return -1;
    WritesAllowed -= n;
    // A write past the end grows Data, zero-filling any gap a seek beyond it left.
    if (Data.size() < Position + n) Data.resize(static_cast<std::size_t>(Position + n));
    if (n) std::memcpy(Data.data() + Position, Buffer, n);
    Position += n;
    Written += n;
    return static_cast<Int64>(n);
}

Int32 MemoryStream::truncate(UInt64 Size)
{
    // All ones cuts at the current position; any other Size sets the length, zero-filling when
    // larger.
    Data.resize(static_cast<std::size_t>(Size == ~UInt64(0) ? Position : Size));
    return 0;
}

} // namespace test
} // namespace vevido
