// Exporting through the linked-in callbacks, over the harness host's
// suites: the options record as the callbacks make, flatten and describe
// it, the render's header from the options and the host's settings, and a
// render from start to end, with what the written file holds.
#include <algorithm>
#include <cstdio>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../host/HostFixture.h"
#include "core/Exceptions.h"
#include "core/Workers.h"
#include "core/IOStream.h"
#include "host/StoredMovie.h"
#include <IlmThreadPool.h>

#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/InputFile.h"
#include "movie/codecs/UncompressedVideoCodec.h"
#include "plugin/Entry.h"
#include "plugin/Export.h"
#include "plugin/HostBuffers.h"
#include "plugin/IOCallbacks.h"
#include "tests/support/CutMovies.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/HostSound.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/MessageLines.h"
#include "tests/support/PluginProcessors.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/SameMovie.h"

namespace {

using hosttest::DefaultOptionsRecord;
using hosttest::HostTest;
using hosttest::OptionsRecord;
using hosttest::TmpPath;
using hosttest::Wide;
using platform::HostError;
using QelFiles::PixelType;
using QelFiles::Rational;
using QelFiles::SampleType;
using QelFiles::VideoCompression;

// ---------------------------------------------------------------------------
// The render's header

// Host rates, the fraction the file keeps and the 16.16 rate the import
// tells the host back: the very one rendered at, but where an NTSC rate
// other than 23.976, 29.97 and 59.94 is kept as N/1001.
struct RateCase {
    const char* Rate;
    platform::Fixed16 Host;
    std::int32_t Num, Den;
    platform::Fixed16 ToldBack;
};

const RateCase Rates[] = {
    // Whole rates.
    {"1", 1 << 16, 1, 1, 1 << 16},
    {"24", 24 << 16, 24, 1, 24 << 16},
    {"25", 25 << 16, 25, 1, 25 << 16},
    {"30", 30 << 16, 30, 1, 30 << 16},
    {"60", 60 << 16, 60, 1, 60 << 16},
    {"120", 120 << 16, 120, 1, 120 << 16},
    // The NTSC rates as the host keeps them (the decimal rate), and as
    // N/1001 itself rounded to 16.16.
    {"23.976", 1571291, 24000, 1001, 1571291},
    {"29.97", 1964114, 30000, 1001, 1964114},
    {"30000/1001", 1964116, 30000, 1001, 1964114},
    {"47.952", 3142582, 48000, 1001, 3142585},
    {"59.94", 3928228, 60000, 1001, 3928228},
    {"119.88", 7856456, 120000, 1001, 7856464},
    {"14.985", 982057, 15000, 1001, 982058},
    {"0.999", 65470, 1000, 1001, 65471}, // the farthest rounding: 8.1e-6
    // Every other rate as the simplest fraction the host reads back.
    {"12.5", 819200, 25, 2, 819200},
    {"7.5", 491520, 15, 2, 491520},
    {"2.5", 163840, 5, 2, 163840},
    {"24.5", 1605632, 49, 2, 1605632},
    {"23.98", 1571553, 1199, 50, 1571553},     // 24004/1001 is no NTSC rate
    {"23.97568", 1571270, 7888, 329, 1571270}, // rounds to 24000/1001, but 1.4e-5 off it
    {"7.3", 478413, 73, 10, 478413},
    // A 65536th off a whole rate: the denominators grow, but no further.
    {"30 + 1/65536", 1966081, 1310731, 43691, 1966081},
    {"30 - 1/65536", 1966079, 1310729, 43691, 1966079},
    {"1/65536", 1, 1, 43691, 1},
};

TEST(ExportHeader, HostRatesToFileRates)
{
    for (const RateCase& c : Rates) {
        const Rational R = plugin::FileFrameRate(c.Host);
        EXPECT_EQ(R.Numerator, c.Num) << c.Rate;
        EXPECT_EQ(R.Denominator, c.Den) << c.Rate;
    }
}

struct PictureCase {
    std::int16_t Depth;
    int BitDepth;
    bool Alpha;
    PixelType Type;
};

TEST(ExportHeader, DepthsAndPixelTypes)
{
    const PictureCase Cases[] = {
        {32, 0, true, PixelType::UInt8},   {64, 0, true, PixelType::UInt16}, {96, 0, false, PixelType::Half},
        {128, 0, true, PixelType::Half},   {24, 0, false, PixelType::UInt8}, {48, 0, false, PixelType::UInt16},
        {24, 132, false, PixelType::Float}, {32, 8, true, PixelType::UInt8}, {64, 10, true, PixelType::UInt10},
        {64, 12, true, PixelType::UInt12}, {32, 16, true, PixelType::UInt16}, {128, 116, true, PixelType::Half},
        {32, 77, true, PixelType::UInt8},  {0, 132, true, PixelType::UInt8}, {-8, 0, true, PixelType::UInt8},
    };
    for (const PictureCase& c : Cases) {
        const plugin::PictureFormat P = plugin::PictureFormatOf(c.Depth, c.BitDepth);
        EXPECT_EQ(P.Alpha, c.Alpha) << c.Depth << " " << c.BitDepth;
        EXPECT_EQ(P.Type, c.Type) << c.Depth << " " << c.BitDepth;
    }
}

TEST(ExportHeader, ChannelsQualityAndCompression)
{
    plugin::OutputSettings Settings;
    Settings.Width = 64;
    Settings.Height = 36;
    Settings.Depth = 64;
    Settings.FrameRate = 1964114;
    Settings.SoundRate = 48000.7;
    Settings.SampleSize = 4;
    Settings.Channels = 6;
    plugin::OutputOptions Options = plugin::DefaultOutputOptions();
    Options.Codec = platform::MakeFourCC('J', 'P', 'L', 'S');

    QelFiles::Header Header = plugin::ExportHeader(Options, Settings);
    EXPECT_EQ(Header.width(), 64);
    EXPECT_EQ(Header.frameRate().Numerator, 30000);
    EXPECT_EQ(Header.sampleRate().Numerator, 48000) << "truncated";
    EXPECT_EQ(Header.typedAttribute<VideoCompression>("videoCompression").value(), VideoCompression::JPEGLS);
    std::string Names;
    for (const auto& c : Header.channels()) {
        Names += c.first.text();
        EXPECT_EQ(c.second.type, PixelType::UInt16);
    }
    EXPECT_EQ(Names, "ABGR");
    EXPECT_EQ(Header.findTypedAttribute<std::int32_t>("videoQuality"), nullptr) << "lossless";
    Names.clear();
    for (const auto& c : Header.audioChannels()) {
        Names += std::string(c.first.text()) + " ";
        EXPECT_EQ(c.second.type, SampleType::Int24) << "float host samples stored as 24 bits";
    }
    EXPECT_EQ(Names, "Left Right ") << "six host channels give two";

    Options.Lossless = 0;
    Options.Quality = 42;
    Options.Codec = platform::MakeFourCC('w', 'h', 'a', 't');
    Settings.Depth = 0;
    Settings.Channels = 1;
    Settings.SampleSize = 1;
    Header = plugin::ExportHeader(Options, Settings);
    EXPECT_TRUE(Header.channels().begin() == Header.channels().end()) << "no picture";
    EXPECT_EQ(Header.findTypedAttribute<std::int32_t>("videoQuality"), nullptr) << "quality only with a picture";
    EXPECT_EQ(Header.audioChannels().begin()->first, QelFiles::FixedName("Mono"));
    EXPECT_EQ(Header.audioChannels().sampleType(), SampleType::UInt8);
    EXPECT_EQ(Header.typedAttribute<VideoCompression>("videoCompression").value(),
              QelFiles::chooseVideoCompression(false, PixelType::UInt8, true)) << "an unknown code picks";

    Settings.Depth = 32;
    Settings.Channels = 0;
    Header = plugin::ExportHeader(Options, Settings);
    ASSERT_NE(Header.findTypedAttribute<std::int32_t>("videoQuality"), nullptr);
    EXPECT_EQ(Header.findTypedAttribute<std::int32_t>("videoQuality")->value(), 42);
    EXPECT_TRUE(Header.audioChannels().begin() == Header.audioChannels().end()) << "no sound";

    struct Code {
        const char* Chars;
        VideoCompression Compression;
    };
    for (const Code& c : {Code{"Uncm", VideoCompression::Uncompressed}, Code{"JPEG", VideoCompression::JPEG},
                          Code{"JP2K", VideoCompression::JPEG2000}, Code{"JPLS", VideoCompression::JPEGLS},
                          Code{"PNG ", VideoCompression::PNG}, Code{"DPX ", VideoCompression::DPX},
                          Code{"oEXR", VideoCompression::OpenEXR}, Code{"Dirc", VideoCompression::Dirac}}) {
        const platform::FourCC Four = platform::MakeFourCC(c.Chars[0], c.Chars[1], c.Chars[2], c.Chars[3]);
        EXPECT_EQ(plugin::CompressionOf(Four, true, {true, PixelType::Float}), c.Compression) << c.Chars;
    }
}

// ---------------------------------------------------------------------------
// Callbacks

class Export : public HostTest {
protected:
    static platform::OutSpecHandle Handle(host::OutputSpec& Spec) { return host::Host::Handle(Spec); }

