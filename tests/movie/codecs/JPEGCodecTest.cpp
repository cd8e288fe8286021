#include "movie/codecs/JPEGCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include <jpeglib.h>

#include "CodecTestSupport.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

const std::vector<std::string> RGB = {"R", "G", "B"};

Header jpegHeader(const Imath::Box2i& window, int quality = 0, const std::vector<std::string>& channels = RGB)
{
    Header header = movieHeader(window, VideoCompression::JPEG, channels, P::UInt8);
    if (quality > 0) header.setVideoQuality(quality);
    return header;
}

// A photograph-like picture: smooth shading, ripples and one hard-edged
// block, different in each channel. Pixel (x, y) of the window.
double smoothSample(int c, int x, int y)
{
    const double v = 110 + 50 * std::sin(x / (9.0 + c) + c) * std::cos(y / 13.0) + 0.25 * ((x + 2 * y) % 60) +
                     ((x / 16 + y / 16) % 5 == 0 ? 40 : 0);
    return std::min(255.0, std::max(0.0, std::floor(v)));
}

// Interleaved RGB memory over the window, as the host hands frames over.
struct SmoothFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> memory;

    explicit SmoothFrame(const Imath::Box2i& window, const std::vector<std::string>& names = RGB)
        : buffer(new FrameBuffer(window))
    {
        const int w = window.max.x - window.min.x + 1, h = window.max.y - window.min.y + 1;
        const std::size_t n = names.size();
        memory.resize(n * w * h);
        char* start = reinterpret_cast<char*>(memory.data());
        for (std::size_t c = 0; c < n; ++c)
            buffer->insert(
                names[c].c_str(),
                Slice(P::UInt8, start + c - (window.min.x + std::ptrdiff_t(window.min.y) * w) * n, n, n * w));
        for (int y = window.min.y; y <= window.max.y; ++y)
            for (int x = window.min.x; x <= window.max.x; ++x)
                for (std::size_t c = 0; c < n; ++c)
                    TestFrame::set(*buffer->findSlice(names[c].c_str()), x, y, smoothSample(int(c), x, y));
    }
};

// Peak signal-to-noise ratio of R, G, B against the smooth picture, in dB.
double psnr(const FrameBuffer& frame)
{
    const Imath::Box2i& w = frame.dataWindow;
    double squares = 0;
    std::size_t n = 0;
    for (int c = 0; c < 3; ++c) {
        const Slice* slice = frame.findSlice(RGB[c].c_str());
        if (!slice) return 0;
        for (int y = w.min.y; y <= w.max.y; ++y)
            for (int x = w.min.x; x <= w.max.x; ++x, ++n) {
                const double d = sampleAt(*slice, x, y) - smoothSample(c, x, y);
                squares += d * d;
            }
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / squares);
}

// The first quantisation table of a datastream (64 entries, 8-bit).
std::vector<int> firstQuantTable(const vevido::DataChunk& chunk)
{
    const std::vector<QelMxf::UInt8> bytes = BytesOf(chunk);
    for (std::size_t i = 2; i + 5 + 64 <= bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDB) return std::vector<int>(&bytes[i + 5], &bytes[i + 5] + 64);
    return {};
}

