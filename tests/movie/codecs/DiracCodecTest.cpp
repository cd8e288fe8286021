/*
 * Tests the Dirac video codec from outside by building writing and reading codecs through the
 * codec registry and checking what passes between them. Lossless round trips must return exact
 * samples, quality settings must trade bytes for fidelity, and chunks must match a directly driven
 * library encoder byte for byte and hold exactly three parse units. Pictures must carry their
 * stream position, and damaged chunks or refused headers and descriptors must fail with exact
 * messages. The anonymous namespace holds the shared helpers: header and codec makers, a
 * parse-unit splitter, a smooth test picture, a PSNR measure and a guard that silences standard
 * error.
 */
#include "movie/codecs/DiracCodec.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "CodecTestSupport.h"
#include "movie/codecs/CodecRegistry.h"
#include "platform/Schro.h"
#include "tests/platform/SchroDriver.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

const std::vector<std::string> rgb = {"R", "G", "B"};
const std::vector<std::string> yCbCr = {"Y", "Cb", "Cr"};

// A quality of 0 leaves setVideoQuality uncalled, so the header keeps what movieHeader gives; the
// lossless tests and the plain writers below rely on that.
Header diracHeader(const Imath::Box2i& window, const std::vector<std::string>& channels, int quality = 0,
                   PixelType type = P::UInt8)
{
    Header header = movieHeader(window, VideoCompression::Dirac, channels, type);
    if (quality) header.setVideoQuality(quality);
    return header;
}

// Looks the codec up by compression kind and codes every channel the header names.
std::unique_ptr<VideoCodec> writer(const Header& header)
{
    return getVideoCodecInfo(VideoCompression::Dirac)->createForWriting(header, header.channels());
}

// The header passed here is a 1x1 placeholder: the data window comes from the descriptor, as
// LosslessRGBIsExact checks, and the channels the reader will deliver are written into the
// caller's list.
std::unique_ptr<VideoCodec> reader(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
{
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Dirac, AudioCompression::PCM, 0, 0);
    return getVideoCodecInfoForMxfCode(descriptor->codec())->createForReading(descriptor, ignored, channels);
}

// code is the parse code byte of a unit, or -1 for trailing bytes that form no whole unit; length
// is in bytes.
struct Unit {
    int code;
    std::size_t length;
};

// The parse units of a chunk by their own next parse offsets; code -1 for
// bytes that are no whole unit.
std::vector<Unit> unitsOf(const vevido::DataChunk& chunk)
{
    std::vector<Unit> units;
    std::size_t at = 0;
    while (at < chunk.Size) {
        // A zero length means no complete unit starts here, so everything left is recorded as one
        // -1 unit and the walk stops; otherwise the next unit begins length bytes on.
        const std::size_t length = schro_parse_unit_length(chunk.Data + at, std::size_t(chunk.Size) - at);
        if (!length) {
            units.push_back(Unit{-1, std::size_t(chunk.Size) - at});
            break;
        }
        // The parse code is read at its fixed offset inside the unit's parse header.
        units.push_back(Unit{chunk.Data[at + SCHRO_PARSE_CODE_OFFSET], length});
        at += length;
    }
    return units;
}

// Gradients with an edge in each channel and a little grain: what pictures
// look like, unlike the noise of samplePattern.
struct SmoothFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> memory;

    // Samples are interleaved R, G, B at 3 bytes per pixel with a row stride of w * 3, and the
    // slices point into memory, so the buffer's contents last only as long as this object.
    explicit SmoothFrame(const Imath::Box2i& window) : buffer(new FrameBuffer(window))
    {
        const int w = window.max.x - window.min.x + 1;
        const int h = window.max.y - window.min.y + 1;
        memory.resize(std::size_t(w) * h * 3);
        // A fixed seed makes the grain, and so every size and PSNR measured from it, the same on
        // every run.
        std::mt19937 grain(7);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // A product of sine and cosine stays within 0.15 to 0.85; the 9 * c term
                    // shifts the phase per channel so the channels differ.
                    double v = 0.5 + 0.35 * std::sin((x + 9.0 * c) / 11.0) * std::cos(y / 13.0);
                    // The region right of w / 2 and below h / 3 is flat at 0.2, 0.4 and 0.6 for R,
                    // G and B, giving a hard edge against the gradient.
                    if (x > w / 2 && y > h / 3) v = 0.2 + 0.2 * c;
                    // Grain adds -12 to +12 levels out of 255, and the result is clamped to [0, 1]
                    // before quantising.
                    v = std::min(1.0, std::max(0.0, v + (int(grain() % 25) - 12) / 255.0));
                    memory[(std::size_t(y) * w + x) * 3 + c] = std::uint8_t(std::lround(v * 255));
                }
        char* start = reinterpret_cast<char*>(memory.data());
        for (int c = 0; c < 3; ++c)
            buffer->insert(rgb[c].c_str(),
                           Slice(P::UInt8, sliceBase(start + c, window, 3, std::size_t(w) * 3), 3, std::size_t(w) * 3));
    }
};

