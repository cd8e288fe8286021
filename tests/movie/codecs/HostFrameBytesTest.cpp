// Every codec's stored frames and drawn pictures, from and into frames laid
// out as the host's worlds are (A, R, G, B interleaved, rows with a gap
// after them), through the file-level output and input files: the bytes
// stored and the pixels drawn are held to fingerprints recorded from the
// codecs as they stood before their paths were shortened (with Debian 12's
// codec libraries), so a faster path that stores or draws one bit
// otherwise fails here. JPEG-LS images are stored as planes since, drawn
// as before.

#include "CodecTestSupport.h"
#include "platform/Clock.h"

#include <cmath>
#include <limits>

using namespace QelFiles;
using namespace QelFiles::test;

namespace {

typedef PixelType P;
typedef VideoCompression V;

const int Width = 123;
const int Height = 67;
const std::size_t RowGap = 24; // bytes after each world row, never written

std::uint64_t fingerprint(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

const std::uint64_t fingerprintStart = 0xcbf29ce484222325ull;

// A host world of the type (LaidFrame::world), every byte 0xcd at first.
struct World : LaidFrame {
    PixelType type;

    explicit World(PixelType type)
        : LaidFrame(LaidFrame::world(type, box(0, 0, Width - 1, Height - 1), RowGap, 0xcd)), type(type)
    {}

    // Picture f: smooth shading, edges and noise in the host's range, with
    // float samples beyond it and special values now and then.
    void paint(int f)
    {
        std::uint32_t noise = 12345u + std::uint32_t(f) * 7919u;
        const char* names[4] = {"A", "R", "G", "B"};
        for (int c = 0; c < 4; ++c) {
            const Slice& slice = *buffer->findSlice(names[c]);
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    double v = 0.5 + 0.35 * std::sin((x + 3 * f) / (7.0 + c)) * std::cos(y / 5.0) +
                               ((x / 16 + y / 16 + f) % 5 == 0 ? 0.1 : 0.0) + double(noise >> 28) / 256.0;
                    if (c == 0 && x < 8) v = (x + f) % 3 == 0 ? 0.0 : 1.0; // alpha at its ends
                    switch (type) {
                    case P::UInt8:
                        TestFrame::set(slice, x, y, std::floor(std::min(std::max(v, 0.0), 1.0) * 255));
                        break;
                    case P::Float: {
                        double w = (v - 0.5) * 1.3 + 0.5; // a little beyond 0 and 1
                        if ((x * 7 + y * 3 + c) % 97 == 0) {
                            const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                                       std::numeric_limits<double>::infinity(),
                                                       -std::numeric_limits<double>::infinity(),
                                                       65504.0,
                                                       -0.0,
                                                       1e-6};
                            w = specials[(x + y + c) % 6];
                        }
                        TestFrame::set(slice, x, y, w);
                        break;
                    }
                    default:
                        TestFrame::set(slice, x, y, std::floor(std::min(std::max(v, 0.0), 1.0) * 32768));
                        break;
                    }
                }
        }
    }

    void clear() { std::fill(memory.begin(), memory.end(), std::uint8_t(0xcd)); }
};

struct Case {
    const char* name;
    VideoCompression compression;
    PixelType stored; // the channels' type, as the export options give it
    bool alpha;
    int quality; // "videoQuality", 0 for lossless
    PixelType host;
    std::uint64_t storedBytes; // fingerprint of both frames' stored elements
    std::uint64_t drawn;       // of both frames drawn into worlds of each type
};

