// The C runtime's low-level file calls (_open family) over POSIX descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Open flags, with the values of the C runtime they stand in for.
constexpr int OpenReadOnly  = 0x0000;
constexpr int OpenWriteOnly = 0x0001;
constexpr int OpenReadWrite = 0x0002;
constexpr int OpenAppend    = 0x0008;
constexpr int OpenCreate    = 0x0100;
constexpr int OpenTruncate  = 0x0200;
constexpr int OpenExclusive = 0x0400;
constexpr int OpenText      = 0x4000;   // no text translation exists here
constexpr int OpenBinary    = 0x8000;

// Permission bits for a created file.
constexpr int PermRead  = 0x0100;       // owner read
constexpr int PermWrite = 0x0080;       // owner write

// Returns a descriptor, or -1 (errno set). A created file gets owner
// read/write at most, as the permission bits ask.
int _open(const char* path, int flags, int pmode = 0);

// Reads until count bytes arrived, the end of the file, or an error;
// retries on EINTR. Returns the bytes read (0 at the end of the file),
// or -1 when an error came before any byte.
std::int64_t _read(int fd, void* buffer, std::size_t count);

// Reads as _read does from offset on, in one call, leaving the position
// where it was (on Windows a ReadFile with an offset). -1 as _read, and for
// a negative offset.
std::int64_t _readAt(int fd, void* buffer, std::size_t count, std::int64_t offset);

// Writes until count bytes went out or an error stops it; retries on
// EINTR. A write that stops short returns the count written, so callers
// can see it; -1 only when nothing was written.
std::int64_t _write(int fd, const void* buffer, std::size_t count);

// origin: 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position, or -1.
std::int64_t _lseeki64(int fd, std::int64_t offset, int origin);

// Current position, or -1.
std::int64_t _telli64(int fd);

// Flushes the file to disk: 0, or -1.
int _commit(int fd);

// Cuts or extends (with zero bytes) the file to size; the position stays.
// Returns 0, or an errno code.
int _chsize_s(int fd, std::int64_t size);

struct Stat64 {
    std::int64_t st_size;
};

// 0 and *out filled, or -1.
int _fstat64(int fd, Stat64* out);

// 0, or -1.
int _close(int fd);

// Decimal text to a 64-bit integer (0 when there are no digits).
std::int64_t _atoi64(const char* text);

} // namespace platform