// Measures peak signal to noise over R, G and B across the source's data window as 10 log10(255² ·
// n / Σd²), which is infinite when nothing differs. A mean squared error of 1 gives 10
// log10(65025) ≈ 48.1 dB; the 30 dB floor used below allows a mean squared error of up to about
// 65.
double psnr(const FrameBuffer& decoded, const FrameBuffer& source)
{
    const Imath::Box2i& w = source.dataWindow;
    double squares = 0;
    double samples = 0;
    for (const std::string& name : rgb)
        for (int y = w.min.y; y <= w.max.y; ++y)
            for (int x = w.min.x; x <= w.max.x; ++x) {
                const double d =
                    sampleAt(*decoded.findSlice(name.c_str()), x, y) - sampleAt(*source.findSlice(name.c_str()), x, y);
                squares += d * d;
                samples += 1;
            }
    return squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / squares);
}

// Gives "name type " for each channel in the list's order, which the tests expect to be
// alphabetical, as in "B0 G0 R0 ".
std::string namesOf(const ChannelList& channels)
{
    std::string text;
    for (const auto& channel : channels)
        text += std::string(channel.first.text()) + std::to_string(int(channel.second.type)) + " ";
    return text;
}

// libavcodec reports damaged pictures and sizes it refuses on standard
// error, at the level every writing codec sets again; a passing test prints
// nothing.
class QuietLibrary {
public:
    // Keeps a duplicate of descriptor 2 and points 2 at /dev/null for this object's lifetime;
    // stderr is flushed first so earlier buffered text still reaches the real stream.
    QuietLibrary() : saved(dup(2))
    {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietLibrary()
    {
        // Flushing before restoring sends anything buffered while quiet to /dev/null rather than
        // to the restored stream.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }

private:
    int saved;
};

} // namespace

// Each case codes two frames and decodes them with a separate reader. The writer lays planes out
// as G, B, R at the pixel type's bit depth, while the reader announces B, G, R, and the samples
// must match exactly.
TEST(DiracCodec, LosslessRGBIsExact)
{
    struct Case {
        Imath::Box2i window;
        PixelType type;
        int threads;
    };
    const Case cases[] = {
        {box(0, 0, 63, 47), P::UInt8, 0},
        {box(0, 0, 32, 16), P::UInt8, 0}, // one row and column past a slice, padded to 17 rows
        {box(0, 0, 19, 9), P::UInt8, 0},  // below one slice
        {box(0, 0, 0, 0), P::UInt8, 0},
        {box(4, 6, 40, 30), P::UInt8, 0}, // a data window off the origin
        {box(0, 0, 199, 99), P::UInt8, 3},
        {box(0, 0, 47, 20), P::UInt10, 0}, // not asked of the codec by the output file, but coded
        {box(0, 0, 47, 20), P::UInt12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.max.x - c.window.min.x + 1 << "x"
                                          << c.window.max.y - c.window.min.y + 1 << " type " << int(c.type));
        // Runs the case on a pool of c.threads threads; the cases use 0, 2 and 3.
        PoolThreads pool(c.threads);
        const Header header = diracHeader(c.window, rgb, 0, c.type);
        std::unique_ptr<VideoCodec> writing = writer(header);
        EXPECT_EQ(writing->descriptor()->codec(), QelMxf::CodecDiracRGB);
        // UInt8, UInt10 and UInt12 map to 8, 10 and 12 bits; no other type reaches this line.
        const std::string depth = std::to_string(c.type == P::UInt8 ? 8 : c.type == P::UInt10 ? 10 : 12);
        EXPECT_EQ(layoutOf(*writing), "G" + depth + " B" + depth + " R" + depth + " ");

        ChannelList announced;
        std::unique_ptr<VideoCodec> reading = reader(writing->descriptor(), announced);
        EXPECT_EQ(namesOf(announced), "B" + std::to_string(int(c.type)) + " G" + std::to_string(int(c.type)) + " R" +
                                          std::to_string(int(c.type)) + " ");
        EXPECT_EQ(reading->dataWindow(), c.window);
        // A second frame checks that a codec that has already coded once still round-trips
        // exactly.
        for (int f = 0; f < 2; ++f) {
            TestFrame frame(c.window, rgb, c.type, f);
            vevido::DataChunkPtr chunk = compressed(*writing, *frame.buffer);
            ASSERT_TRUE(chunk);
            vevido::SmartPtr<FrameBuffer> decoded = decompressed(*reading, *chunk);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->dataWindow, c.window);
            EXPECT_TRUE(holdsPattern(*decoded, rgb, c.type, f));
        }
    }
}

