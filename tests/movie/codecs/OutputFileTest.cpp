#include "movie/codecs/OutputFile.h"

#include <cmath>
#include <set>

#include "CodecTestSupport.h"
#include "movie/codecs/CodecRegistry.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

// What the stand-in codecs saw.
struct Record {
    std::vector<std::vector<std::pair<std::string, PixelType>>> created; // channel lists
    std::vector<const FrameBuffer*> compressed;
    int endOfStreams = 0;
};

// A picture codec standing in for another compression: one 4-byte chunk a
// frame, held back until endOfStream when holding; the last two modes yield
// the first two frames only, and endOfStream gives nothing or throws.
class StandInCodec : public VideoCodec {
public:
    enum Mode { Yields, Holds, StopsAfterTwo, FailsAfterTwo };

    StandInCodec(const Header& header, Mode mode, Record* record)
        : d(header.frameRate(), header.width(), header.height(), QelMxf::CodecUncompressed), mode(mode),
          record(record)
    {
        d.PixelLayout = {{'R', 8}};
    }
    QelMxf::VideoDescriptor* descriptor() override { return &d; }
    void compress(const FrameBuffer& frame) override
    {
        record->compressed.push_back(&frame);
        vevido::DataChunkPtr chunk(new vevido::DataChunk(4));
        std::memcpy(chunk->Data, &frames, 4);
        ++frames;
        if (mode == Yields || (mode != Holds && frames <= 2))
            storeData(chunk);
        else if (mode == Holds)
            held.push_back(chunk);
    }
    void decompress(const vevido::DataChunk&) override {}
    void endOfStream() override
    {
        ++record->endOfStreams;
        if (mode == FailsAfterTwo) throw QelMxf::IoExc("stand-in failed");
        for (const vevido::DataChunkPtr& chunk : held) storeData(chunk);
        held.clear();
    }

private:
    QelMxf::RGBADescriptor d;
    Mode mode;
    Record* record;
    std::vector<vevido::DataChunkPtr> held;
    int frames = 0;
};

class StandInInfo : public VideoCodecInfo {
public:
    StandInInfo(std::set<int> types, Int32 capabilities, StandInCodec::Mode mode, Record* record)
        : types(std::move(types)), bits(capabilities), mode(mode), record(record)
    {}
    bool canCompressType(PixelType type) const override { return types.count(int(type)) != 0; }
    Int32 capabilities() const override { return bits; }
    std::unique_ptr<VideoCodec> createForReading(const QelMxf::VideoDescriptor*, Header&, ChannelList&) const override
    {
        return nullptr;
    }
    std::unique_ptr<VideoCodec> createForWriting(const Header& header, const ChannelList& channels) const override
    {
        std::vector<std::pair<std::string, PixelType>> list;
        for (const auto& entry : channels) list.emplace_back(entry.first.text(), entry.second.type);
        record->created.push_back(list);
        return std::unique_ptr<VideoCodec>(new StandInCodec(header, mode, record));
    }

private:
    std::set<int> types;
    Int32 bits;
    StandInCodec::Mode mode;
    Record* record;
};

// Stands the codec in for a compression while it lives.
class StandIn {
public:
    StandIn(VideoCompression compression, std::set<int> types, Int32 capabilities,
            StandInCodec::Mode mode = StandInCodec::Yields)
        : compression(compression),
          previous(swapVideoCodecInfo(compression, std::unique_ptr<VideoCodecInfo>(
                                                       new StandInInfo(types, capabilities, mode, &record))))
    {}
    ~StandIn() { swapVideoCodecInfo(compression, std::move(previous)); }

    Record record;

private:
    VideoCompression compression;
    std::unique_ptr<VideoCodecInfo> previous;
};

Header pictureHeader(VideoCompression compression, const std::vector<std::string>& names, PixelType type,
                     const std::vector<std::string>& sound = {})
{
    return movieHeader(box(0, 0, 7, 5), compression, names, type, sound);
}

std::vector<std::pair<std::string, PixelType>> listOf(std::initializer_list<const char*> names, PixelType type)
{
    std::vector<std::pair<std::string, PixelType>> list;
    for (const char* name : names) list.emplace_back(name, type);
    return list;
}

// Sample counts of the stored sound elements (stereo, 16-bit).
std::vector<std::int64_t> soundFrames(MemoryStream& stream)
{
    StoredMovie stored(stream);
    std::vector<std::int64_t> counts;
    for (std::int64_t size : stored.soundSizes) counts.push_back(size < 0 ? -1 : size / 4);
    return counts;
}

} // namespace

