/*
 * Tests of the DPX video codec. Writing codecs built from movie headers compress frame buffers
 * into DPX chunks, whose size and fields are checked by copying the leading dpx::FileHeader out of
 * the bytes. Reading codecs made from a writing codec decompress chunks into frame buffers that
 * getNextFrame then hands out. Tests that compare whole chunks pin the clock with SetClock before
 * compressing and restore it afterwards, because a chunk's creation time comes from that clock.
 * Other tests cover refused data, the stream adaptors over memory, and what ffmpeg reads from a
 * chunk.
 */
#include "movie/codecs/DPXCodec.h"

#include <cmath>

#include "CodecTestSupport.h"
#include "dpx/FileHeader.h"
#include "dpx/Writer.h"
#include "platform/Clock.h"
#include "tests/support/DpxMemoryStream.h"
#include "tests/support/TimeZone.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

// Channels are R, G, B, plus A when alpha is set, all of the one given type. The frame rate
// defaults to 25/1 and is overridden only where a test checks the stored rate.
Header rgbHeader(const Imath::Box2i& window, PixelType type, bool alpha, Rational frameRate = Rational(25, 1))
{
    std::vector<std::string> names = {"R", "G", "B"};
    if (alpha) names.push_back("A");
    return movieHeader(window, VideoCompression::DPX, names, type, {}, SampleType::Int16, frameRate);
}


// The channel list the reader announces is thrown away. Use this only where a test looks at what
// decompress does or throws, not at the announced channels.
std::unique_ptr<VideoCodec> readerFor(VideoCodec& writing)
{
    ChannelList channels;
    return readingCodec(writing, channels);
}

// A frame of the pattern in the type, compressed by a codec of the header.
vevido::DataChunkPtr chunkOf(const Header& header, PixelType type, int f = 0)
{
    std::vector<std::string> names; // channel numbers of the pattern in this order
    // A name's place in this fixed order, not in the header, picks its pattern channel. Readers
    // check with the same order, so an RGB header always gets pattern channels 0, 1 and 2.
    for (const char* name : {"R", "G", "B", "A"})
        if (header.channels().findChannel(name)) names.push_back(name);
    // The frame fills the header's data window. f picks the pattern, so holdsPattern must be
    // called with the same f to match.
    TestFrame frame(header.typedAttribute<Imath::Box2i>("dataWindow").value(), names, type, f);
    return compressed(*writingCodec(header), *frame.buffer);
}

dpx::FileHeader headerOf(const vevido::DataChunk& chunk)
{
    // The fields are read in the machine's own byte order, the order the codec writes, so they
    // compare directly with plain numbers. memcpy keeps the copy free of any alignment demand on
    // chunk.Data.
    dpx::FileHeader h;
    EXPECT_GE(chunk.Size, sizeof h);
    std::memcpy(&h, chunk.Data, sizeof h);
    return h;
}

// What a 16-bit sample comes back as after storing its top `bits` bits:
// those bits, then their own top bits again below them.
std::uint16_t replicated(std::uint16_t v, int bits)
{
    // Example for bits 12 and v 0x1234: top is 0x123, top << 4 is 0x1230, top >> 8 is 0x1, giving
    // 0x1231. For bits 10 and v 0xFFC0, top is 0x3FF and the result is 0xFFFF. The shift 2 * bits
    // - 16 needs bits of at least 8.
    const unsigned top = v >> (16 - bits);
    return std::uint16_t((top << (16 - bits)) | (top >> (2 * bits - 16)));
}

} // namespace