// A datastream made by libjpeg directly: components samples per pixel of
// the given colour space, pixel value (x * 7 + y * 3 + c * 50) & 255;
// tune changes settings after the defaults.
std::vector<QelMxf::UInt8> libjpegStream(int width, int height, int components, J_COLOR_SPACE space,
                                         const std::function<void(jpeg_compress_struct&)>& tune = {})
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    if (tune) tune(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[std::size_t(x) * components + c] = JSAMPLE((x * 7 + y * 3 + c * 50) & 255);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<QelMxf::UInt8> bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

// A progressive scan script of more scans than any encoder needs: every
// AC coefficient of every component alone, in three successive
// approximation steps.
void manyScans(jpeg_compress_struct& cinfo)
{
    static std::vector<jpeg_scan_info> scans;
    scans.clear();
    jpeg_scan_info dc = {};
    dc.comps_in_scan = cinfo.num_components;
    for (int c = 0; c < cinfo.num_components; ++c) dc.component_index[c] = c;
    scans.push_back(dc);
    for (int al = 2; al >= 0; --al)
        for (int c = 0; c < cinfo.num_components; ++c)
            for (int k = 1; k < 64; ++k) {
                jpeg_scan_info ac = {};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = k;
                ac.Se = k;
                ac.Ah = al == 2 ? 0 : al + 1;
                ac.Al = al;
                scans.push_back(ac);
            }
    cinfo.scan_info = scans.data();
    cinfo.num_scans = int(scans.size());
}

// A movie of the smooth picture in every frame, without sound.
void writeSmoothMovie(MemoryStream& stream, const Imath::Box2i& window, const std::vector<std::string>& channels,
                      int frames, int quality)
{
    OutputFile out(stream, jpegHeader(window, quality, channels));
    SmoothFrame frame(window, channels);
    for (int f = 0; f < frames; ++f) out.pushFrame(*frame.buffer);
    out.finish();
}

// decompress's error text, with what the codec printed on standard output.
std::string decodeError(VideoCodec& codec, const vevido::DataChunk& chunk, std::string* printed = nullptr)
{
    const Printed result = printedBy(false, [&] { codec.decompress(chunk); });
    if (printed) *printed = result.text;
    EXPECT_FALSE(codec.getNextFrame());
    return result.error;
}

} // namespace

TEST(JPEGCodec, FactoryAndDescriptor)
{
    const VideoCodecInfo& info = *getVideoCodecInfo(VideoCompression::JPEG);
    EXPECT_EQ(&info, getVideoCodecInfoForMxfCode(QelMxf::CodecJPEG));
    EXPECT_EQ(info.capabilities(), 0x01);
    for (int t = 0; t <= 7; ++t) EXPECT_EQ(info.canCompressType(P(t)), t == 0) << t;
    EXPECT_EQ(info.compressedType(P::Float), P::UInt8);
    EXPECT_EQ(errorOf<QelMxf::LogicExc>([&] { info.compressedType(P::UInt32); }),
              "Trying to push ID channel to incompatible codec");

    std::unique_ptr<VideoCodec> codec = writingCodec(jpegHeader(box(0, 0, 719, 485)));
    const auto& d = dynamic_cast<const QelMxf::RGBADescriptor&>(*codec->descriptor());
    EXPECT_EQ(d.codec(), QelMxf::CodecJPEG);
    EXPECT_EQ(d.StoredWidth, 720u);
    EXPECT_EQ(d.StoredHeight, 486u);
    ASSERT_EQ(d.PixelLayout.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(d.PixelLayout[c].Code, RGB[c][0]);
        EXPECT_EQ(d.PixelLayout[c].Depth, 8);
    }

    // Reading: always "R", "G", "B" of UInt8, whatever the layout says.
    QelMxf::RGBADescriptor stored = d;
    stored.PixelLayout = {{'A', 16}};
    ChannelList channels;
    channels.insert("R", Channel(P::Float));
    Header ignored = jpegHeader(box(0, 0, 3, 3));
    info.createForReading(&stored, ignored, channels);
    std::string names;
    for (const auto& entry : channels) {
        names += entry.first.text();
        EXPECT_EQ(entry.second.type, P::UInt8);
    }
    EXPECT_EQ(names, "BGR");

    Header noRate = jpegHeader(box(0, 0, 3, 3));
    noRate.erase("frameRate");
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { writingCodec(noRate); }), "Cannot find image attribute");
    EXPECT_EQ(errorOf<QelMxf::NullExc>([&] { info.createForReading(nullptr, ignored, channels); }), "NULL descriptor");
    QelMxf::CDCIDescriptor cdci(Rational(25, 1), 4, 4, QelMxf::CodecDiracYCbCr);
    EXPECT_THROW(info.createForReading(&cdci, ignored, channels), std::bad_cast);
    stored.StoredWidth = 0;
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { info.createForReading(&stored, ignored, channels); }),
              "Image size out of range");
}

