// Importing through the linked-in callbacks, over the harness host's
// suites: the frame number a host time asks for, what the host is told of
// a file, drawing into host worlds, sound, the options record and the
// open-file cache with idle closing.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <IlmThreadPool.h>

#include "../host/HostFixture.h"
#include "PluginMovies.h"
#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/Workers.h"
#include "host/StoredMovie.h"
#include "movie/codecs/AheadBudget.h"
#include "platform/Clock.h"
#include "platform/Win32File.h"
#include "plugin/Entry.h"
#include "plugin/IOCallbacks.h"
#include "plugin/Import.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/DiracMovies.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/MessageLines.h"
#include "tests/support/PNGStreams.h"
#include "tests/support/PluginProcessors.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/RelaidMovies.h"
#include "tests/support/SoundTrackMovies.h"
#include "tests/support/Tools.h"

namespace {

using hosttest::HostTest;
using hosttest::Saved;
using hosttest::TmpPath;
using hosttest::Wide;
using platform::HostError;
using plugintest::MovieContents;
using plugintest::PixelType;
using plugintest::SampleType;
using QelFiles::Rational;
using vevido::test::errorOf;

// ---------------------------------------------------------------------------
// Host times and rates

struct FrameCase {
    std::int32_t Value;
    std::uint32_t Scale;
    Rational FileRate;
    std::int32_t Frame;     // Refused: ArgExc
};
constexpr std::int32_t Refused = std::numeric_limits<std::int32_t>::min();

TEST(FrameNumbers, HostTimesToFrames)
{
    const Rational Ntsc(30000, 1001);
    const FrameCase Cases[] = {
        {0, 1, Ntsc, 0},
        // The file's own rate asks a hair early: 1001 × 2997 / (30000 × 100).
        {1001, 30000, Ntsc, 0},
        {2 * 1001, 30000, Ntsc, 1},
        {100 * 1001, 30000, Ntsc, 99},
        // The host's own scale of 2997 asks exactly.
        {100, 2997, Ntsc, 1},
        {1000 * 100, 2997, Ntsc, 1000},
        {12345 * 100, 2997, Ntsc, 12345},
        {12345 * 50, 2997, Rational(60000, 1001), 12345},
        {12345 * 125, 2997, Rational(24000, 1001), 12345},
        {1, 1, Rational(25, 1), 25},
        {3, 2, Rational(25, 1), 37},
        // A scale beyond Int32.
        {INT32_MAX, UINT32_MAX, Ntsc, 14},
        // Exactly, however large the product: halving it to 32 bits gave
        // 65470463 here, and frame 26243 for the middle of 26242 at 23.98.
        {INT32_MAX, 1000, Ntsc, 64360084},
        {573276160, 523851, Rational(1199, 50), 26242},
        {INT32_MAX, 1, Rational(1, 1), INT32_MAX},
        // Negative times give negative frames, which the input file refuses.
        {-30030, 30000, Ntsc, -29},
        {-1, 1, Rational(25, 1), -25},
        // No time scale, or a frame beyond 32 bits.
        {1, 0, Rational(25, 1), Refused},
        {INT32_MAX, 1, Rational(25, 1), Refused},
    };
    for (const FrameCase& c : Cases) {
        const platform::Time Time{c.Value, c.Scale};
        if (c.Frame == Refused)
            EXPECT_THROW(plugin::frameAtTime(Time, c.FileRate), QelMxf::ArgExc) << c.Value << "/" << c.Scale;
        else
            EXPECT_EQ(plugin::frameAtTime(Time, c.FileRate), c.Frame) << c.Value << "/" << c.Scale;
    }
}

TEST(FrameNumbers, MultiplyRationals)
{
    struct Case {
        Rational A, B;
        std::int32_t Num, Den;   // Den 0: ArgExc
    };
    const Case Cases[] = {
        {{1001, 30000}, {2997, 100}, 999999, 1000000},
        {{2, 4}, {3, 6}, 1, 4},
        {{0, 5}, {7, 9}, 0, 1},
        {{-3, 4}, {2, 3}, -1, 2},
        // 46341² is just above 2^31: halved once, not stored negative.
        {{46341, 1}, {46341, 7}, 1073744140, 3},
        {{INT32_MAX, 1}, {INT32_MAX, 1}, 0, 0},
        {{1, 0}, {1, 1}, 0, 0},
    };
    for (const Case& c : Cases) {
        if (c.Den == 0) {
            EXPECT_THROW(plugin::multiplyRationals(c.A, c.B), QelMxf::ArgExc);
            continue;
        }
        const Rational R = plugin::multiplyRationals(c.A, c.B);
        EXPECT_EQ(R.Numerator, c.Num) << c.A.Numerator << "/" << c.A.Denominator;
        EXPECT_EQ(R.Denominator, c.Den) << c.A.Numerator << "/" << c.A.Denominator;
    }
}

TEST(FrameNumbers, HostRatesAndChannelBits)
{
    struct RateCase {
        Rational File;
        std::int32_t Num, Den;
    };
    const RateCase Rates[] = {{{30000, 1001}, 2997, 100}, {{60000, 1001}, 2997, 50}, {{24000, 1001}, 2997, 125},
                              {{60000, 2002}, 60000, 2002}, {{25, 1}, 25, 1}, {{12513, 1001}, 12513, 1001}};
    for (const RateCase& c : Rates) {
        const Rational R = plugin::hostFrameRate(c.File);
        EXPECT_EQ(R.Numerator, c.Num);
        EXPECT_EQ(R.Denominator, c.Den);
    }
    const int Bits[] = {8, 16, 16, 16, 16, 32, 32, 32};
    for (int t = 0; t < 8; ++t) EXPECT_EQ(plugin::hostChannelBits(static_cast<PixelType>(t)), Bits[t]) << t;
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([] { plugin::hostChannelBits(static_cast<PixelType>(8)); }),
              "Unknown pixel type");
}

// The least fraction at or above x with a bounded denominator, against
// every denominator tried.
TEST(FrameNumbers, LeastFractionAtLeast)
{
    for (std::uint64_t Num = 0; Num <= 40; ++Num)
        for (std::uint64_t Den = 1; Den <= 24; ++Den)
            for (std::uint64_t MaxDen = 1; MaxDen <= 30; ++MaxDen) {
                std::uint64_t BestNum = Num / Den + 1, BestDen = 1;
                for (std::uint64_t D = 1; D <= MaxDen; ++D) {
                    const std::uint64_t N = (Num * D + Den - 1) / Den;
                    if (N * BestDen < BestNum * D) BestNum = N, BestDen = D;
                }
                const plugin::Fraction F = plugin::leastFractionAtLeast(Num, Den, MaxDen);
                ASSERT_LE(F.Den, MaxDen) << Num << "/" << Den << " within " << MaxDen;
                ASSERT_EQ(F.Num * BestDen, BestNum * F.Den) << Num << "/" << Den << " within " << MaxDen;
            }
    // Terms near the bounds the import uses: x below 2^31, denominators to 2^32.
    // 2^62 / (2^31 - 1) is 2^31 + 1 and a little.
    const plugin::Fraction Wide = plugin::leastFractionAtLeast(std::uint64_t(1) << 62, INT32_MAX, 2);
    EXPECT_EQ(Wide.Num, (std::uint64_t(1) << 32) + 3);
    EXPECT_EQ(Wide.Den, 2u);
    const plugin::Fraction Fine = plugin::leastFractionAtLeast(1, 3, UINT32_MAX);
    EXPECT_EQ(Fine.Num, 1u);
    EXPECT_EQ(Fine.Den, 3u);
    EXPECT_THROW(plugin::leastFractionAtLeast(1, 0, 5), QelMxf::ArgExc);
}

