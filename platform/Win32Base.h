// The base types of the Win32 stand-ins, the system's error codes and the
// calling thread's last error, which every failing call sets.
#pragma once

#include "platform/Export.h"

#include <cstdint>

namespace platform {

// Win32File uses the address of each open's own object as its HANDLE value.
typedef void* HANDLE;
// BOOL results are the ints FALSE (0) and TRUE (1).
typedef int BOOL;
typedef std::uint32_t DWORD;
typedef std::int64_t LONGLONG;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// The codes keep the Win32 numeric values, so a caller comparing GetLastError against these
// constants sees the same numbers as on Windows.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// A failing call sets it and a successful one usually leaves it alone, though CreateFileW and
// GetFileSize also set it when they succeed.
PLATFORM_EXPORT DWORD GetLastError();
PLATFORM_EXPORT void SetLastError(DWORD error);

} // namespace platform