// Without "videoQuality" the codec writes at quality 100 (every
// quantisation step 1); the quality rises the PSNR.
TEST(JPEGCodec, QualityAndPSNR)
{
    const Imath::Box2i window = box(0, 0, 159, 119);
    SmoothFrame frame(window);
    vevido::DataChunkPtr best, q80, q30;
    const double psnrBest = psnr(*roundTrip(jpegHeader(window), *frame.buffer, &best));
    const double psnr100 = psnr(*roundTrip(jpegHeader(window, 100), *frame.buffer));
    const double psnr80 = psnr(*roundTrip(jpegHeader(window, 80), *frame.buffer, &q80));
    const double psnr30 = psnr(*roundTrip(jpegHeader(window, 30), *frame.buffer, &q30));

    EXPECT_EQ(firstQuantTable(*best), std::vector<int>(64, 1));
    EXPECT_EQ(psnrBest, psnr100);
    // Measured: 50.4, 42.8 and 36.8 dB.
    EXPECT_GE(psnr100, 47.0);
    EXPECT_GE(psnr80, 40.0);
    EXPECT_GT(psnr100, psnr80 + 4);
    EXPECT_GT(psnr80, psnr30);
    EXPECT_GT(best->Size, q80->Size);
    EXPECT_GT(q80->Size, q30->Size);

    // The payload is one whole datastream: SOI ... EOI.
    const std::vector<QelMxf::UInt8> bytes = BytesOf(*best);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes.back(), 0xD9);
}

// Alpha is not stored; missing channels are coded as 0; the decoded frame
// holds exactly "R", "G", "B" of UInt8 over the data window, also where
// that window does not start at (0, 0).
TEST(JPEGCodec, ChannelsAndWindows)
{
    const Imath::Box2i window = box(0, 0, 47, 31);
    SmoothFrame rgba(window, {"R", "G", "B", "A"});
    vevido::SmartPtr<FrameBuffer> decoded = roundTrip(jpegHeader(window, 100, {"R", "G", "B", "A"}), *rgba.buffer);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->slices.size(), 3u);
    EXPECT_FALSE(decoded->findSlice("A"));
    EXPECT_EQ(decoded->findSlice("R")->type, P::UInt8);
    EXPECT_GE(psnr(*decoded), 40.0);

    SmoothFrame onlyRed(window, {"R"});
    decoded = roundTrip(jpegHeader(window, 100), *onlyRed.buffer);
    double most = 0;
    for (int y = 0; y <= window.max.y; ++y)
        for (int x = 0; x <= window.max.x; ++x) most = std::max(most, sampleAt(*decoded->findSlice("B"), x, y));
    EXPECT_LE(most, 8);

    for (const Imath::Box2i& moved : {box(10, 20, 57, 51), box(-7, -3, 40, 28)}) {
        Header header = movieHeader(moved, VideoCompression::JPEG, RGB, P::UInt8);
        header.typedAttribute<Imath::Box2i>("displayWindow").value() = box(0, 0, 63, 63);
        SmoothFrame frame(moved);
        decoded = roundTrip(header, *frame.buffer);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->dataWindow, moved);
        EXPECT_GE(psnr(*decoded), 40.0);
    }
}