// The time told for a movie too long for frames × den in 32 bits, found by
// trying every scale whose least time at or after the movie's end still
// fits: the nearest of them, when it gives the frame count.
std::optional<platform::Time> NearestTimeByEveryScale(std::int32_t Frames, const Rational& Rate)
{
    const std::uint64_t Value = std::uint64_t(Frames) * std::uint64_t(Rate.Denominator);
    const std::uint64_t Num = std::uint64_t(Rate.Numerator);
    std::optional<platform::Time> Best;
    for (std::uint64_t S = 1; S <= UINT32_MAX; ++S) {
        const std::uint64_t V = (Value * S + Num - 1) / Num;
        if (V > INT32_MAX) break;
        if (!Best || V * Best->Scale < std::uint64_t(Best->Value) * S)
            Best = platform::Time{std::int32_t(V), std::uint32_t(S)};
    }
    if (Best && !host::DurationGivesFrames(*Best, Rate, Frames)) Best.reset();
    return Best;
}

TEST(FrameNumbers, DurationsToldGiveTheFrameCount)
{
    struct Case {
        std::int32_t Frames;
        Rational Rate;
        enum { Exact, Nearest, Refused } Told;
        bool Searched; // NearestTimeByEveryScale tries few enough scales
    };
    const Case Cases[] = {
        {100, {30000, 1001}, Case::Exact, false},
        {0, {25, 1}, Case::Exact, false},
        {60000, {1199, 50}, Case::Exact, false},
        {42949672, {1199, 50}, Case::Exact, false}, // 2,147,483,600 over 1199
        {INT32_MAX, {1, 1}, Case::Exact, false},
        {1, {INT32_MAX, INT32_MAX - 1}, Case::Exact, false},
        // 23.98 past 2^31 / 50 frames, and far past it: at the end, only a
        // scale of 9 keeps within half a frame (23 is the largest that fits).
        {42949673, {1199, 50}, Case::Nearest, true},
        {715827882, {1199, 50}, Case::Nearest, true},
        {INT32_MAX, {1199, 50}, Case::Nearest, true},
        // A 65536th off 30 fps: from 49,152 frames on, 27 minutes.
        {49152, {1310731, 43691}, Case::Nearest, true},
        {60000, {1310731, 43691}, Case::Nearest, true},
        {60000, {1310729, 43691}, Case::Nearest, true},
        // NTSC past 2^31 / 1001 frames.
        {2145343, {30000, 1001}, Case::Nearest, true},
        {2, {INT32_MAX, INT32_MAX - 1}, Case::Nearest, false},
        // No time within half a frame fits.
        {2147483626, {1199, 50}, Case::Refused, true},
        {INT32_MAX, {3, 2}, Case::Refused, true},
        {2, {1, INT32_MAX}, Case::Refused, true},
        {1, {0, 1}, Case::Refused, false},
        {1, {-25, 1}, Case::Refused, false},
        {-1, {25, 1}, Case::Refused, false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::to_string(c.Frames) + " frames at " + std::to_string(c.Rate.Numerator) + "/" +
                     std::to_string(c.Rate.Denominator));
        if (c.Told == Case::Refused) {
            EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { plugin::hostDuration(c.Frames, c.Rate); }),
                      "Duration out of range");
            EXPECT_FALSE(c.Searched && NearestTimeByEveryScale(c.Frames, c.Rate).has_value());
            continue;
        }
        const platform::Time T = plugin::hostDuration(c.Frames, c.Rate);
        EXPECT_TRUE(host::DurationGivesFrames(T, c.Rate, c.Frames)) << T.Value << "/" << T.Scale;
        if (c.Told == Case::Exact) {
            EXPECT_EQ(std::int64_t(T.Value), std::int64_t(c.Frames) * c.Rate.Denominator);
            EXPECT_EQ(T.Scale, std::uint32_t(c.Rate.Numerator));
        } else if (c.Searched) {
            const std::optional<platform::Time> Nearest = NearestTimeByEveryScale(c.Frames, c.Rate);
            ASSERT_TRUE(Nearest.has_value());
            EXPECT_EQ(std::uint64_t(T.Value) * Nearest->Scale, std::uint64_t(Nearest->Value) * T.Scale)
                << T.Value << "/" << T.Scale << ", not " << Nearest->Value << "/" << Nearest->Scale;
        }
    }
}

// ---------------------------------------------------------------------------
// Callbacks over files

class Import : public HostTest {
protected:
    void TearDown() override
    {
        platform::UseSystemClock();
        for (host::InputSpec* Spec : Opened) EXPECT_EQ(plugin::IO_DisposeInSpec(H->Basic(), Handle(*Spec)), 0);
        HostTest::TearDown();
    }

    std::string Movie(const std::string& Name, const MovieContents& Contents = MovieContents())
    {
        const std::string Path = TmpPath(Name);
        plugintest::WriteMovie(Path, Contents);
        return Path;
    }

    static platform::InSpecHandle Handle(host::InputSpec& Spec) { return host::Host::Handle(Spec); }

    // A new input spec for the file; disposed at the end of the test.
    host::InputSpec& Spec(const std::string& Path)
    {
        host::InputSpec& S = H->NewInputSpec(Wide(Path));
        Opened.push_back(&S);
        return S;
    }

    HostError Init(host::InputSpec& S) { return plugin::IO_InitInSpecFromFile(H->Basic(), S.Path.c_str(), Handle(S)); }

    host::InputSpec& Opened1(const std::string& Path)
    {
        host::InputSpec& S = Spec(Path);
        EXPECT_EQ(Init(S), 0);
        return S;
    }

    HostError Draw(host::InputSpec& S, platform::World& World, platform::Time Time, std::int16_t Quality = 0)
    {
        platform::DrawRequest Request{};
        Request.Quality = Quality;
        Request.RequestTime = Time;
        return plugin::IO_DrawSparseFrame(H->Basic(), Handle(S), &Request, &World);
    }

    HostError Sound(host::InputSpec& S, std::uint32_t Start, std::uint32_t Count, void* Samples)
    {
        return plugin::IO_GetSound(H->Basic(), Handle(S), 0, nullptr, nullptr, nullptr, Start, Count, Samples);
    }

    plugin::InputFileRecord* Record(host::InputSpec& S)
    {
        auto Found = plugin::inputFiles.Records.find(plugin::inputFiles.Key(Handle(S)));
        return Found == plugin::inputFiles.Records.end() ? nullptr : Found->second.get();
    }

    std::list<host::InputSpec*> Opened;
};

struct DepthCase {
    const char* Name;
    std::vector<std::pair<const char*, PixelType>> Channels;
    std::int16_t Depth;
};

TEST_F(Import, ReportedDepths)
{
    const DepthCase Cases[] = {
        {"rgb8", {{"R", PixelType::UInt8}, {"G", PixelType::UInt8}, {"B", PixelType::UInt8}}, 24},
        {"argb8", {{"A", PixelType::UInt8}, {"R", PixelType::UInt8}, {"G", PixelType::UInt8}, {"B", PixelType::UInt8}}, 32},
        {"rgb16", {{"R", PixelType::UInt16}, {"G", PixelType::UInt16}, {"B", PixelType::UInt16}}, 48},
        {"argb16", {{"A", PixelType::UInt16}, {"R", PixelType::UInt16}, {"G", PixelType::UInt16}, {"B", PixelType::UInt16}}, 64},
        {"rgbf", {{"R", PixelType::Float}, {"G", PixelType::Float}, {"B", PixelType::Float}}, 96},
        // The deepest channel counts: a half "A" on 8-bit colour.
        {"rgb8_ahalf", {{"A", PixelType::Half}, {"R", PixelType::UInt8}, {"G", PixelType::UInt8}, {"B", PixelType::UInt8}}, 128},
    };
    for (const DepthCase& c : Cases) {
        MovieContents M;
        M.Channels = c.Channels;
        host::InputSpec& S = Opened1(Movie(std::string(c.Name) + ".vyr", M));
        EXPECT_EQ(S.Depth.value_or(0), c.Depth) << c.Name;
        EXPECT_EQ(S.Width.value_or(0), 8) << c.Name;
        EXPECT_EQ(S.Height.value_or(0), 4) << c.Name;
        ASSERT_TRUE(S.PixelAspect.has_value());
        EXPECT_EQ(S.PixelAspect->Numerator, 1);
        EXPECT_EQ(S.PixelAspect->Denominator, 1u);
        EXPECT_FALSE(S.SoundRate.has_value()) << "no sound, no sound format";
    }
}

