/*
 * Tests for the platform layer. They check GUID minting (the version and variant bits, and
 * uniqueness within one process and in a forked child), the range and spread of Rand, and mutual
 * exclusion in CriticalSection whether it is driven by hand or through std::lock_guard. They also
 * check the clock and UTC conversion, the low-level file calls on a scratch file and on pipes, and
 * _atoi64. Each test stands alone and shares no state with the others.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CriticalSection.h"
#include "platform/Guid.h"
#include "platform/LowIO.h"
#include "platform/Rand.h"
#include "platform/Time.h"
#include "tests/support/Scratch.h"

using namespace platform;

namespace {

std::string TmpPath(const std::string& Name)
{
    return vevido::test::scratchPath(Name);
}

// Copies the 16 raw bytes of a fresh GUID in memory order, so GUIDs can be compared and kept as
// std::set keys.
std::vector<unsigned char> GuidBytes()
{
    GUID g;
    EXPECT_EQ(CoCreateGuid(&g), 0);
    const auto* p = reinterpret_cast<const unsigned char*>(&g);
    return std::vector<unsigned char>(p, p + 16);
}

} // namespace

TEST(Guid, VersionAndVariantBits)
{
    for (int i = 0; i < 100; ++i) {
        std::vector<unsigned char> b = GuidBytes();
        EXPECT_EQ(b[7] & 0xf0, 0x40) << "version nibble in the high half of memory byte 7";
        EXPECT_EQ(b[8] & 0xc0, 0x80) << "variant bits 10 at the top of byte 8";
    }
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), 0);
    EXPECT_EQ(g.Data3 >> 12, 4);
    // A null destination is refused with -1 rather than written through.
    EXPECT_EQ(CoCreateGuid(nullptr), -1);
}

TEST(Guid, NeverRepeatsWithinOrAcrossProcesses)
{
    std::set<std::vector<unsigned char>> Seen;
    for (int i = 0; i < 1000; ++i) Seen.insert(GuidBytes());
    EXPECT_EQ(Seen.size(), 1000u);

    // A second process (same start state as this one) mints others.
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    // The child starts with a copy of this process's state, so a generator seeded only once per
    // process would hand both processes the same GUIDs; the checks at the end catch that.
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        GUID g;
        CoCreateGuid(&g);
        ssize_t n = write(Pipe[1], &g, sizeof(g));
        // _exit skips the gtest and atexit teardown that the child shares with the parent; the
        // exit status reports whether all 16 bytes went into the pipe.
        _exit(n == sizeof(g) ? 0 : 1);
    }
    // The parent closes its write end so that the read sees end-of-file if the child dies before
    // it writes.
    close(Pipe[1]);
    std::vector<unsigned char> FromChild(16);
    EXPECT_EQ(read(Pipe[0], FromChild.data(), 16), 16);
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    EXPECT_EQ(Seen.count(FromChild), 0u);
    EXPECT_NE(FromChild, GuidBytes());
}

TEST(Rand, StaysInRange)
{
    std::set<int> Values;
    for (int i = 0; i < 10000; ++i) {
        int r = Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RandMax);
        Values.insert(r);
    }
    // More than 5000 distinct values out of 10000 draws is only a rough check of spread. It is not
    // a test of randomness.
    EXPECT_GT(Values.size(), 5000u);
}

TEST(CriticalSection, Excludes)
{
    // Two threads take turns through the section; each notes whether it
    // ever found the other one inside.
    CriticalSection Lock;
    std::atomic<int> Inside{0};
    std::atomic<bool> Overlapped{false};
    long Counter = 0;
    const int Rounds = 20000;
    // One thread uses Enter/Leave by hand and the other uses std::lock_guard, which needs
    // CriticalSection to provide lock and unlock. Counter is a plain long: if the two threads
    // overlapped, increments could be lost and Counter would fall short of 40000.
    auto Work = [&](bool Guarded) {
        for (int i = 0; i < Rounds; ++i) {
            if (Guarded) {
                std::lock_guard<CriticalSection> Guard(Lock);
                if (Inside.fetch_add(1) != 0) Overlapped = true;
                ++Counter;
                Inside.fetch_sub(1);
            } else {
                Lock.Enter();
                if (Inside.fetch_add(1) != 0) Overlapped = true;
                ++Counter;
                Inside.fetch_sub(1);
                Lock.Leave();
            }
        }
    };
    std::thread First(Work, false);
    std::thread Second(Work, true);
    First.join();
    Second.join();
    EXPECT_FALSE(Overlapped);
    EXPECT_EQ(Counter, 2L * Rounds);
}

TEST(Time, NowAndUtcConversion)
{
    // The precise clock on both sides: time() reads a coarse clock that can
    // trail it across a second's boundary.
    Timeb64 Now{};
    timespec Before{}, After{};
    clock_gettime(CLOCK_REALTIME, &Before);
    _ftime64(&Now);
    clock_gettime(CLOCK_REALTIME, &After);
    EXPECT_GE(Now.time, Before.tv_sec);
    EXPECT_LE(Now.time, After.tv_sec);
    EXPECT_LT(Now.millitm, 1000);

    // 6 May 2009, 12:00:00 UTC.
    std::int64_t t = 1241611200;
    std::tm Out{};
    ASSERT_EQ(_gmtime64(&t, &Out), &Out);
    // tm_year counts from 1900 and tm_mon from zero, so 109 and 4 mean 2009 and May.
    EXPECT_EQ(Out.tm_year, 109);
    EXPECT_EQ(Out.tm_mon, 4);
    EXPECT_EQ(Out.tm_mday, 6);
    EXPECT_EQ(Out.tm_hour, 12);
    EXPECT_EQ(Out.tm_min, 0);
    // A null time pointer gives nullptr and leaves Out unused.
    EXPECT_EQ(_gmtime64(nullptr, &Out), nullptr);
}

TEST(LowIO, CreateWriteReadSeekSize)
{
    std::string Path = TmpPath("lowio.bin");
    int fd = _open(Path.c_str(), OpenBinary | OpenTruncate | OpenCreate | OpenReadWrite, PermRead | PermWrite);
    ASSERT_GE(fd, 0);
    const char Text[] = "hello, world";
    EXPECT_EQ(_write(fd, Text, 12), 12);
    EXPECT_EQ(_telli64(fd), 12);
    Stat64 st{};
    EXPECT_EQ(_fstat64(fd, &st), 0);
    EXPECT_EQ(st.st_size, 12);
    EXPECT_EQ(_lseeki64(fd, 7, 0), 7);
    char Back[16] = {};
    // Seeking to 7 leaves 5 of the 12 bytes, which is "world"; a second read at the end gives 0.
    EXPECT_EQ(_read(fd, Back, 16), 5);
    EXPECT_STREQ(Back, "world");
    EXPECT_EQ(_read(fd, Back, 16), 0);
    // The whence values follow SEEK_SET, SEEK_CUR and SEEK_END: from the end, 12 - 5 = 7; then
    // from the current position, 7 + 1 = 8; 3 is no origin, so the call gives -1.
    EXPECT_EQ(_lseeki64(fd, -5, 2), 7);
    EXPECT_EQ(_lseeki64(fd, 1, 1), 8);
    EXPECT_EQ(_lseeki64(fd, 0, 3), -1);
    EXPECT_EQ(_commit(fd), 0);

    EXPECT_EQ(_chsize_s(fd, 20), 0);
    EXPECT_EQ(_fstat64(fd, &st), 0);
    EXPECT_EQ(st.st_size, 20);
    EXPECT_EQ(_telli64(fd), 8) << "changing the size keeps the position";
    // _chsize_s returns the error code itself instead of -1.
    EXPECT_EQ(_chsize_s(fd, -1), EINVAL);
    EXPECT_EQ(_close(fd), 0);

    struct stat Info {};
    ASSERT_EQ(stat(Path.c_str(), &Info), 0);
    // The file was created with PermRead | PermWrite, so no group or other permission bits may be
    // set.
    EXPECT_EQ(Info.st_mode & 0077, 0u);

    // Read-only open refuses writes.
    fd = _open(Path.c_str(), OpenBinary | OpenReadOnly);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_write(fd, Text, 1), -1);
    EXPECT_EQ(_close(fd), 0);

    EXPECT_EQ(_open(TmpPath("missing/none.bin").c_str(), OpenReadOnly), -1);
    EXPECT_EQ(_open(nullptr, OpenReadOnly), -1);
    EXPECT_EQ(_fstat64(-1, &st), -1);
}

TEST(LowIO, ShortWriteReturnsCountWritten)
{
    // A non-blocking pipe takes only what fits: the write stops short.
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    fcntl(Pipe[1], F_SETFL, O_NONBLOCK);
    // 4 << 20 is 4 MiB, more than a pipe buffer holds, so the non-blocking write can take only
    // part of it.
    std::vector<char> Big(4 << 20, 'x');
    std::int64_t n = _write(Pipe[1], Big.data(), Big.size());
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<std::int64_t>(Big.size()));
    // Nothing fits now: -1.
    EXPECT_EQ(_write(Pipe[1], Big.data(), 10), -1);
    close(Pipe[0]);
    close(Pipe[1]);
}

// The child's three 4-byte writes reach the pipe as separate pieces, so _read must keep reading
// until it has all 12 bytes rather than return after the first piece.
TEST(LowIO, ReadGathersPartialTransfers)
{
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        close(Pipe[0]);
        // Three separate small writes, with pauses between them.
        for (int i = 0; i < 3; ++i) {
            if (write(Pipe[1], "abcd", 4) != 4) _exit(1);
            usleep(2000);
        }
        _exit(0);
    }
    // Without this close the parent would keep a write end open, and the second _read would block
    // instead of seeing end-of-file once the child exits.
    close(Pipe[1]);
    char Buffer[32] = {};
    EXPECT_EQ(_read(Pipe[0], Buffer, 12), 12);
    EXPECT_STREQ(Buffer, "abcdabcdabcd");
    EXPECT_EQ(_read(Pipe[0], Buffer, 12), 0);
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
}

TEST(LowIO, Atoi64)
{
    // 1234567890123 needs more than 32 bits, so the result must not be cut to an int.
    EXPECT_EQ(_atoi64("1234567890123"), 1234567890123LL);
    EXPECT_EQ(_atoi64("-42"), -42);
    EXPECT_EQ(_atoi64("x"), 0);
    EXPECT_EQ(_atoi64(nullptr), 0);
}
