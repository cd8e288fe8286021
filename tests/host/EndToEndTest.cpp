// Movies rendered through the loaded plug-in and imported back, for every
// compression the export options can name (all but the MPEG placeholder;
// one the codec registry lacks fails), in Auto, lossless and lossy modes,
// lossy JPEG 2000 at several qualities and sizes down to one pixel, with
// stereo 48 kHz sound at 29.97 fps: what the plug-in reports is what the
// file holds (read by the movie library), every frame drawn is the pattern
// rendered (exactly, up to truncation to the stored depth or its rounding,
// where lossless; to a PSNR bound and the codec's floor for the quality,
// and nearer itself than the pictures a fault would give, where lossy) and
// the sound read back is the tone rendered.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "host/LossyFloor.h"
#include "host/PictureJudge.h"
#include "host/RoundTrip.h"
#include "host/StoredMovie.h"
#include "host/TestMovie.h"

namespace {

using hosttest::HostTest;
using hosttest::TmpPath;
using hosttest::Wide;
using QelFiles::VideoCompression;

// Lossless: every drawn sample within truncation to the stored depth, or
// its rounding.
constexpr double Exact = INFINITY;

struct EndToEndCase {
    const char* Name;
    const char* Codec;                // the record's four characters
    VideoCompression Compression;     // what the codec, or Auto, selects
    std::uint8_t BitDepth;
    bool Lossless;
    std::int16_t HostDepth;           // 32: 8-bit, 64: 16-bit, 128: float worlds
    std::int16_t SampleSize;
    double MinPsnr;                   // Exact, or the lowest PSNR of a frame in dB
    std::uint8_t Quality = 80;        // where lossy
    std::int32_t Width = 96, Height = 54;
};

const EndToEndCase Cases[] = {
    {"auto_lossless_8bit", "auto", VideoCompression::PNG, 0, true, 32, 2, Exact},
    {"auto_lossless_float", "auto", VideoCompression::OpenEXR, 0, true, 128, 4, Exact},
    {"auto_lossy_8bit", "auto", VideoCompression::Dirac, 0, false, 32, 2, 25},
    {"auto_lossy_16bit", "auto", VideoCompression::JPEG2000, 0, false, 64, 2, 30},
    {"uncompressed_8bit", "Uncm", VideoCompression::Uncompressed, 8, true, 32, 2, Exact},
    {"uncompressed_8bit_sound8", "Uncm", VideoCompression::Uncompressed, 8, true, 32, 1, Exact},
    {"uncompressed_16bit", "Uncm", VideoCompression::Uncompressed, 16, true, 64, 2, Exact},
    {"uncompressed_float_sound24", "Uncm", VideoCompression::Uncompressed, 132, true, 128, 4, Exact},
    {"uncompressed_lossy", "Uncm", VideoCompression::Uncompressed, 8, false, 32, 2, Exact},
    // Quality 100 with subsampled colour: sharp colour edges keep it near 33 dB.
    {"jpeg_lossless", "JPEG", VideoCompression::JPEG, 8, true, 32, 2, 30},
    {"jpeg_lossy", "JPEG", VideoCompression::JPEG, 8, false, 32, 2, 30},
    {"jpeg2000_8bit", "JP2K", VideoCompression::JPEG2000, 8, true, 32, 2, Exact},
    {"jpeg2000_16bit", "JP2K", VideoCompression::JPEG2000, 16, true, 64, 2, Exact},
    {"jpeg2000_lossy", "JP2K", VideoCompression::JPEG2000, 8, false, 32, 2, 30},
    {"jpegls_8bit", "JPLS", VideoCompression::JPEGLS, 8, true, 32, 2, Exact},
    {"jpegls_12bit", "JPLS", VideoCompression::JPEGLS, 12, true, 64, 2, Exact},
    {"jpegls_lossy", "JPLS", VideoCompression::JPEGLS, 8, false, 32, 2, Exact},
    {"png_8bit", "PNG ", VideoCompression::PNG, 8, true, 32, 2, Exact},
    {"png_16bit", "PNG ", VideoCompression::PNG, 16, true, 64, 2, Exact},
    {"png_lossy", "PNG ", VideoCompression::PNG, 8, false, 32, 2, Exact},
    {"dpx_8bit", "DPX ", VideoCompression::DPX, 8, true, 32, 2, Exact},
    {"dpx_10bit", "DPX ", VideoCompression::DPX, 10, true, 64, 2, Exact},
    {"dpx_lossy", "DPX ", VideoCompression::DPX, 16, false, 64, 2, Exact},
    {"openexr_half", "oEXR", VideoCompression::OpenEXR, 116, true, 128, 4, Exact},
    {"openexr_float", "oEXR", VideoCompression::OpenEXR, 132, true, 128, 2, Exact},
    {"openexr_lossy", "oEXR", VideoCompression::OpenEXR, 116, false, 128, 2, 30},
    {"dirac_lossless", "Dirc", VideoCompression::Dirac, 8, true, 32, 2, Exact},
    {"dirac_lossy", "Dirc", VideoCompression::Dirac, 8, false, 32, 2, 25},
    // Pictures too small for the layer rates to mean anything come back at
    // least as close as the same quality gives a picture of the usual size
    // (near 50 dB at quality 100, 40 dB at 60).
    {"jpeg2000_q100_8bit", "JP2K", VideoCompression::JPEG2000, 8, false, 32, 2, 45, 100},
    {"jpeg2000_q100_8bit_1x1", "JP2K", VideoCompression::JPEG2000, 8, false, 32, 2, 45, 100, 1, 1},
    {"jpeg2000_q100_8bit_2x2", "JP2K", VideoCompression::JPEG2000, 8, false, 32, 2, 45, 100, 2, 2},
    {"jpeg2000_q100_16bit", "JP2K", VideoCompression::JPEG2000, 16, false, 64, 2, 45, 100},
    {"jpeg2000_q100_16bit_1x1", "JP2K", VideoCompression::JPEG2000, 16, false, 64, 2, 45, 100, 1, 1},
    {"jpeg2000_q100_16bit_2x2", "JP2K", VideoCompression::JPEG2000, 16, false, 64, 2, 45, 100, 2, 2},
    {"jpeg2000_q100_float", "JP2K", VideoCompression::JPEG2000, 132, false, 128, 2, 45, 100},
    {"jpeg2000_q100_float_1x1", "JP2K", VideoCompression::JPEG2000, 132, false, 128, 2, 45, 100, 1, 1},
    {"jpeg2000_q100_float_2x2", "JP2K", VideoCompression::JPEG2000, 132, false, 128, 2, 45, 100, 2, 2},
    {"jpeg2000_q60_8bit", "JP2K", VideoCompression::JPEG2000, 8, false, 32, 2, 35, 60},
    {"jpeg2000_q60_8bit_1x1", "JP2K", VideoCompression::JPEG2000, 8, false, 32, 2, 35, 60, 1, 1},
    {"jpeg2000_q60_8bit_2x2", "JP2K", VideoCompression::JPEG2000, 8, false, 32, 2, 35, 60, 2, 2},
    {"jpeg2000_q60_16bit", "JP2K", VideoCompression::JPEG2000, 16, false, 64, 2, 35, 60},
    {"jpeg2000_q60_16bit_1x1", "JP2K", VideoCompression::JPEG2000, 16, false, 64, 2, 35, 60, 1, 1},
    {"jpeg2000_q60_16bit_2x2", "JP2K", VideoCompression::JPEG2000, 16, false, 64, 2, 35, 60, 2, 2},
    {"jpeg2000_q60_float", "JP2K", VideoCompression::JPEG2000, 132, false, 128, 2, 35, 60},
    {"jpeg2000_q60_float_1x1", "JP2K", VideoCompression::JPEG2000, 132, false, 128, 2, 35, 60, 1, 1},
    {"jpeg2000_q60_float_2x2", "JP2K", VideoCompression::JPEG2000, 132, false, 128, 2, 35, 60, 2, 2},
};

// Failures name the case rather than print its bytes.
void PrintTo(const EndToEndCase& c, std::ostream* os)
{
    *os << c.Name;
}

class EndToEnd : public HostTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(EndToEnd, RenderedImportedAndCompared)
{
    const EndToEndCase& c = GetParam();
    ASSERT_TRUE(host::CodecRegistered(c.Compression)) << "the codec registry holds no codec for " << c.Name;
    ASSERT_EQ(H->Register(), 0);