TEST_F(Import, NtscRateAndDuration)
{
    MovieContents M;
    M.Rate = Rational(30000, 1001);
    M.Frames = 100;
    host::InputSpec& S = Opened1(Movie("ntsc.vyr", M));
    EXPECT_EQ(S.FrameRate.value_or(0), 1964114) << "29.97 × 65536, rounded";
    ASSERT_TRUE(S.Duration.has_value());
    EXPECT_EQ(S.Duration->Value, 100100) << "in the file's own rate";
    EXPECT_EQ(S.Duration->Scale, 30000u);
}

// A movie whose frames × den passes 2^31 is told a time in another scale
// that gives its frame count, and each frame draws at the host's rate.
TEST_F(Import, LongDurationToldInAnotherScale)
{
    MovieContents M;
    M.Rate = Rational(INT32_MAX, INT32_MAX - 1); // a hair over 1 fps: two frames pass 2^31
    M.Frames = 3;
    host::InputSpec& S = Opened1(Movie("finescale.vyr", M));
    ASSERT_TRUE(S.Duration.has_value());
    EXPECT_TRUE(host::DurationGivesFrames(*S.Duration, M.Rate, 3)) << S.Duration->Value << "/" << S.Duration->Scale;
    EXPECT_EQ(S.FrameRate.value_or(0), 1 << 16);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    for (std::int32_t n = 0; n < 3; ++n) {
        ASSERT_EQ(Draw(S, *W, {n, 1}), 0) << n;
        EXPECT_EQ(static_cast<const std::uint8_t*>(W->Data)[1], plugintest::PictureValue(1, 0, 0, n)) << n;
    }
    H->DisposeWorld(W);
}

// A duration no time the host takes can tell is refused with the
// plug-in's words in the error log, which is all the user gets beside the
// code.
TEST_F(Import, UntellableDurationRefusedInWords)
{
    MovieContents M;
    M.Rate = Rational(1, INT32_MAX); // two frames last 2^32 seconds
    M.Frames = 2;
    host::InputSpec& S = Spec(Movie("untellable.vyr", M));
    vevido::MessageCapture Messages;
    EXPECT_EQ(Init(S), 9997);
    EXPECT_THAT(Messages.Text(), ::testing::EndsWith("VEVIDO ERROR: Duration out of range\n"));
}

