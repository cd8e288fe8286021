/*
 * Maps the C runtime's low-level file calls onto POSIX descriptor calls, translating flags, seek
 * origins and return conventions. _read, _readAt and _write share Transfer, which repeats partial
 * or interrupted steps until the whole count moves. Errors return -1 with errno set, except
 * _chsize_s, which returns the errno code itself.
 */
#include "platform/LowIO.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int _open(const char* path, int flags, int pmode)
{
    if (!path) { errno = EINVAL; return -1; }

    // O_CLOEXEC keeps the descriptor from leaking into child processes started by exec.
    int oflags = O_CLOEXEC;
    // The low two bits pick the access mode; 0 and the unused value 3 both open read-only.
    switch (flags & 0x3) {
    case OpenWriteOnly: oflags |= O_WRONLY; break;
    case OpenReadWrite: oflags |= O_RDWR; break;
    default:            oflags |= O_RDONLY; break;
    }
    if (flags & OpenAppend) oflags |= O_APPEND;
    if (flags & OpenCreate) oflags |= O_CREAT;
    if (flags & OpenTruncate) oflags |= O_TRUNC;
    if (flags & OpenExclusive) oflags |= O_EXCL;

    // Only owner read and write bits are granted, so group and others get no access.
    mode_t mode = 0;
    if (pmode & PermRead) mode |= S_IRUSR;
    if (pmode & PermWrite) mode |= S_IWUSR;

    int fd;
    // Retrying on EINTR keeps a signal arriving mid-open from failing the call.
    do {
        fd = ::open(path, oflags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

// Runs Step (a read or write of the bytes from an offset on) until Count
// bytes are done or it returns 0; an error after some bytes returns those.
template<class StepFn>
std::int64_t Transfer(std::size_t count, StepFn Step)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = Step(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already moved win over the error: with count 10, a step of 4 then a failure
            // returns 4.
            return done ? static_cast<std::int64_t>(done) : -1;
        }
        // Zero means end of file on a read; stopping here avoids looping forever.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace

std::int64_t _read(int fd, void* buffer, std::size_t count)
{
    auto* p = static_cast<unsigned char*>(buffer);
    return Transfer(count, [&](std::size_t done) { return ::read(fd, p + done, count - done); });
}

std::int64_t _readAt(int fd, void* buffer, std::size_t count, std::int64_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    auto* p = static_cast<unsigned char*>(buffer);
    return Transfer(count, [&](std::size_t done) {
        // pread leaves the shared file position untouched, so the offset advances by done instead.
        return ::pread(fd, p + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    });
}

std::int64_t _write(int fd, const void* buffer, std::size_t count)
{
    auto* p = static_cast<const unsigned char*>(buffer);
    return Transfer(count, [&](std::size_t done) { return ::write(fd, p + done, count - done); });
}

std::int64_t _lseeki64(int fd, std::int64_t offset, int origin)
{
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
    }
    off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

std::int64_t _telli64(int fd)
{
    return _lseeki64(fd, 0, 1);
}

int _commit(int fd)
{
    return ::fsync(fd) == 0 ? 0 : -1;
}

int _chsize_s(int fd, std::int64_t size)
{
    if (size < 0) return EINVAL;
    int r;
    do {
        r = ::ftruncate(fd, static_cast<off_t>(size));
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

int _fstat64(int fd, Stat64* out)
{
    struct stat st {};
    if (!out || ::fstat(fd, &st) != 0) return -1;
    // Only the size is copied out.
    out->st_size = static_cast<std::int64_t>(st.st_size);
    return 0;
}

int _close(int fd)
{
    // No retry on EINTR: the descriptor is released either way on Linux.
    return ::close(fd) == 0 ? 0 : -1;
}

std::int64_t _atoi64(const char* text)
{
    if (!text) return 0;
    // strtoll skips leading whitespace, accepts a sign, stops at the first non-digit, and clamps
    // overflow to the 64-bit limits.
    return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
}

} // namespace platform
