#include "host/RegularFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// "Is a FIFO, not a regular file"; empty for a regular file. A folder is
// named in the system's words.
std::string NotARegularFile(mode_t mode)
{
    if (S_ISREG(mode)) return std::string();
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : nullptr;
    return kind ? std::string("Is ") + kind + ", not a regular file" : std::string("Not a regular file");
}

} // namespace

// Looked at before it is opened, and opened without waiting should it
// change in between (a regular file's reads never wait, whatever the flag).
int OpenRegularFile(const std::string& path, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return error = std::strerror(errno), -1;
    if (!(error = NotARegularFile(st.st_mode)).empty()) return -1;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return error = std::strerror(errno), -1;
    error = ::fstat(file, &st) != 0 ? std::strerror(errno) : NotARegularFile(st.st_mode);
    if (error.empty()) return file;
    ::close(file);
    return -1;
}

std::string SystemReadError(const std::string& path)
{
    std::string error;
    const int file = OpenRegularFile(path, error);
    if (file >= 0) ::close(file);
    return error;
}

} // namespace host