// A file with no picture or sound track (a movie of ours whose picture
// track was made a data track) is refused at opening, in the input file's
// words.
TEST_F(Import, FileWithoutPictureOrSoundRefusedInWords)
{
    std::ifstream In(Movie("no-essence-written.vyr"), std::ios::binary);
    const vevido::test::Bytes Written{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    const vevido::test::Bytes Data =
        vevido::test::TracksRetyped(Written, vevido::test::PictureTrackKind, vevido::test::DataTrackKind);
    ASSERT_FALSE(Data.empty());
    const std::string Path = TmpPath("no-essence.vyr");
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
    host::InputSpec& S = Spec(Path);
    vevido::MessageCapture Messages;
    EXPECT_EQ(Init(S), 9997);
    EXPECT_EQ(vevido::test::Errors(Messages.Text()), "VEVIDO ERROR: The file holds no picture or sound track\n");
}

// A file whose tracks name no channel (a Dirac picture track whose layout
// holds fill only): its header has no picture and no sound, and the host
// was told nothing, and answered 0, as if a movie of no size, rate or
// length were one. Now it is refused in words.
TEST_F(Import, FileWhoseTracksNameNoChannelRefusedInWords)
{
    QelFiles::Header Header(8, 4, Rational(25, 1), Rational(48000, 1), QelFiles::VideoCompression::Dirac,
                            QelFiles::AudioCompression::PCM, 0, 0);
    for (const char* Name : {"R", "G", "B"}) Header.channels().insert(Name, QelFiles::Channel(PixelType::UInt8));
    std::vector<std::uint8_t> Plane(8 * 4, 100);
    QelFiles::FrameBuffer Picture(8, 4);
    for (const char* Name : {"R", "G", "B"})
        Picture.insert(Name, QelFiles::Slice(PixelType::UInt8, reinterpret_cast<char*>(Plane.data()), 1, 8));
    const vevido::test::Bytes Data = vevido::test::DiracMovie(Header, {&Picture}, [](QelMxf::VideoDescriptor& D) {
        auto& Rgba = dynamic_cast<QelMxf::RGBADescriptor&>(D);
        for (QelMxf::RGBALayoutItem& Item : Rgba.PixelLayout) Item.Code = 'F';
    });
    const std::string Path = TmpPath("no-channel.vyr");
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
    host::InputSpec& S = Spec(Path);
    vevido::MessageCapture Messages;
    EXPECT_EQ(Init(S), 9997);
    EXPECT_EQ(vevido::test::Errors(Messages.Text()),
              "VEVIDO ERROR: The file holds no picture or sound channel to import\n");
    EXPECT_FALSE(S.Depth.has_value());
    EXPECT_FALSE(S.SoundRate.has_value());
}

struct SoundCase {
    const char* Name;
    std::vector<const char*> Channels;
    SampleType Type;
    std::int16_t Encoding, SampleSize, Reported;
};

TEST_F(Import, SoundFormats)
{
    const SoundCase Cases[] = {
        {"mono8", {"Mono"}, SampleType::UInt8, 1, 1, 1},
        {"stereo16", {"Left", "Right"}, SampleType::Int16, 2, 2, 2},
        {"stereo24", {"Left", "Right"}, SampleType::Int24, 3, 4, 2},
        // More than two channels are reported as two (the sound writer takes six).
        {"six16", {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"}, SampleType::Int16, 2, 2, 2},
    };
    for (const SoundCase& c : Cases) {
        MovieContents M;
        M.Channels.clear();
        M.Sound = c.Channels;
        M.SoundType = c.Type;
        host::InputSpec& S = Opened1(Movie(std::string(c.Name) + ".vyr", M));
        EXPECT_EQ(S.SoundRate.value_or(0), 25000.0) << c.Name;
        EXPECT_EQ(S.SoundEncoding.value_or(0), c.Encoding) << c.Name;
        EXPECT_EQ(S.SampleSize.value_or(0), c.SampleSize) << c.Name;
        EXPECT_EQ(S.Channels.value_or(0), c.Reported) << c.Name;
        EXPECT_FALSE(S.Depth || S.Duration || S.Width || S.FrameRate || S.PixelAspect)
            << c.Name << ": no picture, no picture format";
    }
}

TEST_F(Import, SoundDeliveredInTheReportedFormat)
{
    MovieContents M;
    M.Sound = {"Left", "Right"};
    // 24-bit samples arrive as floats.
    M.SoundType = SampleType::Int24;
    host::InputSpec& Deep = Opened1(Movie("sound24.vyr", M));
    std::vector<float> Floats(2 * 1500);
    ASSERT_EQ(Sound(Deep, 500, 1500, Floats.data()), 0);
    for (std::uint32_t i = 0; i < 1500; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(Floats[2 * i + ch], float(plugintest::SoundValue(ch, 500 + i) / 8388607.0)) << i;

    M.SoundType = SampleType::Int16;
    host::InputSpec& Plain = Opened1(Movie("sound16.vyr", M));
    std::vector<std::int16_t> Shorts(2 * 3000, 7);
    ASSERT_EQ(Sound(Plain, 0, 3000, Shorts.data()), 0);
    for (std::uint32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(Shorts[2 * i + 1], plugintest::StoredSoundValue(SampleType::Int16, 1, i)) << i;
    // Past the end: silence.
    ASSERT_EQ(Sound(Plain, 2990, 20, Shorts.data()), 0);
    EXPECT_EQ(Shorts[0], plugintest::StoredSoundValue(SampleType::Int16, 0, 2990));
    EXPECT_EQ(Shorts[39], 0);

    EXPECT_EQ(Sound(Plain, 0, 0, Shorts.data()), 9997) << "the audio buffer refuses length 0";
}

// ---------------------------------------------------------------------------
// Sound of more than two channels

// The line an import says of a movie of more channels than the host takes:
// the channels by their number in file order.
std::string UnreadSound(int Held, const char* Unread)
{
    return "vevido Warning: The movie holds " + std::to_string(Held) +
           " sound channels; the host takes two: channel 1 as left and channel 2 as right, and " + Unread +
           " not read\n";
}

// Sample i of channel Ch in the host's interleaved samples of that size:
// 8-bit, 16-bit or float.
double HostSample(const std::vector<std::uint8_t>& Samples, std::int16_t SampleSize, std::int16_t Channels,
                  std::size_t I, int Ch)
{
    const std::uint8_t* At = Samples.data() + (I * std::size_t(Channels) + std::size_t(Ch)) * std::size_t(SampleSize);
    if (SampleSize == 1) return *At;
    if (SampleSize == 2) {
        std::int16_t V;
        std::memcpy(&V, At, 2);
        return V;
    }
    float F;
    std::memcpy(&F, At, 4);
    return F;
}

// What the host is given of a value stored in bits a sample: the value
// where it takes samples of those bits; an 8-bit one widened to 16 bits
// exactly, its value in the top byte (0x00 and 0x01 apart); else a float
// on the stored full scale.
double ExpectedHostSample(std::int32_t Stored, std::uint32_t Bits, std::int16_t SampleSize)
{
    if (SampleSize == 1 || (SampleSize == 2 && Bits == 16)) return Stored;
    if (SampleSize == 2) return (Stored - 128) * 256;
    if (Bits == 8) return float((Stored - 128) / 127.0);
    return float(double(Stored) / (Bits == 24 ? 8388607.0 : 32767.0));
}

struct TracksCase {
    const char* Name;
    std::vector<plugintest::SoundTrackLayout> Tracks;
    std::int16_t Encoding, SampleSize, Reported; // what the host is told
    std::string Said;                            // the import's line; "" for none
};

// Movies of several sound tracks or many channels, as other writers make
// them: the host is told two channels (one for a movie of one) and hears
// the movie's first two in file order, sound tracks in the file's order and
// each track's channels as stored ("Channel2" before "Channel10"), sample
// for sample; the deeper of those two decides the sample size. Where the
// movie holds more, one line says so, once for the file however often the
// host asks. One and two channels are told and heard as ever.
TEST_F(Import, SoundOfManyChannelsGivesTheFirstTwoInFileOrder)
{
    using Layout = plugintest::SoundTrackLayout;
    const std::vector<Layout> FourMono(4, Layout{1, 16}), EightMono(8, Layout{1, 24});
    const TracksCase Cases[] = {
        {"mono", {{1, 16}}, 2, 2, 1, ""},
        {"stereo", {{2, 16}}, 2, 2, 2, ""},
        {"stereo24", {{2, 24}}, 3, 4, 2, ""},
        // Six channels are no surround layout the file gives: numbered.
        {"six", {{6, 16}}, 2, 2, 2, UnreadSound(6, "channels 3 to 6 are")},
        {"three", {{3, 16}}, 2, 2, 2, UnreadSound(3, "channel 3 is")},
        {"four", {{4, 16}}, 2, 2, 2, UnreadSound(4, "channels 3 and 4 are")},
        {"four24", {{4, 24}}, 3, 4, 2, UnreadSound(4, "channels 3 and 4 are")},
        {"eight24", {{8, 24}}, 3, 4, 2, UnreadSound(8, "channels 3 to 8 are")},
        {"twelve", {{12, 16}}, 2, 2, 2, UnreadSound(12, "channels 3 to 12 are")},
        {"four_mono", FourMono, 2, 2, 2, UnreadSound(4, "channels 3 and 4 are")},
        {"eight_mono24", EightMono, 3, 4, 2, UnreadSound(8, "channels 3 to 8 are")},
        {"mono_stereo", {{1, 16}, {2, 16}}, 2, 2, 2, UnreadSound(3, "channel 3 is")},
        {"stereo_mono", {{2, 16}, {1, 16}}, 2, 2, 2, UnreadSound(3, "channel 3 is")},
        // A 16-bit and a 24-bit channel are heard as floats; a deeper
        // channel not heard does not count.
        {"mono16_mono24", {{1, 16}, {1, 24}}, 3, 4, 2, ""},
        {"mono16_stereo24", {{1, 16}, {2, 24}}, 3, 4, 2, UnreadSound(3, "channel 3 is")},
        {"stereo16_mono24", {{2, 16}, {1, 24}}, 2, 2, 2, UnreadSound(3, "channel 3 is")},
        // An 8-bit channel beside a 16-bit one reaches a 16-bit host
        // widened exactly, every byte value (0x00 and 0x01 both gave
        // -32767); 8-bit alone, as stored.
        {"stereo8", {{2, 8}}, 1, 1, 2, ""},
        {"mono8_mono16", {{1, 8}, {1, 16}}, 2, 2, 2, ""},
        {"mono16_stereo8", {{1, 16}, {2, 8}}, 2, 2, 2, UnreadSound(3, "channel 3 is")},
        {"mono8_mono24", {{1, 8}, {1, 24}}, 3, 4, 2, ""},
    };
    for (const TracksCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Path = TmpPath(std::string(c.Name) + ".vyr");
        plugintest::WriteSoundTracks(Path, c.Tracks);
        // The bits of each of the movie's channels, in file order.
        std::vector<std::uint32_t> Bits;
        for (const Layout& Track : c.Tracks) Bits.insert(Bits.end(), Track.Channels, Track.Bits);

        vevido::MessageCapture Messages;
        host::InputSpec& S = Opened1(Path);
        EXPECT_EQ(S.SoundRate.value_or(0), 25000.0);
        EXPECT_EQ(S.SoundEncoding.value_or(0), c.Encoding);
        EXPECT_EQ(S.SampleSize.value_or(0), c.SampleSize);
        ASSERT_EQ(S.Channels.value_or(0), c.Reported);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), c.Said);

        // The whole movie, a run across frames, and one past the end (silent there).
        const std::uint32_t Length = 3 * plugintest::SamplesPerFrame;
        struct Read {
            std::uint32_t Start, Count;
        };
        for (const Read& r : {Read{0, Length}, Read{1500, 1000}, Read{2990, 20}}) {
            std::vector<std::uint8_t> Samples(std::size_t(r.Count) * std::size_t(c.Reported * c.SampleSize), 0x55);
            ASSERT_EQ(Sound(S, r.Start, r.Count, Samples.data()), 0);
            for (std::uint32_t i = 0; i < r.Count; ++i)
                for (int Ch = 0; Ch < c.Reported; ++Ch) {
                    const std::uint32_t ChannelBits = Bits[std::size_t(Ch)];
                    const std::uint64_t At = std::uint64_t(r.Start) + i;
                    const double Silence = c.SampleSize == 1 ? 128 : 0;
                    const double Expected =
                        At < Length ? ExpectedHostSample(
                                          plugintest::StoredSoundValue(plugintest::TypeOfBits(ChannelBits), Ch, At),
                                          ChannelBits, c.SampleSize)
                                    : Silence;
                    ASSERT_EQ(HostSample(Samples, c.SampleSize, c.Reported, i, Ch), Expected)
                        << "sample " << At << ", channel " << Ch;
                }
        }
        // Told again: the file's line is not.
        EXPECT_EQ(Init(S), 0);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()), c.Said);
    }
}

// The same as ffmpeg writes such movies (MPEG-2 pictures, which are not
// decoded, and PCM sound at 48 kHz; skipped without ffmpeg): in one track
// (3, 4, 8 and 12 channels), in mono tracks (four and eight), in a mono and
// a stereo track, 16-bit and 24-bit, each channel a tone of its own: the
// host hears the movie's channels 1 and 2 as ffmpeg decodes them (its
// audio streams in order, each stream's channels in order), sample for
// sample, and the line names the others by number; 1, 2 and 6 channels as
// ever. Tracks listed in another order than their TrackIDs (patched:
// ffmpeg numbers the material package's tracks timecode 1, picture 2, then
// its sound 3 on, in the order it lists them) are taken in the order
// listed, as ffmpeg takes them: the host heard other channels than the
// line said, the lower TrackID first (a track sharing a TrackID is read
// under the next free number, which moved it last, or, past 0xffffffff,
// first).
TEST_F(Import, SoundOfManyChannelsAsFfmpegDecodesIt)
{
    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    using Layout = plugintest::SoundTrackLayout;
    using IDChange = std::pair<QelMxf::UInt32, QelMxf::UInt32>;
    struct Case {
        const char* Name;
        std::vector<Layout> Tracks;
        const char* Unread; // the channels not read, as the line names them; null: none
        // Material package TrackIDs changed in turn, from and to.
        std::vector<IDChange> TrackIDs;
        std::string Renumbered; // the line of a TrackID two tracks share; "" for none
    };
    auto Shared = [](const char* ID, const char* ReadAs) {
        return std::string("vevido Warning: Two tracks of the movie file have TrackID ") + ID +
               ": the later is read as track " + ReadAs + "\n";
    };
    const std::vector<Layout> EightMono(8, Layout{1, 16});
    const QelMxf::UInt32 Last = 0xffffffff; // no TrackID follows it
    const Case Cases[] = {
        {"mono", {{1, 16}}, nullptr, {}, ""},
        {"stereo", {{2, 24}}, nullptr, {}, ""},
        {"six", {{6, 16}}, "channels 3 to 6 are", {}, ""},
        {"three", {{3, 16}}, "channel 3 is", {}, ""},
        {"four", {{4, 16}}, "channels 3 and 4 are", {}, ""},
        {"eight24", {{8, 24}}, "channels 3 to 8 are", {}, ""},
        {"twelve", {{12, 16}}, "channels 3 to 12 are", {}, ""},
        {"four_mono", std::vector<Layout>(4, Layout{1, 16}), "channels 3 and 4 are", {}, ""},
        {"eight_mono24", std::vector<Layout>(8, Layout{1, 24}), "channels 3 to 8 are", {}, ""},
        {"mono_stereo", {{1, 16}, {2, 16}}, "channel 3 is", {}, ""},
        {"mono_stereo24", {{1, 24}, {2, 24}}, "channel 3 is", {}, ""},
        {"mono16_stereo24", {{1, 16}, {2, 24}}, "channel 3 is", {}, ""},
        // The second of eight mono tracks given the first's TrackID.
        {"eight_mono_shared", EightMono, "channels 3 to 8 are", {{4, 3}}, Shared("3", "11")},
        // The mono track listed first, its TrackID above the stereo track's.
        {"mono_above_stereo", {{1, 16}, {2, 16}}, "channel 3 is", {{3, 9}, {4, 3}, {9, 4}}, ""},
        // The mono track given the picture's TrackID.
        {"mono_as_picture", {{1, 16}, {2, 16}}, "channel 3 is", {{3, 2}}, Shared("2", "5")},
        // Both sound tracks of TrackID 0xffffffff: no number follows it.
        {"shared_last_id", {{1, 16}, {2, 16}}, "channel 3 is", {{3, Last}, {4, Last}}, Shared("4294967295", "0")},
    };
    const std::size_t Length = vevido::test::FfmpegSoundSamples;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Name = std::string("ffmpeg_") + c.Name + ".mxf";
        const std::string Path = TmpPath(Name);
        vevido::test::writeFfmpegSoundMovie(Path, c.Tracks);
        if (!c.TrackIDs.empty()) {
            vevido::test::Bytes Patched = vevido::test::FileBytes(Path);
            for (const IDChange& Change : c.TrackIDs) {
                Patched = vevido::test::MaterialTrackIDsSetTo(Patched, Change.first, Change.second);
                ASSERT_FALSE(Patched.empty()) << "no material track of TrackID " << Change.first;
            }
            Saved(Name, Patched);
        }
        // ffmpeg's streams are the tracks in the order the package lists
        // them, whatever their TrackIDs: the layout as written, which
        // ffmpegSoundChannels holds each stream's channel count to.
        const std::vector<std::vector<std::int32_t>> Channels = vevido::test::ffmpegSoundChannels(Path, c.Tracks);
        ASSERT_EQ(Channels.size(), vevido::test::channelsOf(c.Tracks));
        std::vector<std::uint32_t> Bits; // of each channel, in file order
        for (const Layout& Track : c.Tracks) Bits.insert(Bits.end(), Track.Channels, Track.Bits);

        vevido::MessageCapture Messages;
        host::InputSpec& S = Opened1(Path);
        const bool Mono = Channels.size() == 1;
        const bool Deep = Bits[0] == 24 || (!Mono && Bits[1] == 24);
        const std::int16_t Size = Deep ? 4 : 2, Reported = Mono ? 1 : 2;
        EXPECT_EQ(S.SoundRate.value_or(0), 48000.0);
        EXPECT_EQ(S.SampleSize.value_or(0), Size);
        ASSERT_EQ(S.Channels.value_or(0), Reported);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  c.Renumbered +
                      "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of "
                      "16x16\n" +
                      (c.Unread ? UnreadSound(int(Channels.size()), c.Unread) : std::string()));

        std::vector<std::uint8_t> Samples(Length * std::size_t(Reported * Size));
        ASSERT_EQ(Sound(S, 0, std::uint32_t(Length), Samples.data()), 0);
        for (int Ch = 0; Ch < Reported; ++Ch) {
            std::size_t Same = 0; // samples as ffmpeg decodes them, from the first
            while (Same < Length &&
                   HostSample(Samples, Size, Reported, Same, Ch) ==
                       ExpectedHostSample(Channels[std::size_t(Ch)][Same], Bits[std::size_t(Ch)], Size))
                ++Same;
            EXPECT_EQ(Same, Length) << "channel " << Ch << " differs from ffmpeg's channel " << Ch + 1;
        }
    }
}

