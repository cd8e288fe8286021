#include "movie/codecs/InputFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "CodecTestSupport.h"
#include "core/Helpers.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/mxf/OutputFile.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/DiracMovies.h"
#include "tests/support/MessageLines.h"
#include "tests/support/ReadCost.h"
#include "tests/support/RelaidMovies.h"
#include "tests/support/SegmentedIndex.h"
#include "tests/support/SoundTrackMovies.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

// Frames of 8x6, each with its 1920 samples of stereo sound (25 fps at
// 48 kHz), and the bytes written of them.
PatternMovie smallSoundMovie(int frames)
{
    PatternMovie spec;
    spec.window = box(0, 0, 7, 5);
    spec.frames = frames;
    spec.samples = std::uint64_t(frames) * 1920;
    return spec;
}

vevido::test::Bytes written(const PatternMovie& spec)
{
    MemoryStream stream;
    writeMovie(stream, spec);
    return stream.Data;
}

// Entry k + 1: the samples of frames 0 to k as the output file cuts them.
std::vector<QelMxf::UInt64> slotsOf(const PatternMovie& spec)
{
    std::vector<QelMxf::UInt64> index = {0};
    for (int f = 0; f < spec.frames; ++f)
        index.push_back(index.back() + samplesInFrame(spec.frameRate, spec.sampleRate, f));
    return index;
}

// Frames of 2x2 with sound filling each frame's slot.
PatternMovie slottedMovie(int frames, Rational frameRate = Rational(30000, 1001),
                          Rational sampleRate = Rational(48000, 1))
{
    PatternMovie spec;
    spec.window = box(0, 0, 1, 1);
    spec.frames = frames;
    spec.frameRate = frameRate;
    spec.sampleRate = sampleRate;
    spec.samples = slotsOf(spec).back();
    return spec;
}

// The bytes of the movie's index, as its footer pack counts them (with
// the fill after them).
std::uint64_t indexBytes(const vevido::test::Bytes& movie)
{
    for (const vevido::test::TopKLV& k : vevido::test::ParseKLVs(movie))
        if (vevido::test::looping::IsPack(k.Key, 0x04)) return vevido::test::FieldAt(movie, k.ValueAt + 40);
    return 0;
}

// What opening a movie asks of its stream: read calls, and bytes besides
// those of its index table segments; and the sound index it gives.
struct Opening {
    std::size_t reads = 0;
    std::uint64_t bytes = 0;
    std::vector<QelMxf::UInt64> index;

    explicit Opening(const vevido::test::Bytes& movie)
    {
        MemoryStream stored(movie);
        vevido::test::CountingStream counted(stored);
        InputFile in(counted);
        reads = counted.ReadCalls;
        bytes = counted.BytesRead - indexBytes(movie);
        index = in.audioTracks.front().sampleIndex;
    }
};

} // namespace

TEST(InputFile, WholeMoviesComeBack)
{
    struct Case {
        PixelType type, readType;
        std::vector<std::string> channels;
        Imath::Box2i window;
        Rational frameRate;
        int threads;
        VideoCompression compression = VideoCompression::Uncompressed;
    };
    const VideoCompression dirac = VideoCompression::Dirac; // lossless
    const VideoCompression jpeg2000 = VideoCompression::JPEG2000, jpegls = VideoCompression::JPEGLS;
    const Case cases[] = {
        {P::UInt8, P::UInt8, {"R", "G", "B", "A"}, box(0, 0, 15, 9), Rational(25, 1), 0},
        {P::UInt16, P::UInt16, {"R", "G", "B"}, box(0, 0, 31, 17), Rational(30000, 1001), 0},
        {P::Float, P::Float, {"R", "G", "B", "A"}, box(0, 0, 9, 9), Rational(25, 1), 0},
        {P::Half, P::Half, {"R", "G", "B"}, box(0, 0, 7, 5), Rational(24, 1), 0}, // stored as float
        {P::UInt8, P::UInt8, {"R", "G", "B"}, box(4, 6, 20, 16), Rational(25, 1), 0},
        {P::UInt16, P::UInt16, {"R", "G", "B", "A"}, box(0, 0, 199, 99), Rational(25, 1), 3},
        {P::UInt8, P::UInt8, {"R", "G", "B"}, box(0, 0, 63, 47), Rational(25, 1), 0, dirac},
        {P::UInt16, P::UInt8, {"R", "G", "B"}, box(0, 0, 15, 9), Rational(30000, 1001), 0, dirac},
        {P::UInt8, P::UInt8, {"R", "G", "B"}, box(4, 6, 40, 30), Rational(25, 1), 0, dirac},
        {P::UInt8, P::UInt8, {"R", "G", "B"}, box(0, 0, 199, 99), Rational(25, 1), 3, dirac},
        // The types the image codecs take come back exactly; UInt8 is stored as half.
        {P::Half, P::Half, {"R", "G", "B", "A"}, box(0, 0, 15, 9), Rational(25, 1), 0, VideoCompression::OpenEXR},
        {P::Float, P::Float, {"R", "G", "B"}, box(3, 5, 40, 20), Rational(24, 1), 2, VideoCompression::OpenEXR},
        {P::UInt8, P::UInt8, {"R", "G", "B", "A"}, box(0, 0, 7, 7), Rational(25, 1), 0, VideoCompression::OpenEXR},
        {P::UInt8, P::UInt8, {"R", "G", "B", "A"}, box(0, 0, 15, 9), Rational(25, 1), 0, VideoCompression::DPX},
        {P::UInt10, P::UInt10, {"R", "G", "B"}, box(2, 4, 30, 13), Rational(25, 1), 0, VideoCompression::DPX},
        {P::UInt16, P::UInt16, {"R", "G", "B", "A"}, box(0, 0, 199, 99), Rational(25, 1), 3, VideoCompression::DPX},
        {P::UInt8, P::UInt8, {"R", "G", "B", "A"}, box(0, 0, 15, 9), Rational(25, 1), 0, jpeg2000},
        {P::UInt10, P::UInt10, {"R", "G", "B"}, box(3, 2, 40, 33), Rational(25, 1), 0, jpeg2000},
        {P::UInt16, P::UInt16, {"R", "G", "B", "A"}, box(0, 0, 199, 99), Rational(25, 1), 3, jpeg2000},
        {P::UInt8, P::UInt8, {"R", "G", "B", "A"}, box(0, 0, 15, 9), Rational(25, 1), 0, jpegls},
        {P::UInt12, P::UInt12, {"R", "G", "B"}, box(-4, 0, 60, 20), Rational(30000, 1001), 3, jpegls},
    };
    for (const Case& c : cases) {
        PoolThreads pool(c.threads);
        PatternMovie spec;
        spec.compression = c.compression;
        spec.type = c.type;
        spec.channels = c.channels;
        spec.window = c.window;
        spec.frameRate = c.frameRate;
        spec.samples = std::uint64_t(48000.0 * c.frameRate.Denominator / c.frameRate.Numerator * spec.frames + 0.5);
        MemoryStream stream;
        writeMovie(stream, spec);
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " window " << c.window.min.x << " compression "
                                          << int(c.compression));
        expectWholeMovie(stream, spec, c.readType);
    }
}

// A frame whose DPX data does not decode is reported missing by the input
// file, with the DPX library's reason; the others still read.
TEST(InputFile, UndecodableFrameIsMissing)
{
    PatternMovie spec;
    spec.compression = VideoCompression::DPX;
    spec.channels = {"R", "G", "B"};
    spec.frames = 3;
    MemoryStream stream;
    writeMovie(stream, spec);
    const std::vector<QelMxf::UInt8> magic = {'X', 'P', 'D', 'S'};
    auto second = std::search(stream.Data.begin(), stream.Data.end(), magic.begin(), magic.end());
    ASSERT_NE(second, stream.Data.end());
    second = std::search(second + 1, stream.Data.end(), magic.begin(), magic.end());
    ASSERT_NE(second, stream.Data.end());
    *second = 'Y';

    InputFile in(stream);
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { in.getFrame(1, *frame); }),
              "Can't get requested frame: the DPX picture cannot be read: the file does not start with the DPX magic "
              "number");
    in.getFrame(2, *frame);
    EXPECT_TRUE(holdsPattern(*frame, spec.channels, P::UInt8, 2));
}

TEST(InputFile, HeaderOfTheFile)
{
    PatternMovie spec;
    spec.window = box(10, 20, 29, 34);
    spec.frames = 3;
    spec.samples = 3 * 1920;
    MemoryStream stream;
    writeMovie(stream, spec);
    InputFile in(stream);
    const Header& h = in.header;
    EXPECT_EQ(h.typedAttribute<Imath::Box2i>("dataWindow").value(), box(10, 20, 29, 34));
    EXPECT_EQ(h.typedAttribute<Imath::Box2i>("displayWindow").value(), box(0, 0, 29, 34));
    // The sampled window (the data window moved by the sampled offsets
    // alone) differs from the data window here.
    ASSERT_NE(h.findTypedAttribute<Imath::Box2i>("sampledWindow"), nullptr);
    EXPECT_EQ(h.typedAttribute<Imath::Box2i>("sampledWindow").value(), box(0, 0, 19, 14));
    std::vector<std::pair<std::string, PixelType>> channels;
    for (const auto& entry : h.channels()) channels.emplace_back(entry.first.text(), entry.second.type);
    EXPECT_EQ(channels, (std::vector<std::pair<std::string, PixelType>>{
                            {"A", P::UInt8}, {"B", P::UInt8}, {"G", P::UInt8}, {"R", P::UInt8}}));
    std::vector<std::string> sound;
    for (const auto& entry : h.audioChannels()) {
        sound.push_back(entry.first.text());
        EXPECT_EQ(entry.second.type, SampleType::Int16);
    }
    EXPECT_EQ(sound, (std::vector<std::string>{"Left", "Right"}));
    EXPECT_EQ(h.sampleRate().Numerator, 48000);
    EXPECT_EQ(h.sampleRate().Denominator, 1);
    EXPECT_EQ(h.typedAttribute<VideoCompression>("videoCompression").value(), VideoCompression::Uncompressed);
    ASSERT_EQ(in.videoTracks.size(), 1u);
    ASSERT_EQ(in.audioTracks.size(), 1u);
    EXPECT_EQ(in.videoTracks.front().key, 0x15010201u);
    EXPECT_EQ(in.audioTracks.front().key, 0x16010101u);
    EXPECT_EQ(in.audioTracks.front().sampleIndex, (std::vector<QelMxf::UInt64>{0, 1920, 3840, 5760}));
    EXPECT_EQ(in.bodySID, 1u);
    EXPECT_EQ(in.indexSID, 2u);
    EXPECT_EQ(in.audioPosition, 0u);

    // Past the end: nothing held back, so no frame.
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, h.channels());
    EXPECT_EQ(errorOf([&] { in.getFrame(3, *frame); }), "Can't get requested frame");
    EXPECT_THROW(in.getFrame(1000, *frame), QelMxf::InputExc);
    EXPECT_THROW(in.getFrame(-1, *frame), QelMxf::BaseExc);
}

TEST(InputFile, SoundWithoutPictures)
{
    PatternMovie spec;
    spec.channels = {};
    spec.frames = 0;
    spec.sound = {"Mono"};
    spec.samples = 5000; // two frames and a padded third
    MemoryStream stream;
    writeMovie(stream, spec);
    InputFile in(stream);
    EXPECT_EQ(in.header.duration(), 3);
    EXPECT_EQ(in.header.typedAttribute<Imath::Box2i>("dataWindow").value(), box(0, 0, 63, 63));
    EXPECT_EQ(in.header.typedAttribute<Imath::Box2i>("displayWindow").value(), box(0, 0, 63, 63));
    EXPECT_EQ(in.header.channels().begin(), in.header.channels().end());
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(4, 4));
    EXPECT_EQ(errorOf([&] { in.getFrame(0, *frame); }), "Can't get requested frame");
    EXPECT_EQ(errorOf([&] { in.getFrame(5, *frame); }), "Can't get requested frame");

    std::vector<std::vector<std::int16_t>> got = readSound(in, {"Mono"}, 0, 3 * 1920);
    for (std::size_t s = 0; s < 3 * 1920; ++s)
        ASSERT_EQ(got[0][s], s < 5000 ? std::int16_t(soundPattern(0, s)) : 0) << s;
}