TEST(OutputFile, ChannelGroupsByCapabilities)
{
    {
        // Uncompressed carries R, G, B and A; Z is not written.
        MemoryStream stream;
        OutputFile out(stream, pictureHeader(VideoCompression::Uncompressed, {"R", "G", "B", "A", "Z"}, P::UInt8));
        ASSERT_EQ(out.videoTracks.size(), 1u);
        std::vector<std::string> names;
        for (const auto& entry : out.videoTracks.front().channels) names.push_back(entry.first.text());
        EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
        EXPECT_EQ(out.videoTracks.front().key, 0x15010200u);
        EXPECT_TRUE(out.audioTracks.empty());
    }
    {
        // JPEG-like: R, G, B only.
        StandIn jpeg(VideoCompression::JPEG, {0}, CarriesRGB);
        MemoryStream stream;
        OutputFile out(stream, pictureHeader(VideoCompression::JPEG, {"R", "G", "B", "A", "Z"}, P::UInt8));
        ASSERT_EQ(jpeg.record.created.size(), 1u);
        EXPECT_EQ(jpeg.record.created[0], listOf({"B", "G", "R"}, P::UInt8));
    }
    {
        // OpenEXR-like: every channel, 8-bit coerced to half.
        StandIn exr(VideoCompression::OpenEXR, {5, 6, 7}, 0x3f);
        MemoryStream stream;
        OutputFile out(stream, pictureHeader(VideoCompression::OpenEXR, {"R", "G", "B", "A", "Z"}, P::UInt8));
        ASSERT_EQ(exr.record.created.size(), 1u);
        EXPECT_EQ(exr.record.created[0], listOf({"A", "B", "G", "R", "Z"}, P::Half));
        EXPECT_EQ(out.videoTracks.front().channels.find("Z").type, P::Half);
    }
    {
        // PNG-like with only Y: no picture track, and without sound nothing.
        StandIn png(VideoCompression::PNG, {0, 3}, 0x1f);
        MemoryStream stream;
        EXPECT_EQ(errorOf([&] { OutputFile(stream, pictureHeader(VideoCompression::PNG, {"Y"}, P::UInt8)); }),
                  "No codecs to write");
        OutputFile soundOnly(stream, pictureHeader(VideoCompression::PNG, {"Y"}, P::UInt8, {"Left", "Right"}));
        EXPECT_TRUE(soundOnly.videoTracks.empty());
        ASSERT_EQ(soundOnly.audioTracks.size(), 1u);
        EXPECT_EQ(soundOnly.audioTracks.front().key, 0x16010100u);
    }
    MemoryStream stream;
    EXPECT_EQ(errorOf([&] { OutputFile(stream, pictureHeader(VideoCompression(42), {"R"}, P::UInt8)); }),
              "Requested VideoCodecInfo for unknown compression.");
    EXPECT_EQ(errorOf([&] { OutputFile(stream, pictureHeader(VideoCompression::Uncompressed, {"R"}, P::UInt32)); }),
              "Trying to push ID channel to incompatible codec");
    Header noChannels = pictureHeader(VideoCompression::Uncompressed, {"R"}, P::UInt8);
    noChannels.erase("channels");
    EXPECT_EQ(errorOf([&] { OutputFile(stream, noChannels); }), "Cannot find image attribute");
}

TEST(OutputFile, RatesAreRefusedUnlessAboveZero)
{
    struct Case {
        Rational frameRate, sampleRate;
        bool sound;
        const char* error;
    };
    const Case cases[] = {
        {Rational(0, 1), Rational(48000, 1), false, "Invalid frameRate"},
        {Rational(25, 0), Rational(48000, 1), false, "Invalid frameRate"},
        {Rational(-25, 1), Rational(48000, 1), false, "Invalid frameRate"},
        {Rational(25, -1), Rational(48000, 1), true, "Invalid frameRate"},
        {Rational(25, 1), Rational(0, 1), true, "Invalid sampleRate"},
        {Rational(25, 1), Rational(48000, 0), true, "Invalid sampleRate"},
        {Rational(25, 1), Rational(-48000, 1), true, "Invalid sampleRate"},
        {Rational(25, 1), Rational(0, 1), false, nullptr}, // no sound: the rate is not used
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        Header header = movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P::UInt8,
                                    c.sound ? std::vector<std::string>{"Mono"} : std::vector<std::string>{},
                                    SampleType::Int16, c.frameRate, c.sampleRate);
        const std::string error = errorOf([&] { OutputFile out(stream, header); });
        EXPECT_EQ(error, c.error ? c.error : "(nothing thrown)") << c.frameRate.Numerator << "/"
                                                                 << c.frameRate.Denominator;
        if (c.error) {
            EXPECT_THROW(OutputFile(stream, header), QelMxf::ArgExc);
        }
    }
}

