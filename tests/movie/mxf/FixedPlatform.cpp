// Fixed stand-ins for the platform's GUID generator and clock, linked into
// the written-bytes tests in place of the real ones: every identifier and
// time stamp a writer makes is then the same on every run, and a written
// file can be compared byte for byte with a reference.
#include "platform/Guid.h"
#include "platform/Time.h"

#include <time.h>

#include "FixedPlatform.h"

namespace {

std::uint32_t Next = 0;

} // namespace

void RestartFixedGuids()
{
    Next = 0;
}

namespace platform {

int CoCreateGuid(GUID* guid)
{
    if (!guid) return -1;
    guid->Data1 = ++Next;
    guid->Data2 = 0x1234;
    guid->Data3 = 0x4567;                                                          // version 4
    const std::uint8_t Tail[8] = {0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67}; // variant 10
    for (int i = 0; i < 8; ++i) guid->Data4[i] = Tail[i];
    return 0;
}

void _ftime64(Timeb64* out)
{
    out->time = 1577934245; // 2020-01-02 03:04:05 UTC
    out->millitm = 678;
}

std::tm* _gmtime64(const std::int64_t* t, std::tm* out)
{
    if (!t || !out) return nullptr;
    time_t tt = static_cast<time_t>(*t);
    return gmtime_r(&tt, out);
}

} // namespace platform