// Frames whose samples lie as the library reads pixels (RGB, ARGB, RGBA
// interleaved, also inside a larger window) are read in place and give
// the same datastream as any other layout.
TEST(JPEGCodec, SameDatastreamFromEveryLayout)
{
    const Imath::Box2i window = box(3, 2, 50, 33);
    const Imath::Box2i larger = box(0, 0, 60, 40);
    Header header = movieHeader(window, VideoCompression::JPEG, RGB, P::UInt8);
    header.typedAttribute<Imath::Box2i>("displayWindow").value() = box(0, 0, 63, 63);
    SmoothFrame interleaved(window);
    SmoothFrame inLarger(larger);
    ChannelList planarChannels;
    for (const std::string& name : RGB) planarChannels.insert(name.c_str(), Channel(P::UInt8));
    vevido::SmartPtr<FrameBuffer> planar = newPlanarFrameBuffer(window, planarChannels);
    planar->copyFromFrame(*interleaved.buffer);

    auto storedFrom = [&](const FrameBuffer& frame) {
        std::unique_ptr<VideoCodec> codec = writingCodec(header);
        codec->compress(frame);
        return BytesOf(*codec->getNextData());
    };
    const std::vector<QelMxf::UInt8> expected = storedFrom(*planar);
    EXPECT_EQ(storedFrom(*interleaved.buffer), expected);
    EXPECT_EQ(storedFrom(*inLarger.buffer), expected);
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{"A", "R", "G", "B"}, std::vector<std::string>{"R", "G", "B", "A"}}) {
        std::vector<const char*> texts;
        for (const std::string& name : names) texts.push_back(name.c_str());
        vevido::DataChunkPtr memory(new vevido::DataChunk(48 * 32 * 4));
        vevido::SmartPtr<FrameBuffer> four = newInterleavedFrameBuffer(window, texts.data(), 4, P::UInt8, memory);
        four->copyFromFrame(*planar);
        EXPECT_EQ(storedFrom(*four), expected) << names[0];
    }
}

// What a decoder must refuse, with the codec's text saying why (libjpeg's
// words where it gives up) and nothing queued: its data window is 32 x 16.
TEST(JPEGCodec, RefusesWhatDoesNotFit)
{
    const Imath::Box2i window = box(0, 0, 31, 15);
    std::unique_ptr<VideoCodec> writing = writingCodec(jpegHeader(window, 90));
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = readingCodec(*writing, channels);

    struct Case {
        const char* what;
        std::vector<QelMxf::UInt8> bytes;
        std::string why;
    };
    const std::string track = ", not the 32x16 of 3 components of its track";
    const Case cases[] = {
        {"not JPEG", std::vector<QelMxf::UInt8>(500, 0x42), "Not a JPEG file: starts with 0x42 0x42"},
        {"grey", libjpegStream(32, 16, 1, JCS_GRAYSCALE), "its picture is 32x16 of 1 component" + track},
        {"CMYK", libjpegStream(32, 16, 4, JCS_CMYK), "its picture is 32x16 of 4 components" + track},
        {"wider", libjpegStream(48, 16, 3, JCS_RGB), "its picture is 48x16 of 3 components" + track},
        {"narrower", libjpegStream(16, 16, 3, JCS_RGB), "its picture is 16x16 of 3 components" + track},
        {"taller", libjpegStream(32, 17, 3, JCS_RGB), "its picture is 32x17 of 3 components" + track},
        {"huge", libjpegStream(60000, 8, 3, JCS_RGB), "its picture is 60000x8 of 3 components" + track},
        {"tables only", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG datastream contains no image"},
        {"too many scans", libjpegStream(32, 16, 3, JCS_RGB, [](jpeg_compress_struct& c) { manyScans(c); }),
         "its datastream holds more than 500 scans"},
        // Cut after its first byte: the source's end of image follows.
        {"one byte", std::vector<QelMxf::UInt8>(1, 0xFF), "Not a JPEG file: starts with 0xff 0xff"},
    };
    for (const Case& c : cases) {
        vevido::MessageCapture said;
        EXPECT_EQ(decodeError(*codec, *ChunkOf(c.bytes)), "JPEG decompression error: " + c.why) << c.what;
        EXPECT_FALSE(codec->getNextFrame()) << c.what;
    }

    std::string printed;
    decodeError(*codec, *ChunkOf(std::vector<QelMxf::UInt8>(500, 0x42)), &printed);
    EXPECT_EQ(printed, "my_error_exit\n");

    // A chunk without data: the source manager's words.
    const vevido::DataChunk empty;
    EXPECT_EQ(decodeError(*codec, empty), "JPEG decompression error: Read Data is NULL");

    // What fits decodes: a progressive stream of the window's size.
    const std::vector<QelMxf::UInt8> progressive =
        libjpegStream(32, 16, 3, JCS_RGB, [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); });
    const Printed progressiveDecode = printedBy(false, [&] { codec->decompress(*ChunkOf(progressive)); });
    EXPECT_EQ(progressiveDecode.error, "(nothing thrown)");
    EXPECT_EQ(progressiveDecode.text, "");
    vevido::SmartPtr<FrameBuffer> frame = codec->getNextFrame();
    ASSERT_TRUE(frame);
    EXPECT_NEAR(sampleAt(*frame->findSlice("G"), 5, 2), (5 * 7 + 2 * 3 + 50) & 255, 6);
}