// A file with no picture or sound track (here a movie of ours whose tracks
// were made data tracks) has nothing to read: refused where it opens, in
// words, where it gave a movie of no size, rate or sound. So has one whose
// tracks' codecs name no channel (a Dirac picture track whose layout holds
// fill only), which opened as a header of no picture and no sound, the
// plug-in alone refusing it. Its sound track alone still opens as sound.
TEST(InputFile, NoPictureOrSoundTrackIsRefused)
{
    using namespace vevido::test;
    const PatternMovie spec = smallSoundMovie(3);
    const Bytes noPicture = TracksRetyped(written(spec), PictureTrackKind, DataTrackKind);
    ASSERT_FALSE(noPicture.empty());
    const Bytes neither = TracksRetyped(noPicture, SoundTrackKind, DataTrackKind);
    ASSERT_FALSE(neither.empty());
    Header header(8, 4, Rational(25, 1), Rational(48000, 1), VideoCompression::Dirac, AudioCompression::PCM, 0, 0);
    for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Channel(P::UInt8));
    TestFrame picture(box(0, 0, 7, 3), {"R", "G", "B"}, P::UInt8, 0);
    const Bytes noChannel = DiracMovie(header, {picture.buffer.GetPtr()}, [](QelMxf::VideoDescriptor& d) {
        for (QelMxf::RGBALayoutItem& item : dynamic_cast<QelMxf::RGBADescriptor&>(d).PixelLayout) item.Code = 'F';
    });
    struct Case {
        const Bytes& movie;
        const char* words;
    };
    for (const Case& c : {Case{neither, "The file holds no picture or sound track"},
                          Case{noChannel, "The file holds no picture or sound channel to import"}})
        for (int threads : {1, 4}) {
            MemoryStream stream(c.movie);
            vevido::MessageCapture said;
            EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { InputFile in(stream, threads); }), c.words)
                << threads << " threads";
            EXPECT_EQ(Errors(said.Text()), "");
        }

    MemoryStream stream(noPicture);
    InputFile in(stream);
    EXPECT_TRUE(in.videoTracks.empty());
    ASSERT_EQ(in.audioTracks.size(), 1u);
    const std::vector<std::vector<std::int16_t>> got = readSound(in, spec.sound, 0, std::size_t(spec.samples));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t s = 0; s < spec.samples; ++s)
            ASSERT_EQ(got[c][s], std::int16_t(soundPattern(int(c), s))) << c << ", " << s;
}

TEST(InputFile, ReadingSoundByPosition)
{
    PatternMovie spec;
    spec.frames = 6;
    spec.samples = 6 * 1920;
    MemoryStream stream;
    writeMovie(stream, spec);
    InputFile in(stream);

    // Inside frame 3; across frames 0 and 1; at and past the end.
    struct Case {
        std::uint64_t position;
        std::size_t count;
    };
    for (const Case& c : {Case{3 * 1920 + 17, 500}, Case{1900, 100}, Case{5 * 1920 + 1000, 2000},
                          Case{6 * 1920, 50}, Case{100000, 10}}) {
        std::vector<std::vector<std::int16_t>> got = readSound(in, {"Right", "Left"}, c.position, c.count);
        for (std::size_t s = 0; s < c.count; ++s) {
            const std::uint64_t p = c.position + s;
            ASSERT_EQ(got[1][s], p < spec.samples ? std::int16_t(soundPattern(0, p)) : 0) << c.position << "+" << s;
            ASSERT_EQ(got[0][s], p < spec.samples ? std::int16_t(soundPattern(1, p)) : 0) << c.position << "+" << s;
        }
    }

    // A channel no track carries is silent; a destination shorter than the
    // count takes what fits.
    SoundSink sink({"Left", "Other"}, 300);
    in.audioPosition = 10;
    in.readAudio(1000, *sink.buffer);
    EXPECT_EQ(in.audioPosition, 1010u);
    EXPECT_EQ(sink.planes[1], std::vector<std::int16_t>(300, 0));
    for (std::size_t s = 0; s < 300; ++s) ASSERT_EQ(sink.planes[0][s], std::int16_t(soundPattern(0, 10 + s)));

    // The destination's read heads play no part: it is filled from sample 0.
    SoundSink moved({"Left"}, 10);
    moved.buffer->advance("Left", 4);
    in.audioPosition = 0;
    in.readAudio(10, *moved.buffer);
    EXPECT_EQ(moved.planes[0][0], std::int16_t(soundPattern(0, 0)));
}

// A movie laid out with a body partition pack before every frame
// (tests/support/RelaidMovies.h), as a writer may lay it out, reads as the
// movie it was made from, every frame and sample.
TEST(InputFile, APackBeforeEveryFrame)
{
    PatternMovie spec;
    spec.samples = spec.frames * 1920 - 700;
    MemoryStream written;
    writeMovie(written, spec);
    MemoryStream split(vevido::test::PackPerFrame(written.Data));
    ASSERT_FALSE(split.Data.empty()) << "the movie is laid out as the layout needs";
    expectWholeMovie(split, spec, P::UInt8);
}

// Opening a movie with a pack before every frame and reading every frame
// and all its sound costs what its size and frames do: the reads and seeks
// of the file, the bytes read and the entries of the partition table
// stepped through, per frame, are no more at 4,000 frames than at 1,000
// (the steps grew with the partitions before).
TEST(InputFile, APackBeforeEveryFrameCostsTheSamePerFrame)
{
    using vevido::test::ReadCost;
    auto readAll = [](int frames, ReadCost::PerFrame& perFrame) {
        PatternMovie spec;
        spec.window = box(0, 0, 1, 1);
        spec.frames = frames;
        spec.sampleRate = Rational(1000, 1);
        spec.samples = std::uint64_t(frames) * 40;
        MemoryStream written;
        writeMovie(written, spec);
        MemoryStream split(vevido::test::PackPerFrame(written.Data));
        ASSERT_FALSE(split.Data.empty()) << "the movie is laid out as the layout needs";

        vevido::test::CountingStream counted(split);
        const ReadCost cost(counted);
        InputFile in(counted);
        ASSERT_EQ(in.header.duration(), frames);
        ChannelList wanted;
        for (const std::string& name : spec.channels) wanted.insert(name.c_str(), Channel(P::UInt8));
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, wanted);
        for (int f = 0; f < frames; ++f) in.getFrame(f, *frame);
        ASSERT_TRUE(holdsPattern(*frame, spec.channels, P::UInt8, frames - 1));
        const std::vector<std::vector<std::int16_t>> sound = readSound(in, spec.sound, 0, std::size_t(spec.samples));
        ASSERT_EQ(sound[0].back(), std::int16_t(soundPattern(0, spec.samples - 1)));
        perFrame = cost.Per(frames);
    };
    ReadCost::PerFrame thousand, more;
    readAll(1000, thousand);
    readAll(4000, more);
    EXPECT_TRUE(vevido::test::NoMorePerFrame(more, thousand));
}

TEST(InputFile, SixChannelsKeepTheirPlaces)
{
    const std::vector<std::string> surround = {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"};
    PatternMovie spec;
    spec.frames = 2;
    spec.sound = surround;
    spec.samples = 2 * 1920;
    MemoryStream stream;
    writeMovie(stream, spec);
    InputFile in(stream);
    std::vector<std::string> names;
    for (const auto& entry : in.header.audioChannels()) names.push_back(entry.first.text());
    EXPECT_EQ(names, (std::vector<std::string>{"Center", "LFE", "Left", "RearLeft", "RearRight", "Right"}));
    for (std::size_t c = 0; c < surround.size(); ++c)
        EXPECT_EQ(in.audioTracks.front().channelNames.at(FixedName(surround[c].c_str())),
                  FixedName(surround[c].c_str()));
    std::vector<std::vector<std::int16_t>> got = readSound(in, surround, 1000, 2000);
    for (std::size_t c = 0; c < surround.size(); ++c)
        for (std::size_t s = 0; s < 2000; ++s)
            ASSERT_EQ(got[c][s], std::int16_t(soundPattern(int(c), 1000 + s))) << surround[c] << " " << s;
}

// Two mono tracks (written with the MXF-level writer): the first track's
// "Mono" is the file's "Left", the second's "Right".
TEST(InputFile, ChannelsNamedAcrossTracks)
{
    MemoryStream stream;
    {
        QelMxf::RGBADescriptor picture(Rational(25, 1), 2, 2, QelMxf::CodecUncompressed);
        picture.PixelLayout = {{'R', 8}};
        QelMxf::WaveAudioDescriptor first(Rational(25, 1), Rational(48000, 1), 1, 16);
        QelMxf::WaveAudioDescriptor second(Rational(25, 1), Rational(48000, 1), 1, 16);
        QelMxf::DescriptorMap map;
        map[0x15010200] = &picture;
        map[0x16020100] = &first;
        map[0x16020101] = &second;
        QelMxf::OutputFile out(stream, map, Rational(25, 1));
        for (int f = 0; f < 2; ++f) {
            out.pushFrame(0x15010200, ChunkOf(vevido::test::Bytes(4, QelMxf::UInt8(f))));
            vevido::DataChunkPtr a(new vevido::DataChunk(1920 * 2)), b(new vevido::DataChunk(1920 * 2));
            for (int s = 0; s < 1920; ++s) {
                const std::int16_t l = std::int16_t(f * 1920 + s), r = std::int16_t(-l);
                std::memcpy(a->Data + 2 * s, &l, 2);
                std::memcpy(b->Data + 2 * s, &r, 2);
            }
            out.pushFrame(0x16020100, a);
            out.pushFrame(0x16020101, b);
        }
        out.close();
    }
    InputFile in(stream);
    std::vector<std::string> names;
    for (const auto& entry : in.header.audioChannels()) names.push_back(entry.first.text());
    EXPECT_EQ(names, (std::vector<std::string>{"Left", "Right"}));
    ASSERT_EQ(in.audioTracks.size(), 2u);
    EXPECT_EQ(in.audioTracks.front().channelNames.at(FixedName("Mono")), FixedName("Left"));
    EXPECT_EQ(in.audioTracks.back().channelNames.at(FixedName("Mono")), FixedName("Right"));
    std::vector<std::vector<std::int16_t>> got = readSound(in, {"Left", "Right"}, 1910, 20);
    for (int s = 0; s < 20; ++s) {
        EXPECT_EQ(got[0][s], 1910 + s);
        EXPECT_EQ(got[1][s], -(1910 + s));
    }
}

// Frames without their sound element, in a movie whose every sample is
// its own: the frame is named once in the libraries' log, however often it
// is read; its slot holds silence and every other sample keeps its time.
// Sound that ends before the pictures ends there. The pictures are all
// there, but for one whose own element is missing: that one is refused.
// (An index entry that points at the sound before its frame is the
// index's damage: IndexLiesTest.cpp.)
TEST(InputFile, FramesWithoutTheirSoundElement)
{
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    const PatternMovie spec = smallSoundMovie(5);
    const vevido::test::Bytes whole = written(spec);
    auto named = [](int f) {
        return "vevido Warning: Frame " + std::to_string(f) +
               " ends without its element of track 3 (sound, GC track number 0x16010101)\n";
    };
    struct Case {
        const char* name;
        vevido::test::Bytes changed;
        std::uint64_t silentFrom, silentTo; // the damaged slot
        std::vector<QelMxf::UInt64> index;
        std::string log;
    };
    const std::vector<QelMxf::UInt64> whole5 = {0, 1920, 3840, 5760, 7680, 9600};
    const Case cases[] = {
        {"frame 2's sound element filled out", vevido::test::ElementFilledOut(whole, 2, SoundItem), 3840, 5760, whole5,
         named(2)},
        // The footer ends the last frame's read, or a constant-rate index
        // bounds it.
        {"sound ending after frame 2",
         vevido::test::ElementFilledOut(vevido::test::ElementFilledOut(whole, 3, SoundItem), 4, SoundItem),
         5760,
         9600,
         {0, 1920, 3840, 5760, 5760, 5760},
         named(3) + named(4)},
        {"sound ending after frame 2, indexed at a constant rate",
         vevido::test::ElementFilledOut(
             vevido::test::ElementFilledOut(vevido::test::IndexMadeConstantRate(whole), 3, SoundItem), 4, SoundItem),
         5760,
         9600,
         {0, 1920, 3840, 5760, 5760, 5760},
         named(3) + named(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.changed.empty()) << "the movie is laid out as the change needs";
        MemoryStream stream(c.changed);
        vevido::MessageCapture messages;
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, c.index);
        for (int round = 0; round < 2; ++round) {
            // All of it, then across the damaged slot's start.
            const std::uint64_t first = round == 0 ? 0 : c.silentFrom - 700;
            const std::size_t count = round == 0 ? 5 * 1920 : 2000;
            std::vector<std::vector<std::int16_t>> got = readSound(in, {"Left", "Right"}, first, count);
            for (std::size_t s = 0; s < count; ++s) {
                const std::uint64_t p = first + s;
                const bool silent = p >= c.silentFrom && p < c.silentTo;
                ASSERT_EQ(got[0][s], silent ? 0 : std::int16_t(soundPattern(0, p))) << p;
                ASSERT_EQ(got[1][s], silent ? 0 : std::int16_t(soundPattern(1, p))) << p;
            }
        }
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
        for (int f = 0; f < spec.frames; ++f) {
            in.getFrame(f, *frame);
            EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, f)) << f;
        }
        EXPECT_EQ(vevido::test::Errors(messages.Text()), c.log);
    }

    // A frame without its picture element is not shown as the next one.
    MemoryStream other(vevido::test::ElementFilledOut(whole, 1, PictureItem));
    InputFile gap(other);
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, gap.header.channels());
    EXPECT_EQ(errorOf([&] { gap.getFrame(1, *frame); }), "Can't get requested frame: the frame holds no picture");
    gap.getFrame(2, *frame);
    EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, 2));
}

