// What a factory says coding a frame holds (codingBytes), which an export
// counts for every frame in flight in the process's budget, against the
// most the process's heap holds while a codec is made and codes one frame
// on one of the pool's threads, as an export codes frames side by side
// (the libraries start no threads there): never short of it, so that the
// budget never lets more frames be in flight than memory allows, and no
// more than twice it, so that it still bounds them. PNG, JPEG and JPEG-LS,
// whose claims are reckoned closely from how their libraries grow their
// memory, claim a tenth more at least: a release of the library or an
// allocator that holds a little more must not make them short. Every codec
// that codes frames side by side, at 360, 576 and 1080 lines, where the
// libraries' fixed costs weigh more or less. The frame is noise, so that
// the coded picture is as large as it gets, and of another type than the
// channels, so that a codec that converts it first does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "Allocations.h"
#include "CodecTestSupport.h"
#include "core/Workers.h"
#include "tests/support/Gate.h"

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

// A frame of float planes of noise in [0, 1), the same for every run.
struct NoiseFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::vector<float>> planes;

    NoiseFrame(const Imath::Box2i& window, const std::vector<std::string>& names)
        : buffer(new FrameBuffer(window)), planes(names.size())
    {
        const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
        const std::size_t height = std::size_t(window.max.y - window.min.y + 1);
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::size_t c = 0; c < names.size(); ++c) {
            planes[c].resize(width * height);
            for (float& sample : planes[c]) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                sample = float(state >> 40) / float(1 << 24);
            }
            char* start = reinterpret_cast<char*>(planes[c].data());
            buffer->insert(names[c].c_str(), Slice(PixelType::Float, sliceBase(start, window, sizeof(float),
                                                                               sizeof(float) * width),
                                                   sizeof(float), sizeof(float) * width));
        }
    }
};

// The most the heap held while a codec was made for the header's channels
// and coded the frame as an export's job does, its chunk still held.
long long codingHeld(const VideoCodecInfo& info, const Header& header, const FrameBuffer& frame)
{
    HeapCount heap;
    std::unique_ptr<VideoCodec> codec = info.createForWriting(header, header.channels());
    codec->setFrameNumber(0);
    codec->compressConverting(frame, header.channels());
    const vevido::DataChunkPtr chunk = codec->getNextData();
    EXPECT_TRUE(chunk && chunk->Size > 0);
    EXPECT_FALSE(codec->getNextData());
    return heap.most();
}

// The least a codec's claim is above what it held, in percent: a tenth
// where the claim is reckoned closely from how the library grows its memory.
int leastRoom(VideoCompression compression)
{
    switch (compression) {
    case VideoCompression::PNG:
    case VideoCompression::JPEG:
    case VideoCompression::JPEGLS:
        return 10;
    default:
        return 0;
    }
}

} // namespace

