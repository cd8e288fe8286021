// A render through the loaded plug-in on one thread and on four writes the
// same file but for its IDs and dates (a DPX picture's creation time among
// them), for every codec the export options name: frames coded side by
// side give the bytes one thread gives, whatever order they are coded in
// (pictures of several frames, so that a codec carrying a frame's place in
// its bytes shows it).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "tests/support/SameMovie.h"

namespace {

using hosttest::HostTest;

struct ThreadsCase {
    const char* Name;
    const char* Codec; // the record's four characters
    std::uint8_t BitDepth;
    bool Lossless;
    std::int16_t HostDepth; // 32: 8-bit, 64: 16-bit, 128: float worlds
};

const ThreadsCase Cases[] = {
    {"uncompressed", "Uncm", 8, true, 32},
    {"jpeg", "JPEG", 8, false, 32},
    {"jpeg2000_lossless", "JP2K", 8, true, 32},
    {"jpeg2000_lossy_16bit", "JP2K", 16, false, 64},
    {"jpegls", "JPLS", 8, true, 32},
    {"png_16bit", "PNG ", 16, true, 64},
    {"dpx_10bit", "DPX ", 10, true, 64},
    {"openexr_half", "oEXR", 116, true, 128},
    {"openexr_lossy", "oEXR", 116, false, 128},
    {"dirac_lossy", "Dirc", 8, false, 32},
    {"dirac_lossless", "Dirc", 8, true, 32},
};

// The creation time of every DPX picture in the file (136 bytes into its
// header, 24 characters) blanked: the clock of the render, not its frames.
void BlankDpxTimes(std::vector<std::uint8_t>& File)
{
    constexpr std::size_t TimeAt = 136, TimeSize = 24;
    for (std::size_t At = 0; At + TimeAt + TimeSize <= File.size(); ++At) {
        const char* Magic = reinterpret_cast<const char*>(&File[At]);
        if (std::memcmp(Magic, "SDPX", 4) != 0 && std::memcmp(Magic, "XPDS", 4) != 0) continue;
        std::fill_n(File.begin() + std::ptrdiff_t(At + TimeAt), TimeSize, std::uint8_t(0));
    }
}

class ExportThreads : public HostTest, public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(ExportThreads, OneThreadAndFourWriteTheSameFile)
{
    const ThreadsCase& c = GetParam();
    ASSERT_EQ(H->Register(), 0);
    host::TestMovie Movie;
    Movie.Width = 64;
    Movie.Height = 36;
    Movie.Frames = 9;
    Movie.Depth = c.HostDepth;
    std::vector<std::vector<std::uint8_t>> Files;
    for (std::uint8_t Threads : {1, 4}) {
        host::ExportRequest Request;
        Request.Codec = platform::MakeFourCC(c.Codec[0], c.Codec[1], c.Codec[2], c.Codec[3]);
        Request.BitDepth = c.BitDepth;
        Request.Lossless = c.Lossless;
        Request.Quality = 70;
        Request.Threads = Threads;
        const std::string Bytes =
            RenderedBytes(Movie, Request, std::string(c.Name) + "-" + std::to_string(Threads) + ".vyr");
        ASSERT_FALSE(Bytes.empty()) << Threads << " threads";
        Files.emplace_back(Bytes.begin(), Bytes.end());
        BlankDpxTimes(Files.back());
    }
    EXPECT_TRUE(vevido::test::SameMovieApartFromIdsAndDates(Files[0], Files[1]));
}

INSTANTIATE_TEST_SUITE_P(Codecs, ExportThreads, ::testing::ValuesIn(Cases),
    [](const ::testing::TestParamInfo<ThreadsCase>& info) { return std::string(info.param.Name); });

} // namespace