// Frame 2's sound element given a length that does not lead to the next
// item, no byte moved (tests/support/DamagedMovies.h): 1, 4 and 16 bytes
// short, none, and 16 bytes more, running into the fill after it. The
// sound after it was early or late, with nothing said. Now the frame holds
// the samples of its slot (the whole samples of its own bytes, cut or
// padded with silence), every other sample keeps its time, every picture
// is its own, and the frame is named once: 16 bytes more, as an element
// whose length runs past the fill that starts after its bytes.
TEST(InputFile, ElementLengthsThatLie)
{
    using vevido::test::SoundItem;
    const PatternMovie spec = smallSoundMovie(5);
    const vevido::test::Bytes whole = written(spec);
    const vevido::test::TopKLV element = vevido::test::ElementOf(whole, 2, SoundItem);
    ASSERT_EQ(element.Length, 1920u * 4);
    const std::uint64_t slotFrom = 2 * 1920, slotTo = 3 * 1920;
    for (std::uint64_t length : {element.Length - 1, element.Length - 4, element.Length - 16, std::uint64_t(0),
                                 element.Length + 16}) {
        SCOPED_TRACE(length);
        const std::uint64_t own = std::min<std::uint64_t>(length / 4, 1920); // stereo, 16 bits
        MemoryStream stream(vevido::test::ElementLengthSetTo(whole, 2, SoundItem, length));
        ASSERT_FALSE(stream.Data.empty());
        vevido::MessageCapture messages;
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, (std::vector<QelMxf::UInt64>{0, 1920, 3840, 5760, 7680, 9600}));
        for (int round = 0; round < 2; ++round) {
            // All of it, then from inside the damaged slot on.
            const std::uint64_t first = round == 0 ? 0 : slotFrom + 1900;
            const std::size_t count = round == 0 ? 5 * 1920 : 2000;
            std::vector<std::vector<std::int16_t>> got = readSound(in, {"Left", "Right"}, first, count);
            for (std::size_t s = 0; s < count; ++s) {
                const std::uint64_t p = first + s;
                const bool silent = p >= slotFrom + own && p < slotTo;
                ASSERT_EQ(got[0][s], silent ? 0 : std::int16_t(soundPattern(0, p))) << p;
                ASSERT_EQ(got[1][s], silent ? 0 : std::int16_t(soundPattern(1, p))) << p;
            }
        }
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
        for (int f = 0; f < spec.frames; ++f) {
            in.getFrame(f, *frame);
            EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, f)) << f;
        }
        EXPECT_EQ(vevido::test::Errors(messages.Text()),
                  length > element.Length
                      ? vevido::test::SoundCutLine(2, 3, length, element.Length,
                                                   QelMxf::Int64(element.ValueAt + element.Length))
                      : vevido::test::SoundLostPlaceLine(2, 3, QelMxf::Int64(element.ValueAt + length)));
    }
}

namespace {

// Samples per channel, Int16 as read.
typedef std::vector<std::vector<std::int16_t>> Planes;

// Samples [from, from + count) of each channel.
Planes samplesOf(const Planes& all, std::uint64_t from, std::uint64_t count)
{
    Planes part;
    for (const std::vector<std::int16_t>& channel : all)
        part.emplace_back(channel.begin() + std::ptrdiff_t(from), channel.begin() + std::ptrdiff_t(from + count));
    return part;
}

// The sound a reader gives of frames holding Held (per frame) in the
// slots of Index: each frame's samples cut or padded with silence.
Planes inSlots(const std::vector<Planes>& held, const std::vector<QelMxf::UInt64>& index)
{
    Planes all(held.front().size());
    for (std::size_t f = 0; f < held.size(); ++f)
        for (std::size_t c = 0; c < all.size(); ++c) {
            std::vector<std::int16_t> slot = held[f][c];
            slot.resize(std::size_t(index[f + 1] - index[f]), 0);
            all[c].insert(all[c].end(), slot.begin(), slot.end());
        }
    return all;
}

// Every sample read, all at once and again from Position on, is
// Expected's, and silence after it.
void expectSound(InputFile& in, const std::vector<std::string>& names, const Planes& expected, std::uint64_t position)
{
    const std::uint64_t length = expected.front().size();
    ASSERT_LE(position, length);
    for (const std::uint64_t first : {std::uint64_t(0), position}) {
        const std::size_t count = std::size_t(length + 10 - first);
        const Planes got = readSound(in, names, first, count);
        for (std::size_t c = 0; c < names.size(); ++c)
            for (std::size_t s = 0; s < count; ++s) {
                const std::uint64_t p = first + s;
                ASSERT_EQ(got[c][s], p < length ? expected[c][std::size_t(p)] : 0)
                    << names[c] << " sample " << p << " (read from " << first << ")";
            }
    }
}

// Every frame of the movie is drawn as written.
void expectPictures(InputFile& in, const PatternMovie& spec)
{
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
    for (int f = 0; f < spec.frames; ++f) {
        in.getFrame(f, *frame);
        EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, f)) << f;
    }
}

// The sound of a movie as written, read back whole, and each frame's.
struct WrittenSound {
    Planes all;
    std::vector<Planes> frames;
    std::vector<QelMxf::UInt64> index;

    WrittenSound(const vevido::test::Bytes& movie, const PatternMovie& spec)
    {
        MemoryStream stream(movie);
        InputFile in(stream);
        index = in.audioTracks.front().sampleIndex;
        all = readSound(in, spec.sound, 0, std::size_t(index.back()));
        for (std::size_t f = 0; f + 1 < index.size(); ++f)
            frames.push_back(samplesOf(all, index[f], index[f + 1] - index[f]));
    }
};

} // namespace

// A sound element whose length holds, but gives its frame fewer samples
// than the edit rate and the sound rate of frame-wrapped PCM do: frame 1's
// element cut short where an item planted in its bytes (a fill item, or a
// picture element of the frame's own key) leads on to the next element
// (tests/support/DamagedMovies.h), after 100 or 250 samples, or after 27
// or 38 bytes, which are not a whole number of samples (of 4 bytes, and of
// 6 in 24-bit sound, which the codec stores in 3 bytes). Every sample
// after it came early, with nothing said. Now the frame is named and its
// slot holds its own whole samples, padded with silence; every other
// sample keeps its time and every picture is its own. An element of bytes
// that are no whole number of samples is named in one line, not one for
// its bytes and one for its samples.
TEST(InputFile, SoundCutShortOntoConsistentBytes)
{
    using vevido::test::PictureItem;
    using vevido::test::SoundItem;
    const vevido::UInt8* fill = vevido::test::looping::FillKey;
    auto fewer = [](std::uint64_t samples) {
        return "vevido Warning: Frame 1: its sound element of track 3 holds " + std::to_string(samples) +
               (samples == 1 ? " sample" : " samples") +
               ", fewer than the 1920 of its slot: silence makes up the rest\n";
    };
    auto notWhole = [](std::uint64_t bytes, std::uint64_t samples) {
        return "vevido Warning: Frame 1: its sound element of track 3 holds " + std::to_string(bytes) +
               " bytes, not a whole number of samples, and its " + std::to_string(samples) +
               (samples == 1 ? " whole sample is" : " whole samples are") +
               " fewer than the 1920 of its slot: silence makes up the rest\n";
    };
    struct Case {
        SampleType type;
        std::uint64_t bytes; // the element's length
        bool picture;        // the planted item a picture element, else fill
        std::uint64_t own;   // its whole samples
        std::string log;
        bool mxfMaySpeak; // of the planted picture element
    };
    const Case cases[] = {
        {SampleType::Int16, 400, false, 100, fewer(100), false},
        {SampleType::Int16, 1000, true, 250, fewer(250), true},
        {SampleType::Int16, 27, false, 6, notWhole(27, 6), false},
        {SampleType::Int16, 6, false, 1, notWhole(6, 1), false},
        {SampleType::Int16, 38, false, 9, notWhole(38, 9), false},
        {SampleType::Int24, 27, false, 4, notWhole(27, 4), false},
        {SampleType::Int24, 38, true, 6, notWhole(38, 6), true},
        {SampleType::Int24, 600, false, 100, fewer(100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "24-bit " << (c.type == SampleType::Int24) << ", " << c.bytes
                                          << " bytes, planted " << (c.picture ? "picture" : "fill"));
        PatternMovie spec = smallSoundMovie(5);
        spec.sampleType = c.type;
        const vevido::test::Bytes whole = written(spec);
        ASSERT_EQ(vevido::test::ElementOf(whole, 1, SoundItem).Length, 1920u * (c.type == SampleType::Int24 ? 6 : 4));
        const WrittenSound sound(whole, spec);
        ASSERT_EQ(samplesOf(sound.all, 1000, 1),
                  (Planes{{std::int16_t(soundPattern(0, 1000))}, {std::int16_t(soundPattern(1, 1000))}}));

        const vevido::test::Bytes picture = vevido::test::ElementOf(whole, 1, PictureItem).Key;
        MemoryStream stream(
            vevido::test::ElementCutAtPlantedItem(whole, 1, SoundItem, c.bytes, c.picture ? picture.data() : fill));
        ASSERT_FALSE(stream.Data.empty()) << "the movie is laid out as the change needs";
        vevido::MessageCapture messages;
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, sound.index);
        std::vector<Planes> held = sound.frames;
        held[1] = samplesOf(sound.frames[1], 0, c.own);
        expectSound(in, spec.sound, inSlots(held, sound.index), 1920 + c.own - 2);
        expectPictures(in, spec);
        const std::string log = vevido::test::Errors(messages.Text());
        if (c.mxfMaySpeak)
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        else
            EXPECT_EQ(log, c.log);
    }
}