// Quality buys bits and fidelity; the least of it still gives a picture.
TEST(DiracCodec, QualityRaisesFidelity)
{
    // Each quality gets a fresh writer, so only the setting changes between steps.
    const Imath::Box2i window = box(0, 0, 95, 63);
    SmoothFrame source(window);
    // Starting both at zero lets the first step pass on any positive size and any PSNR.
    double lastPsnr = 0;
    std::uint64_t lastSize = 0;
    for (int quality : {1, 20, 50, 80, 100}) {
        SCOPED_TRACE(::testing::Message() << "quality " << quality);
        std::unique_ptr<VideoCodec> writing = writer(diracHeader(window, rgb, quality));
        vevido::DataChunkPtr chunk = compressed(*writing, *source.buffer);
        ASSERT_TRUE(chunk);
        ChannelList announced;
        std::unique_ptr<VideoCodec> reading = reader(writing->descriptor(), announced);
        vevido::SmartPtr<FrameBuffer> decoded = decompressed(*reading, *chunk);
        ASSERT_TRUE(decoded);
        const double value = psnr(*decoded, *source.buffer);
        EXPECT_GT(value, 30.0);
        // Fidelity may stay level between steps, but size must strictly grow: for example, 20 must
        // cost more bytes than 1.
        EXPECT_GE(value, lastPsnr);
        EXPECT_GT(chunk->Size, lastSize);
        lastPsnr = value;
        lastSize = chunk->Size;
    }
}

// The codec drives the library as the stand-in's own tests do: lossless
// or "quality" videoQuality / 10, intra only, the data window's size at the
// header's rate, full range RGB with green, blue, red in planes 0, 1, 2, or
// the 8-bit video range for Y'CbCr. The chunks are the same bytes.
TEST(DiracCodec, DrivesTheLibraryWithTheHeadersSettings)
{
    struct Case {
        std::vector<std::string> channels;
        // For RGB the planes are G, B, R, so pattern plane p lands on the channel the codec puts
        // in plane p, matching the picture built below.
        std::vector<std::string> planes; // in plane order
        int quality;
        Rational rate;
    };
    const Case cases[] = {
        {rgb, {"G", "B", "R"}, 0, Rational(25, 1)}, {rgb, {"G", "B", "R"}, 80, Rational(30000, 1001)},
        {rgb, {"G", "B", "R"}, 1, Rational(25, 1)}, {yCbCr, yCbCr, 0, Rational(25, 1)},
        {yCbCr, yCbCr, 35, Rational(50, 1)},
    };
    const Imath::Box2i window = box(0, 0, 70, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.planes[0] << " quality " << c.quality);
        Header header = diracHeader(window, c.channels, c.quality);
        header.frameRate() = c.rate;
        std::unique_ptr<VideoCodec> writing = writer(header);
        // The frame's channels are named in plane order, so sample pattern p goes to the channel
        // the codec places in plane p.
        TestFrame frame(window, c.planes, P::UInt8, 1);
        vevido::DataChunkPtr chunk = compressed(*writing, *frame.buffer);
        ASSERT_TRUE(chunk);

        // 71 by 41 is the window's size, because box bounds are inclusive: 0..70 by 0..40.
        schrotest::Coding coding{71, 41};
        coding.rgb = c.channels == rgb;
        // Header quality maps to a tenth on the library's scale, so 80 gives 8.0 and 35 gives 3.5;
        // 0 becomes -1, the lossless setting.
        coding.quality = c.quality ? c.quality / 10.0 : -1;
        coding.rateNum = c.rate.Numerator;
        coding.rateDen = c.rate.Denominator;
        schrotest::Picture picture(71, 41);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < 41; ++y)
                for (int x = 0; x < 71; ++x) picture.at(p, x, y) = std::uint16_t(samplePattern(P::UInt8, 1, p, x, y));
        schrotest::EncoderPtr direct = schrotest::NewEncoder(coding);
        ASSERT_TRUE(direct);
        // Equality of the whole byte strings shows the codec sets nothing the direct encoder does
        // not, for every case.
        EXPECT_EQ(BytesOf(*chunk), schrotest::Compress(direct.get(), picture, SCHRO_FRAME_FORMAT_U8_444));
    }
}