    host::TestMovie Movie;
    Movie.Width = c.Width;
    Movie.Height = c.Height;
    Movie.Frames = 6;
    Movie.FrameRate = host::Rate2997;
    Movie.Depth = c.HostDepth;
    Movie.SoundRate = 48000;
    Movie.Channels = 2;
    Movie.SampleSize = c.SampleSize;
    host::ExportRequest Request;
    Request.Codec = platform::MakeFourCC(c.Codec[0], c.Codec[1], c.Codec[2], c.Codec[3]);
    Request.BitDepth = c.BitDepth;
    Request.Lossless = c.Lossless;
    Request.Quality = c.Quality;
    const std::string Path = TmpPath(std::string(c.Name) + ".vyr");

    const host::StepResult Exported = host::ExportMovie(*H, Movie, Request, Wide(Path));
    ASSERT_TRUE(Exported.Ok()) << Exported.Describe();
    host::StoredMovie Stored;
    std::string Error;
    ASSERT_TRUE(host::ReadStoredMovie(Path, Stored, Error)) << Error;
    EXPECT_EQ(Stored.Duration, Movie.Frames);
    EXPECT_EQ(Stored.FrameRate.Numerator, 30000);
    EXPECT_EQ(Stored.FrameRate.Denominator, 1001);
    EXPECT_EQ(Stored.AudioChannels, (std::vector<std::string>{"Left", "Right"}));