// Other writers' counts of samples per frame at 30000/1001 and 48 kHz,
// where a frame's exact share is 1601.6: ours cut 1602, 1601, 1602, 1601,
// 1602 (samplesInFrame). A frame's element replaced by one of another
// count (tests/support/RelaidMovies.h), the fill after it kept, or every
// fill of the movie left out. In a short movie, or a frame opening reads
// (the first five, the last), the floor or the ceiling of the share is the
// file's own cut, kept as it is and not named, and so is a last frame
// holding less (sound that ends before the pictures); any other count is
// named, and the frame holds the samples of our slot, its own cut or
// padded with silence, so that the sound after it keeps its time. A first
// frame holding another count than its slot has every frame read. Of a
// longer movie, opening takes the other frames' counts from the index:
// where the element and the fill after it span both the floor and the
// ceiling, the frame gets its slot, and one holding the other count is
// named when read and keeps the slot, cut or padded; without fill, the
// index tells the count.
TEST(InputFile, SoundCountsOfOtherWriters)
{
    using vevido::test::SoundItem;
    const std::int16_t extra = 0x1234; // each sample past the frame's own
    auto named = [](int frame, std::uint64_t samples, std::uint64_t slot) {
        return "vevido Warning: Frame " + std::to_string(frame) + ": its sound element of track 3 holds " +
               std::to_string(samples) + " samples, " + (samples > slot ? "more" : "fewer") + " than the " +
               std::to_string(slot) +
               " of its slot: " + (samples > slot ? "the rest are left out\n" : "silence makes up the rest\n");
    };
    // Bytes that hold no whole number of samples: the whole samples among them.
    auto partial = [](int frame, std::uint64_t bytes, std::uint64_t samples, std::uint64_t slot) {
        return "vevido Warning: Frame " + std::to_string(frame) + ": its sound element of track 3 holds " +
               std::to_string(bytes) + " bytes, not a whole number of samples" +
               (samples == slot
                    ? ": its " + std::to_string(samples) + " whole samples are kept\n"
                    : ", and its " + std::to_string(samples) + " whole samples are " +
                          (samples > slot ? "more" : "fewer") + " than the " + std::to_string(slot) + " of its slot: " +
                          (samples > slot ? "the rest are left out\n" : "silence makes up the rest\n"));
    };
    auto given = [](int frame, std::uint64_t samples, std::uint64_t count) {
        return "vevido Warning: Frame " + std::to_string(frame) + ": its sound element of track 3 holds " +
               std::to_string(samples) + " samples, where the file's index gives it " + std::to_string(count) + ": " +
               (samples > count ? "the rest are left out\n" : "silence makes up the rest\n");
    };
    struct Case {
        int frames;
        int frame;
        std::uint64_t samples; // in its element
        std::uint64_t held;    // in its slot
        std::string log;
        bool fill = true;
        std::size_t stray = 0; // bytes after its whole samples
    };
    const Case cases[] = {
        {5, 2, 1601, 1601, ""},
        {5, 2, 1601, 1601, partial(2, 1601 * 4 + 3, 1601, 1601), true, 3},
        {5, 2, 1603, 1602, partial(2, 1603 * 4 + 1, 1603, 1602), true, 1},
        {5, 3, 1599, 1601, partial(3, 1599 * 4 + 2, 1599, 1601), true, 2},
        {5, 2, 1603, 1602, named(2, 1603, 1602)},
        {5, 3, 1602, 1602, ""},
        {5, 3, 1600, 1601, named(3, 1600, 1601)},
        {5, 4, 1601, 1601, ""},
        {5, 4, 1000, 1000, ""},
        {5, 4, 1700, 1602, named(4, 1700, 1602)},
        {5, 1, 0, 1601, named(1, 0, 1601)},
        {40, 20, 1601, 1602, given(20, 1601, 1602)},
        {40, 21, 1602, 1601, given(21, 1602, 1601)},
        {40, 20, 1601, 1601, "", false},
        {40, 21, 1602, 1602, "", false},
        {40, 2, 1601, 1601, ""},
        {40, 20, 1603, 1602, named(20, 1603, 1602)},
        {40, 20, 1000, 1602, named(20, 1000, 1602)},
        {40, 20, 1700, 1602, named(20, 1700, 1602)},
        {40, 20, 1700, 1602, named(20, 1700, 1602), false},
        {40, 39, 1000, 1000, ""},
    };
    std::map<int, vevido::test::Bytes> movies;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " of " << c.frames << " holding " << c.samples
                                          << " and " << c.stray << " bytes" << (c.fill ? "" : ", no fill"));
        const PatternMovie spec = slottedMovie(c.frames);
        vevido::test::Bytes& whole = movies[c.frames];
        if (whole.empty()) whole = written(spec);
        const WrittenSound sound(whole, spec);
        ASSERT_EQ(sound.index, slotsOf(spec));

        const vevido::test::TopKLV element = vevido::test::ElementOf(whole, std::size_t(c.frame), SoundItem);
        const std::size_t kept = std::size_t(std::min<std::uint64_t>(c.samples * 4, element.Length));
        vevido::test::Bytes value(element.Value.begin(), element.Value.begin() + std::ptrdiff_t(kept));
        while (value.size() < c.samples * 4) value.U8(0x34).U8(0x12);
        for (std::size_t b = 0; b < c.stray; ++b) value.U8(0x56);
        vevido::test::Bytes klv(element.Key);
        vevido::test::Bytes changed =
            vevido::test::ElementReplaced(whole, std::size_t(c.frame), SoundItem, klv.BER(value.size(), 4).Add(value));
        if (!c.fill) changed = vevido::test::WithoutFill(changed);
        ASSERT_FALSE(changed.empty()) << "the movie is laid out as the change needs";
        MemoryStream stream(changed);
        vevido::MessageCapture messages;
        InputFile in(stream);

        std::vector<QelMxf::UInt64> index = sound.index;
        for (std::size_t f = std::size_t(c.frame) + 1; f < index.size(); ++f)
            index[f] = index[f] + c.held - (sound.index[std::size_t(c.frame) + 1] - sound.index[std::size_t(c.frame)]);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
        std::vector<Planes> held = sound.frames;
        Planes& own = held[std::size_t(c.frame)];
        for (std::vector<std::int16_t>& channel : own) channel.resize(std::size_t(c.samples), extra);
        expectSound(in, spec.sound, inSlots(held, index),
                    index[std::size_t(c.frame)] + std::min(c.samples, c.held) - 5);
        expectPictures(in, spec);
        // Named once, when opening or a read first meets the frame.
        EXPECT_EQ(vevido::test::Errors(messages.Text()), c.log);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
    }
}

// Frame 2's sound element written in two pieces, two elements of its key
// inside the frame (tests/support/RelaidMovies.h), split between samples
// or inside one, or after an empty first piece: the second piece was
// dropped without a word, and every later sample came 960 samples early.
// The frame's sound is both pieces: every sample is the movie's as
// written, and nothing is said.
TEST(InputFile, SoundInTwoPieces)
{
    using vevido::test::SoundItem;
    const PatternMovie spec = smallSoundMovie(5);
    const vevido::test::Bytes whole = written(spec);
    const WrittenSound sound(whole, spec);
    const vevido::test::TopKLV element = vevido::test::ElementOf(whole, 2, SoundItem);
    for (const std::size_t first : {std::size_t(960 * 4), std::size_t(1001), std::size_t(0)}) {
        SCOPED_TRACE(first);
        MemoryStream stream(
            vevido::test::ElementReplaced(whole, 2, SoundItem, vevido::test::InTwoPieces(element, first)));
        ASSERT_FALSE(stream.Data.empty()) << "the movie is laid out as the change needs";
        vevido::MessageCapture messages;
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, sound.index);
        expectSound(in, spec.sound, sound.all, 2 * 1920 + 950);
        expectPictures(in, spec);
        EXPECT_EQ(vevido::test::Errors(messages.Text()), "");
    }
}

// Frame 2's picture element given a length that does not lead to the next
// item: 1 and 16 bytes short, none, 16 bytes more. It was decoded from
// bytes that are not all its own, or lack some, without a word. Now that
// frame's draw is refused as a frame without its picture is (the MXF level
// names it); every other frame is drawn as written, and the sound is whole.
TEST(InputFile, PictureLengthsThatLie)
{
    using vevido::test::PictureItem;
    const PatternMovie spec = smallSoundMovie(5);
    const vevido::test::Bytes whole = written(spec);
    const WrittenSound sound(whole, spec);
    const vevido::test::TopKLV element = vevido::test::ElementOf(whole, 2, PictureItem);
    ASSERT_GT(element.Length, 16u);
    for (std::uint64_t length : {element.Length - 1, element.Length - 16, std::uint64_t(0), element.Length + 16}) {
        SCOPED_TRACE(length);
        MemoryStream stream(vevido::test::ElementLengthSetTo(whole, 2, PictureItem, length));
        ASSERT_FALSE(stream.Data.empty());
        vevido::MessageCapture messages;
        InputFile in(stream);
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
        for (int f = 0; f < spec.frames; ++f) {
            if (f == 2) {
                EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { in.getFrame(f, *frame); }), "Can't get requested frame");
                continue;
            }
            in.getFrame(f, *frame);
            EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, f)) << f;
        }
        EXPECT_EQ(in.audioTracks.front().sampleIndex, sound.index);
        expectSound(in, spec.sound, sound.all, 2 * 1920 - 5);
        EXPECT_EQ(vevido::test::Errors(messages.Text()),
                  "vevido Warning: Frame 2: no item starts at 0x" +
                      vevido::Int64toHexString(static_cast<QelMxf::Int64>(element.ValueAt + length), 8) +
                      ", where its picture element of track 2 ends: that element's length does not hold, the frame "
                      "has no picture, and the read goes on from the next key\n");
    }
}

namespace {

// Every rate of the file's sets that is From (a local item of 8 bytes) made
// To; how many there were.
int ratesReplaced(vevido::test::Bytes& bytes, const Rational& from, const Rational& to)
{
    auto item = [](const Rational& rate) {
        vevido::test::Bytes item(10);
        vevido::test::SetFieldAt(item, 0, 8, 2);
        vevido::test::SetFieldAt(item, 2, QelMxf::UInt32(rate.Numerator), 4);
        vevido::test::SetFieldAt(item, 6, QelMxf::UInt32(rate.Denominator), 4);
        return item;
    };
    const vevido::test::Bytes was = item(from), made = item(to);
    int count = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), was.begin(), was.end()); at != bytes.end();
         at = std::search(at + std::ptrdiff_t(was.size()), bytes.end(), was.begin(), was.end()), ++count)
        std::copy(made.begin(), made.end(), at);
    return count;
}

} // namespace

// Rates a file may give, though no writer of ours would: at an edit rate of
// 1/2147483647 and a sound rate of 2147483647/1 a frame's slot holds
// 2147483647^2 samples, nearly 2^62. Every frame but the last takes its
// slot (a frame without its sound element as silence, one holding 1920
// samples as those and silence), so the sound runs past every sample
// position at the sixth frame: opening refuses the file. Five still fit,
// with each frame's sound in its place.
TEST(InputFile, SilencePastEverySamplePositionIsRefused)
{
    using vevido::test::SoundItem;
    const QelMxf::UInt64 frame = QelMxf::UInt64(2147483647) * 2147483647;
    struct Case {
        int frames;
        int lacking; // frames 0 to lacking - 1 lack their sound element
        std::string error;
    };
    const Case cases[] = {
        {5, 0, "(nothing thrown)"},
        {5, 4, "(nothing thrown)"},
        {6, 0, "Sound out of range"},
        {6, 5, "Sound out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, " << c.lacking << " lacking");
        vevido::test::Bytes changed = written(smallSoundMovie(c.frames));
        // The tracks', descriptors' and index's edit rate; the sound's rate.
        ASSERT_GE(ratesReplaced(changed, Rational(25, 1), Rational(1, 2147483647)), 3);
        ASSERT_GE(ratesReplaced(changed, Rational(48000, 1), Rational(2147483647, 1)), 1);
        for (int f = 0; f < c.lacking; ++f)
            changed = vevido::test::ElementFilledOut(changed, std::size_t(f), SoundItem);
        ASSERT_FALSE(changed.empty()) << "the movie is laid out as the change needs";
        MemoryStream stream(changed);
        std::unique_ptr<InputFile> in;
        vevido::MessageCapture messages;
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { in.reset(new InputFile(stream)); }), c.error);
        if (!in) continue;
        EXPECT_EQ(in->header.frameRate().Denominator, 2147483647);
        EXPECT_EQ(in->header.sampleRate().Numerator, 2147483647);
        EXPECT_EQ(in->audioTracks.front().sampleIndex,
                  (std::vector<QelMxf::UInt64>{0, frame, 2 * frame, 3 * frame, 4 * frame, 4 * frame + 1920}));
        // Frame 3's last samples, if it has its own, and the silence after
        // them; frame 4's first.
        const std::vector<std::int16_t> end3 = readSound(*in, {"Left"}, 3 * frame + 1918, 4)[0];
        const bool own = c.lacking <= 3;
        EXPECT_EQ(end3, (std::vector<std::int16_t>{std::int16_t(own ? soundPattern(0, 3 * 1920 + 1918) : 0),
                                                   std::int16_t(own ? soundPattern(0, 3 * 1920 + 1919) : 0), 0, 0}));
        EXPECT_EQ(readSound(*in, {"Left"}, 4 * frame, 1)[0].front(), std::int16_t(soundPattern(0, 4 * 1920)));
    }
}

