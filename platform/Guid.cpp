#include "platform/Guid.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/random.h>

namespace platform {

int CoCreateGuid(GUID* guid)
{
    if (!guid) return -1;

    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;      // never fall back to a seeded generator
        }
        got += static_cast<std::size_t>(n);
    }

    // Memory byte 7 is the high byte of Data3 on a little-endian machine:
    // it carries the version nibble. Byte 8 carries the variant bits 10.
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);

    std::memcpy(guid, bytes, sizeof(bytes));
    return 0;
}

} // namespace platform