// A picture wider than JPEG allows (65500) is refused by the library, and
// the codec says so after its error manager's line; nothing is queued.
TEST(JPEGCodec, CompressionError)
{
    const Imath::Box2i window = box(0, 0, 65500, 0);
    std::unique_ptr<VideoCodec> codec = writingCodec(jpegHeader(window));
    TestFrame frame(window, RGB, P::UInt8, 0);
    const Printed printed = printedBy(false, [&] { codec->compress(*frame.buffer); });
    EXPECT_EQ(printed.error, "JPEG compression error");
    EXPECT_EQ(printed.text, "my_error_exit\n");
    EXPECT_FALSE(codec->getNextData());
}

// A datastream cut short still gives a whole frame: the source ends it
// with an end-of-image marker and the library warns. Its warning was traced
// as "my_emit_message warning: -1", naming neither the frame nor the
// damage: it is one warning of the picture, led by the frame the codec was
// told of, in libjpeg's words, saying what level -1 is.
TEST(JPEGCodec, DatastreamCutShort)
{
    const Imath::Box2i window = box(0, 0, 255, 191);
    SmoothFrame frame(window);
    vevido::DataChunkPtr whole;
    roundTrip(jpegHeader(window, 90), *frame.buffer, &whole);
    std::vector<QelMxf::UInt8> bytes = BytesOf(*whole);
    bytes.resize(bytes.size() * 2 / 3); // in the image data, past the tables

    std::unique_ptr<VideoCodec> writing = writingCodec(jpegHeader(window, 90));
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = readingCodec(*writing, channels);
    const std::string damaged = "the JPEG picture's data is damaged: libjpeg gave ";
    const std::string level = " (its message level -1: corrupt data, which it decodes past as best it can)";
    for (const long long frame : {-1LL, 41LL}) {
        SCOPED_TRACE(frame);
        if (frame >= 0) codec->setFrameNumber(QelMxf::UInt64(frame));
        vevido::MessageCapture said;
        const Printed cut = printedBy(false, [&] { codec->decompress(*ChunkOf(bytes)); });
        EXPECT_EQ(cut.error, "(nothing thrown)") << cut.text;
        EXPECT_EQ(cut.text, "") << "no trace of the library's calls";
        const std::string lead = std::string(vevido::WarningPrefix) + (frame >= 0 ? "Frame 41: " : "");
        EXPECT_EQ(said.Text(), lead + damaged + "2 warnings" + level + ", the first: Premature end of JPEG file\n");
        vevido::SmartPtr<FrameBuffer> decoded = codec->getNextFrame();
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->dataWindow, window);
        EXPECT_FALSE(codec->getNextFrame());
    }
    // A whole datastream after it says nothing.
    {
        vevido::MessageCapture said;
        codec->decompress(*whole);
        EXPECT_EQ(said.Text(), "");
        EXPECT_TRUE(codec->getNextFrame());
    }
    // Cut before its scan, it cannot be drawn: the error says why, in
    // libjpeg's words (it said "JPEG decompression error" alone, and a
    // reader took the warning's words for the reason), and the end the
    // library was given in its place stays the picture's warning.
    {
        const std::vector<QelMxf::UInt8> stream = BytesOf(*whole);
        const QelMxf::UInt8 startOfScan[] = {0xFF, 0xDA};
        const auto scan = std::search(stream.begin(), stream.end(), startOfScan, startOfScan + 2);
        ASSERT_NE(scan, stream.end());
        codec->setFrameNumber(3);
        vevido::MessageCapture said;
        const Printed refused = printedBy(false, [&] { codec->decompress(*ChunkOf({stream.begin(), scan})); });
        EXPECT_EQ(refused.error, "JPEG decompression error: Invalid JPEG file structure: missing SOS marker");
        EXPECT_EQ(refused.text, "my_error_exit\n");
        EXPECT_EQ(said.Text(), std::string(vevido::WarningPrefix) + "Frame 3: " + damaged + "1 warning" + level +
                                   ": Premature end of JPEG file\n");
        EXPECT_FALSE(codec->getNextFrame());
    }

    // Every cut of a small stream, and bytes changed at random: a frame or
    // the codec's error, no sanitizer report.
    const Imath::Box2i small = box(0, 0, 15, 15);
    SmoothFrame smallFrame(small);
    roundTrip(jpegHeader(small, 75), *smallFrame.buffer, &whole);
    std::unique_ptr<VideoCodec> smallCodec = readingCodec(*writingCodec(jpegHeader(small)), channels);
    const std::vector<QelMxf::UInt8> good = BytesOf(*whole);
    std::mt19937 random(17);
    for (std::size_t cut = 1; cut < good.size(); cut += 3) {
        std::vector<QelMxf::UInt8> damaged(good.begin(), good.begin() + std::ptrdiff_t(cut));
        for (int round = 0; round < 2; ++round) {
            const std::string error = printedBy(false, [&] { smallCodec->decompress(*ChunkOf(damaged)); }).error;
            const std::string refused = "JPEG decompression error: ";
            EXPECT_TRUE(error == "(nothing thrown)" ||
                        (error.compare(0, refused.size(), refused) == 0 && error.size() > refused.size()))
                << error;
            damaged = good;
            for (int change = 0; change < 3; ++change) damaged[random() % damaged.size()] = QelMxf::UInt8(random());
        }
    }
    while (vevido::SmartPtr<FrameBuffer> f = smallCodec->getNextFrame()) EXPECT_EQ(f->dataWindow, small);
}

