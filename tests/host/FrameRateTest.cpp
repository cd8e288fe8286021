// Movies rendered at rates that are neither whole nor NTSC, and at two NTSC
// ones, through the loaded plug-in and imported back: the file keeps the
// rate the host rendered at (12.5 as 25/2), the host is told that rate and
// the duration rendered, every frame drawn is the one rendered, one far
// past the end is refused by its own number, and every sample rendered
// comes back.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "HostFixture.h"
#include "host/LibraryLog.h"
#include "host/RoundTrip.h"
#include "host/StoredMovie.h"
#include "host/TestMovie.h"
#include "tests/support/TimeLimit.h"

namespace {

using hosttest::HostTest;
using hosttest::TmpPath;
using hosttest::Wide;

struct RateCase {
    const char* Name;
    platform::Fixed16 HostRate;
    std::int32_t Frames;
    std::int32_t StoredNum, StoredDen;
    std::int32_t DurationValue;       // the duration told to the host, in
    std::uint32_t DurationScale;      // the stored rate's own terms
    std::uint64_t Samples;            // per channel at 48 kHz
};

const RateCase Cases[] = {
    // Two seconds: 96,000 samples, each frame 3,840.
    {"fps12_5", 819200, 25, 25, 2, 50, 25, 96000},
    {"fps7_5", 491520, 6, 15, 2, 12, 15, 38400},
    {"fps23_976", host::Rate23976, 6, 24000, 1001, 6006, 24000, 12012},
    // Six frames span 9,609.6 samples; the host renders the whole ones.
    {"fps29_97", host::Rate2997, 6, 30000, 1001, 6006, 30000, 9609},
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.Name;
}

class FrameRate : public HostTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FrameRate, StoredToldDrawnAndHeard)
{
    const RateCase& c = GetParam();
    ASSERT_EQ(H->Register(), 0);

    host::TestMovie Movie;
    Movie.Width = 64;
    Movie.Height = 36;
    Movie.Frames = c.Frames;
    Movie.FrameRate = c.HostRate;
    Movie.Depth = 32;
    Movie.SoundRate = 48000;
    Movie.Channels = 2;
    Movie.SampleSize = 2;
    host::ExportRequest Request;
    Request.Codec = platform::MakeFourCC('P', 'N', 'G', ' ');
    Request.BitDepth = 8;
    Request.Lossless = true;
    const std::string Path = TmpPath(std::string("rate_") + c.Name + ".vyr");
    const std::uint64_t Rendered = host::SamplesBefore(Movie, Movie.Frames);
    ASSERT_EQ(Rendered, c.Samples);

    const host::StepResult Exported = host::ExportMovie(*H, Movie, Request, Wide(Path));
    ASSERT_TRUE(Exported.Ok()) << Exported.Describe();
    host::StoredMovie Stored;
    std::string Error;
    ASSERT_TRUE(host::ReadStoredMovie(Path, Stored, Error)) << Error;
    EXPECT_EQ(Stored.FrameRate.Numerator, c.StoredNum);
    EXPECT_EQ(Stored.FrameRate.Denominator, c.StoredDen);
    EXPECT_EQ(Stored.Duration, c.Frames);
    EXPECT_EQ(Stored.SoundSamples(), Rendered) << Stored.Describe();

    host::InputSpec* Spec = nullptr;
    const host::StepResult Imported = host::ImportMovie(*H, Wide(Path), Spec);
    ASSERT_TRUE(Imported.Ok()) << Imported.Describe();
    for (const std::string& Difference : host::CheckImport(*Spec, host::ExpectImport(Stored)))
        ADD_FAILURE() << "reported " << Difference << " (" << Stored.Describe() << ")";
    EXPECT_EQ(Spec->FrameRate.value_or(0), c.HostRate) << "the rate rendered at";
    ASSERT_TRUE(Spec->Duration.has_value());
    EXPECT_EQ(Spec->Duration->Value, c.DurationValue);
    EXPECT_EQ(Spec->Duration->Scale, c.DurationScale);
    ASSERT_TRUE(Spec->SoundRate.has_value());
    // The sound the host takes the movie to hold: its duration at the sound rate.
    EXPECT_EQ(std::uint64_t(std::floor(double(Spec->Duration->Value) * *Spec->SoundRate / Spec->Duration->Scale)),
              Rendered);