// Sound is cut into one block per video frame: exactly 1920 samples at 25
// and 48000; at 30000/1001 the blocks add up to the rounded ideal position.
TEST(OutputFile, SoundCutPerFrame)
{
    struct Case {
        Rational frameRate;
        int frames;
        std::size_t piece;
    };
    const Case cases[] = {
        {Rational(25, 1), 6, 1000},
        {Rational(30000, 1001), 10, 777},
        {Rational(30000, 1001), 10, 5000},
        {Rational(2500000, 100000), 4, 1920}, // 25 per second, beyond 32 bits in the formula
    };
    for (const Case& c : cases) {
        PatternMovie spec;
        spec.frameRate = c.frameRate;
        spec.frames = c.frames;
        spec.piece = c.piece;
        const double perFrame = 48000.0 * c.frameRate.Denominator / c.frameRate.Numerator;
        spec.samples = std::uint64_t(perFrame * c.frames + 0.5);
        MemoryStream stream;
        writeMovie(stream, spec);
        std::vector<std::int64_t> counts = soundFrames(stream);
        ASSERT_EQ(counts.size(), std::size_t(c.frames));
        std::int64_t total = 0;
        for (int k = 0; k < c.frames; ++k) {
            total += counts[k];
            EXPECT_EQ(total, std::int64_t(perFrame * (k + 1) + 0.5)) << c.frameRate.Numerator << " frame " << k;
        }
        if (c.frameRate.Denominator == 1001) {
            EXPECT_EQ(std::vector<std::int64_t>(counts.begin(), counts.begin() + 10),
                      (std::vector<std::int64_t>{1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601, 1602}));
        }
    }
}

// Ten frames with sound for 9.5, 8.5, 8 and 0 frames: the frame being
// collected is padded and silent frames follow up to the tenth; sound for
// 10.5 frames keeps ten.
TEST(OutputFile, SoundIsCompletedToTheLastFrame)
{
    for (double soundFrames : {9.5, 8.5, 8.0, 0.25, 10.5}) {
        PatternMovie spec;
        spec.samples = std::uint64_t(1920 * soundFrames);
        MemoryStream stream;
        writeMovie(stream, spec);
        StoredMovie stored(stream);
        ASSERT_EQ(stored.soundSizes.size(), 10u) << soundFrames;
        for (int f = 0; f < 10; ++f) {
            ASSERT_EQ(stored.soundSizes[f], 1920 * 4) << soundFrames << " frame " << f;
            for (int s = 0; s < 1920; ++s) {
                const std::uint64_t position = std::uint64_t(f) * 1920 + s;
                for (int c = 0; c < 2; ++c) {
                    std::int16_t v;
                    std::memcpy(&v, &stored.sound[f][(s * 2 + c) * 2], 2);
                    const std::int16_t want = position < spec.samples ? std::int16_t(soundPattern(c, position)) : 0;
                    if (v != want) {
                        ADD_FAILURE() << soundFrames << ": frame " << f << " sample " << s << " channel " << c;
                        s = 1920;
                        break;
                    }
                }
            }
        }
    }

    // No sound pushed at all: ten silent frames.
    PatternMovie spec;
    MemoryStream stream;
    writeMovie(stream, spec);
    EXPECT_EQ(soundFrames(stream), std::vector<std::int64_t>(10, 1920));
}

TEST(OutputFile, SoundOfLessThanAFrameWaits)
{
    MemoryStream stream;
    OutputFile out(stream, movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P::UInt8,
                                       {"Left", "Right"}));
    TestSound first({"Left", "Right"}, 1000, 0);
    out.pushAudio(*first.buffer);
    EXPECT_EQ(out.audioFramesWritten, 0);
    ASSERT_TRUE(out.audioTracks.front().pending);
    EXPECT_EQ(out.audioTracks.front().pending->length, 1920u);
    // The caller's read heads do not move; the output file reads from them on.
    EXPECT_EQ(first.buffer->remaining("Left"), 1000u);
    TestSound second({"Left", "Right"}, 1200, 500);
    second.buffer->advance("Left", 500);
    second.buffer->advance("Right", 500);
    out.pushAudio(*second.buffer);
    EXPECT_EQ(out.audioFramesWritten, 0);
    TestSound third({"Left", "Right"}, 1000, 1700);
    out.pushAudio(*third.buffer);
    EXPECT_EQ(out.audioFramesWritten, 1);
    EXPECT_EQ(out.audioTracks.front().pending->length, 1920u);
    EXPECT_EQ(out.audioTracks.front().pending->remaining("Left"), 1920u - 780u);
}