    // A render target of 8 × 4 pixels at 25 fps, 16-bit stereo at 48 kHz,
    // writing uncompressed pictures to the file of that name.
    host::OutputSpec& Target(const std::string& Name, const char (&Codec)[5] = "Uncm")
    {
        host::OutputSpec& S = SpecWithOptions(OptionsRecord(0, 1, 80, Codec));
        S.Path = Wide(TmpPath(Name));
        S.Width = 8;
        S.Height = 4;
        return S;
    }

    // A render target of that size coding JPEG (a stand-in) on that many
    // threads, writing to the file of that name.
    host::OutputSpec& JPEGTarget(const std::string& Name, std::uint8_t Threads, std::int32_t Width,
                                 std::int32_t Height)
    {
        host::OutputSpec& S = SpecWithOptions(hosttest::OptionsRecord(0, 1, 80, "JPEG", 0, Threads));
        S.Path = Wide(TmpPath(Name));
        S.Width = Width;
        S.Height = Height;
        return S;
    }

    HostError Start(host::OutputSpec& S) { return plugin::IO_StartAdding(H->Basic(), Handle(S)); }
    HostError End(host::OutputSpec& S) { return plugin::IO_EndAdding(H->Basic(), Handle(S)); }
    HostError Frame(host::OutputSpec& S, const platform::World& W)
    {
        return plugin::IO_AddFrame(H->Basic(), Handle(S), 0, nullptr, &W);
    }
    HostError Sound(host::OutputSpec& S, std::uint32_t Count, const void* Samples)
    {
        return plugin::IO_AddSoundChunk(H->Basic(), Handle(S), nullptr, Count, Samples);
    }
    // A render of one frame of 8 × 4 pixels: the first code of start,
    // frame and end that is not 0.
    HostError OneFrame(host::OutputSpec& S)
    {
        if (const HostError Started = Start(S)) return Started;
        platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
        const HostError Added = Frame(S, *W);
        const HostError Ended = End(S);
        H->DisposeWorld(W);
        return Added ? Added : Ended;
    }