TEST(DPXCodec, ChunkSizeAndElementPerDepth)
{
    // descriptor, bitDepth and packing are what the chunk's first element must hold. lineBytes is
    // one line of the element, with no end-of-line padding.
    struct Case {
        PixelType type;
        bool alpha;
        int width, height;
        int descriptor, bitDepth, packing;
        std::size_t lineBytes;
    };
    // The cases pair 50 with three components and 51 with four. Line sizes: 8-bit RGB of 7 pixels
    // is 21 bytes. 10-bit RGB of 7 pixels is 21 samples, three to a 32-bit word, so 7 words or 28
    // bytes. 10-bit RGBA of 5 pixels is 20 samples, which still needs 7 words. 1920 RGBA pixels
    // are 7680 samples, so 2560 words. 12-bit with packing 1 takes 2 bytes a sample, so 42.
    const Case cases[] = {
        {P::UInt8, false, 7, 5, 50, 8, 0, 21},
        {P::UInt8, true, 7, 5, 51, 8, 0, 28},
        {P::UInt10, false, 7, 5, 50, 10, 1, 28},
        {P::UInt10, true, 5, 3, 51, 10, 1, 28},
        {P::UInt10, true, 1920, 1080, 51, 10, 1, 2560 * 4},
        {P::UInt12, false, 7, 5, 50, 12, 1, 42},
        {P::UInt16, true, 7, 5, 51, 16, 0, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " alpha " << c.alpha << " " << c.width);
        // The pattern is given as UInt8 to the 8-bit codec and as UInt16 at every other depth.
        vevido::DataChunkPtr chunk = chunkOf(rgbHeader(box(0, 0, c.width - 1, c.height - 1), c.type, c.alpha),
                                             c.type == P::UInt8 ? P::UInt8 : P::UInt16);
        // A 2048-byte header, then height lines with no padding. For 1920 x 1080 RGBA 10-bit that
        // is 2048 + 1080 * 10240 bytes.
        EXPECT_EQ(chunk->Size, 2048 + c.height * c.lineBytes);
        const dpx::FileHeader h = headerOf(*chunk);
        EXPECT_EQ(h.chan[0].descriptor, c.descriptor);
        EXPECT_EQ(h.chan[0].bitDepth, c.bitDepth);
        EXPECT_EQ(h.chan[0].packing, c.packing);
        // Only one element is written, so the second is left marked undefined.
        EXPECT_EQ(h.chan[1].descriptor, dpx::kUndefined8);
        EXPECT_EQ(h.fileSize, chunk->Size);
    }
}

// The creation time is local time: the test sets a zone with summer time,
// whatever the process's own.
TEST(DPXCodec, HeaderFields)
{
    // The clock below falls inside this zone's summer time. The stamp must therefore show the
    // summer suffix and a local time four hours behind the UTC instant, on the previous day.
    vevido::test::ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    platform::SetClock(1000000000); // 2001-09-09 01:46:40 UTC
    vevido::DataChunkPtr chunk =
        chunkOf(rgbHeader(box(0, 0, 9, 3), P::UInt10, false, Rational(30000, 1001)), P::UInt16);
    // Only compressing reads the clock, so it can be restored before the header is checked.
    platform::UseSystemClock();

    EXPECT_EQ(vevido::test::HexOf(chunk->Data, 4), "58 50 44 53"); // the machine's order
    const dpx::FileHeader h = headerOf(*chunk);
    // Text fields hold their text and are NUL-filled to their full size: 3 + 97 = 100 bytes here,
    // 21 + 79 = 100 bytes for the creator, and 22 + 2 = 24 bytes for the stamp.
    EXPECT_EQ(std::string(h.fileName, sizeof h.fileName), std::string("QEL") + std::string(97, '\0'));
    EXPECT_EQ(std::string(h.creator, sizeof h.creator), std::string("DPXcodec, part of QEL") + std::string(79, '\0'));
    EXPECT_EQ(std::string(h.creationTimeDate, sizeof h.creationTimeDate),
              std::string("2001:09:08:21:46:40EDT") + std::string(2, '\0'));
    EXPECT_EQ(h.imageOffset, 2048u);
    EXPECT_EQ(h.fileSize, chunk->Size);
    // All-ones in 32-bit fields, and NaN in the float fields below, are what the codec stores for
    // values it leaves unset.
    EXPECT_EQ(h.encryptKey, 0xFFFFFFFFu);
    EXPECT_EQ(h.imageOrientation, 0);
    EXPECT_EQ(h.numberOfElements, 1);
    EXPECT_EQ(h.pixelsPerLine, 10u);
    EXPECT_EQ(h.linesPerElement, 4u);
    EXPECT_EQ(h.aspectRatio[0], 1u);
    EXPECT_EQ(h.aspectRatio[1], 1u);
    // The rate must be exactly the float quotient, which the next line pins as a literal.
    EXPECT_EQ(h.frameRate, 30000.0f / 1001.0f);
    EXPECT_EQ(h.frameRate, 29.97003f);

    const dpx::ElementInfo& e = h.chan[0];
    EXPECT_EQ(e.dataSign, 0u);
    EXPECT_EQ(e.lowData, 0xFFFFFFFFu);
    EXPECT_EQ(e.highData, 0xFFFFFFFFu);
    EXPECT_TRUE(std::isnan(e.lowQuantity));
    EXPECT_TRUE(std::isnan(e.highQuantity));
    EXPECT_EQ(e.transfer, 3);
    EXPECT_EQ(e.colorimetric, 3);
    EXPECT_EQ(e.encoding, 0);
    EXPECT_EQ(e.dataOffset, 2048u);
    EXPECT_EQ(e.endOfLinePadding, 0u);
    EXPECT_EQ(e.endOfImagePadding, 0u);
}