TEST(OutputFile, SoundNobodyCarries)
{
    MemoryStream stream;
    OutputFile pictures(stream, movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P::UInt8));
    TestSound stereo({"Left", "Right"}, 100);
    EXPECT_EQ(errorOf([&] { pictures.pushAudio(*stereo.buffer); }),
              "No sound track takes any of the buffer's channels");
    EXPECT_THROW(pictures.pushAudio(*stereo.buffer), QelMxf::LogicExc);

    MemoryStream other;
    OutputFile out(other, movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P::UInt8, {"Mono"}));
    TestSound elsewhere({"Left", "Right"}, 100);
    EXPECT_THROW(out.pushAudio(*elsewhere.buffer), QelMxf::LogicExc);
    // Channels no track carries are passed over; the rest is written.
    TestSound mixed({"Extra", "Mono"}, 3000);
    out.pushAudio(*mixed.buffer);
    EXPECT_EQ(out.audioFramesWritten, 1);

    // Read heads out of step: a frame cannot be completed from what is left.
    MemoryStream third;
    OutputFile stepped(third, movieHeader(box(0, 0, 3, 3), VideoCompression::Uncompressed, {"R"}, P::UInt8,
                                          {"Left", "Right"}));
    TestSound uneven({"Left", "Right"}, 5000);
    uneven.buffer->advance("Right", 5000);
    EXPECT_EQ(errorOf([&] { stepped.pushAudio(*uneven.buffer); }), "Sound channels are out of step");
}

TEST(OutputFile, FramesOfTheChannelTypesAreNotCopied)
{
    StandIn png(VideoCompression::PNG, {0, 3}, 0x1f);
    MemoryStream stream;
    OutputFile out(stream, pictureHeader(VideoCompression::PNG, {"R", "G", "B"}, P::UInt16));
    TestFrame exact(box(0, 0, 7, 5), {"R", "G", "B"}, P::UInt16, 0);
    out.pushFrame(*exact.buffer);
    TestFrame halves(box(0, 0, 7, 5), {"R", "G", "B"}, P::Half, 1);
    out.pushFrame(*halves.buffer);
    TestFrame missing(box(0, 0, 7, 5), {"R", "G"}, P::UInt16, 2);
    out.pushFrame(*missing.buffer);
    ASSERT_EQ(png.record.compressed.size(), 3u);
    EXPECT_EQ(png.record.compressed[0], exact.buffer.GetPtr());
    EXPECT_NE(png.record.compressed[1], halves.buffer.GetPtr());
    EXPECT_NE(png.record.compressed[2], missing.buffer.GetPtr());
    EXPECT_EQ(out.framesPushed, 3);
    EXPECT_EQ(out.chunksWritten, 3);
}

// Picture data windows away from (0, 0), converted or not, are written with
// the frame's own window.
TEST(OutputFile, ConvertedFramesKeepTheirWindow)
{
    const Imath::Box2i window = box(10, 20, 25, 31);
    MemoryStream stream;
    Header header = movieHeader(window, VideoCompression::Uncompressed, {"R", "G", "B"}, P::UInt16);
    {
        OutputFile out(stream, header);
        TestFrame frame(window, {"R", "G", "B"}, P::UInt8, 3); // converted to 16 bits
        out.pushFrame(*frame.buffer);
        out.finish();
    }
    InputFile in(stream);
    vevido::SmartPtr<FrameBuffer> back = newPlanarFrameBuffer(window, in.header.channels());
    in.getFrame(0, *back);
    for (const char* name : {"R", "G", "B"})
        for (int y = window.min.y; y <= window.max.y; ++y)
            for (int x = window.min.x; x <= window.max.x; ++x)
                ASSERT_EQ(sampleAt(*back->findSlice(name), x, y),
                          samplePattern(P::UInt8, 3, name[0] == 'R' ? 0 : name[0] == 'G' ? 1 : 2, x, y) * 257)
                    << name << x << "," << y;
}

