// GUID generator standing in for CoCreateGuid.
#pragma once

#include <cstdint>

namespace platform {

// Field layout of a Win32 GUID; the fields lie little-endian in memory.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

// Fills the 16 bytes of *guid from the kernel's random source with the
// RFC 4122 version 4 and variant bits set. Returns 0 on success, -1 when
// no random bytes could be had (the GUID is then left untouched).
int CoCreateGuid(GUID* guid);

} // namespace platform
