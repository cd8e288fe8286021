// A small movie written by the output file is, byte for byte, the committed
// reference file: how the writer moves essence into the file may change,
// the bytes may not. Identifiers and time stamps come from FixedPlatform.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FixedPlatform.h"
#include "MovieFiles.h"

namespace QelMxf {
namespace {

using namespace test;

// Element sizes around the BER length forms: empty, 1 byte, 127/128, and a
// few hundred bytes.
const std::size_t PictureSizes[] = {1, 127, 128, 900, 40, 255, 256};
const std::size_t SoundSizes[] = {0, 16, 0, 48, 2, 7, 130};

std::vector<UInt8> Reference()
{
    std::ifstream In(VYR_TEST_DATA_DIR "/movie/written_7_frames.mxf", std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

class WrittenBytesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vevido::initDictionary(); }
};

TEST_F(WrittenBytesTest, SmallMovieMatchesReference)
{
    MemoryStream S;
    RestartFixedGuids();
    {
        MovieDescriptors D;
        OutputFile Out(S, D.Map(true), Rational(25, 1));
        for (std::size_t f = 0; f < std::size(PictureSizes); ++f) {
            Out.pushFrame(PictureKey, Chunk(PictureSizes[f], static_cast<UInt8>(f * 3 + 1)));
            Out.pushFrame(SoundKey, Chunk(SoundSizes[f], static_cast<UInt8>(f * 5 + 2)));
        }
        Out.close();
    }

    const std::vector<UInt8> Expected = Reference();
    ASSERT_FALSE(Expected.empty()) << "reference file missing";
    std::size_t Same = 0;
    while (Same < S.Data.size() && Same < Expected.size() && S.Data[Same] == Expected[Same]) ++Same;
    EXPECT_EQ(S.Data.size(), Expected.size());
    EXPECT_EQ(Same, Expected.size()) << "first difference at byte " << Same;
}

} // namespace
} // namespace QelMxf