    // The written file's header and the sound of its first count samples of
    // every channel as 16-bit values, channel after channel.
    QelFiles::Header Written(const std::string& Name, std::vector<std::int16_t>* Sound = nullptr,
                             std::uint32_t Count = 0)
    {
        QelMxf::StdIOStream Stream(TmpPath(Name).c_str(), 0);
        return Written(Stream, Sound, Count);
    }
    // The same of a file's bytes in a stream.
    QelFiles::Header Written(QelMxf::IOStream& Stream, std::vector<std::int16_t>* Sound = nullptr,
                             std::uint32_t Count = 0)
    {
        QelFiles::InputFile File(Stream);
        if (Sound) {
            Sound->assign(std::size_t(Count) * 2, 0);
            QelFiles::AudioBuffer Buffer(Count);
            Buffer.insert("Left", QelFiles::AudioSlice(SampleType::Int16, reinterpret_cast<char*>(Sound->data()), 2));
            Buffer.insert("Right",
                          QelFiles::AudioSlice(SampleType::Int16, reinterpret_cast<char*>(Sound->data() + Count), 2));
            File.readAudio(Count, Buffer);
        }
        return File.header;
    }
};

TEST_F(Export, DefaultOptionsRecordAndItsText)
{
    host::OutputSpec& S = H->NewOutputSpec();
    ASSERT_EQ(plugin::IO_InitOutputSpec(H->Basic(), Handle(S)), 0);
    EXPECT_EQ(H->HandleName(S.Options), "Output Options");
    EXPECT_EQ(HandleBytes(S.Options), DefaultOptionsRecord());
    EXPECT_EQ(H->LockCount(S.Options), 0);

    platform::InfoRecord Info;
    std::memset(&Info, 'x', sizeof(Info));
    ASSERT_EQ(plugin::IO_GetOutputInfo(H->Basic(), Handle(S), &Info), 0);
    EXPECT_STREQ(Info.Name, "dummy filename");
    EXPECT_STREQ(Info.Type, "VYR");
    EXPECT_STREQ(Info.Detail, "Lossless\nAuto bit depth\nAuto codec");
    EXPECT_EQ(H->LockCount(S.Options), 0);

    std::memcpy(H->HandleData(S.Options), OptionsRecord(132, 0, 80, "JP2K").data(), 64);
    ASSERT_EQ(plugin::IO_GetOutputInfo(H->Basic(), Handle(S), &Info), 0);
    EXPECT_STREQ(Info.Detail, "Quality: 80\n32-bit float\nJPEG 2000 codec");

    // Failing or without a record, the texts are written all the same.
    H->FailMember(platform::MemorySuiteName, 2, 19);
    std::memset(&Info, 'x', sizeof(Info));
    EXPECT_EQ(plugin::IO_GetOutputInfo(H->Basic(), Handle(S), &Info), 19);
    EXPECT_STREQ(Info.Detail, "");
    EXPECT_STREQ(Info.Type, "VYR");
    H->ClearFaults();
    EXPECT_EQ(plugin::IO_DisposeOutputOptions(H->Basic(), S.Options), 0);
    EXPECT_FALSE(H->IsLive(S.Options));
    EXPECT_EQ(plugin::IO_DisposeOutputOptions(H->Basic(), nullptr), 0);
}

TEST_F(Export, PreviousRecordsCarriedOverOrNot)
{
    host::OutputSpec& Kept = SpecWithOptions(OptionsRecord(16, 0, 55, "PNG ", 1));
    const platform::MemHandle Previous = Kept.Options;
    ASSERT_EQ(plugin::IO_InitOutputSpec(H->Basic(), Handle(Kept)), 0);
    EXPECT_EQ(HandleBytes(Kept.Options), OptionsRecord(16, 0, 55, "PNG ", 0)) << "settings kept, flag 0";
    EXPECT_FALSE(H->IsLive(Previous)) << "the previous record freed (unlocked first)";

    std::vector<std::uint8_t> Foreign = OptionsRecord(16, 0, 55, "PNG ");
    Foreign[4] = 2;
    host::OutputSpec& Other = SpecWithOptions(Foreign);
    ASSERT_EQ(plugin::IO_InitOutputSpec(H->Basic(), Handle(Other)), 0);
    EXPECT_EQ(HandleBytes(Other.Options), DefaultOptionsRecord()) << "another version: the defaults";

    platform::MemHandle Flat = nullptr;
    ASSERT_EQ(plugin::IO_GetFlatOutputOptions(H->Basic(), Handle(Kept), &Flat), 0);
    EXPECT_EQ(H->HandleName(Flat), "Flat Options");
    EXPECT_EQ(HandleBytes(Flat), OptionsRecord(16, 0, 55, "PNG ", 1));
    EXPECT_EQ(HandleBytes(Kept.Options), OptionsRecord(16, 0, 55, "PNG ", 0)) << "the live record is left alone";
    EXPECT_EQ(H->LockCount(Flat), 0);
    EXPECT_EQ(H->LockCount(Kept.Options), 0);

    host::OutputSpec& Bare = H->NewOutputSpec();
    platform::MemHandle None = nullptr;
    EXPECT_EQ(plugin::IO_GetFlatOutputOptions(H->Basic(), Handle(Bare), &None), 0);
    EXPECT_EQ(None, nullptr) << "no record, nothing made";
    for (platform::MemHandle M : {Flat, Kept.Options, Other.Options}) EXPECT_EQ(H->FreeHandle(M), 0);
}

TEST_F(Export, OutputInfoChangedForwardsTheHostsAnswer)
{
    host::OutputSpec& S = H->NewOutputSpec();
    EXPECT_EQ(plugin::IO_OutputInfoChanged(H->Basic(), Handle(S)), 0);
    H->FailMember(platform::IOOutSuiteName, 28, 5);
    EXPECT_EQ(plugin::IO_OutputInfoChanged(H->Basic(), Handle(S)), 5);
    H->ClearFaults();
}

// Each rate rendered, kept in the file and told back to the host on import.
TEST_F(Export, RatesReachTheFileAndComeBack)
{
    for (const RateCase& c : Rates) {
        SCOPED_TRACE(c.Rate);
        const std::string Name = "rate" + std::to_string(c.Host) + ".vyr";
        host::OutputSpec& S = Target(Name);
        S.FrameRate = c.Host;
        S.Channels = 0;
        ASSERT_EQ(OneFrame(S), 0);
        const QelFiles::Header Header = Written(Name);
        EXPECT_EQ(Header.frameRate().Numerator, c.Num);
        EXPECT_EQ(Header.frameRate().Denominator, c.Den);
        EXPECT_EQ(Header.duration(), 1);
        EXPECT_EQ(H->FreeHandle(S.Options), 0);

        host::InputSpec& In = H->NewInputSpec(Wide(TmpPath(Name)));
        ASSERT_EQ(plugin::IO_InitInSpecFromFile(H->Basic(), In.Path.c_str(), host::Host::Handle(In)), 0);
        EXPECT_EQ(In.FrameRate.value_or(0), c.ToldBack);
        ASSERT_TRUE(In.Duration.has_value());
        EXPECT_TRUE(host::DurationGivesFrames(*In.Duration, Header.frameRate(), 1));
        EXPECT_EQ(plugin::IO_DisposeInSpec(H->Basic(), host::Host::Handle(In)), 0);
    }
    EXPECT_EQ(H->LiveHandles(), 0u) << "the path handles were freed";
}

TEST_F(Export, AddingWithoutAStartedRender)
{
    host::OutputSpec& S = Target("never.vyr");
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    std::int16_t Samples[4] = {};
    EXPECT_EQ(Frame(S, *W), 9988);
    EXPECT_EQ(Sound(S, 2, Samples), 9988);
    EXPECT_EQ(End(S), 0) << "nothing to end";
    H->DisposeWorld(W);

    S.Path.reset();
    EXPECT_EQ(Start(S), 9996) << "no output path";
    S.Path = Wide(TmpPath("never.vyr"));
    H->FreeHandle(S.Options);
    S.Options = nullptr;
    EXPECT_EQ(Start(S), 9995) << "no options";
    EXPECT_EQ(H->LiveHandles(), 0u) << "the path handle freed after the failure";
}

TEST_F(Export, SecondStartFailsAndTheFirstRenderGoesOn)
{
    host::OutputSpec& S = Target("twice.vyr");
    S.Channels = 0;
    ASSERT_EQ(Start(S), 0);
    EXPECT_EQ(Start(S), 9995) << "File already exists";
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    ASSERT_EQ(Frame(S, *W), 0);
    ASSERT_EQ(Frame(S, *W), 0);
    ASSERT_EQ(End(S), 0);
    EXPECT_EQ(Written("twice.vyr").duration(), 2);
    EXPECT_EQ(H->LockCount(S.Options), 0);
    H->DisposeWorld(W);
    H->FreeHandle(S.Options);
}

TEST_F(Export, HostErrorsInStartGiveTheirCode)
{
    host::OutputSpec& S = Target("errors.vyr");
    H->FailMember(platform::IOOutSuiteName, 20, 7);
    EXPECT_EQ(Start(S), 7);
    EXPECT_EQ(H->LockCount(S.Options), 0);
    EXPECT_EQ(H->LiveHandles(), 1u) << "only the options; the path handle was freed";
    H->ClearFaults();
    ASSERT_EQ(Start(S), 0) << "no render was kept";
    ASSERT_EQ(End(S), 0);
    H->FreeHandle(S.Options);
}

// A start the output file or its stream refuses keeps no render: the same
// output then starts, takes a frame and ends as if it had not failed.
TEST_F(Export, FailedStartsLeaveNoRender)
{
    struct Case {
        const char* Name;
        const char* Path; // under the test folder
        std::int16_t Depth, Channels;
    };
    const Case Cases[] = {
        {"no picture and no sound: No codecs to write", "nothing.vyr", 0, 0},
        {"a folder that does not exist: Couldn't open file.", "no-such-folder/movie.vyr", 32, 0},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        host::OutputSpec& S = Target(c.Path);
        S.Depth = c.Depth;
        S.Channels = c.Channels;
        EXPECT_EQ(Start(S), 9995);
        EXPECT_EQ(H->LiveHandles(), 1u) << "only the options; the path handle was freed";

        S.Path = Wide(TmpPath("after-failed-start.vyr"));
        S.Depth = 32;
        ASSERT_EQ(OneFrame(S), 0) << "started, took a frame and ended";
        EXPECT_EQ(Written("after-failed-start.vyr").duration(), 1);
        H->FreeHandle(S.Options);
    }
}

TEST_F(Export, WorldsTheSlicesCannotDescribeAreRefused)
{
    host::OutputSpec& S = Target("rows.vyr");
    S.Channels = 0;
    ASSERT_EQ(Start(S), 0);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormatFloat);
    platform::World Short = *W;
    Short.RowBytes = 8 * 4 * 4 - 4;
    EXPECT_EQ(Frame(S, Short), 9988);
    Short.RowBytes = -W->RowBytes;
    EXPECT_EQ(Frame(S, Short), 9988);
    EXPECT_EQ(Frame(S, *W), 0);
    ASSERT_EQ(End(S), 0);
    EXPECT_EQ(Written("rows.vyr").duration(), 1) << "refused frames are not written";
    H->DisposeWorld(W);
    H->FreeHandle(S.Options);
}

