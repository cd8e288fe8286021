#include "movie/codecs/PNGCodec.h"

#include <png.h>
#include <zlib.h>

#include <random>

#include "CodecTestSupport.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

Header pngHeader(const Imath::Box2i& window, const std::vector<std::string>& channels, PixelType type)
{
    return movieHeader(window, VideoCompression::PNG, channels, type);
}

std::string layoutText(VideoCodec& codec)
{
    std::string text;
    for (const QelMxf::RGBALayoutItem& item : dynamic_cast<QelMxf::RGBADescriptor&>(*codec.descriptor()).PixelLayout)
        text += char(item.Code) + std::to_string(item.Depth) + " ";
    return text;
}

std::string channelText(const ChannelList& channels)
{
    std::string text;
    for (const auto& entry : channels)
        text += std::string(entry.first.text()) + std::to_string(pixelTypeBits(entry.second.type)) + " ";
    return text;
}

// A datastream written by libpng directly: IHDR as given, samples
// (x * 5 + y * 3 + component) & 255 byte by byte, a grey palette for
// colour type 3.
std::vector<QelMxf::UInt8> libpngStream(png_uint_32 width, png_uint_32 height, int depth, int colourType,
                                        int interlace = PNG_INTERLACE_NONE)
{
    std::vector<QelMxf::UInt8> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, std::size_t n) {
            auto* out = static_cast<std::vector<QelMxf::UInt8>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, width, height, depth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = png_color{png_byte(i), png_byte(i), png_byte(i)};
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 1 << depth);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = (std::size_t(width) * channels * depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(rowBytes));
    std::vector<png_bytep> pointers;
    for (png_uint_32 y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i)
            rows[y][i] = png_byte((i / channels * 5 + y * 3 + i % channels) & 255);
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The chunk types of a datastream in order, after the signature.
std::string chunkTypes(const std::vector<QelMxf::UInt8>& bytes)
{
    std::string types;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::size_t length =
            std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        const std::string type(bytes.begin() + std::ptrdiff_t(at) + 4, bytes.begin() + std::ptrdiff_t(at) + 8);
        if (types.size() < 5 || types.compare(types.size() - 5, 5, type + " ") != 0) types += type + " ";
        at += 12 + length;
    }
    return types;
}

// The raw rows of a datastream as libpng reads them with no transformation.
std::vector<QelMxf::UInt8> libpngRows(const std::vector<QelMxf::UInt8>& stream)
{
    struct Reader {
        const std::vector<QelMxf::UInt8>* bytes;
        std::size_t at;
    } reader{&stream, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, std::size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        std::memcpy(data, r->bytes->data() + r->at, n);
        r->at += n;
    });
    png_read_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::vector<QelMxf::UInt8> rows(rowBytes * height);
    std::vector<png_bytep> pointers;
    for (png_uint_32 y = 0; y < height; ++y) pointers.push_back(rows.data() + y * rowBytes);
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return rows;
}

// decompress's error text, with what libpng printed on standard error.
std::string decodeError(VideoCodec& codec, const vevido::DataChunk& chunk, std::string* printed = nullptr)
{
    const Printed result = printedBy(true, [&] { codec.decompress(chunk); });
    if (printed) *printed = result.text;
    EXPECT_FALSE(codec.getNextFrame());
    return result.error;
}

const std::vector<std::vector<std::string>> modeChannels = {{"R", "G", "B"}, {"R", "G", "B", "A"}, {"Y"}, {"Y", "A"}};

} // namespace