// Dirac movies as the file carries them: RGB under codec number 11 at a
// quality, and Y'CbCr under number 10 (which the output file never picks,
// so the MXF-level writer writes it).
TEST(InputFile, DiracMovies)
{
    const Imath::Box2i window = box(0, 0, 47, 31);
    const std::vector<std::string> rgb = {"R", "G", "B"};
    // The frame's mean error on the pattern of frame f, which is noise.
    auto meanError = [&](const FrameBuffer& frame, int f) {
        double sum = 0;
        for (std::size_t c = 0; c < rgb.size(); ++c)
            for (int y = 0; y <= window.max.y; ++y)
                for (int x = 0; x <= window.max.x; ++x)
                    sum += std::abs(sampleAt(*frame.findSlice(rgb[c].c_str()), x, y) -
                                    samplePattern(P::UInt8, f, int(c), x, y));
        return sum / (3.0 * 48 * 32);
    };

    PatternMovie spec;
    spec.window = window;
    spec.channels = rgb;
    spec.frames = 4;
    spec.samples = 4 * 1920;
    spec.compression = VideoCompression::Dirac;
    spec.quality = 100;
    MemoryStream lossy;
    writeMovie(lossy, spec);
    {
        InputFile in(lossy);
        ASSERT_EQ(in.videoTracks.size(), 1u);
        EXPECT_EQ(in.videoTracks.front().codec->descriptor()->codec(), QelMxf::CodecDiracRGB);
        ChannelList wanted;
        for (const std::string& name : rgb) wanted.insert(name.c_str(), Channel(P::UInt8));
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(window, wanted);
        for (int f : {2, 0, 3, 1}) {
            in.getFrame(f, *frame);
            // Not exact, but its own frame by far (another frame's noise is off by ~85).
            const double error = meanError(*frame, f);
            EXPECT_GT(error, 0.0) << f;
            EXPECT_LT(error, 2.0) << f;
        }
        std::vector<std::vector<std::int16_t>> sound = readSound(in, {"Left"}, 1000, 10);
        EXPECT_EQ(sound[0][9], std::int16_t(soundPattern(0, 1009)));
    }

    const Header header = movieHeader(window, VideoCompression::Dirac, {"Y", "Cb", "Cr"}, P::UInt8);
    std::unique_ptr<VideoCodec> writing =
        getVideoCodecInfo(VideoCompression::Dirac)->createForWriting(header, header.channels());
    MemoryStream yCbCr;
    {
        QelMxf::DescriptorMap map;
        map[0x15010200] = writing->descriptor();
        QelMxf::OutputFile out(yCbCr, map, Rational(25, 1));
        for (int f = 0; f < 3; ++f) {
            TestFrame frame(window, {"Y", "Cb", "Cr"}, P::UInt8, f);
            writing->compress(*frame.buffer);
            out.pushFrame(0x15010200, writing->getNextData());
        }
        out.close();
    }
    InputFile in(yCbCr);
    EXPECT_EQ(in.header.duration(), 3);
    // The header tells of the picture its frames hold.
    std::string told;
    for (const auto& channel : in.header.channels())
        told += std::string(channel.first.text()) + std::to_string(int(channel.second.type)) + " ";
    EXPECT_EQ(told, "Cb0 Cr0 Y0 ");
    ASSERT_EQ(in.videoTracks.size(), 1u);
    EXPECT_EQ(in.videoTracks.front().codec->descriptor()->codec(), QelMxf::CodecDiracYCbCr);
    ChannelList planes;
    for (const char* name : {"Y", "Cb", "Cr"}) planes.insert(name, Channel(P::UInt8));
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(window, planes);
    for (int f : {1, 2, 0}) {
        in.getFrame(f, *frame);
        EXPECT_TRUE(holdsPattern(*frame, {"Y", "Cb", "Cr"}, P::UInt8, f));
    }
    // Into RGB through the frame buffer's conversion.
    ChannelList colours;
    for (const std::string& name : rgb) colours.insert(name.c_str(), Channel(P::UInt8));
    vevido::SmartPtr<FrameBuffer> converted = newPlanarFrameBuffer(window, colours);
    vevido::SmartPtr<FrameBuffer> expected = newPlanarFrameBuffer(window, colours);
    in.getFrame(1, *frame);
    expected->copyFromFrame(*frame);
    in.getFrame(1, *converted);
    EXPECT_TRUE(sameSamples(*converted, *expected, rgb));
}

// Y'CbCr Dirac whose descriptor tells of samples of another depth, or of
// colour subsampled, as other writers code it: the pictures are decoded as
// 8-bit 4:4:4 only, and each failed when drawn ("Can't get requested
// frame"), though the movie opened. Refused where it opens, in words; a
// descriptor that leaves the values out still opens and reads.
TEST(InputFile, ForeignDiracYCbCrRefusedWhereItOpens)
{
    Header header(8, 4, Rational(25, 1), Rational(48000, 1), VideoCompression::Dirac, AudioCompression::PCM, 0, 0);
    for (const char* name : {"Y", "Cb", "Cr"}) header.channels().insert(name, Channel(P::UInt8));
    TestFrame picture(box(0, 0, 7, 3), {"Y", "Cb", "Cr"}, P::UInt8, 0);
    struct Case {
        QelMxf::UInt32 depth, across, down;
        const char* refusal; // null: it reads
    };
    const char* const only = " are not read: only those of 8-bit samples and full colour (4:4:4)";
    for (const Case& c :
         {Case{10, 1, 1, "Dirac Y'CbCr pictures with 10-bit samples"},
          Case{8, 2, 1, "Dirac Y'CbCr pictures with colour subsampled 2 across, 1 down"},
          Case{8, 2, 2, "Dirac Y'CbCr pictures with colour subsampled 2 across, 2 down"},
          Case{12, 0, 2, "Dirac Y'CbCr pictures with 12-bit samples and colour subsampled 1 across, 2 down"},
          Case{0, 0, 0, nullptr}, Case{8, 1, 1, nullptr}}) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.across) + " by " + std::to_string(c.down));
        const vevido::test::Bytes data =
            vevido::test::DiracMovie(header, {picture.buffer.GetPtr()}, [&](QelMxf::VideoDescriptor& d) {
                auto& cdci = dynamic_cast<QelMxf::CDCIDescriptor&>(d);
                cdci.ComponentDepth = c.depth;
                cdci.HorizontalSubsampling = c.across;
                cdci.VerticalSubsampling = c.down;
            });
        MemoryStream stream(data);
        if (c.refusal) {
            EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { InputFile in(stream); }), std::string(c.refusal) + only);
            continue;
        }
        InputFile in(stream);
        TestFrame into(box(0, 0, 7, 3), {"Y", "Cb", "Cr"}, P::UInt8, 1);
        in.getFrame(0, *into.buffer);
        EXPECT_TRUE(holdsPattern(*into.buffer, {"Y", "Cb", "Cr"}, P::UInt8, 0));
    }
}

TEST(InputFile, SizesFromTheFileAreChecked)
{
    struct Case {
        QelMxf::UInt32 width, height;
        QelMxf::Int32 displayX;
        const char* error;
    };
    for (const Case& c : {Case{70000, 2, 0, "Image size out of range"}, Case{2, 0, 0, "Image size out of range"},
                          Case{2, 2, std::numeric_limits<QelMxf::Int32>::min(), "Window out of range"}}) {
        MemoryStream stream;
        {
            QelMxf::RGBADescriptor picture(Rational(25, 1), 2, 2, QelMxf::CodecUncompressed);
            picture.PixelLayout = {{'R', 8}};
            picture.StoredWidth = c.width;
            picture.StoredHeight = c.height;
            picture.DisplayXOffset = c.displayX;
            QelMxf::DescriptorMap map;
            map[0x15010200] = &picture;
            QelMxf::OutputFile out(stream, map, Rational(25, 1));
            out.pushFrame(0x15010200, ChunkOf(vevido::test::Bytes(4, 1)));
            out.close();
        }
        EXPECT_EQ(errorOf([&] { InputFile in(stream); }), c.error) << c.width;
    }
    EXPECT_EQ(errorOf([] { checkedDuration(std::int64_t(1) << 31); }), "Duration out of range");
    EXPECT_EQ(checkedDuration(std::numeric_limits<std::int32_t>::max()), std::numeric_limits<std::int32_t>::max());
    EXPECT_THROW(checkedDuration(-1), QelMxf::InputExc);
}

// tests/data/movie/gstreamer_rgba_pcm.mxf: RGBA pictures whose descriptor
// names no picture coding, which the movie mapping reports as an unknown
// codec number; opening says so.
TEST(InputFile, GStreamerMovieWithoutPictureCoding)
{
    std::ifstream stored(std::string(VYR_TEST_DATA_DIR) + "/movie/gstreamer_rgba_pcm.mxf", std::ios::binary);
    ASSERT_TRUE(stored);
    MemoryStream stream(std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)),
                                                   std::istreambuf_iterator<char>()));
    EXPECT_EQ(errorOf([&] { InputFile in(stream); }), "Unknown video codec");
}

// tests/data/movie/gstreamer_2997_s24.mxf was made once with ffmpeg 5.1 and
// GStreamer 1.22 (Debian 12; CI does not install GStreamer):
//   ffmpeg -f lavfi -i testsrc=size=16x16:rate=30000/1001 -frames:v 5
//     -c:v mpeg2video -f mpeg2video pictures.m2v
//   gst-launch-1.0 -q -e mxfmux name=m ! filesink location=gstreamer_2997_s24.mxf
//     filesrc location=pictures.m2v ! mpegvideoparse ! m.
//     audiotestsrc num-buffers=6 samplesperbuffer=267 !
//       audio/x-raw,format=S24LE,rate=8000,channels=2 ! m.
// Five MPEG-2 pictures at 29.97 fps and 1602 samples of stereo 24-bit
// sound at 8 kHz. GStreamer cuts each frame's sound to the floor and the
// ceiling of its share in turn (266, 267, 266, 267, 266: 1332 samples,
// where the movie spans 1335) and writes the rest (267 and 3 samples)
// after the last frame's elements. Those three samples were silence: the
// movie's sound is every sample the file holds up to its span, in file
// order, as ffmpeg decodes it, and silence past it; nothing is said.
TEST(InputFile, GStreamerSoundPastTheLastPicture)
{
    std::ifstream stored(std::string(VYR_TEST_DATA_DIR) + "/movie/gstreamer_2997_s24.mxf", std::ios::binary);
    ASSERT_TRUE(stored);
    const vevido::test::Bytes movie(
        std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()));
    // The samples the file holds, in file order: two channels of 3 bytes.
    const std::vector<std::int32_t> held = storedStereo24(movie);
    ASSERT_EQ(held.size(), 1602u * 2);
    const std::size_t spanned = 1335;

    MemoryStream stream(movie);
    vevido::MessageCapture said;
    InputFile in(stream);
    ASSERT_EQ(in.header.duration(), 5);
    EXPECT_EQ(in.audioTracks.front().sampleIndex, (std::vector<QelMxf::UInt64>{0, 266, 533, 799, 1066, 1332, 1335}));

    // The whole span and past it, and a read from inside the last frame.
    struct Case {
        std::uint64_t position;
        std::size_t count;
    };
    for (const Case& c : {Case{0, spanned + 20}, Case{1330, 8}}) {
        SCOPED_TRACE(c.position);
        const std::vector<std::vector<std::int32_t>> planes = readStereo24(in, c.position, c.count);
        for (std::size_t s = 0; s < c.count; ++s) {
            const std::size_t at = std::size_t(c.position) + s;
            for (std::size_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ(planes[ch][s], at < spanned ? held[at * 2 + ch] : 0) << "sample " << at << ", channel " << ch;
        }
    }
    EXPECT_EQ(vevido::test::Errors(said.Text()),
              "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 16x16\n");

    // The same samples as ffmpeg decodes the file (skipped without it).
    if (!ffmpegInstalled()) return;
    const std::string path = scratchPath("gstreamer_2997_s24.mxf");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    }
    const std::string decoded = toolOutput("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a -f s32le -");
    ASSERT_EQ(decoded.size(), held.size() * 4);
    for (std::size_t i = 0; i < held.size(); ++i) {
        std::int32_t v;
        std::memcpy(&v, decoded.data() + i * 4, 4);
        ASSERT_EQ(v >> 8, held[i]) << i;
    }
}