TEST_F(Export, SixHostChannelsGiveTheFirstTwo)
{
    host::OutputSpec& S = Target("six.vyr");
    S.Depth = 0;
    S.Channels = 6;
    ASSERT_EQ(Start(S), 0);
    std::vector<std::int16_t> Samples(6 * 1000);
    for (std::size_t i = 0; i < 1000; ++i)
        for (std::size_t ch = 0; ch < 6; ++ch) Samples[i * 6 + ch] = static_cast<std::int16_t>(i * 10 + ch);
    ASSERT_EQ(Sound(S, 1000, Samples.data()), 0);
    ASSERT_EQ(End(S), 0);
    std::vector<std::int16_t> Read;
    const QelFiles::Header Header = Written("six.vyr", &Read, 1000);
    EXPECT_TRUE(Header.channels().begin() == Header.channels().end());
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(Read[i], std::int16_t(i * 10)) << i;
        ASSERT_EQ(Read[1000 + i], std::int16_t(i * 10 + 1)) << i;
    }
    H->FreeHandle(S.Options);
}

// The uncompressed codec, coding frames apart (on threads of their own),
// with a fault: Holds codes nothing and gives nothing back (finishing
// fails), FailsFrame4 throws for the frame whose red sample at the corner
// is 4; None codes them all.
enum class Fault { None, Holds, FailsFrame4 };

template<Fault F>
class FaultyCodec : public QelFiles::VideoCodec {
public:
    explicit FaultyCodec(std::unique_ptr<QelFiles::VideoCodec> inner) : Inner(std::move(inner)) {}
    QelMxf::VideoDescriptor* descriptor() override { return Inner->descriptor(); }
    void compress(const QelFiles::FrameBuffer& Frame) override
    {
        if (F == Fault::Holds) return;
        const QelFiles::Slice* Red = Frame.findSlice("R");
        if (F == Fault::FailsFrame4 && Red && *Red->base == 4) throw QelMxf::ArgExc("frame 4 failed");
        Inner->compress(Frame);
        while (vevido::DataChunkPtr Chunk = Inner->getNextData()) storeData(Chunk);
    }
    void decompress(const vevido::DataChunk&) override {}

private:
    std::unique_ptr<QelFiles::VideoCodec> Inner;
};