// A whole movie through the file-level output and input files.
TEST(JPEGCodec, WholeMovie)
{
    const Imath::Box2i window = box(0, 0, 95, 63);
    MemoryStream stream;
    writeSmoothMovie(stream, window, {"R", "G", "B", "A"}, 5, 95); // "A" goes nowhere
    InputFile in(stream);
    EXPECT_EQ(in.header.duration(), 5);
    std::string names;
    for (const auto& entry : in.header.channels()) names += entry.first.text();
    EXPECT_EQ(names, "BGR");
    for (int f : {4, 0, 2}) {
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(window, in.header.channels());
        in.getFrame(f, *frame);
        EXPECT_GE(psnr(*frame), 38.0) << f;
    }
}

// ffprobe and ffmpeg read the movie we wrote, and decode its pictures as
// we do (skipped without them).
TEST(JPEGCodec, FfmpegReadsOurMovie)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const Imath::Box2i window = box(0, 0, 63, 31);
    MemoryStream stream;
    writeSmoothMovie(stream, window, RGB, 3, 90);
    const std::string path = scratchFile("jpeg.mxf", stream.Data);
    const std::string probe =
        toolOutput("ffprobe -v error -show_entries stream=codec_type,width,height -of default=nw=1 '" + path + "'");
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=64"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=32"), std::string::npos) << probe;

    // ffmpeg does not map our coding label to its JPEG decoder: it decodes
    // the stored datastreams themselves.
    StoredMovie stored(stream);
    ASSERT_EQ(stored.pictures.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        std::string pixels =
            toolOutput("ffmpeg -v error -nostdin -f jpeg_pipe -i '" +
                       scratchFile("jpeg_frame.jpg", stored.pictures[f]) + "' -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(pixels.size(), 64u * 32 * 3) << f;
        FrameBuffer theirs(window);
        for (int c = 0; c < 3; ++c) theirs.insert(RGB[c].c_str(), Slice(P::UInt8, &pixels[c], 3, 64 * 3));
        EXPECT_GE(psnr(theirs), 38.0) << f;
    }
}