TEST(PNGCodec, ModesFromChannelsAndLayouts)
{
    const VideoCodecInfo& info = *getVideoCodecInfo(VideoCompression::PNG);
    EXPECT_EQ(&info, getVideoCodecInfoForMxfCode(QelMxf::CodecPNG));
    EXPECT_EQ(info.capabilities(), 0x1f);
    for (int t = 0; t <= 7; ++t) EXPECT_EQ(info.canCompressType(P(t)), t == 0 || t == 3) << t;
    EXPECT_EQ(info.compressedType(P::UInt16Scale32768), P::UInt16);

    struct Case {
        std::vector<std::string> channels;
        PixelType type;
        PNGChannelMode mode;
        const char* layout;
    };
    const Case cases[] = {
        {{"R", "G", "B"}, P::UInt8, PNGModeRGB, "R8 G8 B8 "},
        {{"A", "B", "G", "R"}, P::UInt8, PNGModeRGBA, "R8 G8 B8 A8 "},
        {{"Y"}, P::UInt8, PNGModeY, "Y8 "},
        {{"Y", "A"}, P::UInt16, PNGModeYA, "Y16 A16 "},
        {{"R", "A", "Y"}, P::UInt16, PNGModeRGBA, "R16 G16 B16 A16 "},
        {{"R"}, P::Float, PNGModeRGB, "R16 G16 B16 "}, // only "R" is looked at
    };
    for (const Case& c : cases) {
        std::unique_ptr<VideoCodec> codec = writingCodec(pngHeader(box(0, 0, 7, 3), c.channels, c.type));
        const PNGCodec& png = dynamic_cast<const PNGCodec&>(*codec);
        EXPECT_EQ(png.mode(), c.mode) << c.layout;
        EXPECT_EQ(layoutText(*codec), c.layout);
        EXPECT_EQ(codec->descriptor()->codec(), QelMxf::CodecPNG);

        // A reader of that descriptor offers the mode's channels.
        ChannelList channels;
        std::unique_ptr<VideoCodec> reading = readingCodec(*codec, channels);
        EXPECT_EQ(dynamic_cast<const PNGCodec&>(*reading).mode(), c.mode);
        std::string expected;
        for (const char* name : {"A", "B", "G", "R", "Y"})
            if (std::string(c.layout).find(name) != std::string::npos)
                expected += std::string(name) + (pixelTypeBits(c.type) > 8 ? "16 " : "8 ");
        EXPECT_EQ(channelText(channels), expected);
    }
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([] {
                  writingCodec(pngHeader(box(0, 0, 7, 3), {"G", "B"}, P::UInt8));
              }),
              "Invalid PNG channels configuration");
    Header noWindow = pngHeader(box(0, 0, 7, 3), {"R"}, P::UInt8);
    noWindow.erase("displayWindow");
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { writingCodec(noWindow); }), "Cannot find image attribute");
}

// Every mode at 8 and 16 bits gives back exactly what it was given, in
// windows at (0, 0) and elsewhere, as one PNG datastream of the window's
// size with nothing but its image.
TEST(PNGCodec, LosslessEveryModeAndDepth)
{
    for (PixelType type : {P::UInt8, P::UInt16})
        for (std::size_t m = 0; m < modeChannels.size(); ++m)
            for (const Imath::Box2i& window : {box(0, 0, 36, 20), box(5, -4, 40, 9)}) {
                const std::vector<std::string>& names = modeChannels[m];
                Header header = pngHeader(window, names, type);
                header.typedAttribute<Imath::Box2i>("displayWindow").value() = box(0, 0, 63, 63);
                TestFrame frame(window, names, type, int(m));
                vevido::DataChunkPtr stored;
                vevido::SmartPtr<FrameBuffer> decoded = roundTrip(header, *frame.buffer, &stored);
                ASSERT_TRUE(decoded);
                EXPECT_EQ(decoded->dataWindow, window);
                EXPECT_EQ(decoded->slices.size(), names.size());
                EXPECT_TRUE(holdsPattern(*decoded, names, type, int(m))) << m << " " << pixelTypeBits(type);

                const std::vector<QelMxf::UInt8> bytes = BytesOf(*stored);
                const int w = window.max.x - window.min.x + 1, h = window.max.y - window.min.y + 1;
                const std::vector<QelMxf::UInt8> ihdr = {0,
                                                         0,
                                                         0,
                                                         QelMxf::UInt8(w),
                                                         0,
                                                         0,
                                                         0,
                                                         QelMxf::UInt8(h),
                                                         QelMxf::UInt8(pixelTypeBits(type)),
                                                         QelMxf::UInt8(std::vector<int>{2, 6, 0, 4}[m]),
                                                         0,
                                                         0,
                                                         0};
                EXPECT_EQ(std::vector<QelMxf::UInt8>(bytes.begin() + 16, bytes.begin() + 29), ihdr);
                EXPECT_EQ(chunkTypes(bytes), "IHDR IDAT IEND ");
            }
}