// An ffmpeg stereo movie of 12 frames without its index (skipped without
// ffmpeg) whose frame 6 sound element claims a length running over frames
// 7 to 11 into the footer, or right to the footer's pack: the host was
// told of 7 frames, the rest lost. The same movie whose samples spell the
// start of a key (a constant tone of 3590 and 13355), frame 4's sound
// claiming bytes past the end of the file: the host was told of 5. It is
// told of 12, hears every sample as in the undamaged movie, and the
// element is named once.
TEST_F(Import, FfmpegsSoundRunningIntoTheFooterCostsNoFrame)
{
    if (!vevido::test::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string Made = TmpPath("ffmpeg_stereo_12.mxf");
    vevido::test::writeFfmpegStereoMovie(Made);
    const vevido::test::Bytes Bare = vevido::test::IndexRemoved(vevido::test::FileBytes(Made));
    ASSERT_FALSE(Bare.empty());
    const vevido::test::Bytes Tone =
        vevido::test::ValuesSpelling(Bare, vevido::test::SoundItem, {0x06, 0x0e, 0x2b, 0x34});
    ASSERT_FALSE(Tone.empty());
    const vevido::test::MovieFrames Frames(Bare);
    ASSERT_EQ(Frames.Frames.size(), 12u);
    vevido::Int64 Footer = 0;
    for (const vevido::test::TopKLV& K : vevido::test::ParseKLVs(Bare))
        if (vevido::test::looping::IsPack(K.Key, 0x04)) Footer = K.Offset;

    auto HostSound = [&](const std::string& Path, std::vector<std::uint8_t>& Samples) {
        host::InputSpec& S = Opened1(Path);
        EXPECT_TRUE(S.Duration.has_value() && host::DurationGivesFrames(*S.Duration, Rational(25, 1), 12));
        Samples.assign(12 * 1920 * 4, 0);
        EXPECT_EQ(Sound(S, 0, 12 * 1920, Samples.data()), 0);
    };
    std::vector<std::uint8_t> Heard, ToneHeard;
    HostSound(Saved("ffmpeg_stereo_12_bare.mxf", Bare), Heard);
    HostSound(Saved("ffmpeg_tone_12_bare.mxf", Tone), ToneHeard);
    struct Case {
        const char* Name;
        const char* File; // one each: the plug-in keeps the files it opened
        const vevido::test::Bytes& Movie;
        const std::vector<std::uint8_t>& Heard;
        std::size_t Frame;
        vevido::Int64 To;
    };
    const Case Cases[] = {
        {"into the footer", "ffmpeg_into_footer.mxf", Bare, Heard, 6, Footer + 100},
        {"right to the footer's pack", "ffmpeg_to_footer.mxf", Bare, Heard, 6, Footer},
        {"a tone's, past the end of the file", "ffmpeg_tone_past_the_end.mxf", Tone, ToneHeard, 4,
         vevido::Int64(Bare.size()) + 5000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        vevido::test::MovieFrames::Element Sound{};
        for (const auto& E : Frames.Frames[C.Frame])
            if (E.Item == vevido::test::SoundItem) Sound = E;
        ASSERT_GT(Footer, Sound.End);
        const std::string Path =
            Saved(C.File, vevido::test::LengthSetAt(C.Movie, Sound.Offset, std::uint64_t(C.To - Sound.Value)));
        ASSERT_FALSE(Path.empty());
        vevido::MessageCapture Messages;
        std::vector<std::uint8_t> Got;
        HostSound(Path, Got);
        EXPECT_TRUE(Got == C.Heard);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 16x16\n" +
                      vevido::test::SoundCutLine((long long)C.Frame, 3, std::uint64_t(C.To - Sound.Value),
                                                 std::uint64_t(Sound.End - Sound.Value), Sound.End));
    }
}

TEST_F(Import, DrawsAtTheFilesSizeInEveryFormat)
{
    MovieContents M;
    M.Channels = {{"A", PixelType::UInt8}, {"R", PixelType::UInt8}, {"G", PixelType::UInt8}, {"B", PixelType::UInt8}};
    host::InputSpec& S = Opened1(Movie("argb.vyr", M));
    struct Case {
        std::uint32_t Format;
        double Scale;
    };
    for (const Case& c : {Case{platform::PixelFormat8, 255.0}, Case{platform::PixelFormat16, 32768.0},
                          Case{platform::PixelFormatFloat, 1.0}}) {
        // Padded rows: the frame buffer takes the world's row bytes.
        platform::World* W = H->NewWorld(8, 4, c.Format, 12);
        ASSERT_EQ(Draw(S, *W, {2, 25}), 0);
        const std::size_t Sample = c.Format == platform::PixelFormat8 ? 1 : c.Format == platform::PixelFormat16 ? 2 : 4;
        for (std::int32_t y = 0; y < 4; ++y) {
            for (std::int32_t x = 0; x < 8; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    const std::uint8_t* P = static_cast<std::uint8_t*>(W->Data) + y * W->RowBytes + (x * 4 + ch) * Sample;
                    double V = 0;
                    if (Sample == 1) V = *P;
                    else if (Sample == 2) { std::uint16_t u; std::memcpy(&u, P, 2); V = u; }
                    else { float f; std::memcpy(&f, P, 4); V = f; }
                    // Within a step of the host's samples (the conversion's own rounding).
                    ASSERT_NEAR(V / c.Scale, plugintest::PictureValue(ch, x, y, 2) / 255.0, 1.0 / c.Scale + 1e-6)
                        << "format " << c.Format << " at " << x << "," << y << " channel " << ch;
                }
            }
        }
        H->DisposeWorld(W);
    }
}

