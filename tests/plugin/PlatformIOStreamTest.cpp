// The Win32 file stream: modes, sharing, large files, pieces, and a movie
// written and read through it.
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "MovieFiles.h"
#include "core/Exceptions.h"
#include "movie/mxf/InputFile.h"
#include "plugin/PlatformIOStream.h"
#include "tests/support/Scratch.h"

namespace {

using plugin::PlatformIOStream;
using QelMxf::UInt8;
using vevido::test::errorOf;

std::string TmpPath(const std::string& Name)
{
    return vevido::test::scratchPath(Name);
}

std::u16string Wide(const std::string& Text)
{
    // Each char becomes one UTF-16 unit, so the result matches the text only for ASCII names, e.g.
    // "a/b.bin" becomes u"a/b.bin".
    return std::u16string(Text.begin(), Text.end());
}

void MakeFile(const std::string& Path, const std::string& Content)
{
    // The temporary ofstream is truncated, written and closed by the end of this statement, so the
    // file is complete before any stream opens it.
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Content;
}

std::vector<UInt8> Pattern(std::size_t Size)
{
    std::vector<UInt8> Bytes(Size);
    // Since 7 is odd, any 256 bytes in a row hold every value once (3, 10, 17, ...), so a shifted,
    // lost or repeated byte shows in a comparison.
    for (std::size_t i = 0; i < Size; ++i) Bytes[i] = static_cast<UInt8>(i * 7 + 3);
    return Bytes;
}

void ExpectOpenFails(const std::u16string& Path, int Mode)
{
    // The stream lives only inside the lambda, so if an open wrongly succeeds, that file is closed
    // again before the next check.
    EXPECT_EQ(errorOf<QelMxf::IoExc>([&] { PlatformIOStream S(Path.c_str(), Mode); }), "Couldn't open file.")
        << "mode " << Mode;
}

TEST(PlatformIOStream, WriteModeEmptiesTheFile)
{
    std::string Path = TmpPath("stream_empties.bin");
    MakeFile(Path, "older content");
    // Mode 1 opens for writing and truncates, so the 13 bytes MakeFile left are gone and the size
    // starts at 0.
    PlatformIOStream S(Wide(Path).c_str(), 1);
    EXPECT_EQ(S.size(), 0);
    std::vector<UInt8> Bytes = Pattern(100);
    EXPECT_EQ(S.write(Bytes.data(), Bytes.size()), 100);
    EXPECT_EQ(S.tell(), 100);
    EXPECT_EQ(S.size(), 100);
    EXPECT_EQ(S.read(Bytes.data(), 1), -1) << "a write-mode stream cannot read";
}

TEST(PlatformIOStream, ReadModeNeedsAnExistingFile)
{
    // A missing file in read mode, a missing folder in write mode, and an empty path each fail to
    // open.
    ExpectOpenFails(Wide(TmpPath("stream_missing.bin")), 0);
    ExpectOpenFails(Wide(TmpPath("no_such_folder/x.bin")), 1);
    ExpectOpenFails(std::u16string(), 0);
}

TEST(PlatformIOStream, RenderedFilesCannotBeOpenedAndReadFilesCannotBeRendered)
{
    std::u16string Path = Wide(TmpPath("stream_shared.bin"));
    {
        PlatformIOStream Writer(Path.c_str(), 1);
        // While a writer holds the file, neither a reader nor a second writer may open it.
        ExpectOpenFails(Path, 0);
        ExpectOpenFails(Path, 1);
    }
    {
        PlatformIOStream First(Path.c_str(), 0);
        // Two readers may share the file, but a writer is refused while either is open.
        PlatformIOStream Second(Path.c_str(), 0);
        ExpectOpenFails(Path, 1);
    }
    // With every earlier stream closed, write mode opens again, so the refusals above came only
    // from the open handles.
    PlatformIOStream Writer(Path.c_str(), 1);
}

TEST(PlatformIOStream, FiveGiBFileReportsItsSize)
{
    // 5 << 30 is 5368709120, past the 32-bit range, so size, seek and tell must carry 64-bit
    // offsets.
    const QelMxf::UInt64 FiveGiB = QelMxf::UInt64(5) << 30;
    std::string Path = TmpPath("stream_sparse.bin");
    {
        PlatformIOStream Writer(Wide(Path).c_str(), 1);
        // Seeking past the end and writing one byte there makes the file exactly FiveGiB long.
        ASSERT_EQ(Writer.seek(FiveGiB - 1), 0);
        UInt8 Last = 0x5a;
        ASSERT_EQ(Writer.write(&Last, 1), 1);
        EXPECT_EQ(Writer.size(), static_cast<QelMxf::Int64>(FiveGiB));
        EXPECT_EQ(Writer.tell(), static_cast<QelMxf::Int64>(FiveGiB));
    }
    PlatformIOStream Reader(Wide(Path).c_str(), 0);
    EXPECT_EQ(Reader.size(), static_cast<QelMxf::Int64>(FiveGiB));
    ASSERT_EQ(Reader.seek(FiveGiB - 2), 0);
    UInt8 Back[4] = {9, 9, 9, 9};
    // At FiveGiB - 2 only 2 bytes remain: a gap byte read as 0 and the 0x5a. Reading again at the
    // end gives 0, not the -1 of an error.
    EXPECT_EQ(Reader.read(Back, 4), 2);
    EXPECT_EQ(Back[0], 0);
    EXPECT_EQ(Back[1], 0x5a);
    EXPECT_EQ(Reader.read(Back, 4), 0);
    ::unlink(Path.c_str());
}

TEST(PlatformIOStream, LargeRequestsGoInPieces)
{
    std::string Path = TmpPath("stream_pieces.bin");
    std::vector<UInt8> Bytes = Pattern(1000);
    {
        // 7 does not divide 1000, so a last short piece follows 142 whole ones, and the write must
        // still report all 1000 bytes.
        PlatformIOStream Writer(Wide(Path).c_str(), 1, 7);
        EXPECT_EQ(Writer.write(Bytes.data(), Bytes.size()), 1000);
        // A zero-length write returns 0, not an error.
        EXPECT_EQ(Writer.write(Bytes.data(), 0), 0);
    }
    PlatformIOStream Reader(Wide(Path).c_str(), 0, 64);
    std::vector<UInt8> Back(1500, 0);
    // Fifteen 64-byte pieces give 960 bytes; the next piece meets the end after 40, and the total
    // is the file's 1000.
    EXPECT_EQ(Reader.read(Back.data(), Back.size()), 1000) << "the end of the file stops the pieces";
    Back.resize(1000);
    EXPECT_EQ(Back, Bytes);
    EXPECT_EQ(Reader.read(Back.data(), 10), 0);
    ASSERT_EQ(Reader.seek(990), 0);
    // From 990 only 10 bytes remain, fewer than one piece.
    EXPECT_EQ(Reader.read(Back.data(), 64), 10);
}

TEST(PlatformIOStream, ResultsFollowTheStreamInterface)
{
    std::string Path = TmpPath("stream_results.bin");
    PlatformIOStream Writer(Wide(Path).c_str(), 1);
    std::vector<UInt8> Bytes = Pattern(10);
    ASSERT_EQ(Writer.write(Bytes.data(), Bytes.size()), 10);
    EXPECT_EQ(Writer.flush(), 0) << "0 on success";
    EXPECT_EQ(Writer.truncate(10), 0);
    // Here the position is 10, so the file keeps its 10 bytes.
    EXPECT_EQ(Writer.truncate(UINT64_MAX), 0) << "all ones: up to the current position";
    EXPECT_NE(Writer.truncate(11), 0) << "cannot pass the end of the file";
    EXPECT_EQ(Writer.size(), 10);
    // 2^63 cannot be held as a signed offset, so the seek fails with -1.
    EXPECT_EQ(Writer.seek(QelMxf::UInt64(INT64_MAX) + 1), -1);
    EXPECT_EQ(Writer.seek(3), 0);
    EXPECT_EQ(Writer.tell(), 3);

    MakeFile(TmpPath("stream_read_only.bin"), "abc");
    PlatformIOStream Reader(Wide(TmpPath("stream_read_only.bin")).c_str(), 0);
    // In a read-mode stream, flush, truncate and write all fail.
    EXPECT_NE(Reader.flush(), 0) << "a failure is never 0";
    EXPECT_NE(Reader.truncate(1), 0);
    EXPECT_EQ(Reader.write(Bytes.data(), 1), -1);
}

class StreamMovieTest : public ::testing::Test {
protected:
    // The dictionary is set up once, before any test of the suite writes or reads a movie.
    static void SetUpTestSuite() { vevido::initDictionary(); }
};

TEST_F(StreamMovieTest, MovieWrittenAndReadThroughTheStream)
{
    using namespace QelMxf::test;
    std::u16string Path = Wide(TmpPath("stream_movie.vyr"));
    const QelMxf::Int64 Frames = 6;
    {
        // Write mode cannot read: the writer must never need to.
        PlatformIOStream Stream(Path.c_str(), 1);
        MovieDescriptors D;
        QelMxf::OutputFile Out(Stream, D.Map(true), QelMxf::Rational(25, 1));
        for (QelMxf::Int64 f = 0; f < Frames; ++f) {
            Out.pushFrame(PictureKey, PictureChunk(f), 0, 0, -1);
            Out.pushFrame(SoundKey, SoundChunk(f), 0, 0, -1);
        }
        // While the movie is being rendered, a reader is refused, as in the sharing test.
        ExpectOpenFails(Path, 0);
        // Out is closed while Stream is still open. At the block's end both are destroyed, Out
        // first.
        Out.close();
    }
    PlatformIOStream Stream(Path.c_str(), 0);
    QelMxf::InputFile In(Stream);
    EXPECT_EQ(In.duration(), Frames);
    // Frames are read last to first, so each one is found by seeking rather than by reading on
    // from the previous one.
    for (QelMxf::Int64 f = Frames - 1; f >= 0; --f) {
        QelMxf::FramePtr Frame = In.getFrame(f, 1, 2);
        ASSERT_TRUE(Frame);
        ASSERT_TRUE(Frame->parts.count(PictureNumber));
        EXPECT_EQ(Bytes(Frame->parts[PictureNumber]->data()), Bytes(*PictureChunk(f)));
        EXPECT_EQ(Bytes(Frame->parts[SoundNumber]->data()), Bytes(*SoundChunk(f)));
    }
}

} // namespace
