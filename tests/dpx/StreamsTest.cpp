/*
 * Tests the InStream and OutStream file wrappers through real files in the scratch area. A closed
 * or failed stream accepts every call: seek reports true, reads and writes return 0 and endOfFile
 * is true. Open streams seek from the start, the current position or the end, and treat any other
 * origin as the start. Reopening a stream releases the file it held, and readDirect goes through
 * the virtual read. Descriptors are counted through /proc/self/fd to see that reopening releases
 * them.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "dpx/Streams.h"
#include "tests/support/Scratch.h"

namespace {

std::string tmpPath(const char* name)
{
    // The dpx_streams_ prefix gives this suite's files their own names in the shared scratch area.
    return vevido::test::scratchPath(std::string("dpx_streams_") + name);
}

void writeFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT in a void helper returns only from writeFile, so the calling test carries on after a
    // failed open.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string readFile(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as an empty string.
    if (!f)
        return text;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// The total includes ".", ".." and the descriptor opendir itself holds, so only the difference
// between two calls is meaningful.
int openDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

TEST(DpxStreams, ClosedStreamsDoNothing)
{
    InStream in;
    char buf[4] = {};
    // Seeking a closed stream still reports success, while reads return 0 bytes.
    EXPECT_TRUE(in.seek(10, 0));
    EXPECT_EQ(in.read(buf, 4), 0u);
    EXPECT_EQ(in.readDirect(buf, 4), 0u);
    EXPECT_TRUE(in.endOfFile());
    in.rewind();
    in.close();

    OutStream out;
    EXPECT_TRUE(out.seek(10, 2));
    EXPECT_EQ(out.write("abcd", 4), 0u);
    out.flush();
    out.close();
}

TEST(DpxStreams, WriteThenReadBack)
{
    const std::string path = tmpPath("rw.bin");
    OutStream out;
    ASSERT_TRUE(out.open(path.c_str()));
    EXPECT_EQ(out.write("0123456789", 10), 10u);
    // Traced: "0123456789", then "ab" at 2 gives "01ab456789"; one past position 4 puts "c" at 5;
    // one before the end puts "z" at 9, giving "01ab4c678z".
    EXPECT_TRUE(out.seek(2, 0));
    EXPECT_EQ(out.write("ab", 2), 2u);
    EXPECT_TRUE(out.seek(1, 1));  // from the current position
    EXPECT_EQ(out.write("c", 1), 1u);
    EXPECT_TRUE(out.seek(-1, 2));  // from the end
    EXPECT_EQ(out.write("z", 1), 1u);
    out.flush();
    out.close();
    EXPECT_EQ(readFile(path), "01ab4c678z");

    InStream in;
    ASSERT_TRUE(in.open(path.c_str()));
    char buf[16] = {};
    EXPECT_FALSE(in.endOfFile());
    EXPECT_EQ(in.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "01ab");
    // Two before the end is offset 8, so only "8z" remains and the 16-byte request returns 2.
    EXPECT_TRUE(in.seek(-2, 2));
    EXPECT_EQ(in.readDirect(buf, 16), 2u);  // short read: the smaller count
    EXPECT_EQ(std::string(buf, 2), "8z");
    EXPECT_TRUE(in.endOfFile());
    in.rewind();
    EXPECT_FALSE(in.endOfFile());
    EXPECT_EQ(in.read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "01");
    in.close();
    // Closing makes the stream report end of file again.
    EXPECT_TRUE(in.endOfFile());
}

TEST(DpxStreams, UnknownOriginCountsFromStart)
{
    const std::string path = tmpPath("origin.bin");
    writeFile(path, "abcdefgh");
    InStream in;
    ASSERT_TRUE(in.open(path.c_str()));
    char c = 0;
    ASSERT_TRUE(in.seek(6, 0));
    // Origin 7 is none of 0, 1 or 2; counted from the current position 6 it would pass the 8-byte
    // end, yet it lands on index 3, 'd'.
    ASSERT_TRUE(in.seek(3, 7));
    ASSERT_EQ(in.read(&c, 1), 1u);
    EXPECT_EQ(c, 'd');
    in.close();
}

TEST(DpxStreams, OpenClosesTheFirstFile)
{
    const std::string a = tmpPath("a.bin"), b = tmpPath("b.bin");
    writeFile(a, "AAAA");
    writeFile(b, "BBBB");
    InStream in;
    ASSERT_TRUE(in.open(a.c_str()));
    const int before = openDescriptors();
    // Twenty reopens without close; an unchanged descriptor count means each open released the
    // previous file.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(in.open(i % 2 ? a.c_str() : b.c_str()));
    ASSERT_TRUE(in.open(b.c_str()));
    EXPECT_EQ(openDescriptors(), before);
    char buf[4];
    ASSERT_EQ(in.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "BBBB");
    in.close();

    OutStream out;
    ASSERT_TRUE(out.open(a.c_str()));
    const int opened = openDescriptors();
    ASSERT_TRUE(out.open(b.c_str()));
    EXPECT_EQ(openDescriptors(), opened);
    EXPECT_EQ(out.write("x", 1), 1u);
    out.close();
    EXPECT_EQ(readFile(b), "x");
    // The OutStream open of a truncated it, and nothing was written before the stream moved to b.
    EXPECT_EQ(readFile(a), "");  // truncated by the first open
}

TEST(DpxStreams, FailedOpenLeavesStreamClosed)
{
    InStream in;
    // The name lies inside a "missing" path that the test never creates as a directory, so the
    // open fails.
    EXPECT_FALSE(in.open((tmpPath("missing") + "/none.bin").c_str()));
    char c;
    EXPECT_EQ(in.read(&c, 1), 0u);
    EXPECT_TRUE(in.endOfFile());
    EXPECT_TRUE(in.seek(5, 0));

    OutStream out;
    EXPECT_FALSE(out.open((tmpPath("missing") + "/none.bin").c_str()));
    EXPECT_EQ(out.write("x", 1), 0u);
}

namespace {

// Overrides only read(): readDirect must deliver the same.
class CountingStream : public InStream {
public:
    int calls = 0;
    // Fills the whole buffer with 'q' but reports at most 3 bytes, so the caller's count must come
    // from this override.
    size_t read(void* buf, size_t size) override
    {
        ++calls;
        std::memset(buf, 'q', size);
        return size > 3 ? 3 : size;
    }
};

}  // namespace

TEST(DpxStreams, ReadDirectGoesThroughRead)
{
    CountingStream s;
    char buf[8] = {};
    // readDirect of 8 returns read's 3 after a single call.
    EXPECT_EQ(s.readDirect(buf, 8), 3u);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(buf[0], 'q');
}