TEST(DPXCodec, RoundTrips)
{
    struct Case {
        // The two types differ where a frame of one type is pushed into a codec of another, such
        // as UInt16 into a 10-bit codec.
        PixelType codecType; // of the header's channels
        PixelType frameType; // of the frames pushed
        bool alpha;
        Imath::Box2i window;
        // Size of the pool. 0 leaves the work on the caller's thread. Only the large windows run
        // with 3.
        int threads;
    };
    const Case cases[] = {
        {P::UInt8, P::UInt8, true, box(0, 0, 30, 20), 0},        {P::UInt16, P::UInt16, false, box(0, 0, 30, 20), 0},
        {P::UInt10, P::UInt16, true, box(0, 0, 30, 20), 0},      {P::UInt12, P::UInt16, false, box(0, 0, 30, 20), 0},
        {P::UInt10, P::UInt10, false, box(0, 0, 30, 20), 0},     {P::UInt8, P::UInt8, false, box(4, 6, 20, 16), 0},
        {P::UInt12, P::UInt16, true, box(-3, 2, 40, 9), 0},      {P::UInt16, P::UInt16, true, box(0, 0, 399, 299), 3},
        {P::UInt10, P::UInt16, false, box(10, 10, 409, 309), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << int(c.codecType) << " window " << c.window.min.x << " threads " << c.threads);
        // The pool stays up for the whole case and is gone before the next one starts.
        PoolThreads pool(c.threads);
        std::unique_ptr<VideoCodec> codec = writingCodec(rgbHeader(c.window, c.codecType, c.alpha));
        ChannelList announced;
        // The reader fills announced with the channels it will deliver, and each must carry the
        // codec's type.
        std::unique_ptr<VideoCodec> reader = readingCodec(*codec, announced);
        std::vector<std::string> names = {"R", "G", "B"};
        if (c.alpha) names.push_back("A");
        for (const std::string& name : names) {
            ASSERT_NE(announced.findChannel(name.c_str()), nullptr) << name;
            EXPECT_EQ(announced.findChannel(name.c_str())->type, c.codecType);
        }

        TestFrame frame(c.window, names, c.frameType, 3);
        reader->decompress(*compressed(*codec, *frame.buffer));
        vevido::SmartPtr<FrameBuffer> back = reader->getNextFrame();
        ASSERT_TRUE(back);
        // One chunk yields exactly one frame.
        EXPECT_FALSE(reader->getNextFrame());
        ASSERT_EQ(back->dataWindow, c.window);
        // 8-bit and 16-bit codecs store samples whole, so the pattern comes back exactly.
        if (c.codecType == P::UInt8 || c.codecType == P::UInt16) {
            EXPECT_TRUE(holdsPattern(*back, names, c.codecType, 3));
            continue;
        }
        // 16-bit samples whose low bits repeat their stored top bits.
        const int bits = c.codecType == P::UInt10 ? 10 : 12;
        for (std::size_t n = 0; n < names.size(); ++n) {
            const Slice& slice = *back->findSlice(names[n].c_str());
            // At 10 and 12 bits the reader hands back 16-bit slices.
            ASSERT_EQ(slice.type, P::UInt16);
            for (int y = c.window.min.y; y <= c.window.max.y; ++y)
                for (int x = c.window.min.x; x <= c.window.max.x; ++x) {
                    double v = samplePattern(c.frameType, 3, int(n), x, y);
                    // A UInt10 pattern value is first moved to the top of 16 bits. For example,
                    // 1023 becomes 65472, and replicated(65472, 10) is 65535.
                    if (c.frameType == P::UInt10) v = double(unsigned(v) << 6);
                    ASSERT_EQ(sampleAt(slice, x, y), replicated(std::uint16_t(v), bits))
                        << names[n] << " " << x << "," << y;
                }
        }
    }
}