// What ffprobe and ffmpeg make of movies we wrote (skipped without them):
// uncompressed and lossless JPEG 2000 pictures decode to our samples.
TEST(InputFile, FfmpegReadsOurMovies)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        VideoCompression compression;
        std::vector<std::string> channels;
        PixelType type;
        const char* pixelFormat; // ffmpeg's raw output of the samples, low bytes first
    };
    const Case cases[] = {
        {VideoCompression::Uncompressed, {"R", "G", "B"}, P::UInt8, "rgb24"},
        {VideoCompression::JPEG2000, {"R", "G", "B", "A"}, P::UInt8, "rgba"},
        {VideoCompression::JPEG2000, {"R", "G", "B"}, P::UInt16, "rgb48le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        PatternMovie spec;
        spec.window = box(0, 0, 31, 15);
        spec.channels = c.channels;
        spec.type = c.type;
        spec.compression = c.compression;
        spec.frames = 4;
        spec.samples = 4 * 1920;
        MemoryStream stream;
        writeMovie(stream, spec);
        const std::string path = scratchFile(std::string("movie_") + c.pixelFormat + ".mxf", stream.Data);

        const std::string probe = toolOutput("ffprobe -v error -show_entries stream=codec_type,codec_name,width,"
                                             "height,sample_rate,channels,nb_frames -of default=nw=1 '" +
                                             path + "'");
        EXPECT_NE(
            probe.find(c.compression == VideoCompression::JPEG2000 ? "codec_name=jpeg2000" : "codec_name=rawvideo"),
            std::string::npos)
            << probe;
        EXPECT_NE(probe.find("width=32"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=16"), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;

        // The decoded pictures and sound are what we wrote.
        const std::size_t count = c.channels.size(), size = pixelTypeSize(c.type);
        const std::string pictures = toolOutput("ffmpeg -v error -nostdin -i '" + path +
                                                "' -map 0:v -f rawvideo -pix_fmt " + c.pixelFormat + " -");
        ASSERT_EQ(pictures.size(), 4u * 32 * 16 * count * size) << probe;
        for (int f = 0; f < 4; ++f)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x)
                    for (std::size_t ch = 0; ch < count; ++ch) {
                        unsigned v = 0;
                        std::memcpy(&v, pictures.data() + (((f * 16 + y) * 32 + x) * count + ch) * size, size);
                        ASSERT_EQ(v, samplePattern(c.type, f, int(ch), x, y)) << f << " " << x << "," << y;
                    }
        const std::string sound = toolOutput("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a -f s16le -");
        ASSERT_EQ(sound.size(), 4u * 1920 * 4);
        for (std::size_t s = 0; s < 4 * 1920; ++s)
            for (int ch = 0; ch < 2; ++ch) {
                std::int16_t v;
                std::memcpy(&v, sound.data() + (s * 2 + ch) * 2, 2);
                ASSERT_EQ(v, std::int16_t(soundPattern(ch, s))) << s;
            }
    }
}

// Files cut short or with bytes changed: opening and reading end in a
// QelMxf exception or succeed, never crash nor read on for ever.
TEST(InputFile, DamagedFiles)
{
    PatternMovie spec;
    spec.window = box(0, 0, 7, 3);
    spec.frames = 3;
    spec.samples = 3 * 1920;
    MemoryStream written;
    writeMovie(written, spec);
    const std::vector<QelMxf::UInt8>& good = written.Data;

    auto attempt = [&](std::vector<QelMxf::UInt8> bytes) {
        vevido::test::BudgetedStream stream(std::move(bytes));
        try {
            InputFile in(stream.Stream);
            vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
            for (int f = 0; f < 4; ++f) {
                try {
                    in.getFrame(f, *frame);
                } catch (const QelMxf::BaseExc&) {
                }
            }
            SoundSink sink({"Left", "Right", "Mono"}, 2500);
            for (std::uint64_t position : {0u, 1900u, 5000u}) {
                in.audioPosition = position;
                try {
                    in.readAudio(2500, *sink.buffer);
                } catch (const QelMxf::BaseExc&) {
                }
            }
        } catch (const QelMxf::BaseExc&) {
        }
    };

    for (std::size_t cut = 0; cut < good.size(); cut += 97)
        attempt(std::vector<QelMxf::UInt8>(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    std::mt19937 random(16);
    for (int round = 0; round < 150; ++round) {
        std::vector<QelMxf::UInt8> bytes = good;
        for (int change = 0; change < 4; ++change)
            bytes[random() % bytes.size()] = QelMxf::UInt8(random());
        attempt(bytes);
    }
}

// Sound read right after its frame is drawn, and pictures drawn again or
// after sound, come back as they do read alone.
TEST(InputFile, DrawingAndSoundInTurn)
{
    PatternMovie spec;
    spec.frames = 4;
    spec.samples = 4 * 1920;
    MemoryStream stream;
    writeMovie(stream, spec);
    InputFile in(stream);
    for (int f : {0, 1, 1, 3, 2}) {
        SCOPED_TRACE(f);
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
        in.getFrame(f, *frame);
        EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, f));
        // This frame's sound and the next one's.
        const std::uint64_t first = std::uint64_t(f) * 1920 + 7;
        std::vector<std::vector<std::int16_t>> got = readSound(in, {"Left"}, first, 2500);
        for (std::size_t s = 0; s < 2500; ++s) {
            const std::uint64_t p = first + s;
            ASSERT_EQ(got[0][s], p < spec.samples ? std::int16_t(soundPattern(0, p)) : 0) << s;
        }
    }
}

// A frame whose stored value the stream gives only in part fails each time
// it is asked for, with the same error, however much of it was read.
TEST(InputFile, FrameReadInPartFailsEveryTime)
{
    PatternMovie spec;
    spec.frames = 3;
    spec.samples = 3 * 1920;
    MemoryStream stream;
    writeMovie(stream, spec);
    InputFile in(stream);
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, in.header.channels());
    stream.MaxRead = 100; // keys and lengths whole, values not
    for (int f : {1, 2}) {
        const std::string error = errorOf([&] { in.getFrame(f, *frame); });
        EXPECT_NE(error, "(nothing thrown)");
        EXPECT_EQ(errorOf([&] { in.getFrame(f, *frame); }), error);
        const std::string soundError = errorOf([&] { readSound(in, {"Left"}, std::uint64_t(f) * 1920, 10); });
        EXPECT_NE(soundError, "(nothing thrown)");
        EXPECT_EQ(errorOf([&] { readSound(in, {"Left"}, std::uint64_t(f) * 1920, 10); }), soundError);
    }
    stream.MaxRead = 0;
    in.getFrame(1, *frame);
    EXPECT_TRUE(holdsPattern(*frame, spec.channels, spec.type, 1));
}

// Opening a movie whose index places each frame's sound reads the header,
// the footer and the index, and a few frames: as many reads, and as many
// bytes besides the index's own, at ten times the frames; at 5,000
// frames, the index is two segments. Every frame was read before, and
// each segment of the index in reads of its own. The sound index is the
// frames' slots.
TEST(InputFile, OpeningReadsTheSameAtAnyLength)
{
    struct Case {
        const char* name;
        Rational frameRate, sampleRate;
        int frames; // and ten times as many
        vevido::test::Bytes (*layout)(const vevido::test::Bytes&);
    };
    const Rational ntsc(30000, 1001), khz48(48000, 1);
    const Case cases[] = {
        {"25 fps", Rational(25, 1), khz48, 50, nullptr},
        {"29.97 fps", ntsc, khz48, 50, nullptr},
        {"29.97 fps, no fill", ntsc, khz48, 50, vevido::test::WithoutFill},
        {"29.97 fps, 1 kHz", ntsc, Rational(1000, 1), 500, nullptr},
        {"29.97 fps, 44.1 kHz", ntsc, Rational(44100, 1), 150, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Opening> costs;
        for (int frames : {c.frames, 10 * c.frames}) {
            const PatternMovie spec = slottedMovie(frames, c.frameRate, c.sampleRate);
            vevido::test::Bytes movie = written(spec);
            if (c.layout) movie = c.layout(movie);
            ASSERT_FALSE(movie.empty()) << "the movie is laid out as the layout needs";
            costs.emplace_back(movie);
            EXPECT_EQ(costs.back().index, slotsOf(spec)) << frames;
        }
        EXPECT_LE(costs[1].reads, costs[0].reads);
        EXPECT_LE(costs[1].bytes, costs[0].bytes + 64);
    }
}

// Movies long enough that opening takes each frame's count from the
// index, at rates whose slots are all alike and at rates where they take
// turns (a frame's element, with the fill after it, may then span either
// count), as written and laid out anew: every picture and every sample
// read back is the movie's as written, the sound index is the frames'
// slots, and nothing is named; opening reads fewer than the frames. Laid
// out with the sound before the pictures, the index does not tell, and
// every frame is read. Sound alone reads the same.
TEST(InputFile, OpeningFromTheIndexKeepsEverySample)
{
    struct Rates {
        Rational frameRate, sampleRate;
        SampleType type;
        std::vector<std::string> sound;
        int frames = 40; // beyond a cycle of slots, which opening reads
    };
    const std::vector<std::string> stereo = {"Left", "Right"};
    const Rates rates[] = {
        {Rational(25, 1), Rational(48000, 1), SampleType::Int16, stereo},
        {Rational(30000, 1001), Rational(48000, 1), SampleType::Int16, stereo},
        {Rational(60000, 1001), Rational(48000, 1), SampleType::Int16, stereo},
        {Rational(24000, 1001), Rational(48000, 1), SampleType::Int16, stereo},
        {Rational(30000, 1001), Rational(44100, 1), SampleType::Int16, stereo, 150},
        {Rational(30000, 1001), Rational(48000, 1), SampleType::Int24, stereo},
        {Rational(30000, 1001), Rational(48000, 1), SampleType::Int16, {"Mono"}},
    };
    struct Layout {
        const char* name;
        vevido::test::Bytes (*relaid)(const vevido::test::Bytes&);
        bool fromIndex; // opening reads fewer than the frames (the packs of a pack per frame are read)
    };
    const Layout layouts[] = {{"as written", nullptr, true},
                              {"no fill", vevido::test::WithoutFill, true},
                              {"a pack before every frame", vevido::test::PackPerFrame, false},
                              {"sound first", vevido::test::SoundFirst, false}};
    for (const Rates& r : rates) {
        PatternMovie spec = slottedMovie(r.frames, r.frameRate, r.sampleRate);
        spec.sampleType = r.type;
        spec.sound = r.sound;
        const vevido::test::Bytes whole = written(spec);
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(::testing::Message() << r.frameRate.Numerator << "/" << r.frameRate.Denominator << " fps, "
                                              << r.sampleRate.Numerator << " Hz, " << sampleTypeSize(r.type)
                                              << "-byte samples, " << r.sound.size() << " channels, " << layout.name);
            MemoryStream stream(layout.relaid ? layout.relaid(whole) : whole);
            ASSERT_FALSE(stream.Data.empty()) << "the movie is laid out as the layout needs";
            vevido::MessageCapture messages;
            const Opening opening(stream.Data);
            EXPECT_EQ(opening.index, slotsOf(spec));
            if (layout.fromIndex) {
                EXPECT_LT(opening.reads, std::size_t(spec.frames));
            }
            expectWholeMovie(stream, spec, spec.type);
            EXPECT_EQ(vevido::test::Errors(messages.Text()), "");
        }
    }

    // Sound alone: each frame's element at its entry.
    const PatternMovie slotted = slottedMovie(40);
    PatternMovie soundOnly = slotted;
    soundOnly.channels = {};
    soundOnly.frames = 0;
    const vevido::test::Bytes movie = written(soundOnly);
    const Opening opening(movie);
    EXPECT_EQ(opening.index, slotsOf(slotted));
    EXPECT_LT(opening.reads, std::size_t(slotted.frames));
    MemoryStream stream(movie);
    InputFile in(stream);
    const Planes got = readSound(in, slotted.sound, 0, std::size_t(slotted.samples));
    for (std::size_t c = 0; c < got.size(); ++c)
        for (std::size_t p = 0; p < slotted.samples; ++p) ASSERT_EQ(got[c][p], std::int16_t(soundPattern(int(c), p)));
}

// Two sound tracks of other sample sizes (stereo and mono) at 29.97 fps,
// written with the MXF-level writer, each frame holding its slot: opening
// finds each track's element in the index, reads fewer than the frames,
// and every sample of both comes back.
TEST(InputFile, OpeningFromTheIndexFindsEachTracksElement)
{
    const Rational frameRate(30000, 1001), sampleRate(48000, 1);
    const int frames = 40;
    auto value = [](int channel, std::uint64_t s) { return std::int16_t((s * 7 + 1000 * channel) % 30000); };
    MemoryStream stream;
    {
        QelMxf::RGBADescriptor picture(frameRate, 2, 2, QelMxf::CodecUncompressed);
        picture.PixelLayout = {{'R', 8}};
        QelMxf::WaveAudioDescriptor stereo(frameRate, sampleRate, 2, 16);
        QelMxf::WaveAudioDescriptor mono(frameRate, sampleRate, 1, 16);
        QelMxf::DescriptorMap map;
        map[0x15010200] = &picture;
        map[0x16020100] = &stereo;
        map[0x16020101] = &mono;
        QelMxf::OutputFile out(stream, map, frameRate);
        std::uint64_t at = 0;
        for (int f = 0; f < frames; ++f) {
            out.pushFrame(0x15010200, ChunkOf(vevido::test::Bytes(4, QelMxf::UInt8(f))));
            const std::uint64_t n = samplesInFrame(frameRate, sampleRate, f);
            vevido::DataChunkPtr a(new vevido::DataChunk(n * 4)), b(new vevido::DataChunk(n * 2));
            for (std::uint64_t s = 0; s < n; ++s) {
                const std::int16_t l = value(0, at + s), r = value(1, at + s), m = value(2, at + s);
                std::memcpy(a->Data + 4 * s, &l, 2);
                std::memcpy(a->Data + 4 * s + 2, &r, 2);
                std::memcpy(b->Data + 2 * s, &m, 2);
            }
            at += n;
            out.pushFrame(0x16020100, a);
            out.pushFrame(0x16020101, b);
        }
        out.close();
    }
    PatternMovie spec = slottedMovie(frames);
    const Opening opening(stream.Data);
    EXPECT_LT(opening.reads, std::size_t(frames));
    vevido::MessageCapture messages;
    InputFile in(stream);
    ASSERT_EQ(in.audioTracks.size(), 2u);
    for (const InputFile::AudioTrackEntry& track : in.audioTracks) EXPECT_EQ(track.sampleIndex, slotsOf(spec));
    const std::vector<std::string> names = {"Channel1", "Channel2", "Channel3"};
    const Planes got = readSound(in, names, 0, std::size_t(spec.samples));
    for (std::size_t c = 0; c < names.size(); ++c)
        for (std::size_t s = 0; s < spec.samples; ++s) ASSERT_EQ(got[c][s], value(int(c), s)) << names[c] << " " << s;
    EXPECT_EQ(vevido::test::Errors(messages.Text()), "");
}