// Sequence header, auxiliary data, picture: nothing else, no end of
// sequence. A sequence header and a picture alone decode as well.
TEST(DiracCodec, ChunksHoldOnePicturesUnits)
{
    // Checked lossless and lossy alike.
    for (int quality : {0, 80}) {
        const Imath::Box2i window = box(0, 0, 40, 20);
        std::unique_ptr<VideoCodec> writing = writer(diracHeader(window, rgb, quality));
        TestFrame frame(window, rgb, P::UInt8, 0);
        vevido::DataChunkPtr chunk = compressed(*writing, *frame.buffer);
        ASSERT_TRUE(chunk);
        const std::vector<Unit> units = unitsOf(*chunk);
        ASSERT_EQ(units.size(), 3u) << quality;
        EXPECT_EQ(units[0].code, SCHRO_PARSE_CODE_SEQUENCE_HEADER);
        EXPECT_EQ(units[1].code, SCHRO_PARSE_CODE_AUXILIARY_DATA);
        EXPECT_TRUE(schro_parse_code_is_picture(std::uint8_t(units[2].code)));
        EXPECT_EQ(units[2].code, 0xE8);

        std::vector<QelMxf::UInt8> bytes = BytesOf(*chunk);
        // Removes the auxiliary data unit, bytes [length0, length0 + length1), leaving the
        // sequence header directly before the picture.
        bytes.erase(bytes.begin() + std::ptrdiff_t(units[0].length),
                    bytes.begin() + std::ptrdiff_t(units[0].length + units[1].length));
        ChannelList announced;
        std::unique_ptr<VideoCodec> reading = reader(writing->descriptor(), announced);
        vevido::SmartPtr<FrameBuffer> decoded = decompressed(*reading, *ChunkOf(bytes));
        ASSERT_TRUE(decoded);
        vevido::SmartPtr<FrameBuffer> whole = decompressed(*reading, *chunk);
        ASSERT_TRUE(whole);
        // The shortened chunk must decode to the same samples as the whole one, so the auxiliary
        // data adds nothing to decoding.
        EXPECT_TRUE(sameSamples(*decoded, *whole, rgb));
    }
}

// Every frame gives its chunk at once, in order; the end of the stream
// drains nothing, however often it is called.
TEST(DiracCodec, OneChunkPerFrameInOrder)
{
    const Imath::Box2i window = box(0, 0, 35, 19);
    std::unique_ptr<VideoCodec> writing = writer(diracHeader(window, rgb));
    std::vector<vevido::DataChunkPtr> chunks;
    for (int f = 0; f < 5; ++f) {
        TestFrame frame(window, rgb, P::UInt8, f);
        chunks.push_back(compressed(*writing, *frame.buffer));
    }
    // Calling endOfStream repeatedly must keep yielding no data.
    for (int i = 0; i < 3; ++i) {
        writing->endOfStream();
        EXPECT_FALSE(writing->getNextData());
    }
    // After the end of the stream no frame can be coded.
    TestFrame late(window, rgb, P::UInt8, 5);
    EXPECT_EQ(errorOf([&] { writing->compress(*late.buffer); }), "Error encoding frame");

    ChannelList announced;
    std::unique_ptr<VideoCodec> reading = reader(writing->descriptor(), announced);
    // Decoding out of order, as 3, 0, 4, 1, 2, shows each chunk decodes on its own, with no state
    // carried from the frame before.
    for (int f : {3, 0, 4, 1, 2}) {
        ASSERT_TRUE(chunks[std::size_t(f)]);
        vevido::SmartPtr<FrameBuffer> decoded = decompressed(*reading, *chunks[std::size_t(f)]);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(holdsPattern(*decoded, rgb, P::UInt8, f)) << f;
        // A reading codec holds nothing back.
        reading->endOfStream();
        EXPECT_FALSE(reading->getNextFrame());
    }
}