// Frames laid as the element is are written from the caller's memory;
// every layout gives the same chunk.
TEST(DPXCodec, EveryLayoutGivesTheSameChunk)
{
    platform::SetClock(1000000000);
    for (bool alpha : {false, true}) {
        const Imath::Box2i window = box(4, 6, 20, 11);
        // The window 4..20 by 6..11 is 17 pixels wide and 6 lines tall.
        const std::size_t width = 17, height = 6, n = alpha ? 4 : 3;
        std::vector<std::string> names = {"R", "G", "B"};
        if (alpha) names.push_back("A");
        std::unique_ptr<VideoCodec> codec = writingCodec(rgbHeader(window, P::UInt16, alpha));
        TestFrame planar(window, names, P::UInt16, 2);
        // The planar frame's chunk is the reference. With the clock pinned, every chunk below
        // carries the same creation time.
        const vevido::DataChunkPtr expected = compressed(*codec, *planar.buffer);

        // Interleaved with `stride` components to a pixel, the codec's first.
        for (std::size_t stride : {n, n + 1}) {
            // With stride n + 1, each pixel has one component slot that no slice uses.
            std::vector<std::uint16_t> memory(width * height * stride);
            FrameBuffer interleaved(window);
            for (std::size_t c = 0; c < n; ++c) {
                // Component c starts c samples into the memory. Its x stride is one pixel of
                // stride samples, and its y stride is one full row of width pixels.
                char* start = reinterpret_cast<char*>(memory.data() + c);
                interleaved.insert(names[c].c_str(),
                                   Slice(P::UInt16, sliceBase(start, window, 2 * stride, 2 * stride * width),
                                         2 * stride, 2 * stride * width));
                for (int y = window.min.y; y <= window.max.y; ++y)
                    for (int x = window.min.x; x <= window.max.x; ++x)
                        TestFrame::set(*interleaved.findSlice(names[c].c_str()), x, y,
                                       samplePattern(P::UInt16, 2, int(c), x, y));
            }
            // The comparison is by bytes, so any difference in the header or the data fails.
            EXPECT_EQ(BytesOf(*compressed(*codec, interleaved)), BytesOf(*expected)) << alpha << " " << stride;
        }
    }
    platform::UseSystemClock();
}

// A host's frame tall enough that its lines are converted and packed in
// runs on the pool's threads, each run with lines of its own: the chunk is
// the one the caller's thread alone stores, and the one of the frame
// converted first, at every depth.
TEST(DPXCodec, LinesInRunsOnThePoolStoreWhatOneThreadStores)
{
    platform::SetClock(1000000000);
    // 1000 x 260 pixels, tall enough for the lines to be split into runs on the pool.
    const Imath::Box2i window = box(0, 0, 999, 259);
    for (PixelType host : {P::UInt16Scale32768, P::UInt8})
        for (PixelType stored : {P::UInt8, P::UInt10, P::UInt12, P::UInt16}) {
            SCOPED_TRACE(::testing::Message() << "host " << int(host) << ", stored " << int(stored));
            LaidFrame world = LaidFrame::world(host, window, 24);
            // The bytes are deterministic and, because of the i / 7919 term, do not repeat every
            // 256 bytes. For any host but UInt8, odd bytes are masked to 0x7f, which keeps their
            // top bit clear.
            for (std::size_t i = 0; i < world.memory.size(); ++i)
                world.memory[i] = std::uint8_t((i * 131 + i / 7919) & (host == P::UInt8 || i % 2 == 0 ? 0xff : 0x7f));
            const Header header = rgbHeader(window, stored, true);
            std::unique_ptr<VideoCodec> codec = writingCodec(header);
            // compressConverting takes the host frame and the header's channels. The one chunk it
            // queues is then taken as bytes.
            auto store = [&] {
                codec->compressConverting(*world.buffer, header.channels());
                return BytesOf(*codec->getNextData());
            };
            vevido::test::Bytes alone, converted;
            {
                // With no pool threads, both the converting path and an explicit
                // convertForChannels followed by compress give the reference.
                PoolThreads pool(0);
                alone = store();
                vevido::SmartPtr<FrameBuffer> copy = convertForChannels(*world.buffer, header.channels());
                // convertForChannels can return nothing, in which case the frame is compressed as
                // it lies.
                converted = BytesOf(*compressed(*codec, copy ? *copy : *world.buffer));
            }
            EXPECT_TRUE(alone == converted);
            // Three rounds on four threads must each repeat the single-thread bytes, so runs from
            // one call do not leak into the next.
            PoolThreads pool(4);
            for (int round = 0; round < 3; ++round) EXPECT_TRUE(store() == alone) << round;
        }
    platform::UseSystemClock();
}

