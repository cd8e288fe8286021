// Win32 file calls over POSIX descriptors. Paths are UTF-16, converted to
// UTF-8. Share modes are kept in one table for the whole process, so an
// open that the modes of the file's other opens exclude fails with
// ERROR_SHARING_VIOLATION, as on Windows. Each handle has its own file
// position. Failures set the calling thread's last error.
#pragma once

#include "platform/Export.h"
#include "platform/Win32Base.h"

#include <cstdint>

namespace platform {

// Only the 64-bit member of the Win32 union is used.
struct LARGE_INTEGER {
    LONGLONG QuadPart;
};

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// (HANDLE)-1.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));

// Opens or creates a file. Access is GENERIC_READ and/or GENERIC_WRITE;
// security attributes, flags other than attributes and template files are
// not supported (must be null / FILE_ATTRIBUTE_NORMAL or 0). CREATE_ALWAYS
// on an existing file empties it and sets ERROR_ALREADY_EXISTS. Directories
// are refused with ERROR_ACCESS_DENIED. INVALID_HANDLE_VALUE on failure.
PLATFORM_EXPORT HANDLE CreateFileW(const char16_t* path, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to count bytes at the handle's position, all of them unless the
// file ends first; *read is 0 at the end. Overlapped I/O is not supported.
PLATFORM_EXPORT BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);

// Writes count bytes at the handle's position; FALSE, with the bytes that
// did go out in *written, when not all could be written.
PLATFORM_EXPORT BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);

// Moves the position from the start, the current position or the end;
// positions before the start fail with ERROR_NEGATIVE_SEEK.
PLATFORM_EXPORT BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);

// Writes the file's data through to the disk; needs GENERIC_WRITE.
PLATFORM_EXPORT BOOL FlushFileBuffers(HANDLE file);

// Declares the first length bytes valid. POSIX files have no valid-data
// length (bytes never written read as zero already), so this checks the
// request as Windows does: a handle with GENERIC_WRITE and a length from 0
// to the file's size.
PLATFORM_EXPORT BOOL SetFileValidData(HANDLE file, LONGLONG length);

// The low 32 bits of the size; the high 32 bits go to *high when given.
// INVALID_FILE_SIZE with a last error on failure.
PLATFORM_EXPORT DWORD GetFileSize(HANDLE file, DWORD* high);

PLATFORM_EXPORT BOOL CloseHandle(HANDLE handle);

} // namespace platform