TEST_F(Import, DrawsIntoAWorldOfAnotherSize)
{
    host::InputSpec& S = Opened1(Movie("small.vyr"));
    platform::World* Large = H->NewWorld(16, 8, platform::PixelFormat8);
    const std::size_t Worlds = H->LiveWorlds();
    ASSERT_EQ(Draw(S, *Large, {1, 25}), 0);
    EXPECT_EQ(H->LiveWorlds(), Worlds) << "the temporary world went back to the host";
    // Nearest pixel: each pixel of the file a 2 × 2 block; no "A" in the file: opaque.
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 16; ++x) {
            const std::uint8_t* P = static_cast<std::uint8_t*>(Large->Data) + y * Large->RowBytes + x * 4;
            ASSERT_EQ(P[0], 255);
            ASSERT_EQ(P[1], plugintest::PictureValue(1, x / 2, y / 2, 1)) << x << "," << y;
        }

    // Quality 1 copies with the high-quality member, the other with member 3.
    H->FailMember(platform::WorldTransformSuiteName, 4, 44);
    EXPECT_EQ(Draw(S, *Large, {1, 25}, 1), 44);
    EXPECT_EQ(Draw(S, *Large, {1, 25}, 0), 0);
    H->FailMember(platform::WorldTransformSuiteName, 3, 33);
    EXPECT_EQ(Draw(S, *Large, {1, 25}, 0), 33);
    EXPECT_EQ(H->LiveWorlds(), Worlds) << "a failed copy gives the temporary world back too";
    H->ClearFaults();
    H->DisposeWorld(Large);
}

TEST_F(Import, WorldsTheSlicesCannotDescribeAreRefused)
{
    host::InputSpec& S = Opened1(Movie("rows.vyr"));
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat16);
    const platform::World Kept = *W;
    for (std::int32_t RowBytes : {8 * 4 * 2 - 1, -8 * 4 * 2, 0}) {
        W->RowBytes = RowBytes;
        EXPECT_EQ(Draw(S, *W, {0, 25}), 9997) << RowBytes;
    }
    *W = Kept;
    EXPECT_EQ(Draw(S, *W, {-1, 25}), 9997) << "a negative frame";
    EXPECT_EQ(Draw(S, *W, {1, 0}), 9997) << "no time scale";
    EXPECT_EQ(Draw(S, *W, {3, 25}), 9997) << "past the end";
    EXPECT_EQ(Draw(S, *W, {2, 25}), 0);
    H->DisposeWorld(W);
}