TEST(DPXCodec, StoredDataOfAnotherShape)
{
    // 720 wide against a stored 640 trips the width check. The next codec is 481 tall against a
    // stored 480, which trips the height check.
    std::unique_ptr<VideoCodec> wide = writingCodec(rgbHeader(box(0, 0, 719, 479), P::UInt8, false));
    std::unique_ptr<VideoCodec> tall = writingCodec(rgbHeader(box(0, 0, 639, 480), P::UInt8, false));
    const vevido::DataChunkPtr rgb = chunkOf(rgbHeader(box(0, 0, 639, 479), P::UInt8, false), P::UInt8);
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { readerFor(*wide)->decompress(*rgb); }), "Stored data is wrong width");
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { readerFor(*tall)->decompress(*rgb); }), "Stored data is wrong height");

    // RGB data for a codec with alpha is refused; RGBA data for a codec
    // without alpha gives its RGB.
    const Imath::Box2i window = box(0, 0, 12, 7);
    // The reader expects RGBA. An RGB chunk is refused and leaves nothing queued.
    std::unique_ptr<VideoCodec> rgbaReader = readerFor(*writingCodec(rgbHeader(window, P::UInt16, true)));
    EXPECT_EQ(errorOf<QelMxf::InputExc>(
                  [&] { rgbaReader->decompress(*chunkOf(rgbHeader(window, P::UInt16, false), P::UInt16)); }),
              "Stored data has too few components");
    EXPECT_FALSE(rgbaReader->getNextFrame());
    std::unique_ptr<VideoCodec> rgbReader = readerFor(*writingCodec(rgbHeader(window, P::UInt16, false)));
    // Pattern 4 as RGBA goes to an RGB reader, which drops A and keeps R, G and B exactly.
    rgbReader->decompress(*chunkOf(rgbHeader(window, P::UInt16, true), P::UInt16, 4));
    vevido::SmartPtr<FrameBuffer> back = rgbReader->getNextFrame();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->findSlice("A"), nullptr);
    EXPECT_TRUE(holdsPattern(*back, {"R", "G", "B"}, P::UInt16, 4));
}

// Data that is no DPX file, or fails to decode, queues nothing and says
// why: the DPX library's reason, or where the element's data ends past the
// chunk.
TEST(DPXCodec, UndecodableDataQueuesNothing)
{
    const Imath::Box2i window = box(0, 0, 15, 9);
    std::unique_ptr<VideoCodec> reader = readerFor(*writingCodec(rgbHeader(window, P::UInt10, false)));
    const vevido::test::Bytes good = BytesOf(*chunkOf(rgbHeader(window, P::UInt10, false), P::UInt16));
    // 10 lines of 16 pixels, three 10-bit samples to a 32-bit word.
    ASSERT_EQ(good.size(), 2048u + 10 * 64);

    // Each copy below changes one header field or byte of the good chunk.
    vevido::test::Bytes notDpx = good;
    notDpx[0] = 'Y';
    vevido::test::Bytes unknownPacking = good;
    reinterpret_cast<dpx::FileHeader*>(unknownPacking.data())->chan[0].packing = 3;
    vevido::test::Bytes runLength = good;
    reinterpret_cast<dpx::FileHeader*>(runLength.data())->chan[0].encoding = 1;
    vevido::test::Bytes farData = good;
    // 0x7fffff00 is 2147483392. Adding the 640 data bytes gives the end byte 2147484032 named in
    // the message.
    reinterpret_cast<dpx::FileHeader*>(farData.data())->chan[0].dataOffset = 0x7fffff00;
    struct Case {
        const char* what;
        vevido::test::Bytes bytes;
        std::string why;
    };
    // Cut short by one byte, the data needs 2048 + 640 = 2688 bytes but only 2687 are there. The
    // reason text follows a fixed prefix, and decompress throws InputExc for it.
    const Case cases[] = {
        {"no magic", notDpx, "the file does not start with the DPX magic number"},
        {"header cut short", vevido::test::Bytes(good.begin(), good.begin() + 2047),
         "the file ends after 2047 bytes, inside the 2048-byte header"},
        {"data cut short", vevido::test::Bytes(good.begin(), good.end() - 1),
         "its element's data, from byte 2048, ends at byte 2688, past the 2687 bytes of the picture"},
        {"unknown packing", unknownPacking, "the element's packing, 3, is none DPX defines for 10-bit samples"},
        {"run-length encoded", runLength, "the element is run-length encoded, which is not read"},
        {"data far off", farData,
         "its element's data, from byte 2147483392, ends at byte 2147484032, past the 2688 bytes of the picture"},
        {"all ones", vevido::test::Bytes(2048, 0xff), "the file does not start with the DPX magic number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reader->decompress(*ChunkOf(c.bytes)); }),
                  "Can't get requested frame: the DPX picture cannot be read: " + c.why)
            << c.what;
        // After every refusal the queue stays empty.
        EXPECT_FALSE(reader->getNextFrame()) << c.what;
    }
    // An empty chunk is a LogicExc with its own message, not a decoding failure.
    vevido::DataChunk empty;
    EXPECT_EQ(errorOf<QelMxf::LogicExc>([&] { reader->decompress(empty); }), "Read Data is NULL");
    // The same bytes whole decode.
    reader->decompress(*ChunkOf(good));
    EXPECT_TRUE(reader->getNextFrame());
}