// A frame laid out as libpng wants its rows (inside a larger window too) is
// read in place and gives the same datastream as a planar one.
TEST(PNGCodec, SameDatastreamFromEveryLayout)
{
    for (PixelType type : {P::UInt8, P::UInt16}) {
        const Imath::Box2i window = box(2, 1, 30, 17);
        const std::vector<std::string>& names = modeChannels[1];
        std::vector<const char*> texts;
        for (const std::string& name : names) texts.push_back(name.c_str());
        Header header = pngHeader(window, names, type);
        header.typedAttribute<Imath::Box2i>("displayWindow").value() = box(0, 0, 40, 40);
        TestFrame planar(window, names, type, 4);
        auto storedFrom = [&](const FrameBuffer& frame) {
            std::unique_ptr<VideoCodec> codec = writingCodec(header);
            codec->compress(frame);
            return BytesOf(*codec->getNextData());
        };
        const std::vector<QelMxf::UInt8> expected = storedFrom(*planar.buffer);
        for (const Imath::Box2i& around : {window, box(0, 0, 35, 20)}) {
            const std::size_t bytes = pixelTypeSize(type) * 4 * std::size_t(around.max.x - around.min.x + 1) *
                                      std::size_t(around.max.y - around.min.y + 1);
            vevido::SmartPtr<FrameBuffer> interleaved =
                newInterleavedFrameBuffer(around, texts.data(), 4, type, new vevido::DataChunk(bytes));
            interleaved->copyFromFrame(*planar.buffer);
            EXPECT_EQ(storedFrom(*interleaved), expected) << pixelTypeBits(type);
        }
    }
}

// 16-bit samples are stored low byte first: 0x1234 is the bytes 34 12.
TEST(PNGCodec, SixteenBitSamplesLowByteFirst)
{
    const Imath::Box2i window = box(0, 0, 3, 1);
    std::vector<std::uint16_t> memory(4 * 2 * 2);
    for (std::size_t i = 0; i < memory.size(); i += 2) {
        memory[i] = 0x1234;
        memory[i + 1] = 0xABCD;
    }
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    frame->insert("Y", Slice(P::UInt16, reinterpret_cast<char*>(memory.data()), 4, 16));
    frame->insert("A", Slice(P::UInt16, reinterpret_cast<char*>(memory.data()) + 2, 4, 16));
    vevido::DataChunkPtr stored;
    vevido::SmartPtr<FrameBuffer> decoded = roundTrip(pngHeader(window, {"Y", "A"}, P::UInt16), *frame, &stored);
    EXPECT_EQ(sampleAt(*decoded->findSlice("Y"), 3, 1), 0x1234);
    EXPECT_EQ(sampleAt(*decoded->findSlice("A"), 3, 1), 0xABCD);
    const std::vector<QelMxf::UInt8> rows = libpngRows(BytesOf(*stored));
    ASSERT_EQ(rows.size(), 2u * 4 * 4);
    for (std::size_t i = 0; i < rows.size(); i += 4)
        EXPECT_EQ(std::vector<QelMxf::UInt8>(rows.begin() + std::ptrdiff_t(i), rows.begin() + std::ptrdiff_t(i) + 4),
                  (std::vector<QelMxf::UInt8>{0x34, 0x12, 0xCD, 0xAB}));

    // What another reader makes of it: PNG's own order gives 0x3412.
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = scratchFile("sixteen.png", BytesOf(*stored));
    const std::string grey =
        toolOutput("ffmpeg -v error -nostdin -f png_pipe -i '" + path + "' -f rawvideo -pix_fmt ya16le -");
    ASSERT_EQ(grey.size(), 4u * 2 * 4);
    EXPECT_EQ(std::vector<QelMxf::UInt8>(grey.begin(), grey.begin() + 4),
              (std::vector<QelMxf::UInt8>{0x12, 0x34, 0xAB, 0xCD}));
}

// A channel the frame lacks is stored as 0.
TEST(PNGCodec, MissingAlphaIsZero)
{
    const Imath::Box2i window = box(0, 0, 9, 4);
    TestFrame frame(window, {"R", "G", "B"}, P::UInt8, 3);
    vevido::SmartPtr<FrameBuffer> decoded = roundTrip(pngHeader(window, {"R", "G", "B", "A"}, P::UInt8), *frame.buffer);
    EXPECT_TRUE(holdsPattern(*decoded, {"R", "G", "B"}, P::UInt8, 3));
    for (int y = 0; y <= 4; ++y)
        for (int x = 0; x <= 9; ++x) EXPECT_EQ(sampleAt(*decoded->findSlice("A"), x, y), 0);
}