TEST_F(Import, OptionsRecordFlattenedAndInflated)
{
    host::InputSpec& S = Spec(Movie("options.vyr"));
    // A flattened record the host kept: its flag is carried over.
    const std::vector<std::uint8_t> Flat = vevido::test::Bytes().Raw({'Q', 'E', 'L', '?', 1, 0, 0, 0, 1}).Zeros(55);
    S.Options = H->NewHandle(64, "Kept");
    std::memcpy(H->HandleData(S.Options), Flat.data(), 64);
    const platform::MemHandle Previous = S.Options;
    ASSERT_EQ(Init(S), 0);
    EXPECT_NE(S.Options, Previous);
    EXPECT_EQ(H->HandleName(S.Options), "Input Options");
    EXPECT_EQ(HandleBytes(S.Options), Flat) << "\"QEL?\", 1, the previous flag";
    EXPECT_EQ(H->LockCount(S.Options), 0);
    EXPECT_TRUE(H->IsLive(Previous)) << "the previous handle is the host's";
    EXPECT_EQ(H->FreeHandle(Previous), 0);

    platform::MemHandle Flattened = nullptr;
    ASSERT_EQ(plugin::IO_FlattenOptions(H->Basic(), Handle(S), &Flattened), 0);
    EXPECT_EQ(H->HandleName(Flattened), "Flat Options");
    EXPECT_EQ(HandleBytes(Flattened), Flat);
    EXPECT_EQ(H->LockCount(S.Options), 0);

    const platform::MemHandle Live = S.Options;
    ASSERT_EQ(plugin::IO_InflateOptions(H->Basic(), Handle(S), Flattened), 0);
    EXPECT_EQ(H->HandleName(S.Options), "Round Options");
    EXPECT_EQ(HandleBytes(S.Options), vevido::test::Bytes().Raw({'Q', 'E', 'L', '?', 1, 0, 0, 0, 0}).Zeros(55));
    EXPECT_EQ(HandleBytes(Flattened), Flat) << "the flat record is left as it is";
    EXPECT_EQ(H->LockCount(Flattened), 0);
    EXPECT_EQ(H->FreeHandle(Flattened), 0);
    EXPECT_EQ(H->FreeHandle(Live), 0);

    // Disposal frees the live record and forgets the file.
    ASSERT_NE(Record(S), nullptr);
    ASSERT_EQ(plugin::IO_DisposeInSpec(H->Basic(), Handle(S)), 0);
    EXPECT_EQ(Record(S), nullptr);
    EXPECT_FALSE(H->IsLive(S.Options));
    Opened.clear();
    EXPECT_EQ(H->LiveHandles(), 0u);
}

TEST_F(Import, FileOpenedFromTheHostsPathWhenNotYetOpen)
{
    host::InputSpec& S = Spec(Movie("path.vyr"));
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    ASSERT_EQ(Draw(S, *W, {1, 25}), 0) << "no IO_InitInSpecFromFile before";
    EXPECT_NE(Record(S), nullptr);
    EXPECT_EQ(H->LiveHandles(), 0u) << "the path handle was freed";
    H->DisposeWorld(W);

    // A file that cannot be opened keeps no record; the next request tries again.
    std::remove(TmpPath("later.vyr").c_str());
    host::InputSpec& Missing = Spec(TmpPath("later.vyr"));
    EXPECT_EQ(Init(Missing), 9997);
    EXPECT_EQ(Record(Missing), nullptr);
    plugintest::WriteMovie(TmpPath("later.vyr"), MovieContents());
    EXPECT_EQ(Init(Missing), 0);
    EXPECT_NE(Record(Missing), nullptr);

    host::InputSpec& Never = H->NewInputSpec(u"never.vyr");
    Never.Options = H->NewHandle(64);
    EXPECT_EQ(plugin::IO_DisposeInSpec(H->Basic(), Handle(Never)), 0) << "only the options are freed";
    EXPECT_FALSE(H->IsLive(Never.Options));
}

TEST_F(Import, IdleClosesFilesUnusedForMoreThanTenSeconds)
{
    const std::string Path = Movie("idle.vyr");
    platform::SetClock(1000);
    host::InputSpec& S = Opened1(Path);
    plugin::InputFileRecord* R = Record(S);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->lastUse, 1000);

    // Writing needs the file alone: the open reader shares only reading.
    auto Writable = [&Path]() {
        const std::u16string Wide16 = Wide(Path);
        platform::HANDLE F = platform::CreateFileW(Wide16.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                                                   platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (F == platform::INVALID_HANDLE_VALUE) return false;
        platform::CloseHandle(F);
        return true;
    };
    platform::SetClock(1010);
    EXPECT_EQ(plugin::IO_Idle(H->Basic(), nullptr, nullptr), 0);
    EXPECT_TRUE(R->isOpen()) << "exactly 10 seconds stays open";
    EXPECT_FALSE(Writable());

    platform::SetClock(1011);
    EXPECT_EQ(plugin::IO_Idle(H->Basic(), nullptr, nullptr), 0);
    EXPECT_FALSE(R->isOpen()) << "11 seconds closes";
    EXPECT_EQ(R->stream, nullptr);
    EXPECT_EQ(Record(S), R) << "the record and its path stay";
    EXPECT_TRUE(Writable());

    // The next use opens it again.
    platform::SetClock(2000);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    ASSERT_EQ(Draw(S, *W, {2, 25}), 0);
    EXPECT_TRUE(R->isOpen());
    EXPECT_EQ(R->lastUse, 2000);
    EXPECT_EQ(static_cast<std::uint8_t*>(W->Data)[1], plugintest::PictureValue(1, 0, 0, 2));
    H->DisposeWorld(W);
    EXPECT_EQ(H->Count(platform::IOInSuiteName).Acquired, H->Count(platform::IOInSuiteName).Released);
}

// Frames the host draws in order are decoded ahead on the process's pool,
// sized to the processor count: the process holds no more threads than
// the host's and the pool's; idle closing gives back what the file held
// ahead, and the death hook stops decoding ahead and ends every thread of
// the pool: the file then draws each frame itself, as before.
TEST_F(Import, DecodingAheadOnTheProcessPool)
{
    MovieContents Contents;
    Contents.Frames = 12;
    Contents.Compression = QelFiles::VideoCompression::PNG;
    const std::string Path = Movie("ahead.vyr", Contents);
    const vevido::test::PluginProcessors Processors(3);
    platform::SetClock(1000);
    host::InputSpec& S = Opened1(Path);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    auto DrawnAs = [&](std::int32_t n) {
        const auto* Pixels = static_cast<const std::uint8_t*>(W->Data);
        return Draw(S, *W, {n, 25}) == 0 && Pixels[1] == plugintest::PictureValue(1, 0, 0, n) &&
               Pixels[W->RowBytes + 4 + 3] == plugintest::PictureValue(3, 1, 1, n);
    };
    vevido::Workers& Pool = vevido::Workers::process();
    QelFiles::AheadBudget& Budget = QelFiles::AheadBudget::process();
    EXPECT_TRUE(DrawnAs(0)) << "the pool sized, as every draw sizes it";
    EXPECT_EQ(Pool.limit(), 3);
    const int Host = vevido::test::threadsOfProcess() - Pool.threads();
    for (std::int32_t n = 1; n < 4; ++n) {
        EXPECT_TRUE(DrawnAs(n));
        EXPECT_LE(vevido::test::threadsOfProcess(), Host + 3);
    }
    EXPECT_EQ(Record(S)->file->decodingThreads(), 3);
    EXPECT_GT(Record(S)->file->framesAhead(), 0u);
    EXPECT_GT(Budget.held(), 0u);

    platform::SetClock(1011);
    EXPECT_EQ(plugin::IO_Idle(H->Basic(), nullptr, nullptr), 0);
    ASSERT_FALSE(Record(S)->isOpen());
    EXPECT_EQ(Budget.held(), 0u) << "closed, the file holds nothing ahead";

    for (std::int32_t n = 4; n < 7; ++n) EXPECT_TRUE(DrawnAs(n));
    EXPECT_EQ(Record(S)->file->decodingThreads(), 3);
    EXPECT_EQ(plugin::deathHook(0, nullptr), 0);
    EXPECT_EQ(vevido::test::threadsOfProcess(), Host) << "no thread of the pool left";
    EXPECT_EQ(Budget.held(), 0u);
    EXPECT_EQ(Record(S)->file->decodingThreads(), 0);
    for (std::int32_t n = 7; n < 12; ++n) EXPECT_TRUE(DrawnAs(n));
    EXPECT_EQ(Record(S)->file->decodingThreads(), 0);
    H->DisposeWorld(W);
}

