// The DPX codec writing frames of every type it takes as they lie, beside
// the same frames converted to its own type first.
#include "movie/codecs/DPXCodec.h"

#include "CodecTestSupport.h"
#include "platform/Clock.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;

// R, G, B (, A) of the type interleaved over the window, rows end to end,
// of no pattern; values of 10 and 12 bits now and then with bits above.
struct Interleaved {
    std::vector<std::uint16_t> memory;
    vevido::SmartPtr<FrameBuffer> buffer;

    Interleaved(const Imath::Box2i& window, PixelType type, int components, std::uint32_t seed)
        : buffer(new FrameBuffer(window))
    {
        const std::size_t size = pixelTypeSize(type);
        const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
        const std::size_t height = std::size_t(window.max.y - window.min.y + 1);
        const std::size_t samples = width * height * std::size_t(components);
        memory.resize((samples * size + 1) / 2);
        char* bytes = reinterpret_cast<char*>(memory.data());
        for (std::size_t i = 0; i < samples; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::uint16_t v = std::uint16_t(seed >> 16);
            if (type != P::UInt16 && (seed >> 8) % 8 != 0) v = std::uint16_t(v >> (16 - pixelTypeBits(type)));
            if (size == 1)
                bytes[i] = char(v);
            else
                std::memcpy(bytes + 2 * i, &v, 2);
        }
        const std::size_t xStride = size * std::size_t(components), yStride = xStride * width;
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < components; ++c)
            buffer->insert(names[c], Slice(type, sliceBase(bytes + std::size_t(c) * size, window, xStride, yStride),
                                           xStride, yStride));
    }
};

Header dpxHeader(const Imath::Box2i& window, PixelType type, bool alpha)
{
    std::vector<std::string> names = {"R", "G", "B"};
    if (alpha) names.push_back("A");
    return movieHeader(window, VideoCompression::DPX, names, type);
}

} // namespace

// A frame whose samples lie as the element's is written from its memory,
// whatever its type; the chunk is the one the frame converted to the
// codec's own type (UInt8 at 8 bits, UInt16 otherwise) gives, at every
// depth and packing the codec writes, over widths that end a line inside
// a packed word.
TEST(DPXCodec, FramesOfEveryTypeAsTheirConversion)
{
    platform::SetClock(1000000000);
    for (PixelType codecType : {P::UInt8, P::UInt10, P::UInt12, P::UInt16}) {
        for (bool alpha : {false, true}) {
            for (int width : {1, 2, 3, 4, 5, 7, 13}) {
                const Imath::Box2i window = box(3, -2, 3 + width - 1, 2);
                std::unique_ptr<VideoCodec> codec = writingCodec(dpxHeader(window, codecType, alpha));
                const int components = alpha ? 4 : 3;
                for (PixelType frameType : {P::UInt8, P::UInt10, P::UInt12, P::UInt16}) {
                    SCOPED_TRACE(::testing::Message() << "codec " << int(codecType) << (alpha ? " with A" : "")
                                                      << ", width " << width << ", frame " << int(frameType));
                    Interleaved frame(window, frameType, components, std::uint32_t(width * 7 + int(frameType)));
                    const PixelType own = codecType == P::UInt8 ? P::UInt8 : P::UInt16;
                    Interleaved converted(window, own, components, 1);
                    converted.buffer->copyFromFrame(*frame.buffer);
                    EXPECT_EQ(BytesOf(*compressed(*codec, *frame.buffer)),
                              BytesOf(*compressed(*codec, *converted.buffer)));
                }
            }
        }
    }
    platform::UseSystemClock();
}