    const std::uint32_t Format = host::PixelFormatOfDepth(Movie.Depth);
    platform::World* World = H->NewWorld(Movie.Width, Movie.Height, Format);
    for (std::int32_t n = 0; n < Movie.Frames; ++n) {
        ASSERT_EQ(host::DrawFrame(*H, *Spec, n, Spec->FrameRate.value_or(0), *World), 0) << "frame " << n;
        const host::PictureError E = host::ComparePicture(Movie, n, *World, Format, Stored.HasAlpha());
        EXPECT_EQ(E.MaxError, 0.0) << "frame " << n << " of " << Stored.Describe();
    }
    // Frames past the end are refused, the plug-in naming the frame asked,
    // to the last the host can name (the NTSC family's 2997ths wrapped past
    // 32 bits and asked frame -1 for 1,073,741,823).
    {
        host::LibraryLog Log;
        std::string LogError;
        ASSERT_TRUE(Log.Open(TmpPath(std::string("rate_") + c.Name + ".log"), LogError)) << LogError;
        for (const std::int32_t n : {c.Frames, 21474837, 1073741823, 2147483646, INT32_MAX}) {
            Log.Mark();
            EXPECT_EQ(host::DrawFrame(*H, *Spec, n, Spec->FrameRate.value_or(0), *World), 9997) << "frame " << n;
            EXPECT_THAT(Log.LastError(), ::testing::StartsWith("Frame " + std::to_string(n) + ": "));
        }
    }
    H->DisposeWorld(World);

    ExpectSoundBack(*Spec, Movie, Rendered);

    EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
    EXPECT_EQ(H->LiveWorlds(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRate, ::testing::ValuesIn(Cases),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.Name); });

class LongMovie : public HostTest {};

// 23.98 fps is kept as 1199/50: a movie longer than 2^31 / 65536 frames
// (what its 16.16 fraction would allow the host's duration) is told in
// full and draws every frame. Pictures of 16 x 1 pixels, the least that
// still shows which frame it is (the frame number's low byte), and no
// sound keep the 32,768 frames affordable: some 15 s under the sanitizers
// on four quiet cores, 60 s on two shared with four busy processes and two
// other test programs; its limit catches a hang only.
TEST_F(LongMovie, At2398EveryFrameCounted)
{
    vevido::test::SetTestTimeLimit(1800);
    ASSERT_EQ(H->Register(), 0);
    host::TestMovie Movie;
    Movie.Width = 16;
    Movie.Height = 1;
    Movie.Frames = 32768;
    Movie.FrameRate = 1571553; // 23.98
    Movie.Depth = 32;
    Movie.Channels = 0;
    host::ExportRequest Request;
    Request.Codec = platform::MakeFourCC('U', 'n', 'c', 'm');
    Request.BitDepth = 8;
    const std::string Path = TmpPath("long_23_98.vyr");
    const host::StepResult Exported = host::ExportMovie(*H, Movie, Request, Wide(Path));
    ASSERT_TRUE(Exported.Ok()) << Exported.Describe();
    host::StoredMovie Stored;
    std::string Error;
    ASSERT_TRUE(host::ReadStoredMovie(Path, Stored, Error)) << Error;
    EXPECT_EQ(Stored.FrameRate.Numerator, 1199);
    EXPECT_EQ(Stored.FrameRate.Denominator, 50);
    EXPECT_EQ(Stored.Duration, Movie.Frames);

    host::InputSpec* Spec = nullptr;
    const host::StepResult Imported = host::ImportMovie(*H, Wide(Path), Spec);
    ASSERT_TRUE(Imported.Ok()) << Imported.Describe();
    for (const std::string& Difference : host::CheckImport(*Spec, host::ExpectImport(Stored)))
        ADD_FAILURE() << "reported " << Difference << " (" << Stored.Describe() << ")";
    EXPECT_EQ(Spec->FrameRate.value_or(0), Movie.FrameRate);

    const std::uint32_t Format = host::PixelFormatOfDepth(Movie.Depth);
    platform::World* World = H->NewWorld(Movie.Width, Movie.Height, Format);
    for (std::int32_t n = 0; n < Movie.Frames; ++n) {
        ASSERT_EQ(host::DrawFrame(*H, *Spec, n, Movie.FrameRate, *World), 0) << "frame " << n;
        ASSERT_EQ(host::ComparePicture(Movie, n, *World, Format, true).MaxError, 0.0) << "frame " << n;
    }
    EXPECT_EQ(host::DrawFrame(*H, *Spec, Movie.Frames, Movie.FrameRate, *World), 9997) << "no frame past the end";
    H->DisposeWorld(World);
    EXPECT_EQ(H->DisposeInSpec(*Spec), 0);
}

} // namespace