// A header whose element the chunk does not hold takes no memory for it: a
// 65535 x 65535 RGBA 16-bit claim in 2060 bytes.
TEST(DPXCodec, ClaimsBeyondTheChunkTakeNoMemory)
{
    // The reader's size matches the claim, so only the chunk's length can stop the read.
    std::unique_ptr<VideoCodec> reader = readerFor(*writingCodec(rgbHeader(box(0, 0, 65534, 65534), P::UInt16, true)));
    dpx::FileHeader h;
    h.resetIndustryHeader();
    h.imageOrientation = 0;
    h.pixelsPerLine = 65535;
    h.linesPerElement = 65535;
    h.chan[0].descriptor = 51;
    h.chan[0].bitDepth = 16;
    h.chan[0].packing = 0;
    h.chan[0].encoding = 0;
    h.chan[0].dataOffset = 2048;
    // The header alone plus 12 zero bytes makes the 2060 bytes in the message. The claimed end is
    // 2048 + 65535 * 65535 * 4 components * 2 bytes, and it is refused before any frame memory is
    // sized for it.
    vevido::test::Bytes bytes(reinterpret_cast<const QelMxf::UInt8*>(&h), sizeof h);
    bytes.Zeros(12);
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { reader->decompress(*ChunkOf(bytes)); }),
              "Can't get requested frame: the DPX picture cannot be read: its element's data, from byte 2048, ends "
              "at byte " +
                  std::to_string(2048 + 65535ull * 65535 * 4 * 2) + ", past the 2060 bytes of the picture");
    EXPECT_FALSE(reader->getNextFrame());
}

// A file in the other byte order, as another writer may store it, reads the
// same (the DPX library writes it).
TEST(DPXCodec, OtherByteOrder)
{
    const Imath::Box2i window = box(0, 0, 10, 6);
    std::unique_ptr<VideoCodec> codec = writingCodec(rgbHeader(window, P::UInt16, false));
    TestFrame frame(window, {"R", "G", "B"}, P::UInt16, 8);
    // Samples are interleaved R, G, B per pixel, rows in order, over the 11 x 7 window.
    std::vector<std::uint16_t> samples;
    for (int y = 0; y <= 6; ++y)
        for (int x = 0; x <= 10; ++x)
            for (int c = 0; c < 3; ++c) samples.push_back(std::uint16_t(samplePattern(P::UInt16, 8, c, x, y)));

    vevido::test::DpxMemoryStream out;
    dpx::Writer w(&out);
    // With the swapped magic, the hex check below expects the first four bytes reversed from the
    // codec's own.
    w.header.magicNumber = dpx::kMagicSwapped;
    w.header.pixelsPerLine = 11;
    w.header.linesPerElement = 7;
    w.header.imageOrientation = 0;
    w.header.chan[0].descriptor = 50;
    w.header.chan[0].bitDepth = 16;
    w.header.chan[0].packing = 0;
    w.header.chan[0].encoding = 0;
    w.header.updateElementCount();
    ASSERT_TRUE(w.writeHeader());
    ASSERT_TRUE(w.writeElement(0, samples.data(), dpx::kUInt16));
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(vevido::test::HexOf(out.Memory.Data.data(), 4), "53 44 50 58");

    std::unique_ptr<VideoCodec> reader = readerFor(*codec);
    // The reader meets the other order and must still return pattern 8 exactly.
    reader->decompress(*ChunkOf(out.Memory.Data));
    vevido::SmartPtr<FrameBuffer> back = reader->getNextFrame();
    ASSERT_TRUE(back);
    EXPECT_TRUE(holdsPattern(*back, {"R", "G", "B"}, P::UInt16, 8));
}

