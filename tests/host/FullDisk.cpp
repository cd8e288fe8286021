// A disk that fills, for the harness's own tests: preloaded into a program
// (LD_PRELOAD), it gives the files of one folder (VYR_FULL_DISK_FOLDER)
// room for VYR_FULL_DISK_BYTES bytes between them. A write past that room
// is cut short, and the next fails with ENOSPC, as on a file system that
// fills up; writes to other files pass as they are. So the movie a render
// writes and the log beside it meet the same full disk.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

// The folder as the system names its files: links resolved.
const std::string& Folder()
{
    static const std::string folder = [] {
        const char* named = std::getenv("VYR_FULL_DISK_FOLDER");
        char resolved[PATH_MAX];
        return named && ::realpath(named, resolved) ? std::string(resolved) + "/" : std::string();
    }();
    return folder;
}

bool InFolder(int fd)
{
    const std::string& folder = Folder();
    if (folder.empty()) return false;
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof(path));
    return n > 0 && std::size_t(n) > folder.size() && std::memcmp(path, folder.data(), folder.size()) == 0;
}

std::mutex Lock;
long long Used = 0;

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t count)
{
    static const auto next = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    if (!InFolder(fd)) return next(fd, data, count);
    const char* bytes = std::getenv("VYR_FULL_DISK_BYTES");
    const long long room = bytes ? std::atoll(bytes) : 0;
    std::lock_guard<std::mutex> guard(Lock);
    if (Used >= room && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t written = next(fd, data, std::min<size_t>(count, static_cast<size_t>(room - Used)));
    if (written > 0) Used += written;
    return written;
}