// A damaged movie is told once per import: the damage met at opening (a
// random index pack naming places where no pack stands) and a frame
// without its picture, drawn again, and again after idle closing reopened
// the file. Only the refusal the host is answered with comes at each draw.
// A new import of the file tells it anew.
TEST_F(Import, DamageIsToldOncePerImport)
{
    MovieContents Contents;
    Contents.Frames = 6;
    const std::string Written = Movie("damaged-written.vyr", Contents);
    std::ifstream In(Written, std::ios::binary);
    const vevido::test::Bytes Whole{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    const vevido::test::Bytes Damaged = vevido::test::RipListingPlacesInTheBody(
        vevido::test::ElementFilledOut(Whole, 2, vevido::test::PictureItem), 4, 512);
    ASSERT_FALSE(Damaged.empty()) << "the movie is laid out as the damage needs";
    const std::string Path = TmpPath("damaged.vyr");
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Damaged.data()), Damaged.size());

    const std::string Nowhere = "where no partition pack stands";
    const std::string Lacking = "vevido Warning: Frame 2 ends without its element of track 2";
    auto Count = [](const std::string& Text, const std::string& Line) {
        std::size_t n = 0;
        for (std::size_t At = Text.find(Line); At != std::string::npos; At = Text.find(Line, At + 1)) ++n;
        return n;
    };
    vevido::MessageCapture Messages;
    platform::SetClock(1000);
    host::InputSpec& S = Opened1(Path);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    EXPECT_EQ(Draw(S, *W, {2, 25}), 9997);
    EXPECT_EQ(Draw(S, *W, {2, 25}), 9997);
    platform::SetClock(1011);
    EXPECT_EQ(plugin::IO_Idle(H->Basic(), nullptr, nullptr), 0);
    ASSERT_FALSE(Record(S)->isOpen());
    EXPECT_EQ(Draw(S, *W, {2, 25}), 9997);
    EXPECT_TRUE(Record(S)->isOpen());
    EXPECT_EQ(Draw(S, *W, {3, 25}), 0);
    const std::string Text = vevido::test::Errors(Messages.Text());
    EXPECT_EQ(Count(Text, Nowhere), 1u) << Text;
    EXPECT_EQ(Count(Text, Lacking), 1u) << Text;
    EXPECT_EQ(Count(Text, "VEVIDO ERROR: Frame 2: Can't get requested frame: the frame holds no picture\n"), 3u)
        << Text;

    Messages.Clear();
    host::InputSpec& Again = Opened1(Path);
    EXPECT_EQ(Draw(Again, *W, {2, 25}), 9997);
    const std::string AgainText = vevido::test::Errors(Messages.Text());
    EXPECT_EQ(Count(AgainText, Nowhere), 1u) << AgainText;
    EXPECT_EQ(Count(AgainText, Lacking), 1u) << AgainText;
    H->DisposeWorld(W);
}

// PNG pictures libpng refuses (a row filter PNG does not define), drawn in
// order on the host's thread alone or with frames decoded ahead: each told
// once, in the error log, naming the frame and libpng's reason; nothing
// printed.
TEST_F(Import, ARefusedPictureIsToldOnceWithItsFrame)
{
    MovieContents Contents;
    Contents.Frames = 6;
    Contents.Compression = QelFiles::VideoCompression::PNG;
    std::ifstream In(Movie("refused-written.vyr", Contents), std::ios::binary);
    vevido::test::Bytes Damaged{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    const vevido::test::Bytes Refused = vevido::test::PNGWithBadFilter(8, 4, 2);
    for (std::size_t f : {1, 4}) {
        vevido::test::Bytes Picture(vevido::test::ElementOf(Damaged, f, vevido::test::PictureItem).Key);
        Damaged = vevido::test::ElementReplaced(Damaged, f, vevido::test::PictureItem,
                                                Picture.BER(Refused.size(), 4).Add(Refused));
        ASSERT_FALSE(Damaged.empty());
    }
    const std::string Path = TmpPath("refused.vyr");
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Damaged.data()), Damaged.size());

    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    for (std::int32_t Processors : {1, 3}) {
        SCOPED_TRACE(Processors);
        const vevido::test::PluginProcessors Count(Processors);
        host::InputSpec& S = Opened1(Path);
        vevido::MessageCapture Messages;
        std::vector<HostError> Codes;
        ::testing::internal::CaptureStderr();
        for (std::int32_t n = 0; n < 6; ++n) Codes.push_back(Draw(S, *W, {n, 25}));
        const std::string Printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Codes, (std::vector<HostError>{0, 9997, 0, 0, 9997, 0}));
        EXPECT_EQ(Record(S)->file->decodingThreads(), Processors > 1 ? Processors : 0);
        EXPECT_EQ(vevido::test::Errors(Messages.Text()),
                  "VEVIDO ERROR: Frame 1: Problem reading PNG file: bad adaptive filter value\n"
                  "VEVIDO ERROR: Frame 4: Problem reading PNG file: bad adaptive filter value\n");
        EXPECT_EQ(Printed, "");
    }
    H->DisposeWorld(W);
}

TEST_F(Import, InfoTexts)
{
    platform::InfoRecord Info;
    std::memset(&Info, 'x', sizeof(Info));
    host::InputSpec& S = H->NewInputSpec(u"any.vyr");
    EXPECT_EQ(plugin::IO_GetInSpecInfo(H->Basic(), Handle(S), &Info), 0);
    EXPECT_STREQ(Info.Name, "Made-up name");
    EXPECT_STREQ(Info.Type, "VYR");
    EXPECT_STREQ(Info.Detail, "VYR alpha plug-in");
    EXPECT_TRUE(H->SuiteLog().empty());
}

TEST_F(Import, HostErrorsGiveTheirCode)
{
    host::InputSpec& S = Spec(Movie("errors.vyr"));
    H->FailMember(platform::IOInSuiteName, 14, 71);
    EXPECT_EQ(Init(S), 71) << "set duration";
    EXPECT_EQ(H->LockCount(S.Options), 0) << "the new record unlocked after the failure";
    H->ClearFaults();
    H->FailMember(platform::MemorySuiteName, 0, 72);
    EXPECT_EQ(Init(S), 72);
    H->ClearFaults();
    H->RefuseSuite(platform::WorldSuiteName);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    EXPECT_EQ(Draw(S, *W, {0, 25}), 9997) << "a refused suite gives the fallback";
    H->ClearFaults();
    H->DisposeWorld(W);
}

} // namespace