// What a decoder must refuse, with the codec's texts and nothing queued:
// its data window is 72 x 48, 8-bit RGB.
TEST(PNGCodec, RefusesWhatDoesNotFit)
{
    std::unique_ptr<VideoCodec> writing = writingCodec(pngHeader(box(0, 0, 71, 47), {"R", "G", "B"}, P::UInt8));
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = readingCodec(*writing, channels);

    EXPECT_EQ(decodeError(*codec, *ChunkOf(libpngStream(64, 48, 8, PNG_COLOR_TYPE_RGB))), "Stored data is wrong width");
    EXPECT_EQ(decodeError(*codec, *ChunkOf(libpngStream(72, 47, 8, PNG_COLOR_TYPE_RGB))),
              "Stored data is wrong height");
    EXPECT_EQ(decodeError(*codec, *ChunkOf(libpngStream(100000, 1, 8, PNG_COLOR_TYPE_GRAY))),
              "Stored data is wrong width");

    // libpng's reason is the exception's, and nothing is printed.
    struct Case {
        const char* what;
        std::vector<QelMxf::UInt8> bytes;
        const char* error;
    };
    const std::vector<QelMxf::UInt8> good = libpngStream(72, 48, 8, PNG_COLOR_TYPE_RGB);
    std::vector<QelMxf::UInt8> badCRC = good;
    badCRC[29] ^= 1; // IHDR's CRC
    const Case cases[] = {
        {"not PNG", std::vector<QelMxf::UInt8>(300, 0x42), "Problem reading PNG file: Not a PNG file"},
        {"cut short", std::vector<QelMxf::UInt8>(good.begin(), good.end() - 40),
         "Problem reading PNG file: Read Error"},
        {"bad CRC", badCRC, "Problem reading PNG file: IHDR: CRC error"},
        {"palette", libpngStream(72, 48, 8, PNG_COLOR_TYPE_PALETTE), "Problem reading PNG file"},
        {"1-bit grey", libpngStream(72, 48, 1, PNG_COLOR_TYPE_GRAY), "Problem reading PNG file"},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(decodeError(*codec, *ChunkOf(c.bytes), &printed), c.error) << c.what;
        EXPECT_EQ(printed, "") << c.what;
    }
    // A chunk without data: "Read Data is NULL" inside the read callback.
    std::string printed;
    EXPECT_EQ(decodeError(*codec, vevido::DataChunk(), &printed), "Problem reading PNG file: Read Data is NULL");
    EXPECT_EQ(printed, "");

    // What fits decodes, interlaced too.
    for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        codec->decompress(*ChunkOf(libpngStream(72, 48, 8, PNG_COLOR_TYPE_RGB, interlace)));
        vevido::SmartPtr<FrameBuffer> frame = codec->getNextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(sampleAt(*frame->findSlice("G"), 5, 7), (5 * 5 + 7 * 3 + 1) & 255);
    }
}

// A datastream of 65535 x 65535 pixels whose rows the chunk cannot hold
// (its first row, then nothing) is refused before memory is taken for
// them; libpng would only fail at the missing rows.
TEST(PNGCodec, RowsTheChunkCannotHoldTakeNoMemory)
{
    std::vector<QelMxf::UInt8> bytes = libpngStream(1, 1, 8, PNG_COLOR_TYPE_RGB);
    bytes.resize(33); // the signature and IHDR, of 65535 x 65535 pixels
    for (std::size_t at : {16, 20}) bytes[at + 2] = bytes[at + 3] = 0xff;
    const uLong ihdrCRC = crc32(0, bytes.data() + 12, 17);
    for (int b = 0; b < 4; ++b) bytes[29 + b] = QelMxf::UInt8(ihdrCRC >> (24 - 8 * b));

    std::vector<Bytef> row(1 + 65535 * 3, 0), idat(4 + compressBound(uLong(row.size())));
    std::memcpy(idat.data(), "IDAT", 4);
    uLongf length = uLongf(idat.size() - 4);
    ASSERT_EQ(compress2(idat.data() + 4, &length, row.data(), uLong(row.size()), 9), Z_OK);
    idat.resize(4 + length);
    const uLong idatCRC = crc32(0, idat.data(), uInt(idat.size()));
    for (int b = 0; b < 4; ++b) bytes.push_back(QelMxf::UInt8(length >> (24 - 8 * b)));
    bytes.insert(bytes.end(), idat.begin(), idat.end());
    for (int b = 0; b < 4; ++b) bytes.push_back(QelMxf::UInt8(idatCRC >> (24 - 8 * b)));
    ASSERT_LT(bytes.size(), 1000u);

    std::unique_ptr<VideoCodec> writing = writingCodec(pngHeader(box(0, 0, 65534, 65534), {"R", "G", "B"}, P::UInt8));
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = readingCodec(*writing, channels);
    std::string printed;
    EXPECT_EQ(decodeError(*codec, *ChunkOf(bytes), &printed), "Stored data too short for its size");
    EXPECT_EQ(printed, "");
}