TEST(CodingBytes, WhatACodecSaysCodingAFrameHoldsIsNotShortOfIt)
{
    if (!HeapCount::countsAll()) GTEST_SKIP() << "the heap is not counted whole in this build";
    struct Case {
        const char* name;
        VideoCompression compression;
        PixelType type;
        std::vector<std::string> channels;
        int quality; // "videoQuality"; 0: none
    };
    const Case cases[] = {
        {"JPEG 2000, 16-bit RGB, lossless", VideoCompression::JPEG2000, PixelType::UInt16, {"R", "G", "B"}, 0},
        {"JPEG 2000, 8-bit RGBA, quality 80", VideoCompression::JPEG2000, PixelType::UInt8, {"R", "G", "B", "A"}, 80},
        {"Dirac, lossless", VideoCompression::Dirac, PixelType::UInt8, {"R", "G", "B"}, 0},
        {"Dirac, quality 80", VideoCompression::Dirac, PixelType::UInt8, {"R", "G", "B"}, 80},
        {"OpenEXR, half RGBA, PIZ", VideoCompression::OpenEXR, PixelType::Half, {"R", "G", "B", "A"}, 0},
        {"OpenEXR, half RGBA, DWAB", VideoCompression::OpenEXR, PixelType::Half, {"R", "G", "B", "A"}, 80},
        {"PNG, 8-bit RGB", VideoCompression::PNG, PixelType::UInt8, {"R", "G", "B"}, 0},
        {"PNG, 8-bit RGBA", VideoCompression::PNG, PixelType::UInt8, {"R", "G", "B", "A"}, 0},
        {"PNG, 16-bit RGB", VideoCompression::PNG, PixelType::UInt16, {"R", "G", "B"}, 0},
        {"PNG, 16-bit RGBA", VideoCompression::PNG, PixelType::UInt16, {"R", "G", "B", "A"}, 0},
        {"PNG, 8-bit Y", VideoCompression::PNG, PixelType::UInt8, {"Y"}, 0},
        {"PNG, 16-bit YA", VideoCompression::PNG, PixelType::UInt16, {"Y", "A"}, 0},
        {"JPEG, best quality", VideoCompression::JPEG, PixelType::UInt8, {"R", "G", "B"}, 0},
        {"JPEG, quality 90", VideoCompression::JPEG, PixelType::UInt8, {"R", "G", "B"}, 90},
        {"JPEG, quality 30", VideoCompression::JPEG, PixelType::UInt8, {"R", "G", "B"}, 30},
        {"JPEG-LS, 8-bit RGB", VideoCompression::JPEGLS, PixelType::UInt8, {"R", "G", "B"}, 0},
        {"JPEG-LS, 8-bit RGBA", VideoCompression::JPEGLS, PixelType::UInt8, {"R", "G", "B", "A"}, 0},
        {"JPEG-LS, 10-bit RGB", VideoCompression::JPEGLS, PixelType::UInt10, {"R", "G", "B"}, 0},
        {"JPEG-LS, 12-bit RGBA", VideoCompression::JPEGLS, PixelType::UInt12, {"R", "G", "B", "A"}, 0},
    };
    // Every codec whose frames an export codes side by side is here.
    for (int k = 0; k <= int(VideoCompression::MPEG); ++k) {
        const VideoCompression compression = VideoCompression(k);
        if (getVideoCodecInfo(compression)->frameCoding() != FrameCoding::Apart) continue;
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return c.compression == compression; }))
            << "compression " << k << " codes frames side by side and is not measured";
    }

    const Imath::Box2i windows[] = {box(0, 0, 639, 359), box(0, 0, 1023, 575), box(0, 0, 1919, 1079)};
    PoolThreads pool(2);
    for (const Case& c : cases) {
        const VideoCodecInfo& info = *getVideoCodecInfo(c.compression);
        auto headerOf = [&](const Imath::Box2i& window) {
            Header header = movieHeader(window, c.compression, c.channels, c.type);
            if (c.quality) header.setVideoQuality(c.quality);
            return header;
        };
        // A small frame first, so that what the library makes once for the
        // process is not counted.
        const Header small = headerOf(box(0, 0, 63, 47));
        const NoiseFrame smallFrame(box(0, 0, 63, 47), c.channels);
        for (const Imath::Box2i& window : windows) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(window.max.x + 1) + "x" +
                         std::to_string(window.max.y + 1));
            const Header header = headerOf(window);
            const NoiseFrame frame(window, c.channels);

            long long held = 0;
            std::string failure;
            vevido::test::Event done;
            ASSERT_TRUE(vevido::Workers::process().post([&] {
                try {
                    codingHeld(info, small, *smallFrame.buffer);
                    held = codingHeld(info, header, *frame.buffer);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                done.signal();
            }));
            ASSERT_TRUE(done.wait());
            ASSERT_EQ(failure, "");
            const long long said = static_cast<long long>(info.codingBytes(header, header.channels()));
            const std::string told = "said " + std::to_string(said) + " bytes, held " + std::to_string(held) + ": " +
                                     std::to_string(double(said) / double(held)) + " times it";
            EXPECT_GE(100 * said, (100 + leastRoom(c.compression)) * held) << told;
            EXPECT_LE(said, 2 * held) << told;
        }
    }
}
