/*
 * Wraps a platform file descriptor as a byte stream. The constructor opens the file and throws
 * IoExc when that fails; each other method hands its call to the platform's low-level I/O. read,
 * readAt and write turn any negative count into -1, and size gives -1 when the file's status
 * cannot be read. seek, readAt and truncate refuse positions above the signed 64-bit range.
 */
#include "core/Exceptions.h"
#include "core/IOStream.h"
#include "platform/LowIO.h"

namespace QelMxf {

StdIOStream::StdIOStream(const char* Path, Int32 Mode) : Descriptor(-1), Path(Path ? Path : "")
{
    using namespace platform;
    // Mode 1 alone creates the file or empties it for reading and writing; any other mode opens it
    // read-only.
    if (Mode == 1)
        Descriptor = _open(Path, OpenBinary | OpenTruncate | OpenCreate | OpenReadWrite, PermRead | PermWrite);
    else
        Descriptor = _open(Path, OpenBinary | OpenReadOnly, 0);

    if (Descriptor < 0) throw IoExc("Failed to open file.");
}

StdIOStream::~StdIOStream()
{
    platform::_close(Descriptor);
    Descriptor = 0;
}

Int32 StdIOStream::seek(UInt64 Position)
{
    // Positions beyond the signed range cannot be reached.
    if (Position > static_cast<UInt64>(INT64_MAX)) return -1;
    return platform::_lseeki64(Descriptor, static_cast<Int64>(Position), 0) == -1 ? -1 : 0;
}

Int64 StdIOStream::read(UInt8* Buffer, std::size_t Count)
{
    Int64 Got = platform::_read(Descriptor, Buffer, Count);
    return Got < 0 ? -1 : Got;
}

Int64 StdIOStream::readAt(UInt64 Position, UInt8* Buffer, std::size_t Count)
{
    if (Position > static_cast<UInt64>(INT64_MAX)) return -1;
    Int64 Got = platform::_readAt(Descriptor, Buffer, Count, static_cast<Int64>(Position));
    return Got < 0 ? -1 : Got;
}

Int64 StdIOStream::write(const UInt8* Buffer, std::size_t Count)
{
    Int64 Put = platform::_write(Descriptor, Buffer, Count);
    return Put < 0 ? -1 : Put;
}

Int64 StdIOStream::tell()
{
    return platform::_telli64(Descriptor);
}

Int32 StdIOStream::flush()
{
    return platform::_commit(Descriptor);
}

Int32 StdIOStream::truncate(UInt64 Size)
{
    Int64 NewSize;
    // UINT64_MAX stands for the current position, so truncate(UINT64_MAX) cuts the file where the
    // stream stands.
    if (Size == UINT64_MAX) {
        NewSize = tell();
        if (NewSize < 0) return -1;
    } else {
        if (Size > static_cast<UInt64>(INT64_MAX)) return -1;
        NewSize = static_cast<Int64>(Size);
    }
    return platform::_chsize_s(Descriptor, NewSize);
}

Int64 StdIOStream::size()
{
    platform::Stat64 Info;
    if (platform::_fstat64(Descriptor, &Info) != 0) return -1;
    return Info.st_size;
}

} // namespace QelMxf