template<Fault F>
class FaultyCodecInfo : public QelFiles::UncompressedVideoCodecInfo {
public:
    QelFiles::FrameCoding frameCoding() const override { return QelFiles::FrameCoding::Apart; }
    std::unique_ptr<QelFiles::VideoCodec> createForWriting(const QelFiles::Header& header,
                                                           const QelFiles::ChannelList& channels) const override
    {
        return std::make_unique<FaultyCodec<F>>(UncompressedVideoCodecInfo::createForWriting(header, channels));
    }
};

// The faulty codec standing in for JPEG while it lives.
template<Fault F>
class FaultyJPEG {
public:
    FaultyJPEG()
        : Previous(QelFiles::swapVideoCodecInfo(VideoCompression::JPEG, std::make_unique<FaultyCodecInfo<F>>()))
    {}
    ~FaultyJPEG() { QelFiles::swapVideoCodecInfo(VideoCompression::JPEG, std::move(Previous)); }
    FaultyJPEG(const FaultyJPEG&) = delete;
    FaultyJPEG& operator=(const FaultyJPEG&) = delete;

private:
    std::unique_ptr<QelFiles::VideoCodecInfo> Previous;
};

TEST_F(Export, EndingForgetsTheRenderEvenWhenFinishingFails)
{
    host::OutputSpec& S = Target("held.vyr", "JPEG");
    S.Channels = 0;
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    {
        FaultyJPEG<Fault::Holds> Holding;
        ASSERT_EQ(Start(S), 0);
        ASSERT_EQ(Frame(S, *W), 0);
        EXPECT_EQ(End(S), 9997) << "the codec did not yield every frame";
    }

    // The output spec can render again.
    std::memcpy(H->HandleData(S.Options) + 12, "mcnU", 4);
    ASSERT_EQ(Start(S), 0);
    ASSERT_EQ(Frame(S, *W), 0);
    ASSERT_EQ(End(S), 0);
    EXPECT_EQ(Written("held.vyr").duration(), 1);
    H->DisposeWorld(W);
    H->FreeHandle(S.Options);
}

// The file may grow to only so many bytes; a write past them fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit Limit = Old;
        Limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &Limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Old;
    void (*OldHandler)(int);
};

// A full disk: on one thread the frame that cannot be written fails its
// add (9994) and the end fails to write the footer (9997). On three, the
// frame is written by a later add, which fails, or by the end; every add
// after the failure fails alike. Either way the whole frames written before
// read back, and the output can render again.
TEST_F(Export, WriteFailuresWhileAddingAndAtTheEnd)
{
    const FaultyJPEG<Fault::None> Uncompressed; // coded on the threads
    for (std::uint8_t Threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(Threads) + " threads");
        host::OutputSpec& S = JPEGTarget("full.vyr", Threads, 64, 64);
        S.Channels = 0;
        platform::World* W = H->NewWorld(64, 64, platform::PixelFormat8);
        {
            FileSizeLimit Limit(40000);
            ASSERT_EQ(Start(S), 0);
            std::vector<HostError> Results;
            for (int Added = 0; Added < 10; ++Added) {
                Results.push_back(Frame(S, *W));
                if (Threads == 1 && Results.back() != 0) break;
            }
            const auto Failed = std::find_if(Results.begin(), Results.end(), [](HostError e) { return e != 0; });
            if (Threads == 1) {
                EXPECT_EQ(Results.back(), 9994) << "an IoExc while adding a frame, after " << Results.size() << " frames";
            } else {
                EXPECT_EQ(std::count(Failed, Results.end(), 9994), Results.end() - Failed) << "once failed, every add";
            }
            EXPECT_EQ(End(S), 9997);
        }
        QelMxf::StdIOStream Stream(TmpPath("full.vyr").c_str(), 0);
        QelFiles::InputFile Cut(Stream);
        EXPECT_GE(Cut.header.duration(), 1) << "the whole frames written";
        EXPECT_LE(Cut.header.duration(), 2);

        ASSERT_EQ(Start(S), 0) << "the failed render was forgotten";
        ASSERT_EQ(Frame(S, *W), 0);
        ASSERT_EQ(End(S), 0);
        EXPECT_EQ(Written("full.vyr").duration(), 1);
        H->DisposeWorld(W);
        H->FreeHandle(S.Options);
    }
}

// A world of 8 x 4 8-bit pixels whose red samples hold the number n.
void NumberWorld(platform::World& W, int n)
{
    auto* Pixels = static_cast<std::uint8_t*>(W.Data);
    for (std::int32_t y = 0; y < W.Height; ++y)
        for (std::int32_t x = 0; x < W.Width; ++x) Pixels[y * W.RowBytes + x * 4 + 1] = std::uint8_t(n);
}

// The red samples of the corners of the file's frames.
std::vector<int> RedCorners(const std::string& Name)
{
    QelMxf::StdIOStream Stream(TmpPath(Name).c_str(), 0);
    QelFiles::InputFile File(Stream);
    std::vector<int> Reds;
    for (std::int32_t f = 0; f < File.header.duration(); ++f) {
        std::uint8_t Red = 0;
        vevido::SmartPtr<QelFiles::FrameBuffer> Frame(new QelFiles::FrameBuffer(File.header.typedAttribute<Imath::Box2i>("dataWindow").value()));
        Frame->insert("R", QelFiles::Slice(PixelType::UInt8, reinterpret_cast<char*>(&Red), 0, 0));
        File.getFrame(f, *Frame);
        Reds.push_back(Red);
    }
    return Reds;
}