// Codecs made alike, each told the place of the frame it codes, give the
// chunks one codec coding every frame in turn gives: pictures numbered by
// their place in the stream, not by the frames each codec coded.
TEST(DiracCodec, PicturesNumberedByTheirPlace)
{
    const Imath::Box2i window = box(0, 0, 35, 19);
    const Header header = diracHeader(window, rgb, 70);
    std::vector<std::vector<QelMxf::UInt8>> inTurn;
    std::unique_ptr<VideoCodec> one = writer(header);
    for (int f = 0; f < 4; ++f) {
        TestFrame frame(window, rgb, P::UInt8, f);
        vevido::DataChunkPtr chunk = compressed(*one, *frame.buffer);
        ASSERT_TRUE(chunk);
        inTurn.push_back(BytesOf(*chunk));
    }
    // The number lies after the picture unit's parse header.
    const vevido::DataChunkPtr last = ChunkOf(inTurn[3]);
    const std::vector<Unit> units = unitsOf(*last);
    ASSERT_EQ(units.size(), 3u);
    // The picture number starts right after the picture unit's parse header, which follows the
    // sequence header and auxiliary units.
    const std::size_t at = units[0].length + units[1].length + SCHRO_PARSE_HEADER_SIZE;
    EXPECT_EQ(std::vector<QelMxf::UInt8>(inTurn[3].begin() + std::ptrdiff_t(at), inTurn[3].begin() + std::ptrdiff_t(at + 4)),
              (std::vector<QelMxf::UInt8>{0, 0, 0, 3}));

    std::unique_ptr<VideoCodec> seats[2] = {writer(header), writer(header)};
    // Odd frames go to seats[0] and even ones to seats[1], out of order as 1, 0, 3, 2;
    // setFrameNumber before each compress must make every chunk equal the one-codec chunk for that
    // frame, byte for byte.
    for (int f : {1, 0, 3, 2}) {
        VideoCodec& codec = *seats[f % 2 == 1 ? 0 : 1];
        codec.setFrameNumber(QelMxf::UInt64(f));
        TestFrame frame(window, rgb, P::UInt8, f);
        vevido::DataChunkPtr chunk = compressed(codec, *frame.buffer);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(BytesOf(*chunk), inTurn[std::size_t(f)]) << f;
    }
}

