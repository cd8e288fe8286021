/*
 * Wraps a Win32 file handle as a QelMxf::IOStream: the constructor opens the file for writing or
 * for reading, and each other method maps one stream call onto Win32 calls on that handle. Reads
 * and writes go through InPieces, which splits a request into calls of at most PieceBytes because
 * ReadFile and WriteFile count in 32 bits. Positions travel as signed 64-bit LARGE_INTEGER values,
 * so seek and truncate refuse anything above INT64_MAX.
 */
#include "plugin/PlatformIOStream.h"

#include <algorithm>
#include <cstdint>

#include "core/Exceptions.h"
#include "platform/Utf16.h"

namespace plugin {

namespace {

constexpr UInt64 LargestPosition = static_cast<UInt64>(INT64_MAX);

// Runs Step(offset, piece, &done) over count bytes in pieces of at most
// pieceBytes, stopping at a failed or short piece. Returns the bytes done,
// or -1 when the first piece failed with nothing done.
template<class StepFn>
Int64 InPieces(std::size_t count, platform::DWORD pieceBytes, StepFn Step)
{
    std::size_t done = 0;
    while (done < count) {
        // With count 2.5 GiB and pieces of 1 GiB, the calls move 1 GiB, then 1 GiB, then 0.5 GiB.
        platform::DWORD piece = static_cast<platform::DWORD>(std::min<std::size_t>(count - done, pieceBytes));
        platform::DWORD moved = 0;
        bool ok = Step(done, piece, &moved);
        done += moved;
        // A failure after earlier pieces still reports the bytes already moved, so -1 appears only
        // when nothing moved at all.
        if (!ok) return done ? static_cast<Int64>(done) : -1;
        // A short piece, such as a read reaching the end of the file, ends the loop without an
        // error.
        if (moved < piece) break;
    }
    return static_cast<Int64>(done);
}

} // namespace

PlatformIOStream::PlatformIOStream(const char16_t* path, Int32 mode, platform::DWORD pieceBytes)
    : Open(false), File(platform::INVALID_HANDLE_VALUE), PieceBytes(std::max<platform::DWORD>(pieceBytes, 1))
{
    using namespace platform;
    if (mode == 1)
        File = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    else
        File = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (File == INVALID_HANDLE_VALUE) throw QelMxf::IoExc("Couldn't open file.");
    Open = true;
    // A path that does not convert leaves the name empty rather than failing the open.
    if (!Utf16ToUtf8(path, Name)) Name.clear();
}

PlatformIOStream::~PlatformIOStream()
{
    if (Open) platform::CloseHandle(File);
}

Int32 PlatformIOStream::seek(UInt64 position)
{
    if (position > LargestPosition) return -1;
    platform::LARGE_INTEGER distance{static_cast<Int64>(position)};
    return platform::SetFilePointerEx(File, distance, nullptr, platform::FILE_BEGIN) ? 0 : -1;
}

Int64 PlatformIOStream::read(UInt8* buffer, std::size_t count)
{
    return InPieces(count, PieceBytes, [&](std::size_t offset, platform::DWORD piece, platform::DWORD* moved) {
        return platform::ReadFile(File, buffer + offset, piece, moved, nullptr) != 0;
    });
}

Int64 PlatformIOStream::write(const UInt8* buffer, std::size_t count)
{
    return InPieces(count, PieceBytes, [&](std::size_t offset, platform::DWORD piece, platform::DWORD* moved) {
        return platform::WriteFile(File, buffer + offset, piece, moved, nullptr) != 0;
    });
}

Int64 PlatformIOStream::tell()
{
    platform::LARGE_INTEGER position{0};
    // Moving by 0 from FILE_CURRENT reports the position without changing it.
    if (!platform::SetFilePointerEx(File, platform::LARGE_INTEGER{0}, &position, platform::FILE_CURRENT))
        throw QelMxf::IoExc("Error calling SetFilePointerEx().");
    return position.QuadPart;
}

Int32 PlatformIOStream::flush()
{
    return platform::FlushFileBuffers(File) ? 0 : -1;
}

Int32 PlatformIOStream::truncate(UInt64 length)
{
    Int64 valid;
    // All ones stand for the current position, read through tell, which throws on failure.
    if (length == UINT64_MAX) {
        valid = tell();
    } else {
        if (length > LargestPosition) return -1;
        valid = static_cast<Int64>(length);
    }
    return platform::SetFileValidData(File, valid) ? 0 : -1;
}

Int64 PlatformIOStream::size()
{
    platform::DWORD high = 0;
    platform::DWORD low = platform::GetFileSize(File, &high);
    // INVALID_FILE_SIZE is also a possible low half, so only a set error code marks failure.
    if (low == platform::INVALID_FILE_SIZE && platform::GetLastError() != platform::ERROR_SUCCESS) return -1;
    // High 1 and low 0x10 give 0x100000010.
    return static_cast<Int64>((static_cast<UInt64>(high) << 32) | low);
}

} // namespace plugin
