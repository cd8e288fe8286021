// Frames laid out as the host's worlds, and the per-frame work the file-level
// files do around a codec: what an export or a draw costs a frame, measured
// beside the codec's library alone.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <half.h>

#include "movie/codecs/Codec.h"
#include "movie/codecs/Windows.h"

namespace bench {

// A world: A, R, G, B of each pixel side by side in UInt8, UInt16Scale32768
// or Float samples, rows end to end, alpha filled opaque where a draw has
// none, as the plug-in wraps the host's worlds.
struct HostWorld {
    QelFiles::PixelType type;
    std::vector<std::uint8_t> memory;
    vevido::SmartPtr<QelFiles::FrameBuffer> buffer;

    HostWorld(int width, int height, QelFiles::PixelType type)
        : type(type), memory(std::size_t(width) * std::size_t(height) * 4 * QelFiles::pixelTypeSize(type)),
          buffer(new QelFiles::FrameBuffer(width, height))
    {
        const std::size_t s = QelFiles::pixelTypeSize(type);
        const double opaque = type == QelFiles::PixelType::UInt8 ? 255 : type == QelFiles::PixelType::Float ? 1 : 32768;
        const char* names[4] = {"A", "R", "G", "B"};
        for (std::size_t c = 0; c < 4; ++c)
            buffer->insert(names[c], QelFiles::Slice(type, reinterpret_cast<char*>(memory.data()) + c * s, 4 * s,
                                                     4 * s * std::size_t(width), 1, 1, c == 0 ? opaque : 0.0));
    }

    // Channel "R", "G", "B" or "A" at (x, y) from a value of 0 to 1.
    void set(const char* name, int x, int y, double v) { set(*buffer->findSlice(name), x, y, v); }
    void set(const QelFiles::Slice& slice, int x, int y, double v)
    {
        char* p = slice.base + std::size_t(x) * slice.xStride + std::size_t(y) * slice.yStride;
        switch (type) {
        case QelFiles::PixelType::UInt8: {
            const std::uint8_t s = std::uint8_t(v * 255 + 0.5);
            std::memcpy(p, &s, 1);
            break;
        }
        case QelFiles::PixelType::Float: {
            const float s = float(v);
            std::memcpy(p, &s, 4);
            break;
        }
        default: {
            const std::uint16_t s = std::uint16_t(v * 32768 + 0.5);
            std::memcpy(p, &s, 2);
            break;
        }
        }
    }
};

// A rendered frame as the host hands it over: photograph-like shading with
// ripples, edges and a little noise, different for each seed; opaque alpha.
// A, R, G, B of each pixel side by side in UInt8, UInt16Scale32768 or Float
// samples, rows rowBytes apart from memory on.
inline void fillPhotoLike(QelFiles::PixelType type, int seed, int width, int height, std::uint8_t* memory,
                          std::size_t rowBytes)
{
    const std::size_t size = QelFiles::pixelTypeSize(type);
    // The ripples by column and channel, and by row: the sines of a frame
    // once each.
    std::vector<double> ripple(std::size_t(width) * 3), wave(static_cast<std::size_t>(height));
    for (int c = 1; c < 4; ++c)
        for (int x = 0; x < width; ++x)
            ripple[std::size_t(c - 1) * std::size_t(width) + std::size_t(x)] = 60 * std::sin((x + 3 * seed) / (37.0 + 5 * c));
    for (int y = 0; y < height; ++y) wave[std::size_t(y)] = std::cos(y / 29.0);
    std::uint32_t noise = std::uint32_t(seed) * 7919u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double v =
                    c == 0 ? 255.0
                           : 120 + ripple[std::size_t(c - 1) * std::size_t(width) + std::size_t(x)] * wave[std::size_t(y)] +
                                 ((x / 64 + y / 64 + seed) % 7 == 0 ? 50 : 0) + (noise >> 29);
                std::uint8_t* at = memory + std::size_t(y) * rowBytes + (std::size_t(x) * 4 + std::size_t(c)) * size;
                if (type == QelFiles::PixelType::Float) {
                    const float f = float(v / 255);
                    std::memcpy(at, &f, 4);
                } else if (type == QelFiles::PixelType::UInt16Scale32768) {
                    const std::uint16_t w = std::uint16_t(v / 255 * 32768);
                    std::memcpy(at, &w, 2);
                } else {
                    *at = std::uint8_t(v);
                }
            }
}

// The export's work for a frame: the codec compresses it, converted to the
// channels' types on the way, as the output file hands it over, and gives
// the chunk.
inline vevido::DataChunkPtr exportFrame(QelFiles::VideoCodec& codec, const QelFiles::ChannelList& channels,
                                        const QelFiles::FrameBuffer& frame)
{
    codec.compressConverting(frame, channels);
    return codec.getNextData();
}

// The draw's work for a frame: the chunk decoded into the world, straight or
// through a frame of the codec's own, as the input file draws it.
inline void drawFrame(QelFiles::VideoCodec& codec, const vevido::DataChunk& chunk, QelFiles::FrameBuffer& world)
{
    if (codec.decompressInto(chunk, world)) return;
    codec.decompress(chunk);
    vevido::SmartPtr<QelFiles::FrameBuffer> decoded = codec.getNextFrame();
    if (decoded) world.copyFromFrame(*decoded);
}

} // namespace bench