// A movie long enough that opening takes each frame's count from the
// index, with frame 19's sound damaged as the shorter movies above are
// (tests/support/DamagedMovies.h and RelaidMovies.h), the sound ending
// after frame 20, or frame 0 (and the last) lacking its sound, where
// opening finds the track's element in the index: the frame is named when
// it is first read (or by opening, which reads the last frames back to the
// last holding sound, any frame whose element the index cannot tell, and
// every frame where it cannot find the track's element), each line once
// however often the frame is read; the sound index is what reading every
// frame at opening gave, and stays so; every sample and picture comes
// back as then.
TEST(InputFile, OpeningFromTheIndexNamesDamageWhenRead)
{
    using vevido::test::SoundItem;
    const PatternMovie spec = smallSoundMovie(24);
    const vevido::test::Bytes whole = written(spec);
    const WrittenSound sound(whole, spec);
    const std::size_t f = 19;
    const vevido::test::TopKLV element = vevido::test::ElementOf(whole, f, SoundItem);
    auto lacking = [](std::size_t frame) {
        return "vevido Warning: Frame " + std::to_string(frame) +
               " ends without its element of track 3 (sound, GC track number 0x16010101)\n";
    };
    const vevido::test::Bytes pieces = vevido::test::InTwoPieces(element, 1001);
    const vevido::test::Bytes ending = vevido::test::ElementFilledOut(
        vevido::test::ElementFilledOut(vevido::test::ElementFilledOut(whole, 21, SoundItem), 22, SoundItem), 23,
        SoundItem);

    // Frame's slot holds the first samples of frame of's sound, then silence.
    struct Slot {
        std::size_t frame, of, samples;
    };
    struct Case {
        const char* name;
        vevido::test::Bytes changed;
        std::string log;
        std::vector<Slot> slots;
        std::size_t soundEnds = 24; // the frames from this one on hold none
    };
    const Case cases[] = {
        {"filled out", vevido::test::ElementFilledOut(whole, f, SoundItem), lacking(f), {{f, f, 0}}},
        {"sound ending after frame 20", ending, lacking(21) + lacking(22) + lacking(23), {}, 21},
        {"16 bytes short",
         vevido::test::ElementLengthSetTo(whole, f, SoundItem, element.Length - 16),
         vevido::test::SoundLostPlaceLine(19, 3, QelMxf::Int64(element.ValueAt + element.Length - 16)),
         {{f, f, 1916}}},
        {"16 bytes long",
         vevido::test::ElementLengthSetTo(whole, f, SoundItem, element.Length + 16),
         vevido::test::SoundCutLine(19, 3, element.Length + 16, element.Length,
                                    QelMxf::Int64(element.ValueAt + element.Length)),
         {}},
        {"cut short at a planted fill item",
         vevido::test::ElementCutAtPlantedItem(whole, f, SoundItem, 400, vevido::test::looping::FillKey),
         "vevido Warning: Frame 19: its sound element of track 3 holds 100 samples, fewer than the 1920 of its slot: "
         "silence makes up the rest\n",
         {{f, f, 100}}},
        {"in two pieces", vevido::test::ElementReplaced(whole, f, SoundItem, pieces), "", {}},
        // The track's element is found in the index from the last frame.
        {"frame 0's filled out", vevido::test::ElementFilledOut(whole, 0, SoundItem), lacking(0), {{0, 0, 0}}},
        // Nor there: every frame is read.
        {"frame 0's and the last's filled out",
         vevido::test::ElementFilledOut(vevido::test::ElementFilledOut(whole, 0, SoundItem), 23, SoundItem),
         lacking(0) + lacking(23),
         {{0, 0, 0}},
         23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.changed.empty()) << "the movie is laid out as the change needs";
        // Each frame's slot as reading every frame at opening gave it, and
        // the samples it holds.
        std::vector<QelMxf::UInt64> index = sound.index;
        std::vector<Planes> held = sound.frames;
        for (const Slot& slot : c.slots) held[slot.frame] = samplesOf(sound.frames[slot.of], 0, slot.samples);
        for (std::size_t k = c.soundEnds; k < held.size(); ++k) {
            held[k] = samplesOf(held[k], 0, 0);
            index[k + 1] = index[k];
        }
        MemoryStream stream(c.changed);
        vevido::MessageCapture messages;
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
        for (int round = 0; round < 2; ++round) {
            expectSound(in, spec.sound, inSlots(held, index), index[f] + 10);
            expectPictures(in, spec);
            EXPECT_EQ(vevido::test::Sorted(vevido::test::Errors(messages.Text())), vevido::test::Sorted(c.log));
        }
        EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
    }
}

// The last frame's sound element (1000 samples, the fill after it, then
// the footer) given a length that runs into the footer: 2508 bytes more,
// to the start of the item after the footer's pack, or past the end of the
// file; beside the movie's variable-rate index, a constant-rate one and
// none. The reader handed the fill and the footer's bytes as the frame's
// sound, and said nothing, beside the variable-rate index; beside none it
// lost the element, and the frame's sound was silent. The element holds
// the bytes before the item known to follow it (the fill that leads to the
// footer's pack): its samples are kept as the movie whose length is right
// keeps them, the last frame's short sound, and one line names the damage,
// whatever the index. They were padded to the frame's slot.
TEST(InputFile, LastSoundElementRunningIntoTheFooter)
{
    using vevido::test::SoundItem;
    const PatternMovie spec = smallSoundMovie(5);
    const vevido::test::Bytes written5 = written(spec);
    // The last frame's sound ends after 1000 samples, as a movie's sound
    // may end before its pictures.
    const vevido::test::TopKLV full = vevido::test::ElementOf(written5, 4, SoundItem);
    const vevido::test::Bytes whole = vevido::test::ElementReplaced(
        written5, 4, SoundItem,
        vevido::test::Bytes().Raw(full.Key.data(), 16).BER(4000, 4).Raw(written5.data() + full.ValueAt, 4000));
    ASSERT_FALSE(whole.empty());
    // Frames of one size make the index constant-rate: there the last
    // frame's sound is whole.
    const struct {
        const char* name;
        vevido::test::Bytes movie;
        std::uint64_t samples; // the last frame's own
    } kinds[] = {
        {"its variable-rate index", whole, 1000},
        {"a constant-rate index", vevido::test::IndexMadeConstantRate(written5), 1920},
        {"no index", vevido::test::IndexInBodyPartitions(whole, {}), 1000},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_FALSE(kind.movie.empty()) << "the movie is laid out as the index needs";
        const vevido::test::TopKLV element = vevido::test::ElementOf(kind.movie, 4, SoundItem);
        ASSERT_EQ(element.Length, kind.samples * 4);
        // The footer's pack, and the item after it.
        std::size_t footer = 0, afterPack = 0;
        for (const vevido::test::TopKLV& k : vevido::test::ParseKLVs(kind.movie))
            if (k.Key[4] == 0x02 && k.Key[5] == 0x05 && k.Key[13] == 0x04)
                footer = std::size_t(k.Offset), afterPack = k.ValueAt + std::size_t(k.Length);
        ASSERT_GT(footer, element.ValueAt + element.Length);
        for (const std::uint64_t claim : {element.Length + 2508, afterPack - element.ValueAt, kind.movie.size()}) {
            SCOPED_TRACE(::testing::Message() << claim << " bytes");
            MemoryStream stream(vevido::test::ElementLengthSetTo(kind.movie, 4, SoundItem, claim));
            ASSERT_FALSE(stream.Data.empty());
            vevido::MessageCapture messages;
            InputFile in(stream);
            const std::vector<QelMxf::UInt64> index = {0, 1920, 3840, 5760, 7680, 7680 + kind.samples};
            EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
            Planes expected(2);
            for (int c = 0; c < 2; ++c)
                for (std::uint64_t p = 0; p < 9600; ++p)
                    expected[std::size_t(c)].push_back(p < 7680 + kind.samples ? std::int16_t(soundPattern(c, p)) : 0);
            expectSound(in, spec.sound, expected, 7680 + 990);
            expectPictures(in, spec);
            EXPECT_EQ(vevido::test::Errors(messages.Text()),
                      vevido::test::SoundCutLine(4, 3, claim, element.Length,
                                                 QelMxf::Int64(element.ValueAt + element.Length)));
        }
    }
}

// Movies at 44.1 kHz and 29.97 fps (slots that take turns over 100
// frames, read whole at opening) or 59.94 fps (over 200: frames whose
// element could hold either count are read) from a writer that cuts its
// sound by another cadence from frame 8 on (frame k holds our slot of
// frame k + 1), each element with fill after it that leaves room for
// either count: opening gave the frames after the first 8 our slots from
// the index, and named them damaged when read, cutting or padding each by
// a sample. Each frame holds its own samples, and nothing is named.
TEST(InputFile, OpeningFromTheIndexKeepsAnotherCadence)
{
    using vevido::test::SoundItem;
    const Rational sampleRate(44100, 1);
    for (const Rational& frameRate : {Rational(30000, 1001), Rational(60000, 1001)}) {
        SCOPED_TRACE(::testing::Message() << frameRate.Numerator << "/" << frameRate.Denominator << " fps");
        const PatternMovie spec = slottedMovie(120, frameRate, sampleRate);
        const vevido::test::Bytes whole = written(spec);
        const WrittenSound sound(whole, spec);
        ASSERT_EQ(sound.index, slotsOf(spec));
        const std::int16_t extra = 0x1234; // each sample past the frame's slot
        vevido::test::Bytes movie = whole;
        std::vector<Planes> held = sound.frames;
        std::vector<QelMxf::UInt64> index = {0};
        for (int f = 0; f < spec.frames; ++f) {
            const std::uint64_t own = samplesInFrame(frameRate, sampleRate, f < 8 ? f : f + 1);
            index.push_back(index.back() + own);
            if (f < 8) continue;
            const vevido::test::TopKLV element = vevido::test::ElementOf(movie, std::size_t(f), SoundItem);
            const std::uint64_t kept = std::min<std::uint64_t>(own * 4, element.Length);
            vevido::test::Bytes value(element.Value.begin(), element.Value.begin() + std::ptrdiff_t(kept));
            while (value.size() < own * 4) value.U8(0x34).U8(0x12);
            vevido::test::Bytes items(element.Key);
            items.BER(value.size(), 4).Add(value).Raw(vevido::test::looping::FillKey, 16).BER(20, 4).Zeros(20);
            movie = vevido::test::ElementReplaced(movie, std::size_t(f), SoundItem, items, true);
            ASSERT_FALSE(movie.empty()) << "the movie is laid out as the change needs";
            for (std::vector<std::int16_t>& channel : held[std::size_t(f)]) channel.resize(std::size_t(own), extra);
        }
        MemoryStream stream(movie);
        vevido::MessageCapture messages;
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
        expectSound(in, spec.sound, inSlots(held, index), index[60] + 5);
        expectPictures(in, spec);
        EXPECT_EQ(vevido::test::Errors(messages.Text()), "");
        EXPECT_EQ(in.audioTracks.front().sampleIndex, index);
    }
}

// A movie whose index places frame 20 no later than frame 19 (at frame
// 18's picture) would have frame 20 read from another frame's place:
// opening refused it. The index disagrees with the essence, and the
// essence decides: opening, which places the frames from the index,
// finds the entries out of order and names them once, and every picture
// and sample reads as written.
TEST(InputFile, OpeningSetsAsideIndexEntriesOutOfOrder)
{
    using vevido::test::PictureItem;
    const PatternMovie spec = smallSoundMovie(24);
    const vevido::test::Bytes whole = written(spec);
    const vevido::test::MovieFrames frames(whole);
    const QelMxf::Int64 at = frames.StreamOffsetOf(18, PictureItem), before = frames.StreamOffsetOf(19, PictureItem);
    MemoryStream stream(vevido::test::IndexEntryPointingAt(whole, 20, at));
    ASSERT_FALSE(stream.Data.empty());
    vevido::MessageCapture messages;
    expectWholeMovie(stream, spec, spec.type);
    EXPECT_EQ(vevido::test::Errors(messages.Text()),
              "vevido Warning: The index of stream 2 of the movie file disagrees with its essence: frame 20's entry "
              "(stream offset 0x" +
                  vevido::Int64toHexString(at, 8) + ") does not lie after frame 19's (0x" +
                  vevido::Int64toHexString(before, 8) +
                  "): the 24 whole frames of its essence are read from their bytes\n");
}