// Every cut of a datastream and bytes changed at random: a frame or the
// codec's error, no sanitizer report.
TEST(PNGCodec, DamagedDatastreams)
{
    const Imath::Box2i window = box(0, 0, 11, 7);
    TestFrame frame(window, {"R", "G", "B", "A"}, P::UInt16, 1);
    vevido::DataChunkPtr stored;
    roundTrip(pngHeader(window, {"R", "G", "B", "A"}, P::UInt16), *frame.buffer, &stored);
    const std::vector<QelMxf::UInt8> good = BytesOf(*stored);
    std::unique_ptr<VideoCodec> writing = writingCodec(pngHeader(window, {"R", "G", "B", "A"}, P::UInt16));
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = readingCodec(*writing, channels);

    std::mt19937 random(120);
    int decoded = 0;
    // The end chunk is not read: a cut only there still decodes.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<QelMxf::UInt8> damaged(good.begin(), good.begin() + std::ptrdiff_t(cut));
        const Printed cutShort = printedBy(true, [&] { codec->decompress(*ChunkOf(damaged)); });
        if (cut < good.size() - 12) {
            EXPECT_EQ(cutShort.error.rfind("Problem reading PNG file: ", 0), 0u) << cut << ": " << cutShort.error;
        }
        EXPECT_EQ(cutShort.text, "") << cut;
        damaged = good;
        for (int change = 0; change < 2; ++change)
            damaged[8 + random() % (damaged.size() - 8)] = QelMxf::UInt8(random());
        const Printed changed = printedBy(true, [&] { codec->decompress(*ChunkOf(damaged)); });
        EXPECT_TRUE(changed.error == "(nothing thrown)" || changed.error.rfind("Problem reading PNG file", 0) == 0 ||
                    changed.error == "Stored data is wrong width" || changed.error == "Stored data is wrong height")
            << changed.error;
        EXPECT_EQ(changed.text, "") << changed.error;
    }
    while (vevido::SmartPtr<FrameBuffer> f = codec->getNextFrame()) {
        EXPECT_EQ(f->dataWindow, window);
        ++decoded;
    }
    EXPECT_LT(decoded, int(good.size()) + 12);
}

// Whole movies through the file-level output and input files, with sound.
TEST(PNGCodec, WholeMovies)
{
    for (PixelType type : {P::UInt8, P::UInt16})
        for (const std::vector<std::string>& names : {modeChannels[0], modeChannels[1]}) {
            PatternMovie spec;
            spec.compression = VideoCompression::PNG;
            spec.window = box(0, 0, 23, 13);
            spec.channels = names;
            spec.type = type;
            spec.frames = 6;
            spec.samples = 6 * 1920;
            SCOPED_TRACE(std::to_string(names.size()) + " channels of " + std::to_string(pixelTypeBits(type)) +
                         " bits");
            MemoryStream stream;
            writeMovie(stream, spec);
            expectWholeMovie(stream, spec, type);
        }
}

// ffprobe reads the movie we wrote, and ffmpeg decodes its stored
// pictures to the samples we wrote (skipped without them).
TEST(PNGCodec, FfmpegReadsOurMovie)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    PatternMovie spec;
    spec.compression = VideoCompression::PNG;
    spec.window = box(0, 0, 31, 15);
    spec.frames = 3;
    spec.sound = {};
    MemoryStream stream;
    writeMovie(stream, spec);
    const std::string path = scratchFile("png.mxf", stream.Data);
    const std::string probe = toolOutput(
        "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of default=nw=1 '" + path + "'");
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=32"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=16"), std::string::npos) << probe;

    StoredMovie stored(stream);
    ASSERT_EQ(stored.pictures.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        const std::string frame = scratchFile("png_frame.png", stored.pictures[f]);
        const std::string pixels =
            toolOutput("ffmpeg -v error -nostdin -f png_pipe -i '" + frame + "' -f rawvideo -pix_fmt rgba -");
        ASSERT_EQ(pixels.size(), 32u * 16 * 4) << f;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(QelMxf::UInt8(pixels[(y * 32 + x) * 4 + c]), samplePattern(P::UInt8, f, c, x, y))
                        << f << " " << x << "," << y;
    }
}