// A damaged chunk decodes to a frame or is refused with why, never hangs,
// and leaves the codec able to decode the next good chunk.
TEST(DiracCodec, DamagedChunksFailWithoutHanging)
{
    const Imath::Box2i window = box(0, 0, 47, 33);
    std::unique_ptr<VideoCodec> writing = writer(diracHeader(window, rgb));
    TestFrame frame(window, rgb, P::UInt8, 0);
    vevido::DataChunkPtr good = compressed(*writing, *frame.buffer);
    ASSERT_TRUE(good);
    const std::vector<std::uint8_t> bytes = BytesOf(*good);
    const std::vector<Unit> units = unitsOf(*good);
    ASSERT_EQ(units.size(), 3u);
    // The byte offset at which the picture unit starts, after the sequence header and auxiliary
    // data.
    const std::size_t picture = units[0].length + units[1].length;

    // stderr stays silenced until the end of the test, covering every damaged decode below.
    QuietLibrary quiet;
    ChannelList announced;
    std::unique_ptr<VideoCodec> reading = reader(writing->descriptor(), announced);
    auto decodesGood = [&] {
        vevido::SmartPtr<FrameBuffer> decoded = decompressed(*reading, *good);
        return decoded && holdsPattern(*decoded, rgb, P::UInt8, 0);
    };
    // errorOf returns "(nothing thrown)" when the call succeeds. Each attempt must give either a
    // frame of the window's size or an InputExc, never both and never neither, and a single chunk
    // may give at most one frame.
    auto attempt = [&](const std::vector<std::uint8_t>& damaged) {
        vevido::DataChunk chunk(damaged.size(), damaged.data());
        const std::string error = errorOf<QelMxf::InputExc>([&] { reading->decompress(chunk); });
        vevido::SmartPtr<FrameBuffer> decoded = reading->getNextFrame();
        if (decoded) {
            EXPECT_EQ(decoded->dataWindow, window);
        }
        EXPECT_EQ(!decoded, error != "(nothing thrown)") << error;
        EXPECT_FALSE(reading->getNextFrame());
    };

    // Nothing that decodes: no frame, and why, from decompress and from
    // decompressInto alike.
    std::vector<std::uint8_t> refused = bytes;
    // Overwrites eight bytes starting four past the picture's parse header, just after its picture
    // number, with 0xFF.
    std::fill_n(refused.begin() + std::ptrdiff_t(picture + SCHRO_PARSE_HEADER_SIZE + 4), 8, 0xFF);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string why;
    };
    const Case cases[] = {
        {"no bytes", {}, "no picture among its 0 bytes"},
        {"no picture", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(picture)),
         "no picture among its " + std::to_string(picture) + " bytes"},
        {"no sequence header", std::vector<std::uint8_t>(bytes.begin() + std::ptrdiff_t(picture), bytes.end()),
         "the picture has no sequence header before it"},
        {"picture cut short", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1),
         "byte " + std::to_string(picture) + " of its " + std::to_string(bytes.size() - 1) +
             ": the parse unit there runs past the bytes given"},
        {"no parse unit", std::vector<std::uint8_t>(100, 0x42), "byte 0 of its 100: no parse unit starts there"},
        {"picture header overwritten", refused,
         "the decoder refused the picture: Invalid data found when processing input"},
    };
    TestFrame into(window, rgb, P::UInt8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string words = "Can't get requested frame: the Dirac picture cannot be decoded: " + c.why;
        vevido::DataChunk chunk(c.bytes.size(), c.bytes.data());
        // decompress and decompressInto must fail with the same words, and neither may leave a
        // frame queued.
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reading->decompress(chunk); }), words);
        EXPECT_FALSE(reading->getNextFrame());
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reading->decompressInto(chunk, *into.buffer); }), words);
        // After every refusal the same reader still decodes the good chunk, so no failure leaves
        // it stuck.
        EXPECT_TRUE(decodesGood());
    }
    // A default DataChunk must behave like a zero-length one.
    vevido::DataChunk empty;
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reading->decompress(empty); }),
              "Can't get requested frame: the Dirac picture cannot be decoded: no picture among its 0 bytes");

    // Truncations at every seventh byte from 0 up, each fed to the same reader.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7)
        attempt(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
    // A fixed seed keeps the 200 rounds of three byte changes the same from run to run.
    std::mt19937 random(19);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> damaged = bytes;
        // Parse headers and sequence header most of the time: they steer the walk.
        for (int change = 0; change < 3; ++change) {
            // A coin flip sends half of the changes into the first picture + 40 bytes, covering
            // both header units and the start of the picture; the other half fall anywhere.
            const std::size_t at = random() % 2 ? random() % (picture + 40) : random() % damaged.size();
            damaged[at] = std::uint8_t(random());
        }
        attempt(damaged);
    }
    // After all the truncated and damaged input, the good chunk must still decode.
    EXPECT_TRUE(decodesGood());
}

// A picture coded smaller than the window fails in it, and is refused
// before an output picture of the window's size is taken: at 65535 x 65535
// that is more than libavcodec gives one plane ("Error allocating frame").
TEST(DiracCodec, PictureSmallerThanTheWindowTakesNoWindowMemory)
{
    const Imath::Box2i window = box(0, 0, 47, 33);
    std::unique_ptr<VideoCodec> writing = writer(diracHeader(window, rgb));
    TestFrame frame(window, rgb, P::UInt8, 0);
    vevido::DataChunkPtr chunk = compressed(*writing, *frame.buffer);
    ASSERT_TRUE(chunk);
    // Copying the writer's own descriptor means only the sizes differ from what the chunk was
    // coded for.
    const auto& written = dynamic_cast<const QelMxf::RGBADescriptor&>(*writing->descriptor());
    // 65535 is far beyond the coded 48x34, while 49 is just one wider; both must fail with the
    // same message shape naming the coded size.
    for (QelMxf::UInt32 size : {65535u, 49u}) {
        QelMxf::RGBADescriptor larger = written;
        larger.StoredWidth = larger.SampledWidth = larger.DisplayWidth = size;
        larger.StoredHeight = larger.SampledHeight = larger.DisplayHeight = size;
        ChannelList announced;
        std::unique_ptr<VideoCodec> reading = reader(&larger, announced);
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reading->decompress(*chunk); }),
                  "Can't get requested frame: the Dirac picture cannot be decoded: the picture is coded at 48x34, "
                  "smaller than the movie's " +
                      std::to_string(size) + "x" + std::to_string(size));
        EXPECT_FALSE(reading->getNextFrame()) << size;
    }
}