const Case cases[] = {
    {"uncompressed_8", V::Uncompressed, P::UInt8, true, 0, P::UInt8, 0x826e168e78e33383, 0xb8edd2b526478243},
    {"uncompressed_8_rgb", V::Uncompressed, P::UInt8, false, 0, P::UInt8, 0x4448b65fd3048ce4, 0xcac155c42b1eac70},
    {"uncompressed_16", V::Uncompressed, P::UInt16, true, 0, P::UInt16Scale32768, 0xbcfc9d073fba442f,
     0x7dfb0e893f810402},
    {"uncompressed_float", V::Uncompressed, P::Float, true, 0, P::Float, 0xc58ae27bd44b8f47, 0x77c612a9993870ca},
    {"uncompressed_half", V::Uncompressed, P::Half, false, 0, P::Float, 0x7635b47937d494f6, 0x97ee8ad11eefb257},
    {"jpeg_80", V::JPEG, P::UInt8, false, 80, P::UInt8, 0x96238b4d38410747, 0x452100f5479c0412},
    {"jpeg_100_16", V::JPEG, P::UInt8, true, 100, P::UInt16Scale32768, 0xef2bcf63663e532b, 0xc16b51fab1f2b05c},
    {"jpeg2000_8", V::JPEG2000, P::UInt8, true, 0, P::UInt8, 0x9b6f505db3026c13, 0xb8edd2b526478243},
    {"jpeg2000_10", V::JPEG2000, P::UInt10, false, 0, P::UInt16Scale32768, 0x938f3658a4c694d2, 0x726f9c59a85a5c68},
    {"jpeg2000_16_q80", V::JPEG2000, P::UInt16, false, 80, P::UInt16Scale32768, 0x2a9fb8a69c9c2fb7, 0x258091eae982b2d8},
    {"jpeg2000_half", V::JPEG2000, P::Half, true, 0, P::Float, 0x9ab8403bdd6aefd9, 0x298705313fc9c3d5},
    {"jpegls_8", V::JPEGLS, P::UInt8, true, 0, P::UInt8, 0x0df57381c790751f, 0xb8edd2b526478243},
    {"jpegls_8_rgb", V::JPEGLS, P::UInt8, false, 0, P::UInt8, 0x2cc8809112c601a1, 0xcac155c42b1eac70},
    {"jpegls_10", V::JPEGLS, P::UInt10, false, 0, P::UInt16Scale32768, 0x1ac56a4b6799a7f8, 0x726f9c59a85a5c68},
    {"jpegls_12_float", V::JPEGLS, P::UInt12, true, 0, P::Float, 0xf3ec2737e1c96fdc, 0x9d1523b773f6b9f7},
    {"png_8", V::PNG, P::UInt8, true, 0, P::UInt8, 0xa9a2ff6a0e107a95, 0xb8edd2b526478243},
    {"png_8_rgb", V::PNG, P::UInt8, false, 0, P::UInt8, 0x1e0adc782688374f, 0xcac155c42b1eac70},
    {"png_16", V::PNG, P::UInt16, true, 0, P::UInt16Scale32768, 0xd96e6ee6acd4b9c0, 0x7dfb0e893f810402},
    {"png_16_rgb_float", V::PNG, P::UInt16, false, 0, P::Float, 0x808897e8dd8f0bae, 0x3befb2df987d5abd},
    {"dpx_8", V::DPX, P::UInt8, true, 0, P::UInt8, 0x913168661c28e11b, 0xb8edd2b526478243},
    {"dpx_10", V::DPX, P::UInt10, false, 0, P::UInt16Scale32768, 0xd4db0bf451ae0e8, 0x602fd9d3bf42fe8c},
    {"dpx_10_alpha", V::DPX, P::UInt10, true, 0, P::UInt16Scale32768, 0xd422da226ac35de4, 0x24f1f85c2501aa1b},
    {"dpx_10_from_8", V::DPX, P::UInt10, true, 0, P::UInt8, 0xa76622c85c6bc9c1, 0xf0c1bf608c097046},
    {"dpx_12", V::DPX, P::UInt12, true, 0, P::UInt16Scale32768, 0x3ae11142037d3615, 0x9d69bfeba444ca25},
    {"dpx_16_float", V::DPX, P::UInt16, false, 0, P::Float, 0x5435eb00c687d7d6, 0x3befb2df987d5abd},
    {"openexr_half", V::OpenEXR, P::Half, true, 0, P::Float, 0xecb28eedf9e56e6, 0x4d61a63afefe8a05},
    {"openexr_half_rgb", V::OpenEXR, P::Half, false, 0, P::Float, 0x2f2b4b7bb7939156, 0xe975b89e559e1c40},
    {"openexr_float", V::OpenEXR, P::Float, true, 0, P::Float, 0x6add66b2271240fd, 0x77c612a9993870ca},
    {"openexr_half_q80", V::OpenEXR, P::Half, true, 80, P::Float, 0xb3c094dbc2c3ce86, 0x6c072a5578a6d054},
    {"openexr_half_from_16", V::OpenEXR, P::Half, true, 0, P::UInt16Scale32768, 0x650c02a00ed6727d, 0xf26b980968504daa},
    {"dirac", V::Dirac, P::UInt8, false, 0, P::UInt8, 0x58c782341d4f22ff, 0xcac155c42b1eac70},
    {"dirac_q80", V::Dirac, P::UInt8, false, 80, P::UInt8, 0x72812541158c3d9e, 0x513d5415be87330f},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class HostFrameBytes : public ::testing::TestWithParam<Case> {};

TEST_P(HostFrameBytes, StoreAndDrawAsRecorded)
{
    const Case& c = GetParam();
    PoolThreads pool(3);
    platform::SetClock(1000000000); // the DPX header's creation time
    MemoryStream stream;
    {
        Header header(Width, Height, Rational(25, 1), Rational(48000, 1), c.compression, AudioCompression::PCM, 0, 0);
        for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Channel(c.stored));
        if (c.alpha) header.channels().insert("A", Channel(c.stored));
        if (c.quality > 0) header.setVideoQuality(c.quality);
        OutputFile out(stream, header);
        World world(c.host);
        for (int f = 0; f < 2; ++f) {
            world.paint(f);
            out.pushFrame(*world.buffer);
        }
        out.finish();
    }
    platform::UseSystemClock();

    std::uint64_t stored = fingerprintStart;
    {
        MemoryStream reading(stream.Data);
        StoredMovie movie(reading);
        ASSERT_EQ(movie.pictures.size(), 2u);
        for (const std::vector<QelMxf::UInt8>& picture : movie.pictures)
            stored = fingerprint(stored, picture.data(), picture.size());
    }

    // Each frame into worlds of every type, the second first and again at
    // the end, so that what one draw leaves behind shows in another.
    std::uint64_t drawn = fingerprintStart;
    {
        MemoryStream reading(stream.Data);
        InputFile in(reading);
        for (PixelType type : {P::UInt8, P::UInt16Scale32768, P::Float}) {
            World world(type);
            std::vector<std::uint8_t> first;
            for (int f : {1, 0, 1}) {
                world.clear();
                in.getFrame(f, *world.buffer);
                if (first.empty()) {
                    first = world.memory;
                } else if (f == 1) {
                    EXPECT_EQ(world.memory, first) << "frame 1 drawn again into type " << int(type);
                    continue;
                }
                drawn = fingerprint(drawn, world.memory.data(), world.memory.size());
            }
        }
    }
    EXPECT_EQ(stored, c.storedBytes) << std::hex << "stored 0x" << stored << ", drawn 0x" << drawn;
    EXPECT_EQ(drawn, c.drawn) << std::hex << "stored 0x" << stored << ", drawn 0x" << drawn;
}

INSTANTIATE_TEST_SUITE_P(Codecs, HostFrameBytes, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