    host::InputSpec* Spec = nullptr;
    const host::StepResult Imported = host::ImportMovie(*H, Wide(Path), Spec);
    ASSERT_TRUE(Imported.Ok()) << Imported.Describe();
    for (const std::string& Difference : host::CheckImport(*Spec, host::ExpectImport(Stored)))
        ADD_FAILURE() << "reported " << Difference << " (" << Stored.Describe() << ")";
    EXPECT_EQ(Spec->FrameRate.value_or(0), host::Rate2997) << "the rate rendered at";
    EXPECT_EQ(Spec->SampleSize.value_or(0), c.SampleSize) << "sound comes back in the size it went out";

    const std::uint32_t Format = host::PixelFormatOfDepth(Movie.Depth);
    platform::World* World = H->NewWorld(Movie.Width, Movie.Height, Format);
    const double Tolerance = host::StoreTolerance(Stored.Type(), Format);
    // What the round trip holds a lossy codec to.
    const double Floor = host::LossyFloor(c.Compression, c.Lossless ? 100 : c.Quality, c.Width, c.Height);
    host::PictureJudge Judge(Movie, Stored.HasAlpha());
    for (std::int32_t n = 0; n < Movie.Frames; ++n) {
        ASSERT_EQ(host::DrawFrame(*H, *Spec, n, Spec->FrameRate.value_or(0), *World), 0) << "frame " << n;
        const host::PictureError E = host::ComparePicture(Movie, n, *World, Format, Stored.HasAlpha());
        if (std::isinf(c.MinPsnr)) {
            EXPECT_LE(E.MaxError, Tolerance) << "frame " << n << " of " << Stored.Describe();
        } else {
            EXPECT_GE(E.Psnr(), c.MinPsnr) << "frame " << n << " of " << Stored.Describe();
            EXPECT_GE(E.Psnr(), Floor) << "frame " << n << " of " << Stored.Describe();
            EXPECT_EQ(Judge.Judge(n, *World, Format), "") << "frame " << n << " of " << Stored.Describe();
        }
    }
    H->DisposeWorld(World);

    const host::SoundReadBack Plan =
        host::PlanSoundReadBack(Stored, Movie.Frames, host::SamplesBefore(Movie, Movie.Frames));
    const std::uint64_t Samples = Plan.Read;
    EXPECT_EQ(Samples, 9609u) << "6 frames at 30000/1001";
    EXPECT_EQ(Plan.Short, "");
    ExpectSoundBack(*Spec, Movie, Samples);

    EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
    EXPECT_EQ(H->LiveWorlds(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EndToEnd, ::testing::ValuesIn(Cases),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) { return std::string(info.param.Name); });

} // namespace