namespace {

// Where each MPEG-2 picture of a movie is shown, by the picture's own
// bytes: the pictures before its group of pictures (a group header
// starts one), and its temporal reference in the group (the 10 bits
// after its picture start code). -1 for an element with no picture
// header.
std::vector<QelMxf::Int64> shownPlaces(const vevido::test::Bytes& movie)
{
    std::vector<QelMxf::Int64> shown;
    QelMxf::Int64 group = 0;
    const vevido::test::MovieFrames frames(movie);
    for (std::size_t f = 0; f < frames.Frames.size(); ++f) {
        const QelMxf::Int64 at = frames.OffsetOf(f, vevido::test::PictureItem);
        QelMxf::Int64 place = -1;
        for (const auto& element : frames.Frames[f]) {
            if (element.Offset != at) continue;
            for (QelMxf::Int64 p = element.Value; p + 6 <= element.End; ++p) {
                const std::size_t i = std::size_t(p);
                if (movie[i] != 0 || movie[i + 1] != 0 || movie[i + 2] != 1) continue;
                if (movie[i + 3] == 0xb8) group = QelMxf::Int64(f);
                if (movie[i + 3] != 0) continue;
                place = group + (movie[i + 4] << 2 | movie[i + 5] >> 6);
                break;
            }
        }
        shown.push_back(place);
    }
    return shown;
}

} // namespace

// tests/data/movie/gstreamer_mpeg2_gop_pcm.mxf (made with GStreamer 1.22,
// tests/movie/mxf/ForeignFileTest.cpp says how): nine MPEG-2 pictures
// stored out of the order shown (I, P, B, B, P, B, B, P, B: shown as 0, 3,
// 1, 2, 6, 4, 5, 8, 7), and 320 samples of mono sound at 8 kHz a frame.
// GStreamer's index gives every frame a temporal offset of 0 and has no
// delta entries (its muxer writes no other): each frame is its package,
// its picture the one stored there. The same file with the offsets its
// pictures' temporal references give (1, 1, -2, ..., as a writer that
// records the order gives them) shows frame n the picture whose place is
// n. In both, each frame sounds its own package's samples, every one as
// the file holds them and as ffmpeg decodes them, and nothing is said but
// that the pictures are not decoded.
TEST(InputFile, GStreamerPicturesOutOfOrderSoundAsFfmpegReadsIt)
{
    const std::string path = std::string(VYR_TEST_DATA_DIR) + "/movie/gstreamer_mpeg2_gop_pcm.mxf";
    std::ifstream stored(path, std::ios::binary);
    ASSERT_TRUE(stored);
    const vevido::test::Bytes movie(
        std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>()));
    // The samples the file holds, in file order.
    std::vector<std::int16_t> held;
    const vevido::test::MovieFrames frames(movie);
    for (const auto& frame : frames.Frames)
        for (const auto& element : frame)
            if (element.Item == vevido::test::SoundItem)
                for (QelMxf::Int64 at = element.Value; at + 2 <= element.End; at += 2)
                    held.push_back(std::int16_t(movie[std::size_t(at)] | movie[std::size_t(at) + 1] << 8));
    ASSERT_EQ(held.size(), 9u * 320);

    // Where each stored picture is shown, and the offsets that say so.
    const std::vector<QelMxf::Int64> places = shownPlaces(movie);
    ASSERT_EQ(places, (std::vector<QelMxf::Int64>{0, 3, 1, 2, 6, 4, 5, 8, 7}));
    std::vector<std::size_t> storedAt(places.size());
    std::map<std::size_t, int> offsets;
    for (std::size_t s = 0; s < places.size(); ++s) {
        storedAt[std::size_t(places[s])] = s;
        offsets[std::size_t(places[s])] = int(s) - int(places[s]);
    }
    const struct {
        const char* name;
        vevido::test::Bytes movie;
        bool reordered;
    } cases[] = {
        {"as GStreamer wrote it", movie, false},
        {"with the offsets of its pictures", vevido::test::IndexReordering(movie, offsets, {}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.movie.empty()) << "the movie is laid out as the change needs";
        MemoryStream stream(c.movie);
        vevido::MessageCapture said;
        {
            InputFile in(stream);
            ASSERT_EQ(in.header.duration(), 9);
            EXPECT_EQ(in.audioTracks.front().sampleIndex.back(), held.size());
            EXPECT_EQ(readSound(in, {"Mono"}, 0, held.size()).front(), held);
        }
        // Each frame's picture, and its sound, where the movie mapping
        // reads them.
        {
            QelMxf::InputFile reader(stream);
            for (std::size_t n = 0; n < places.size(); ++n) {
                const QelMxf::FramePtr frame = reader.getFrame(QelMxf::Int64(n), 1, 2);
                const std::size_t picture = c.reordered ? storedAt[n] : n;
                std::map<int, QelMxf::Int64> at;
                for (const auto& part : frame->parts) at[int(part.first >> 24)] = part.second->klv->GetLocation();
                EXPECT_EQ(at[vevido::test::PictureItem], frames.OffsetOf(picture, vevido::test::PictureItem))
                    << "frame " << n << " shows the picture stored as frame " << picture;
                EXPECT_EQ(at[vevido::test::SoundItem], frames.OffsetOf(n, vevido::test::SoundItem))
                    << "frame " << n << "'s sound";
            }
        }
        EXPECT_EQ(vevido::test::Errors(said.Text()),
                  "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 32x32\n");

        if (!ffmpegInstalled()) continue;
        const std::string copy = scratchPath("gstreamer_mpeg2_gop_pcm.mxf");
        {
            std::ofstream out(copy, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.movie.data()), std::streamsize(c.movie.size()));
        }
        const std::string decoded = toolOutput("ffmpeg -v error -nostdin -i '" + copy + "' -map 0:a -f s16le -");
        ASSERT_EQ(decoded.size(), held.size() * 2);
        for (std::size_t i = 0; i < held.size(); ++i) {
            std::int16_t v;
            std::memcpy(&v, decoded.data() + i * 2, 2);
            ASSERT_EQ(v, held[i]) << i;
        }
    }
}

// Movies ffmpeg writes (MPEG-2 pictures, read as placeholders, and stereo
// PCM at 48 kHz; skipped without ffmpeg), whose packages hold a system
// item, the picture and the sound, each after fill: opening takes the
// counts from the index, with as many reads at 330 frames as at 33 but
// for those of the partitions ffmpeg starts every few seconds, each with
// its pack and its part of the index; the sound index ends where ffprobe
// counts the file's samples (52,853 in 33 frames at 29.97 fps, cut 1602,
// 1601, 1602, 1601, 1602 as ours are), and every sample is the one ffmpeg
// decodes. So with pictures stored out of the order shown (two B-pictures
// between the others: the index gives offsets of 1, 1, -2, ... and says
// the picture is reordered), which took each frame's sound from the
// package of its picture.
TEST(InputFile, FfmpegMoviesSoundAsFfmpegReadsIt)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* rate;
        const char* seconds;
        const char* pictures; // ffmpeg's options for them
    };
    std::vector<std::size_t> reads, partitions;
    for (const Case& c : {Case{"30000/1001", "1.1", ""}, Case{"30000/1001", "11", ""}, Case{"25", "1.1", ""},
                          Case{"25", "1.1", " -bf 2 -g 12"}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " fps, " << c.seconds << " s" << c.pictures);
        const std::string path = scratchPath("ffmpeg_pcm.mxf");
        std::remove(path.c_str());
        toolOutput(std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=16x16:rate=") + c.rate +
                   " -f lavfi -i sine=r=48000 -t " + c.seconds + " -c:v mpeg2video" + c.pictures +
                   " -c:a pcm_s16le -ac 2 '" + path + "'");
        std::ifstream stored(path, std::ios::binary);
        const vevido::test::Bytes movie(std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)),
                                                                   std::istreambuf_iterator<char>()));
        ASSERT_FALSE(movie.empty());
        const std::uint64_t samples = std::stoull(
            "0" + toolOutput("ffprobe -v error -select_streams a -show_entries stream=duration_ts -of "
                             "default=nw=1:nk=1 '" +
                             path + "'"));
        const std::string decoded = toolOutput("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a -f s16le -");
        ASSERT_EQ(decoded.size(), samples * 4);
        if (std::string(c.seconds) == "1.1" && std::string(c.rate) == "30000/1001") {
            EXPECT_EQ(samples, 52853u);
        }

        reads.push_back(Opening(movie).reads);
        partitions.push_back(vevido::test::RipOf(movie).size());
        MemoryStream stream(movie);
        vevido::MessageCapture messages;
        InputFile in(stream);
        EXPECT_EQ(in.audioTracks.front().sampleIndex.back(), samples);
        const Planes got = readSound(in, {"Left", "Right"}, 0, std::size_t(samples));
        for (std::size_t s = 0; s < samples; ++s)
            for (std::size_t ch = 0; ch < 2; ++ch) {
                std::int16_t v;
                std::memcpy(&v, decoded.data() + (s * 2 + ch) * 2, 2);
                ASSERT_EQ(got[ch][s], v) << "sample " << s;
            }
        // The pictures are MPEG's, which are not decoded: that warning alone.
        EXPECT_EQ(vevido::test::Errors(messages.Text()),
                  "vevido Warning: MPEG pictures are not decoded: every frame reads as a black picture of 16x16\n");
    }
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_LE(reads[1], reads[0] + 2 * (partitions[1] - partitions[0]));
}

// Movies ffmpeg writes with several sound tracks or many channels in one
// (skipped without ffmpeg): the file's channels are named Channel1 to
// ChannelN in file order, its tracks in order and each track's channels as
// stored ("Channel10" the tenth, not the second; "Mono" and "Left" of two
// tracks become Channel1 and Channel2), and each reads, in its own type,
// every sample as ffmpeg decodes that channel.
TEST(InputFile, FfmpegMoviesChannelsNamedInFileOrder)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    using vevido::test::SoundTrackLayout;
    const std::vector<std::vector<SoundTrackLayout>> layouts = {
        {{12, 16}},
        {{1, 16}, {2, 24}},
        {{2, 24}, {1, 16}},
        {{2, 16}, {10, 24}},
        std::vector<SoundTrackLayout>(11, SoundTrackLayout{1, 16}),
    };
    const std::size_t length = vevido::test::FfmpegSoundSamples;
    for (const std::vector<SoundTrackLayout>& tracks : layouts) {
        const std::size_t n = vevido::test::channelsOf(tracks);
        SCOPED_TRACE(::testing::Message() << tracks.size() << " tracks, " << n << " channels");
        const std::string path = scratchPath("ffmpeg_channels.mxf");
        vevido::test::writeFfmpegSoundMovie(path, tracks);
        const std::vector<std::vector<std::int32_t>> decoded = vevido::test::ffmpegSoundChannels(path, tracks);
        ASSERT_EQ(decoded.size(), n);

        std::ifstream stored(path, std::ios::binary);
        MemoryStream stream(vevido::test::Bytes(std::vector<QelMxf::UInt8>((std::istreambuf_iterator<char>(stored)),
                                                                            std::istreambuf_iterator<char>())));
        InputFile in(stream);
        const std::vector<std::string> names = defaultAudioChannelNames(unsigned(n));
        std::set<std::string> named;
        for (const auto& entry : in.header.audioChannels()) named.insert(entry.first.text());
        EXPECT_EQ(named, std::set<std::string>(names.begin(), names.end()));

        // Each channel in the type its track stores.
        std::vector<std::vector<std::int32_t>> planes(n, std::vector<std::int32_t>(length, 0x5555));
        vevido::SmartPtr<AudioBuffer> buffer(new AudioBuffer(length));
        std::vector<SampleType> types;
        for (const SoundTrackLayout& track : tracks)
            types.insert(types.end(), track.Channels, track.Bits == 24 ? SampleType::Int24 : SampleType::Int16);
        std::vector<std::vector<std::int16_t>> shorts(n, std::vector<std::int16_t>(length, 0x5555));
        for (std::size_t k = 0; k < n; ++k) {
            char* base = types[k] == SampleType::Int24 ? reinterpret_cast<char*>(planes[k].data())
                                                       : reinterpret_cast<char*>(shorts[k].data());
            buffer->insert(names[k].c_str(), AudioSlice(types[k], base, sampleTypeSize(types[k])));
        }
        in.audioPosition = 0;
        in.readAudio(length, *buffer);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_EQ(types[k] == SampleType::Int24 ? planes[k][i] : shorts[k][i], decoded[k][i])
                    << names[k] << ", sample " << i;
    }
}
