/*
 * Holds a per-thread last error code, starting at success, for callers to set and read back.
 */
#include "platform/Win32Base.h"

namespace platform {

namespace {

thread_local DWORD LastError = ERROR_SUCCESS;

} // namespace

DWORD GetLastError()
{
    return LastError;
}

void SetLastError(DWORD error)
{
    LastError = error;
}

} // namespace platform
