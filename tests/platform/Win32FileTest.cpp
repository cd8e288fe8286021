/*
 * Checks Win32-style file calls: CreateFileW with its creation dispositions and share modes,
 * reads, writes, seeks, sizes, SetFileValidData, handle closing, and the error codes those calls
 * leave for GetLastError. The helpers at the top build scratch paths, widen them to UTF-16 and
 * open handles with fixed access, share and disposition combinations, so each test states only
 * what it varies. GetLastError is read right after the call under test, and it is checked after
 * successful calls too, where CREATE_ALWAYS and large sizes report through it. Each test works on
 * its own file name, so tests do not share open handles or sharing state.
 */
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Win32File.h"
#include "tests/support/Scratch.h"

using namespace platform;

namespace {

std::string TmpPath(const std::string& Name)
{
    return vevido::test::scratchPath(Name);
}

// Maps each byte to one UTF-16 unit, so it keeps ASCII text unchanged; non-ASCII names are built
// directly as UTF-16 in PathsAreUtf16.
std::u16string Wide(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

// No security attributes and no template handle are passed.
HANDLE Open(const std::string& Path, DWORD Access, DWORD Share, DWORD Disposition)
{
    return CreateFileW(Wide(Path).c_str(), Access, Share, nullptr, Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Write-only, shared with nobody, created or emptied: while this handle is open, every other open
// of the file is refused.
HANDLE Writer(const std::string& Path)
{
    return Open(Path, GENERIC_WRITE, 0, CREATE_ALWAYS);
}

// Shares read only, so it fails while any handle with write access is open.
HANDLE Reader(const std::string& Path)
{
    return Open(Path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

// A failed ASSERT here returns only from this helper, and the test goes on.
void WriteAll(HANDLE File, const std::string& Bytes)
{
    DWORD Written = 0;
    ASSERT_TRUE(WriteFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr));
    ASSERT_EQ(Written, Bytes.size());
}

// Asks for Count bytes and shrinks the string to the number actually read, so a read at the end of
// the file gives an empty string.
std::string ReadAll(HANDLE File, DWORD Count)
{
    std::string Bytes(Count, '\0');
    DWORD Read = 0;
    EXPECT_TRUE(ReadFile(File, Bytes.data(), Count, &Read, nullptr));
    Bytes.resize(Read);
    return Bytes;
}

// Joins the high and low 32 bits; a 5 GiB file gives High 1 and Low 0x40000000.
std::uint64_t Size(HANDLE File)
{
    DWORD High = 0;
    DWORD Low = GetFileSize(File, &High);
    return (std::uint64_t(High) << 32) | Low;
}

} // namespace

TEST(Win32File, CreateAlwaysEmptiesAnExistingFile)
{
    std::string Path = TmpPath("win32_empties.bin");
    ::unlink(Path.c_str());
    // The unlink above makes this a true creation, which must leave ERROR_SUCCESS rather than
    // ERROR_ALREADY_EXISTS.
    HANDLE File = Writer(Path);
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    WriteAll(File, "twelve bytes");
    EXPECT_EQ(Size(File), 12u);
    ASSERT_TRUE(CloseHandle(File));

    File = Writer(Path);
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS on an existing file succeeds and empties it, but reports ERROR_ALREADY_EXISTS;
    // CREATE_NEW below is refused with ERROR_FILE_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Size(File), 0u);
    ASSERT_TRUE(CloseHandle(File));

    EXPECT_EQ(Open(Path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// One pair of opens on the same file, and whether the second must succeed.
struct ShareCase {
    const char* Name;
    DWORD FirstAccess, FirstShare;
    DWORD SecondAccess, SecondShare;
    bool SecondOpens;
};

class Win32Share : public ::testing::TestWithParam<ShareCase> {};

TEST_P(Win32Share, SecondOpenFollowsTheShareModes)
{
    const ShareCase& c = GetParam();
    std::string Path = TmpPath(std::string("win32_share_") + c.Name + ".bin");
    HANDLE Make = Writer(Path);
    ASSERT_NE(Make, INVALID_HANDLE_VALUE);
    WriteAll(Make, "content");
    // The creating handle is closed first so that only First and Second take part in the sharing
    // check.
    CloseHandle(Make);

    HANDLE First = Open(Path, c.FirstAccess, c.FirstShare, OPEN_EXISTING);
    ASSERT_NE(First, INVALID_HANDLE_VALUE);
    // The second open must pass both ways: the first handle's share mode must allow the second's
    // access, and the second's share mode must allow the access the first already holds.
    HANDLE Second = Open(Path, c.SecondAccess, c.SecondShare, OPEN_EXISTING);
    if (c.SecondOpens) {
        EXPECT_NE(Second, INVALID_HANDLE_VALUE);
        CloseHandle(Second);
    } else {
        EXPECT_EQ(Second, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    ASSERT_TRUE(CloseHandle(First));
    // Once the first is closed, nothing stands in the way.
    HANDLE Again = Open(Path, c.SecondAccess, c.SecondShare, OPEN_EXISTING);
    EXPECT_NE(Again, INVALID_HANDLE_VALUE);
    CloseHandle(Again);
}

// Short names keep the case table below readable.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;

// Each case Name becomes the test name suffix, so names must stay unique and use only letters,
// digits and underscores; for example the second-to-last case fails because the writer holds write
// access and the reader shares read only.
INSTANTIATE_TEST_SUITE_P(Modes, Win32Share,
    ::testing::Values(
        ShareCase{"read_while_written", W, 0, R, SR, false},
        ShareCase{"write_while_read", R, SR, W, 0, false},
        ShareCase{"two_readers", R, SR, R, SR, true},
        ShareCase{"writer_sharing_read", W, SR, R, SR | SW, true},
        ShareCase{"reader_must_share_the_writers_access", W, SR, R, SR, false},
        ShareCase{"writer_needs_reader_to_share_write", R, SR, W, SR | SW, false},
        ShareCase{"both_share_everything", R | W, SR | SW, R | W, SR | SW, true}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.Name); });

TEST(Win32File, RefusedCreateLeavesTheFileAlone)
{
    std::string Path = TmpPath("win32_refused_create.bin");
    HANDLE First = Writer(Path);
    ASSERT_NE(First, INVALID_HANDLE_VALUE);
    WriteAll(First, "kept");
    // The second CREATE_ALWAYS is refused by the first handle's zero share mode before any
    // truncation, so the four bytes written through First survive.
    EXPECT_EQ(Writer(Path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Size(First), 4u);
    CloseHandle(First);
}

TEST(Win32File, SharingFollowsTheFileNotThePath)
{
    std::string Path = TmpPath("win32_linked.bin");
    std::string Link = TmpPath("win32_linked.lnk");
    HANDLE First = Writer(Path);
    ASSERT_NE(First, INVALID_HANDLE_VALUE);
    ::unlink(Link.c_str());
    // The link reaches the same file, so the writer's share mode refuses the open through the link
    // as well.
    ASSERT_EQ(::symlink(Path.c_str(), Link.c_str()), 0);
    EXPECT_EQ(Reader(Link), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(First);
}

TEST(Win32File, ReadWriteAndPositions)
{
    std::string Path = TmpPath("win32_rw.bin");
    HANDLE File = Open(Path, R | W, 0, CREATE_ALWAYS);
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    WriteAll(File, "hello, world");

    LARGE_INTEGER At{0};
    // "hello, world" is 12 bytes; from offset 7 the read returns "world", and one more read at the
    // end returns nothing.
    ASSERT_TRUE(SetFilePointerEx(File, LARGE_INTEGER{7}, &At, FILE_BEGIN));
    EXPECT_EQ(At.QuadPart, 7);
    EXPECT_EQ(ReadAll(File, 100), "world");
    EXPECT_EQ(ReadAll(File, 100), "") << "the end of the file reads 0 bytes and succeeds";

    // -5 from the end of 12 gives 7 and -2 from there gives 5; -6 would reach -1 and fails with
    // ERROR_NEGATIVE_SEEK, INT64_MAX overflows and fails with ERROR_INVALID_PARAMETER, and 3 is no
    // move method.
    ASSERT_TRUE(SetFilePointerEx(File, LARGE_INTEGER{-5}, &At, FILE_END));
    EXPECT_EQ(At.QuadPart, 7);
    ASSERT_TRUE(SetFilePointerEx(File, LARGE_INTEGER{-2}, &At, FILE_CURRENT));
    EXPECT_EQ(At.QuadPart, 5);
    EXPECT_FALSE(SetFilePointerEx(File, LARGE_INTEGER{-6}, &At, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_FALSE(SetFilePointerEx(File, LARGE_INTEGER{INT64_MAX}, &At, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetFilePointerEx(File, LARGE_INTEGER{0}, &At, 3));

    // Writing past the end leaves zero bytes between.
    ASSERT_TRUE(SetFilePointerEx(File, LARGE_INTEGER{20}, nullptr, FILE_BEGIN));
    // One byte written at offset 20 makes the size 21; reading 11 bytes from 10 gives "ld", eight
    // zero bytes for offsets 12 to 19, and "!".
    WriteAll(File, "!");
    EXPECT_EQ(Size(File), 21u);
    ASSERT_TRUE(SetFilePointerEx(File, LARGE_INTEGER{10}, nullptr, FILE_BEGIN));
    EXPECT_EQ(ReadAll(File, 11), std::string("ld") + std::string(8, '\0') + "!");
    EXPECT_TRUE(FlushFileBuffers(File));
    CloseHandle(File);
}

TEST(Win32File, AccessIsChecked)
{
    std::string Path = TmpPath("win32_access.bin");
    // The writer shares read so that the read handle below can open; that reader shares write in
    // turn, because a writer is already open.
    HANDLE Write = Open(Path, W, SR, CREATE_ALWAYS);
    ASSERT_NE(Write, INVALID_HANDLE_VALUE);
    char Byte = 0;
    DWORD Count = 99;
    // A refused read also sets the count to 0, not leaving the 99 it held before.
    EXPECT_FALSE(ReadFile(Write, &Byte, 1, &Count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Count, 0u);

    HANDLE Read = Open(Path, R, SR | SW, OPEN_EXISTING);
    ASSERT_NE(Read, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(Read, "x", 1, &Count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FlushFileBuffers(Read));
    // SetFileValidData needs write access too, and refuses a read handle.
    EXPECT_FALSE(SetFileValidData(Read, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    WriteAll(Write, "four");
    // Valid data may reach the end of the four-byte file but not pass it, and a negative length is
    // refused with ERROR_INVALID_PARAMETER.
    EXPECT_TRUE(SetFileValidData(Write, 4));
    EXPECT_FALSE(SetFileValidData(Write, 5)) << "valid data cannot pass the end of the file";
    EXPECT_FALSE(SetFileValidData(Write, -1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    char Overlap[32] = {};
    // Any non-null overlapped pointer makes the read fail.
    EXPECT_FALSE(ReadFile(Read, &Byte, 1, &Count, Overlap)) << "overlapped I/O is not offered";
    CloseHandle(Read);
    CloseHandle(Write);
}

TEST(Win32File, ClosedAndUnknownHandlesFail)
{
    HANDLE File = Writer(TmpPath("win32_closed.bin"));
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(File));
    // A handle already closed is unknown afterwards: closing it again, or reading from it, fails
    // with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(File));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD Count = 0;
    char Byte = 0;
    EXPECT_FALSE(ReadFile(File, &Byte, 1, &Count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // INVALID_HANDLE_VALUE and a null handle are refused the same way.
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetFilePointerEx(nullptr, LARGE_INTEGER{0}, nullptr, FILE_BEGIN));
}

TEST(Win32File, SparseFileOfFiveGiBReportsItsSize)
{
    const std::uint64_t FiveGiB = std::uint64_t(5) << 30;
    std::string Path = TmpPath("win32_sparse.bin");
    HANDLE File = Open(Path, R | W, 0, CREATE_ALWAYS);
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    // Seeking to one byte before 5 GiB and writing there sets the size without writing the gap.
    ASSERT_TRUE(SetFilePointerEx(File, LARGE_INTEGER{static_cast<LONGLONG>(FiveGiB - 1)}, nullptr, FILE_BEGIN));
    WriteAll(File, "z");
    DWORD High = 0;
    DWORD Low = GetFileSize(File, &High);
    EXPECT_EQ(High, 1u);
    EXPECT_EQ(Low, 0x40000000u);
    EXPECT_EQ(Size(File), FiveGiB);
    // A size with a nonzero high part still leaves ERROR_SUCCESS, which is how a caller tells a
    // real low part from INVALID_FILE_SIZE.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(SetFileValidData(File, static_cast<LONGLONG>(FiveGiB)));
    // From two bytes before the end, the read gives a zero byte from the unwritten gap and then
    // "z".
    ASSERT_TRUE(SetFilePointerEx(File, LARGE_INTEGER{-2}, nullptr, FILE_END));
    EXPECT_EQ(ReadAll(File, 10), std::string("\0z", 2));
    CloseHandle(File);
    ::unlink(Path.c_str());
}

TEST(Win32File, PathsAreUtf16)
{
    std::u16string Name = u"win32_\u00fc\u20ac\U0001D11E.bin";
    // TmpPath("") gives the scratch folder as a prefix, to which the UTF-16 name is appended.
    std::u16string Path = Wide(TmpPath("")) + Name;
    HANDLE File = CreateFileW(Path.c_str(), W, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    CloseHandle(File);
    struct stat st {};
    // On disk the file name must carry the UTF-8 encoding of the same four non-ASCII code points.
    EXPECT_EQ(::stat(TmpPath("win32_\xc3\xbc\xe2\x82\xac\xf0\x9d\x84\x9e.bin").c_str(), &st), 0);

    // A high surrogate followed by an ordinary unit cannot be converted, so no file is made and
    // the error is ERROR_INVALID_NAME.
    const char16_t Unpaired[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(CreateFileW(Unpaired, W, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(Win32File, OpenFailuresSayWhy)
{
    // A missing file and a missing folder give different errors, and a folder opened as a file is
    // refused with ERROR_ACCESS_DENIED.
    EXPECT_EQ(Reader(TmpPath("win32_missing.bin")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Writer(TmpPath("no_such_folder/x.bin")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Reader(TmpPath("")), INVALID_HANDLE_VALUE) << "a folder is not a file";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A null path is refused with ERROR_INVALID_PARAMETER, and an empty path is refused as well.
    EXPECT_EQ(CreateFileW(nullptr, R, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateFileW(u"", R, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS with read access alone is refused.
    EXPECT_EQ(Open(TmpPath("win32_x.bin"), R, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE)
        << "emptying a file needs write access";
}

// A FIFO is refused at once, for reading and for writing: its open would
// otherwise wait for the other end forever.
TEST(Win32File, AFifoIsNotAFile)
{
    const std::string Path = TmpPath("win32_fifo");
    ::unlink(Path.c_str());
    ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0);
    for (const DWORD Access : {R, W}) {
        // The handle, and the error of the thread that opened it.
        std::future<std::pair<HANDLE, DWORD>> Opened = std::async(std::launch::async, [&] {
            const HANDLE Handle = Access == R ? Reader(Path) : Open(Path, W, 0, OPEN_EXISTING);
            return std::make_pair(Handle, GetLastError());
        });
        // Two minutes is only a bound on how long to wait; a correct refusal returns at once.
        if (Opened.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            // Let the waiting open go, by opening the other end.
            const int Other = ::open(Path.c_str(), (Access == R ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
            ADD_FAILURE() << "the open waited for the FIFO's other end";
            // get() waits for the released open to finish, so its handle can be closed.
            const HANDLE Handle = Opened.get().first;
            if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
            if (Other >= 0) ::close(Other);
            // The other access mode is still tried after a failure.
            continue;
        }
        const std::pair<HANDLE, DWORD> Result = Opened.get();
        EXPECT_EQ(Result.first, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Result.second, DWORD(ERROR_ACCESS_DENIED));
    }
    ::unlink(Path.c_str());
}