TEST(DPXCodec, ConstructorsRefuseAndAnnounce)
{
    const Imath::Box2i window = box(0, 0, 7, 7);
    // A header without R is refused.
    EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] {
                  writingCodec(movieHeader(window, VideoCompression::DPX, {"G", "B", "A"}, P::UInt8));
              }),
              "Expected RGB(A) channels");
    // Each of the three attributes is required on its own, and a missing one gives the same
    // message.
    for (const char* name : {"frameRate", "displayWindow", "pixelAspectRatio"}) {
        Header missing = rgbHeader(window, P::UInt8, false);
        missing.erase(name);
        EXPECT_EQ(errorOf<QelMxf::ArgExc>([&] { writingCodec(missing); }), "Cannot find image attribute") << name;
    }

    // Only "R" decides the depth, only "A" the alpha.
    Header mixed = movieHeader(window, VideoCompression::DPX, {"R", "A"}, P::UInt12);
    mixed.channels().insert("G", Channel(P::UInt8));
    std::unique_ptr<VideoCodec> codec = writingCodec(mixed);
    // G was inserted as UInt8, yet every channel is laid out at R's 12 bits. A is present because
    // A is named.
    EXPECT_EQ(layoutOf(*codec), "R12 G12 B12 A12 ");
    EXPECT_EQ(codec->descriptor()->codec(), QelMxf::CodecDPX);

    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::DPX, AudioCompression::PCM, 0, 0);
    struct Read {
        std::vector<QelMxf::RGBALayoutItem> layout;
        std::string channels; // name and type of each, or the error
    };
    // Channels list in name order, A, B, G, R. The numbers are int of PixelType: here 8-bit gives
    // 0, 12-bit gives 2, 16-bit gives 3, and an empty layout gives 1.
    const Read reads[] = {
        {{{'R', 8}, {'G', 8}, {'B', 8}}, "B0 G0 R0 "},
        {{{'R', 16}, {'G', 16}, {'B', 16}, {'A', 16}}, "A3 B3 G3 R3 "},
        {{{'A', 8}, {'R', 12}}, "A2 B2 G2 R2 "}, // the last entry's depth
        {{}, "B1 G1 R1 "},
        {{{'R', 10}, {'G', 11}}, "Unexpected bit depth"},
        {{{'R', 32}}, "Unexpected bit depth"},
    };
    for (const Read& r : reads) {
        // A fresh descriptor each time, so that only PixelLayout differs between reads.
        QelMxf::RGBADescriptor d(Rational(25, 1), 8, 8, QelMxf::CodecDPX);
        d.PixelLayout = r.layout;
        ChannelList channels;
        std::string got;
        try {
            DPXCodecInfo().createForReading(&d, ignored, channels);
            for (const auto& entry : channels) got += entry.first.text() + std::to_string(int(entry.second.type)) + " ";
        } catch (const QelMxf::InputExc& e) {
            got = e.what();
        }
        EXPECT_EQ(got, r.channels);
    }
    ChannelList channels;
    // A null descriptor throws NullExc. A descriptor of another kind fails its cast with
    // std::bad_cast.
    EXPECT_EQ(errorOf<QelMxf::NullExc>([&] { DPXCodecInfo().createForReading(nullptr, ignored, channels); }),
              "NULL descriptor");
    QelMxf::CDCIDescriptor cdci(Rational(25, 1), 8, 8, QelMxf::CodecJPEG);
    EXPECT_THROW(DPXCodecInfo().createForReading(&cdci, ignored, channels), std::bad_cast);
    QelMxf::RGBADescriptor huge(Rational(25, 1), 8, 8, QelMxf::CodecDPX);
    // 65536 is one past what the huge claim above used, and it is refused at construction.
    huge.StoredHeight = 65536;
    EXPECT_EQ(errorOf<QelMxf::InputExc>([&] { DPXCodecInfo().createForReading(&huge, ignored, channels); }),
              "Image size out of range");
}

