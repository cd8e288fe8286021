/*
 * Win32 file handles over POSIX descriptors. CreateFileW checks the request, opens the descriptor,
 * tests the share modes of the file's other opens and registers a FileObject in a process-wide
 * table, and the object's address becomes the handle. Every other call looks the handle up under
 * the table's lock, takes a shared_ptr, and works on the descriptor outside the lock. CloseHandle
 * removes both table entries, and the descriptor closes when the last shared_ptr goes. errno
 * values become Win32 codes in the thread's last error.
 */
#include "platform/Win32File.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/LowIO.h"
#include "platform/Utf16.h"

namespace platform {

namespace {

// One open of a file. The descriptor closes with the last reference, so a
// handle closed on one thread never pulls the descriptor from under a call
// still running on another.
struct FileObject {
    int Descriptor = -1;
    DWORD Access = 0;
    DWORD Share = 0;
    // Device and inode identify the file itself, so two paths that reach the same file meet in the
    // same share check.
    dev_t Device = 0;
    ino_t Inode = 0;

    ~FileObject()
    {
        if (Descriptor >= 0) platform::_close(Descriptor);
    }
};

typedef std::pair<dev_t, ino_t> FileId;

// Every open handle of the process, and the opens of each file for the
// share-mode checks.
class HandleTable {
public:
    std::mutex Lock;
    // Handles owns each FileObject while Opens holds raw pointers to the same objects keyed by
    // file; CloseHandle removes both under one lock, so Opens never outlives its object.
    std::map<HANDLE, std::shared_ptr<FileObject>> Handles;
    std::multimap<FileId, FileObject*> Opens;
};

HandleTable& Table()
{
    // Never destroyed: handles may still be closed by other modules' exit code.
    static HandleTable* table = new HandleTable;
    return *table;
}

std::shared_ptr<FileObject> Lookup(HANDLE handle)
{
    HandleTable& t = Table();
    // The lock covers only the find; the returned shared_ptr keeps the object alive even if
    // CloseHandle erases it meanwhile.
    std::lock_guard<std::mutex> guard(t.Lock);
    auto it = t.Handles.find(handle);
    if (it == t.Handles.end()) return nullptr;
    return it->second;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// otherwise covers the errno values not listed, and each caller picks it for its operation, such
// as ERROR_READ_FAULT for a read.
DWORD ErrorFromErrno(int code, DWORD otherwise)
{
    switch (code) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return otherwise;
    }
}

// Whether an open asking access with share mode may join an existing one.
bool SharesWith(DWORD access, DWORD share, const FileObject& other)
{
    // Both directions are checked: a reader sharing only FILE_SHARE_READ refuses a new writer, and
    // a new open with share 0 refuses any existing open. FILE_SHARE_DELETE takes no part.
    if ((access & GENERIC_READ) && !(other.Share & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(other.Share & FILE_SHARE_WRITE)) return false;
    if ((other.Access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((other.Access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    return true;
}

// Opened without waiting: a FIFO's open would wait for its other end,
// and only a file of bytes (refused otherwise below) is kept.
int OpenDescriptor(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

HANDLE FailOpen(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace


HANDLE CreateFileW(const char16_t* path, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (!path || security || templateFile) return FailOpen(ERROR_INVALID_PARAMETER);
    // Query-only handles, other access rights and file flags are not needed here.
    if (access == 0 || (access & ~(GENERIC_READ | GENERIC_WRITE)) ||
        (flagsAndAttributes != 0 && flagsAndAttributes != FILE_ATTRIBUTE_NORMAL) ||
        (shareMode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)))
        return FailOpen(ERROR_INVALID_PARAMETER);

    // Emptying needs write access, and any disposition besides the five listed fails.
    bool empties = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    if ((!creates && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING) ||
        (empties && !(access & GENERIC_WRITE)))
        return FailOpen(ERROR_INVALID_PARAMETER);

    std::string utf8;
    if (!Utf16ToUtf8(path, utf8)) return FailOpen(ERROR_INVALID_NAME);
    if (utf8.empty()) return FailOpen(ERROR_PATH_NOT_FOUND);

    int flags = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool existed = true;
    int fd = -1;
    // O_EXCL first lets existed tell whether this call made the file; on EEXIST, CREATE_ALWAYS and
    // OPEN_ALWAYS fall through to a plain open, while CREATE_NEW fails with ERROR_FILE_EXISTS.
    if (creates) {
        fd = OpenDescriptor(utf8, flags | O_CREAT | O_EXCL);
        if (fd >= 0) existed = false;
        else if (errno != EEXIST || disposition == CREATE_NEW)
            return FailOpen(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    }
    // ENOENT from this open becomes ERROR_FILE_NOT_FOUND, while the creating open above reports it
    // as ERROR_PATH_NOT_FOUND.
    if (fd < 0) {
        fd = OpenDescriptor(utf8, flags);
        if (fd < 0) return FailOpen(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    }

    // From here on, any FailOpen destroys file, and its destructor closes fd.
    auto file = std::make_shared<FileObject>();
    file->Descriptor = fd;
    file->Access = access;
    file->Share = shareMode;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FailOpen(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    // A folder, a FIFO or a device is not a file to read or write.
    if (!S_ISREG(st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED);
    // O_NONBLOCK only guarded the open; it is cleared so reads and writes on the regular file
    // block as usual.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return FailOpen(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    file->Device = st.st_dev;
    file->Inode = st.st_ino;

    // The share check and the registration happen under one lock, so two racing opens cannot both
    // pass against a list that lacks the other.
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    FileId id(st.st_dev, st.st_ino);
    auto range = t.Opens.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        if (!SharesWith(access, shareMode, *it->second)) return FailOpen(ERROR_SHARING_VIOLATION);
    // Emptied only once the share modes allow the open.
    if (empties && existed && ::ftruncate(fd, 0) != 0) return FailOpen(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));

    HANDLE handle = file.get();
    t.Opens.emplace(id, file.get());
    t.Handles.emplace(handle, std::move(file));
    // ERROR_ALREADY_EXISTS tells a CREATE_ALWAYS or OPEN_ALWAYS caller that the file was already
    // there.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                           : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* read, void* overlapped)
{
    // Zeroed first so that every failure reports 0 bytes.
    if (read) *read = 0;
    std::shared_ptr<FileObject> file = Lookup(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped || (!buffer && count > 0)) return Fail(ERROR_INVALID_PARAMETER);
    if (!(file->Access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
    std::int64_t got = platform::_read(file->Descriptor, buffer, count);
    if (got < 0) return Fail(ErrorFromErrno(errno, ERROR_READ_FAULT));
    if (read) *read = static_cast<DWORD>(got);
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written, void* overlapped)
{
    if (written) *written = 0;
    std::shared_ptr<FileObject> file = Lookup(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped || (!buffer && count > 0)) return Fail(ERROR_INVALID_PARAMETER);
    if (!(file->Access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    // Cleared so a short write that sets no errno maps to ERROR_WRITE_FAULT instead of a stale
    // code.
    errno = 0;
    std::int64_t put = platform::_write(file->Descriptor, buffer, count);
    if (put < 0) return Fail(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    if (written) *written = static_cast<DWORD>(put);
    if (static_cast<DWORD>(put) < count) return Fail(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method)
{
    std::shared_ptr<FileObject> file = Lookup(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    std::int64_t base = 0;
    // The current position comes from seeking 0 from it; the end comes from the size in _fstat64.
    if (method == FILE_CURRENT) {
        base = platform::_lseeki64(file->Descriptor, 0, 1);
    } else if (method == FILE_END) {
        Stat64 st{};
        base = platform::_fstat64(file->Descriptor, &st) == 0 ? st.st_size : -1;
    } else if (method != FILE_BEGIN) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (base < 0) return Fail(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
    std::int64_t target;
    // Positions past the end are allowed; e.g. base 100 and distance -150 give -50, which fails
    // with ERROR_NEGATIVE_SEEK.
    if (__builtin_add_overflow(base, distance.QuadPart, &target)) return Fail(ERROR_INVALID_PARAMETER);
    if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
    if (platform::_lseeki64(file->Descriptor, target, 0) < 0)
        return Fail(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
    if (newPosition) newPosition->QuadPart = target;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle)
{
    std::shared_ptr<FileObject> file = Lookup(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (!(file->Access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    if (platform::_commit(file->Descriptor) != 0) return Fail(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    return TRUE;
}

BOOL SetFileValidData(HANDLE handle, LONGLONG length)
{
    std::shared_ptr<FileObject> file = Lookup(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE);
    if (!(file->Access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
    Stat64 st{};
    if (platform::_fstat64(file->Descriptor, &st) != 0) return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    // Only checks the request: nothing in the file changes.
    if (length < 0 || length > st.st_size) return Fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* high)
{
    std::shared_ptr<FileObject> file = Lookup(handle);
    Stat64 st{};
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (platform::_fstat64(file->Descriptor, &st) != 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
        return INVALID_FILE_SIZE;
    }
    // E.g. a file of 0x140000000 bytes gives *high 1 and returns 0x40000000.
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (high) *high = static_cast<DWORD>(size >> 32);
    // A size whose low half is all ones is told apart from a failure by
    // the last error, as on Windows.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE handle)
{
    // Holding the table's reference here delays the descriptor's close until after the lock is
    // released, or until a running call drops its own copy.
    std::shared_ptr<FileObject> file;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.Lock);
        auto it = t.Handles.find(handle);
        if (it == t.Handles.end()) return Fail(ERROR_INVALID_HANDLE);
        file = std::move(it->second);
        t.Handles.erase(it);
        auto range = t.Opens.equal_range(FileId(file->Device, file->Inode));
        // Only this open's entry is erased; the file's other opens stay and keep limiting new
        // ones.
        for (auto open = range.first; open != range.second; ++open) {
            if (open->second == file.get()) {
                t.Opens.erase(open);
                break;
            }
        }
    }
    return TRUE;
}

} // namespace platform