// Frame 4 of 12 fails its coding. On one thread its add fails (9988) and
// the render goes on without it. On three threads a later call fails with
// the same code (the next once the failure is met, at the latest the add
// that waits for frame 4), as does every add and sound chunk after it,
// and the end, having nothing new to
// tell, answers 0: the file holds frames 0 to 3 and their sound, as a
// render that stopped at frame 4.
TEST_F(Export, AFrameThatFailsStopsTheRenderThere)
{
    const FaultyJPEG<Fault::FailsFrame4> Failing;
    for (std::uint8_t Threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(Threads) + " threads");
        host::OutputSpec& S = JPEGTarget("failing.vyr", Threads, 8, 4);
        ASSERT_EQ(Start(S), 0);
        platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
        std::vector<std::int16_t> Samples(2 * 1920);
        std::vector<HostError> Frames, Sounds;
        for (int f = 0; f < 12; ++f) {
            NumberWorld(*W, f);
            Frames.push_back(Frame(S, *W));
            Sounds.push_back(Sound(S, 1920, Samples.data()));
        }
        const std::size_t Failed = std::size_t(std::find(Frames.begin(), Frames.end(), 9988) - Frames.begin());
        if (Threads == 1) {
            EXPECT_EQ(Failed, 4u);
            EXPECT_EQ(std::count(Frames.begin(), Frames.end(), 0), 11);
            EXPECT_EQ(End(S), 0);
            EXPECT_EQ(RedCorners("failing.vyr"), (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
        } else {
            // The calls in order, each frame's then its sound's: the
            // failure is told by a call after frame 4's, at the latest by
            // the add that waits for frame 4 (as many in flight as
            // threads), and by every call after.
            std::vector<HostError> Calls;
            for (std::size_t f = 0; f < Frames.size(); ++f) {
                Calls.push_back(Frames[f]);
                Calls.push_back(Sounds[f]);
            }
            const std::size_t First = std::size_t(std::find(Calls.begin(), Calls.end(), 9988) - Calls.begin());
            EXPECT_GT(First, 2u * 4u) << "after frame 4's add";
            EXPECT_LE(First, 2u * (4u + Threads));
            for (std::size_t c = 0; c < Calls.size(); ++c)
                EXPECT_EQ(Calls[c], c < First ? 0 : 9988) << "call " << c;
            EXPECT_EQ(End(S), 0) << "the failure was told";
            EXPECT_EQ(RedCorners("failing.vyr"), (std::vector<int>{0, 1, 2, 3}));
            host::StoredMovie Stored;
            std::string Error;
            ASSERT_TRUE(host::ReadStoredMovie(TmpPath("failing.vyr"), Stored, Error)) << Error;
            EXPECT_EQ(Stored.SoundHeld, 4u * 1920) << "the sound of the frames written";
        }
        H->DisposeWorld(W);
        H->FreeHandle(S.Options);
    }
}

// The record's threads byte: kept from a previous record and in the flat
// copy; a render codes on that many threads of the process's pool, no more
// than the pool has (the processor count), on all of them for 0 and on
// none for 1: the process holds no more threads than the host's and the
// pool's. No coding of a render goes on once it is ended or left (the
// record destroyed); the death hook ends every thread of the pool. One
// thread and several write the same file but for its IDs and dates.
TEST_F(Export, TheThreadsOfTheRecord)
{
    host::OutputSpec& Kept = SpecWithOptions(OptionsRecord(8, 1, 80, "PNG ", 0, 5));
    ASSERT_EQ(plugin::IO_InitOutputSpec(H->Basic(), Handle(Kept)), 0);
    EXPECT_EQ(HandleBytes(Kept.Options), OptionsRecord(8, 1, 80, "PNG ", 0, 5));
    platform::MemHandle Flat = nullptr;
    ASSERT_EQ(plugin::IO_GetFlatOutputOptions(H->Basic(), Handle(Kept), &Flat), 0);
    EXPECT_EQ(HandleBytes(Flat), OptionsRecord(8, 1, 80, "PNG ", 1, 5));
    EXPECT_EQ(H->FreeHandle(Flat), 0);
    EXPECT_EQ(H->FreeHandle(Kept.Options), 0);

    // The processor count as registration would have stored it.
    const vevido::test::PluginProcessors Processors(2);
    ASSERT_EQ(OneFrame(Target("threads-first.vyr")), 0) << "the pool sized, as every start sizes it";
    vevido::Workers& Pool = vevido::Workers::process();
    EXPECT_EQ(Pool.limit(), 2);
    const int Host = vevido::test::threadsOfProcess() - Pool.threads();
    auto FileOf = [&](host::OutputSpec& S) -> QelFiles::OutputFile* {
        auto Found = plugin::outputFiles.Records.find(plugin::outputFiles.Key(Handle(S)));
        return Found == plugin::outputFiles.Records.end() ? nullptr : Found->second->file.get();
    };
    struct Case {
        std::uint8_t Threads;
        int Coding;
    };
    std::vector<vevido::test::Bytes> Files;
    for (const Case& c : {Case{1, 0}, Case{3, 2}, Case{0, 2}}) {
        SCOPED_TRACE(std::to_string(c.Threads) + " threads in the record");
        const std::string Name = "threads-" + std::to_string(c.Threads) + ".vyr";
        host::OutputSpec& S = SpecWithOptions(OptionsRecord(8, 1, 80, "PNG ", 0, c.Threads));
        S.Path = Wide(TmpPath(Name));
        S.Width = 40;
        S.Height = 30;
        ASSERT_EQ(Start(S), 0);
        ASSERT_NE(FileOf(S), nullptr);
        EXPECT_EQ(FileOf(S)->codingThreads(), c.Coding);
        platform::World* W = H->NewWorld(40, 30, platform::PixelFormat8);
        std::vector<std::int16_t> Samples(2 * 1920);
        for (int f = 0; f < 9; ++f) {
            auto* Pixels = static_cast<std::uint8_t*>(W->Data);
            for (std::size_t i = 0; i < std::size_t(W->RowBytes) * 30; ++i) Pixels[i] = std::uint8_t(i * 7 + f * 13);
            for (std::size_t i = 0; i < Samples.size(); ++i) Samples[i] = std::int16_t(i * 3 + f);
            ASSERT_EQ(Frame(S, *W), 0);
            ASSERT_EQ(Sound(S, 1920, Samples.data()), 0);
            EXPECT_LE(vevido::test::threadsOfProcess(), Host + 2);
        }
        ASSERT_EQ(End(S), 0);
        std::ifstream In(TmpPath(Name), std::ios::binary);
        Files.emplace_back(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
        H->DisposeWorld(W);
        H->FreeHandle(S.Options);
    }
    EXPECT_TRUE(vevido::test::SameMovieApartFromIdsAndDates(Files[0], Files[1]));
    EXPECT_TRUE(vevido::test::SameMovieApartFromIdsAndDates(Files[0], Files[2]));

    // A render the host leaves: its coding ends when the record goes.
    host::OutputSpec& Left = SpecWithOptions(OptionsRecord(8, 1, 80, "PNG ", 0, 3));
    Left.Path = Wide(TmpPath("threads-left.vyr"));
    Left.Width = 8;
    Left.Height = 4;
    ASSERT_EQ(Start(Left), 0);
    {
        platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
        for (int f = 0; f < 3; ++f) ASSERT_EQ(Frame(Left, *W), 0);
        H->DisposeWorld(W);
    }
    auto Found = plugin::outputFiles.Records.find(plugin::outputFiles.Key(Handle(Left)));
    ASSERT_NE(Found, plugin::outputFiles.Records.end());
    plugin::outputFiles.Records.erase(Found);
    Pool.waitIdle();

    // Or when the host shuts down: the death hook stops it and ends every
    // thread of the pool; the render refuses frames, and its end closes
    // the file with the frames the host handed over.
    ASSERT_EQ(Start(Left), 0);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    for (int f = 0; f < 2; ++f) {
        std::memset(W->Data, f, std::size_t(W->RowBytes) * 4);
        ASSERT_EQ(Frame(Left, *W), 0);
    }
    EXPECT_EQ(plugin::deathHook(0, nullptr), 0);
    EXPECT_EQ(vevido::test::threadsOfProcess(), Host);
    EXPECT_EQ(Frame(Left, *W), 9988) << "Coding was stopped";
    EXPECT_EQ(End(Left), 0);
    EXPECT_EQ(RedCorners("threads-left.vyr"), (std::vector<int>{0, 1}));
    H->DisposeWorld(W);
    H->FreeHandle(Left.Options);
}

// On eight processors a render codes eight frames at once, whether its
// record leaves the threads to the pool (0) or asks for more (16): no cap
// but the pool's threads and the process's budget. The frames are
// written in order.
TEST_F(Export, ARenderCodesOnEveryCore)
{
    const vevido::test::PluginProcessors Processors(8);
    for (std::uint8_t Threads : {0, 16}) {
        SCOPED_TRACE(std::to_string(Threads) + " threads in the record");
        host::OutputSpec& S = SpecWithOptions(OptionsRecord(8, 1, 80, "PNG ", 0, Threads));
        S.Path = Wide(TmpPath("every-core.vyr"));
        S.Width = 8;
        S.Height = 4;
        ASSERT_EQ(Start(S), 0);
        auto Found = plugin::outputFiles.Records.find(plugin::outputFiles.Key(Handle(S)));
        ASSERT_NE(Found, plugin::outputFiles.Records.end());
        EXPECT_EQ(Found->second->file->codingThreads(), 8);
        platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
        for (int f = 0; f < 12; ++f) {
            NumberWorld(*W, f);
            ASSERT_EQ(Frame(S, *W), 0);
        }
        ASSERT_EQ(End(S), 0);
        EXPECT_EQ(RedCorners("every-core.vyr"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        H->DisposeWorld(W);
        H->FreeHandle(S.Options);
    }
}

// A world's samples of 8-bit pixels for frame n: every channel of every
// pixel its own value.
void PatternWorld(platform::World& W, int n)
{
    auto* Pixels = static_cast<std::uint8_t*>(W.Data);
    for (std::int32_t y = 0; y < W.Height; ++y)
        for (std::int32_t x = 0; x < W.Width; ++x)
            for (int c = 0; c < 4; ++c)
                Pixels[y * W.RowBytes + x * 4 + c] = std::uint8_t(n * 53 + x * 7 + y * 29 + c * 71);
}

// The red, green and blue samples of a world of 8-bit pixels, pixel after
// pixel.
std::vector<std::uint8_t> RGBOf(const platform::World& W)
{
    const auto* Pixels = static_cast<const std::uint8_t*>(W.Data);
    std::vector<std::uint8_t> RGB;
    for (std::int32_t y = 0; y < W.Height; ++y)
        for (std::int32_t x = 0; x < W.Width; ++x)
            for (int c = 1; c < 4; ++c) RGB.push_back(Pixels[y * W.RowBytes + x * 4 + c]);
    return RGB;
}

// Sample s of channel c of the host's sound: never silent.
std::int16_t ToneSample(int c, std::uint64_t s)
{
    return std::int16_t(1 + (s * 37 + std::uint64_t(c) * 9001) % 20000);
}

// A render the host leaves as it unloads the plug-in (the death hook, the
// render never ended), at 29.97 fps on four threads: k frames handed over,
// each picture then its sound, floor(k × 1601.6) samples in all, one short
// of the frames' share (round(k × 1601.6)) after one frame and after three.
// The file, still open (a cut file: no footer), holds every frame handed
// over, exact, with its sound, the sample short silent; whether the
// pictures are coded side by side on the pool (PNG), within the add and
// written behind it (DPX), or written within it too (uncompressed). The
// adds after the hook fail; the end closes the file with the same frames.
TEST_F(Export, TheHostGoingAwayKeepsEveryFrameHandedOver)
{
    const vevido::test::PluginProcessors Processors(4);
    struct Case {
        char Codec[5];
        int Coding; // frames coded side by side
    };
    auto Given = [](int f) { return std::uint32_t(vevido::test::soundGivenBefore(f)); };
    auto Shared = [](int f) { return std::uint32_t(vevido::test::soundSharedBefore(f)); };
    for (const Case& c : {Case{"PNG ", 4}, Case{"DPX ", 0}, Case{"Uncm", 0}}) {
        for (int k = 1; k <= 4; ++k) {
            SCOPED_TRACE(std::string(c.Codec) + ", " + std::to_string(k) + " frames");
            const std::string Name = "host-gone.vyr";
            host::OutputSpec& S = SpecWithOptions(OptionsRecord(8, 1, 80, c.Codec, 0, 4));
            S.Path = Wide(TmpPath(Name));
            S.Width = 24;
            S.Height = 10;
            S.FrameRate = host::Rate2997;
            ASSERT_EQ(Start(S), 0);
            auto Found = plugin::outputFiles.Records.find(plugin::outputFiles.Key(Handle(S)));
            ASSERT_NE(Found, plugin::outputFiles.Records.end());
            EXPECT_EQ(Found->second->file->codingThreads(), c.Coding);
            platform::World* W = H->NewWorld(S.Width, S.Height, platform::PixelFormat8);
            std::vector<std::vector<std::uint8_t>> Pictures;
            std::vector<std::int16_t> Samples;
            for (int f = 0; f < k; ++f) {
                PatternWorld(*W, f);
                Pictures.push_back(RGBOf(*W));
                ASSERT_EQ(Frame(S, *W), 0);
                Samples.clear();
                for (std::uint32_t s = Given(f); s < Given(f + 1); ++s)
                    for (int ch = 0; ch < 2; ++ch) Samples.push_back(ToneSample(ch, s));
                ASSERT_EQ(Sound(S, Given(f + 1) - Given(f), Samples.data()), 0);
            }
            EXPECT_EQ(plugin::deathHook(0, nullptr), 0);
            std::ifstream In(TmpPath(Name), std::ios::binary);
            const vevido::test::Bytes Cut{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
            EXPECT_EQ(Frame(S, *W), 9988) << "Coding was stopped";
            EXPECT_EQ(Sound(S, 1, Samples.data()), 9988);
            EXPECT_EQ(End(S), 0);
            std::ifstream Again(TmpPath(Name), std::ios::binary);
            const vevido::test::Bytes Closed{std::istreambuf_iterator<char>(Again), std::istreambuf_iterator<char>()};
            EXPECT_LT(Cut.size(), Closed.size()) << "no footer while the render was left open";

            for (const vevido::test::Bytes* File : {&Cut, &Closed}) {
                SCOPED_TRACE(File == &Cut ? "left open" : "ended");
                vevido::MessageCapture Said;
                vevido::test::MemoryStream Stream(*File);
                std::vector<std::int16_t> Sound;
                std::int32_t Frames = -1;
                const std::string Error =
                    vevido::test::errorOf([&] { Frames = Written(Stream, &Sound, Shared(k)).duration(); });
                EXPECT_EQ(Error, "(nothing thrown)");
                if (Error != "(nothing thrown)") continue;
                EXPECT_EQ(Frames, k);
                const std::string Cutting =
                    vevido::test::CutWarning(vevido::Int64(Cut.size()), k, vevido::test::Cut::BeforeFooter);
                EXPECT_EQ(vevido::test::Errors(Said.Text()), File == &Cut ? Cutting : "");
                // Each channel's first sample that is neither the host's nor,
                // past them, silence; -1 for none.
                for (int ch = 0; ch < 2; ++ch) {
                    std::int64_t Wrong = -1;
                    for (std::uint32_t s = 0; s < Shared(k) && Wrong < 0; ++s)
                        if (Sound[std::size_t(ch) * Shared(k) + s] != (s < Given(k) ? ToneSample(ch, s) : 0)) Wrong = s;
                    EXPECT_EQ(Wrong, -1) << "channel " << ch;
                }
                // Every picture, sample for sample.
                vevido::test::MemoryStream Pictured(*File);
                QelFiles::InputFile Read(Pictured);
                for (int f = 0; f < std::min(Frames, k); ++f) {
                    std::memset(W->Data, 0, std::size_t(W->RowBytes) * std::size_t(W->Height));
                    Read.getFrame(f, *plugin::WrapWorld(*W, platform::PixelFormat8));
                    EXPECT_TRUE(RGBOf(*W) == Pictures[std::size_t(f)]) << "frame " << f;
                }
            }
            H->DisposeWorld(W);
            H->FreeHandle(S.Options);
        }
    }
}

// A render the host never ends (a host that crashed) on three threads:
// after each frame and its sound, the file holds whole frames only, in
// order, at most as many as were added and at most the frames in flight
// (as many as threads) and those being written (their sound) fewer, and
// the movie library reads them.
TEST_F(Export, ARenderNeverEndedOnThreads)
{
    host::OutputSpec& S = SpecWithOptions(OptionsRecord(8, 1, 80, "PNG ", 0, 3));
    S.Path = Wide(TmpPath("never-ended-threads.vyr"));
    S.Width = 8;
    S.Height = 4;
    ASSERT_EQ(Start(S), 0);
    platform::World* W = H->NewWorld(8, 4, platform::PixelFormat8);
    std::vector<std::int16_t> Samples(2 * 1920);
    vevido::Int64 Before = 0;
    for (int f = 0; f < 12; ++f) {
        SCOPED_TRACE(std::to_string(f + 1) + " frames added");
        NumberWorld(*W, f);
        ASSERT_EQ(Frame(S, *W), 0);
        ASSERT_EQ(Sound(S, 1920, Samples.data()), 0);
        std::ifstream In(TmpPath("never-ended-threads.vyr"), std::ios::binary);
        const vevido::test::Bytes SoFar{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        const vevido::Int64 Whole = vevido::test::MovieFrames(SoFar).WholeFrames(vevido::Int64(SoFar.size()));
        EXPECT_GE(Whole, Before);
        EXPECT_LE(Whole, f + 1);
        EXPECT_GE(Whole, f + 1 - (3 + 1));
        Before = Whole;
        if (Whole == 0) continue;
        vevido::test::MemoryStream Copy(SoFar);
        QelFiles::InputFile Cut(Copy);
        EXPECT_EQ(Cut.header.duration(), Whole);
    }
    ASSERT_EQ(End(S), 0);
    EXPECT_EQ(RedCorners("never-ended-threads.vyr"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    H->DisposeWorld(W);
    H->FreeHandle(S.Options);
}

} // namespace