TEST(DPXCodec, StreamsOverMemory)
{
    MemoryFile file((QelMxf::UInt64(0)));
    DPXCodec_OutStream out(&file);
    EXPECT_EQ(out.write("abcdef", 6), 6u);
    // The out stream accepts its own end but not a point past it, nor one before its start. Then
    // -4 from the end lands on 2, +1 moves to 3, and X replaces 'd'.
    EXPECT_TRUE(out.seek(6, OutStream::kStart)); // the end itself
    EXPECT_FALSE(out.seek(7, OutStream::kStart));
    EXPECT_FALSE(out.seek(-7, OutStream::kEnd));
    EXPECT_TRUE(out.seek(-4, OutStream::kEnd));
    EXPECT_TRUE(out.seek(1, OutStream::kCurrent));
    EXPECT_EQ(out.write("X", 1), 1u);
    EXPECT_EQ(BytesOf(*file.takeData()), vevido::test::Bytes({'a', 'b', 'c', 'X', 'e', 'f'}));

    vevido::DataChunkPtr chunk = ChunkOf({1, 2, 3, 4});
    MemoryFile memory(chunk.GetPtr());
    DPXCodec_InStream in(&memory);
    char bytes[8] = {};
    EXPECT_EQ(in.read(bytes, 3), 3u);
    EXPECT_FALSE(in.endOfFile());
    // Asking for 8 bytes with 1 left returns 1 and sets end of file.
    EXPECT_EQ(in.read(bytes, 8), 1u);
    EXPECT_TRUE(in.endOfFile());
    // Unlike the out stream, the in stream refuses its own end as a start offset. -1 from the end
    // lands on the last byte.
    EXPECT_FALSE(in.seek(4, InStream::kStart)); // not the end
    EXPECT_FALSE(in.seek(-1, InStream::kStart));
    EXPECT_TRUE(in.seek(-1, InStream::kEnd));
    EXPECT_EQ(in.read(bytes, 8), 1u);
    EXPECT_EQ(bytes[0], 4);
    in.rewind();
    EXPECT_EQ(in.read(bytes, 1), 1u);
    EXPECT_EQ(bytes[0], 1);

    // The chunk's own bytes, the position past them; none past the end,
    // the position kept.
    const void* view = in.view(2);
    ASSERT_EQ(view, chunk->Data + 1);
    EXPECT_EQ(in.read(bytes, 8), 1u);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_TRUE(in.seek(2, InStream::kStart));
    // From 2, three bytes would pass the end, so null is returned and the position stays at 2.
    // view(2) then succeeds, and view(0) at the end still returns a pointer.
    EXPECT_EQ(in.view(3), nullptr);
    EXPECT_EQ(in.view(2), chunk->Data + 2);
    EXPECT_EQ(in.view(0), chunk->Data + 4);
    EXPECT_EQ(in.view(1), nullptr);
}

// What another tool makes of our chunks (skipped without ffmpeg).
TEST(DPXCodec, FfmpegReadsOurChunk)
{
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const Imath::Box2i window = box(0, 0, 23, 7);
    TestFrame frame(window, {"R", "G", "B"}, P::UInt10, 9);
    const std::string path =
        scratchFile("rgb10.dpx", BytesOf(*compressed(*writingCodec(rgbHeader(window, P::UInt10, false)), *frame.buffer)));
    // gbrp10le is planar 10-bit little-endian, so the output is 24 * 8 * 3 planes * 2 bytes.
    const std::string pixels = toolOutput("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt gbrp10le -");
    ASSERT_EQ(pixels.size(), 24u * 8 * 3 * 2);
    const int planeOf[] = {2, 0, 1}; // R G B in planes G B R
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 24; ++x) {
                std::uint16_t v;
                // The offset counts plane, row and column, 2 bytes each. For example, R at (0,0)
                // lies in plane 2, at byte (2 * 8 * 24) * 2 = 768.
                std::memcpy(&v, pixels.data() + ((planeOf[c] * 8 + y) * 24 + x) * 2, 2);
                // The 10-bit samples ffmpeg decodes must equal the 10-bit pattern exactly.
                ASSERT_EQ(v, samplePattern(P::UInt10, 9, c, x, y)) << c << " " << x << "," << y;
            }
}
