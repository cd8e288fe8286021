// The plug-in's stream over a Win32 file handle opened by a UTF-16 path.
#pragma once

#include <cstddef>
#include <string>

#include "core/IOStream.h"
#include "core/Types.h"
#include "platform/Win32File.h"

namespace plugin {

using QelMxf::Int32;
using QelMxf::Int64;
using QelMxf::UInt64;
using QelMxf::UInt8;

class PlatformIOStream : public QelMxf::IOStream {
public:
    // ReadFile and WriteFile take 32-bit counts: larger requests go in
    // pieces of at most this many bytes (whole GiB keep the pieces aligned).
    static constexpr platform::DWORD MaxPieceBytes = 1u << 30;

    // Mode 1 creates the file, or empties an existing one, for writing and
    // shares nothing; any other mode opens an existing file for reading and
    // shares reading only. Throws QelMxf::IoExc "Couldn't open file." when
    // the file cannot be had. pieceBytes (1 or more) bounds each ReadFile
    // and WriteFile call.
    PlatformIOStream(const char16_t* path, Int32 mode, platform::DWORD pieceBytes = MaxPieceBytes);
    ~PlatformIOStream() override;
    PlatformIOStream(const PlatformIOStream&) = delete;
    PlatformIOStream& operator=(const PlatformIOStream&) = delete;

    // 0, or -1.
    Int32 seek(UInt64 position) override;
    // Bytes read (0 at the end of the file); -1 when the first piece fails.
    Int64 read(UInt8* buffer, std::size_t count) override;
    // Bytes written; -1 when the first piece fails with nothing written.
    Int64 write(const UInt8* buffer, std::size_t count) override;
    // Throws QelMxf::IoExc "Error calling SetFilePointerEx()." on failure.
    Int64 tell() override;
    // 0, or -1.
    Int32 flush() override;
    // Declares the first length bytes (all ones: up to the current
    // position) valid: 0, or -1. Never changes the file's size.
    Int32 truncate(UInt64 length) override;
    // The file's size, or -1.
    Int64 size() override;
    // The path in UTF-8.
    std::string name() const override { return Name; }

private:
    bool Open;
    platform::HANDLE File;
    platform::DWORD PieceBytes;
    std::string Name;
};

} // namespace plugin