TEST(OutputFile, DelayedCodecsAreFlushed)
{
    StandIn held(VideoCompression::PNG, {0}, 0x1f, StandInCodec::Holds);
    MemoryStream stream;
    {
        OutputFile out(stream, pictureHeader(VideoCompression::PNG, {"R", "G", "B"}, P::UInt8, {"Left", "Right"}));
        for (int f = 0; f < 5; ++f) {
            TestFrame frame(box(0, 0, 7, 5), {"R", "G", "B"}, P::UInt8, f);
            out.pushFrame(*frame.buffer);
        }
        TestSound sound({"Left", "Right"}, 5 * 1920);
        out.pushAudio(*sound.buffer);
        EXPECT_EQ(out.chunksWritten, 0);
        out.finish();
        EXPECT_EQ(out.chunksWritten, 5);
        EXPECT_EQ(held.record.endOfStreams, 1);
    }
    StoredMovie stored(stream);
    EXPECT_EQ(stored.pictureSizes, std::vector<std::int64_t>(5, 4));
    EXPECT_EQ(stored.soundSizes, std::vector<std::int64_t>(5, 1920 * 4));
}

TEST(OutputFile, ACodecThatNeverYieldsEndsTheFlush)
{
    StandIn silent(VideoCompression::PNG, {0}, 0x1f, StandInCodec::StopsAfterTwo);
    MemoryStream stream;
    {
        OutputFile out(stream, pictureHeader(VideoCompression::PNG, {"R", "G", "B"}, P::UInt8, {"Mono"}));
        for (int f = 0; f < 3; ++f) {
            TestFrame frame(box(0, 0, 7, 5), {"R", "G", "B"}, P::UInt8, f);
            out.pushFrame(*frame.buffer);
        }
        EXPECT_EQ(errorOf([&] { out.finish(); }), "Codec did not yield every frame");
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(silent.record.endOfStreams, 1);
        EXPECT_EQ(out.audioFramesWritten, 3); // sound was still completed
        out.finish(); // nothing more, nothing thrown
        EXPECT_EQ(errorOf([&] { TestFrame f(box(0, 0, 7, 5), {"R"}, P::UInt8, 0); out.pushFrame(*f.buffer); }),
                  "Output file is finished");
    }
    // The file was closed with the two whole frames it has.
    QelMxf::InputFile in(stream);
    EXPECT_EQ(in.duration(), 2);
}

TEST(OutputFile, FailuresLeaveOnceAndTheFileIsClosed)
{
    StandIn failing(VideoCompression::PNG, {0}, 0x1f, StandInCodec::FailsAfterTwo);
    MemoryStream stream;
    {
        OutputFile out(stream, pictureHeader(VideoCompression::PNG, {"R", "G", "B"}, P::UInt8));
        for (int f = 0; f < 3; ++f) { // the third is held back, so finish must flush
            TestFrame frame(box(0, 0, 7, 5), {"R", "G", "B"}, P::UInt8, f);
            out.pushFrame(*frame.buffer);
        }
        EXPECT_EQ(errorOf([&] { out.finish(); }), "stand-in failed");
        EXPECT_TRUE(out.finished);
        EXPECT_NO_THROW(out.finish());
    } // the destructor throws nothing either
    QelMxf::InputFile closed(stream);
    EXPECT_EQ(closed.duration(), 2);

    // A destructor that has to finish reports instead of throwing.
    MemoryStream other;
    vevido::MessageCapture messages;
    {
        OutputFile out(other, pictureHeader(VideoCompression::PNG, {"R", "G", "B"}, P::UInt8));
        for (int f = 0; f < 3; ++f) {
            TestFrame frame(box(0, 0, 7, 5), {"R", "G", "B"}, P::UInt8, f);
            out.pushFrame(*frame.buffer);
        }
    }
    EXPECT_NE(messages.Text().find("Finishing the output file failed: stand-in failed"), std::string::npos);

    // A stream that fails: the writer's error, once.
    MemoryStream failingStream;
    failingStream.WritesAllowed = 20000;
    {
        OutputFile out(failingStream, movieHeader(box(0, 0, 63, 63), VideoCompression::Uncompressed, {"R", "G", "B"},
                                                  P::UInt8));
        std::string error;
        for (int f = 0; f < 20 && error.empty(); ++f) {
            TestFrame frame(box(0, 0, 63, 63), {"R", "G", "B"}, P::UInt8, f);
            error = errorOf([&] { out.pushFrame(*frame.buffer); });
            if (error == "(nothing thrown)") error.clear();
        }
        EXPECT_FALSE(error.empty());
        EXPECT_THROW(out.finish(), QelMxf::IoExc);
        EXPECT_NO_THROW(out.finish());
    }
}