// Without "R" the codec codes Y'CbCr: a CDCI descriptor, and frames with
// "Y", "Cb", "Cr"; RGB frames are converted. Read, it announces the three
// channels its frames carry: announcing none, it gave a file whose header
// told of no picture.
TEST(DiracCodec, YCbCrPath)
{
    const Imath::Box2i window = box(0, 0, 37, 21);
    std::unique_ptr<VideoCodec> writing = writer(diracHeader(window, yCbCr));
    QelMxf::VideoDescriptor* descriptor = writing->descriptor();
    ASSERT_NE(dynamic_cast<QelMxf::CDCIDescriptor*>(descriptor), nullptr);
    EXPECT_EQ(descriptor->codec(), QelMxf::CodecDiracYCbCr);

    ChannelList announced;
    std::unique_ptr<VideoCodec> reading = reader(descriptor, announced);
    // Three channels are announced, all of pixel type number 0, the UInt8 the header asked for.
    EXPECT_EQ(namesOf(announced), "Cb0 Cr0 Y0 ");

    // Y'CbCr samples come back as they were.
    TestFrame frame(window, yCbCr, P::UInt8, 3);
    vevido::DataChunkPtr chunk = compressed(*writing, *frame.buffer);
    ASSERT_TRUE(chunk);
    vevido::SmartPtr<FrameBuffer> decoded = decompressed(*reading, *chunk);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->slices.size(), 3u);
    EXPECT_TRUE(holdsPattern(*decoded, yCbCr, P::UInt8, 3));

    // RGB goes through the frame buffer's conversion, losslessly after it.
    SmoothFrame colour(window);
    // The expected result is the RGB picture converted into planar Y, Cb, Cr UInt8 by the frame
    // buffer's own copy.
    vevido::SmartPtr<FrameBuffer> expected = newPlanarFrameBuffer(window, [] {
        ChannelList list;
        for (const std::string& name : yCbCr) list.insert(name.c_str(), Channel(P::UInt8));
        return list;
    }());
    expected->copyFromFrame(*colour.buffer);
    // The writer made for Y'CbCr takes an RGB frame too; decoding must give exactly the converted
    // samples, so the only loss is in the conversion.
    chunk = compressed(*writing, *colour.buffer);
    ASSERT_TRUE(chunk);
    decoded = decompressed(*reading, *chunk);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(sameSamples(*decoded, *expected, yCbCr));
}

TEST(DiracCodec, RefusedWriting)
{
    const Imath::Box2i window = box(0, 0, 15, 15);
    // UInt16 and Float headers are refused when the writer is made, before any frame is coded.
    EXPECT_EQ(errorOf([&] { writer(diracHeader(window, rgb, 0, P::UInt16)); }), "Unsupported pixel type");
    EXPECT_EQ(errorOf([&] { writer(diracHeader(window, rgb, 0, P::Float)); }), "Unsupported pixel type");
    Header bare = diracHeader(window, rgb);
    bare.erase("pixelAspectRatio");
    EXPECT_EQ(errorOf([&] { writer(bare); }), "Cannot find image attribute");
    // The first call checks the message and this one the exception type.
    EXPECT_THROW(writer(bare), QelMxf::ArgExc);

    std::unique_ptr<VideoCodec> writing = writer(diracHeader(window, rgb));
    TestFrame other(box(0, 0, 15, 14), rgb, P::UInt8, 0);
    // A 16x15 frame given to a 16x16 writer is refused, and nothing is queued for output.
    EXPECT_EQ(errorOf([&] { writing->compress(*other.buffer); }), "Frame buffer doesn't match expected dimensions");
    EXPECT_FALSE(writing->getNextData());

    // A frame the library cannot allocate is reported, not dropped.
    QuietLibrary quiet;
    // A 65535 x 65535 window; the empty FrameBuffer holds no slices.
    const Imath::Box2i huge = box(0, 0, 65534, 65534);
    std::unique_ptr<VideoCodec> large = writer(diracHeader(huge, rgb));
    FrameBuffer empty(huge);
    EXPECT_EQ(errorOf([&] { large->compress(empty); }), "Error allocating frame");
    // A second compress fails the same way, with NullExc, and still queues no data.
    EXPECT_THROW(large->compress(empty), QelMxf::NullExc);
    EXPECT_FALSE(large->getNextData());
}

TEST(DiracCodec, RefusedDescriptors)
{
    // Builds DiracCodec straight from a descriptor and returns the text of whatever the
    // constructor throws.
    auto opened = [](const QelMxf::VideoDescriptor* d) {
        return errorOf([&] {
            ChannelList channels;
            DiracCodec codec(d, channels);
        });
    };
    // A 16x16 Dirac RGB descriptor at 25 frames per second with the given pixel layout.
    auto rgba = [](std::vector<QelMxf::RGBALayoutItem> layout, int w = 16, int h = 16) {
        QelMxf::RGBADescriptor d(Rational(25, 1), w, h, QelMxf::CodecDiracRGB);
        d.PixelLayout = layout;
        return d;
    };
    typedef QelMxf::RGBALayoutItem L;
    EXPECT_EQ(opened(nullptr), "NULL descriptor");
    // A leading 8-bit 'F' item before G, B, R still opens.
    const QelMxf::RGBADescriptor fine = rgba({L{'F', 8}, L{'G', 8}, L{'B', 8}, L{'R', 8}});
    EXPECT_EQ(opened(&fine), "(nothing thrown)");
    // An 'A' item or a 254-bit component makes the layout unsupported, and a lone 7-bit item gives
    // an unknown pixel type.
    const QelMxf::RGBADescriptor four = rgba({L{'A', 8}, L{'G', 8}, L{'B', 8}, L{'R', 8}});
    EXPECT_EQ(opened(&four), "Unsupported pixel layout");
    const QelMxf::RGBADescriptor wide = rgba({L{'G', 254}, L{'B', 8}, L{'R', 8}});
    EXPECT_EQ(opened(&wide), "Unsupported pixel layout");
    const QelMxf::RGBADescriptor odd = rgba({L{'G', 7}});
    EXPECT_EQ(opened(&odd), "Unknown pixel type");
    // A width of 65536 is out of range, while 65535 opens, as
    // PictureSmallerThanTheWindowTakesNoWindowMemory shows.
    const QelMxf::RGBADescriptor big = rgba({L{'G', 8}}, 65536, 16);
    EXPECT_EQ(opened(&big), "Image size out of range");

    // Codec numbers other than 10 and 11, and number 10 on an RGBA descriptor.
    const QelMxf::RGBADescriptor uncompressed(Rational(25, 1), 16, 16, QelMxf::CodecUncompressed);
    EXPECT_EQ(opened(&uncompressed), "Bad descriptor input");
    QelMxf::RGBADescriptor yCbCrCoding(Rational(25, 1), 16, 16, QelMxf::CodecUncompressed);
    // Gives an RGBA descriptor the Y'CbCr coding label taken from a CDCI descriptor; the assertion
    // confirms the label took before the refusal is checked.
    yCbCrCoding.PictureEssenceCoding =
        QelMxf::CDCIDescriptor(Rational(25, 1), 1, 1, QelMxf::CodecDiracYCbCr).PictureEssenceCoding;
    ASSERT_EQ(yCbCrCoding.codec(), QelMxf::CodecDiracYCbCr);
    EXPECT_EQ(opened(&yCbCrCoding), "Bad descriptor input");
    // That refusal is an ArgExc.
    EXPECT_THROW(
        {
            ChannelList channels;
            DiracCodec codec(&yCbCrCoding, channels);
        },
        QelMxf::ArgExc);
    // A CDCI descriptor with an uncompressed coding is refused as well.
    const QelMxf::CDCIDescriptor plain(Rational(25, 1), 16, 16, QelMxf::CodecUncompressed);
    EXPECT_EQ(opened(&plain), "Bad descriptor input");
}
