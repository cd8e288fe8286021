// Helpers of the codec and file-level file tests: headers, frames and sound
// with recognisable samples, comparisons, the pool size and the budget of
// bytes ahead for a scope.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <IlmThreadPool.h>
#include <half.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "movie/codecs/AheadBudget.h"
#include "movie/codecs/Codec.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/InputFile.h"
#include "movie/codecs/OutputFile.h"
#include "movie/codecs/SizeLimits.h"
#include "movie/codecs/Windows.h"
#include "movie/model/AudioBuffer.h"
#include "movie/model/FrameBuffer.h"
#include "movie/model/Header.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/DamagedMovies.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/MessageLines.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/Scratch.h"
#include "tests/support/Tools.h"

namespace QelFiles {
namespace test {

using vevido::test::BytesOf;
using vevido::test::ChunkOf;
using vevido::test::errorOf;
using vevido::test::ffmpegInstalled;
using vevido::test::MemoryStream;
using vevido::test::toolOutput;

inline Imath::Box2i box(int x0, int y0, int x1, int y1)
{
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
}

using vevido::test::PoolThreads;

// A header of that data window (display window (0,0) to its max corner
// unless given), image channels of one type and sound channels.
inline Header movieHeader(const Imath::Box2i& data, VideoCompression compression,
                          const std::vector<std::string>& channels, PixelType type,
                          const std::vector<std::string>& audioChannels = {},
                          SampleType sampleType = SampleType::Int16, Rational frameRate = Rational(25, 1),
                          Rational sampleRate = Rational(48000, 1))
{
    const Imath::Box2i display = box(0, 0, data.max.x, data.max.y);
    Header header(data, display, frameRate, sampleRate, compression, AudioCompression::PCM, 0, 0);
    for (const std::string& name : channels) header.channels().insert(name.c_str(), Channel(type));
    for (const std::string& name : audioChannels) header.audioChannels().insert(name.c_str(), AudioChannel(sampleType));
    return header;
}

// The sample value of channel c at (x, y) of frame f, for any pixel type:
// a pattern that tells frames, channels and pixels apart.
inline double samplePattern(PixelType type, int f, int c, int x, int y)
{
    const unsigned v = unsigned(f * 7919 + c * 104729 + x * 31 + y * 1009) * 2654435761u;
    switch (type) {
    case PixelType::UInt8: return v >> 24;
    case PixelType::UInt10: return v >> 22;
    case PixelType::UInt12: return v >> 20;
    case PixelType::UInt16:
    case PixelType::UInt16Scale32768: return v >> 16;
    case PixelType::UInt32: return v;
    case PixelType::Half: return double(v >> 22) / 1024.0; // exact in a half
    case PixelType::Float: return double(v >> 8) / 16777216.0 - 0.25;
    }
    return 0;
}

// A frame of the window: one plane per channel (names in order), each
// sample set from samplePattern.
struct TestFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::vector<std::uint8_t>> planes;

    TestFrame(const Imath::Box2i& window, const std::vector<std::string>& names, PixelType type, int f)
        : buffer(new FrameBuffer(window)), planes(names.size())
    {
        const std::size_t size = pixelTypeSize(type);
        const int w = window.max.x - window.min.x + 1;
        const int h = window.max.y - window.min.y + 1;
        for (std::size_t c = 0; c < names.size(); ++c) {
            planes[c].assign(size * w * h, 0);
            char* start = reinterpret_cast<char*>(planes[c].data());
            buffer->insert(names[c].c_str(), Slice(type, start - (window.min.x + std::ptrdiff_t(window.min.y) * w) *
                                                                    std::ptrdiff_t(size),
                                                   size, size * w));
            for (int y = window.min.y; y <= window.max.y; ++y)
                for (int x = window.min.x; x <= window.max.x; ++x)
                    set(*buffer->findSlice(names[c].c_str()), x, y, samplePattern(type, f, int(c), x, y));
        }
    }

    static void set(const Slice& slice, int x, int y, double v)
    {
        char* p = slice.base + std::ptrdiff_t(x) * std::ptrdiff_t(slice.xStride) +
                  std::ptrdiff_t(y) * std::ptrdiff_t(slice.yStride);
        switch (slice.type) {
        case PixelType::UInt8: { std::uint8_t s = std::uint8_t(v); std::memcpy(p, &s, 1); break; }
        case PixelType::Float: { float s = float(v); std::memcpy(p, &s, 4); break; }
        case PixelType::UInt32: { std::uint32_t s = std::uint32_t(v); std::memcpy(p, &s, 4); break; }
        case PixelType::Half: { half s = half(float(v)); std::memcpy(p, &s, 2); break; }
        default: { std::uint16_t s = std::uint16_t(v); std::memcpy(p, &s, 2); break; }
        }
    }
};

// A frame over memory of its own (every byte `fill` at first) whose slices
// lie as a test lays them out.
struct LaidFrame {
    std::vector<std::uint8_t> memory;
    vevido::SmartPtr<FrameBuffer> buffer;

    LaidFrame(const Imath::Box2i& window, std::size_t bytes, std::uint8_t fill)
        : memory(bytes, fill), buffer(new FrameBuffer(window))
    {}

    // Slices of the names, of their types, side by side in pixels of their
    // sizes' sum, rows of the window with gap bytes after them; "A" has the
    // fill value given, the others 0.
    static LaidFrame interleaved(const Imath::Box2i& window,
                                 const std::vector<std::pair<const char*, PixelType>>& slices, std::size_t gap = 0,
                                 double alphaFill = 0, std::uint8_t fill = 0xa5)
    {
        std::size_t pixel = 0;
        for (const auto& slice : slices) pixel += pixelTypeSize(slice.second);
        const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
        const std::size_t row = pixel * width + gap;
        LaidFrame frame(window, row * std::size_t(window.max.y - window.min.y + 1), fill);
        std::size_t offset = 0;
        for (const auto& slice : slices) {
            char* start = reinterpret_cast<char*>(frame.memory.data()) + offset;
            frame.buffer->insert(slice.first, Slice(slice.second, sliceBase(start, window, pixel, row), pixel, row, 1,
                                                    1, slice.first[0] == 'A' ? alphaFill : 0.0));
            offset += pixelTypeSize(slice.second);
        }
        return frame;
    }

    // The host's world, as the plug-in wraps it: A, R, G, B of one type,
    // the alpha's fill value opaque, gap bytes after each row.
    static LaidFrame world(PixelType type, const Imath::Box2i& window, std::size_t gap, std::uint8_t fill = 0xa5)
    {
        const double opaque = type == PixelType::UInt8 ? 255 : type == PixelType::Float ? 1 : 32768;
        return interleaved(window, {{"A", type}, {"R", type}, {"G", type}, {"B", type}}, gap, opaque, fill);
    }

    // One plane per slice, side by side in one block; fill values 0.25.
    static LaidFrame planar(const Imath::Box2i& window, const std::vector<std::pair<const char*, PixelType>>& slices)
    {
        const std::size_t width = std::size_t(window.max.x - window.min.x + 1);
        const std::size_t height = std::size_t(window.max.y - window.min.y + 1);
        std::size_t bytes = 0;
        for (const auto& slice : slices) bytes += pixelTypeSize(slice.second) * width * height;
        LaidFrame frame(window, bytes, 0xa5);
        std::size_t offset = 0;
        for (const auto& slice : slices) {
            const std::size_t size = pixelTypeSize(slice.second);
            char* start = reinterpret_cast<char*>(frame.memory.data()) + offset;
            frame.buffer->insert(slice.first, Slice(slice.second, sliceBase(start, window, size, size * width), size,
                                                    size * width, 1, 1, 0.25));
            offset += size * width * height;
        }
        return frame;
    }
};

// The process's budget of bytes ahead at a limit while it lives, its most
// held counted from then.
struct BudgetOf {
    AheadBudget& budget = AheadBudget::process();
    const QelMxf::UInt64 before = budget.limit();
    explicit BudgetOf(QelMxf::UInt64 bytes)
    {
        budget.setLimit(bytes);
        budget.resetMostHeld();
    }
    ~BudgetOf() { budget.setLimit(before); }
    BudgetOf(const BudgetOf&) = delete;
    BudgetOf& operator=(const BudgetOf&) = delete;
};

// The sample of a slice at (x, y) as a double.
inline double sampleAt(const Slice& slice, int x, int y)
{
    const char* p = slice.base + std::ptrdiff_t(x) * std::ptrdiff_t(slice.xStride) +
                    std::ptrdiff_t(y) * std::ptrdiff_t(slice.yStride);
    switch (slice.type) {
    case PixelType::UInt8: { std::uint8_t s; std::memcpy(&s, p, 1); return s; }
    case PixelType::Float: { float s; std::memcpy(&s, p, 4); return s; }
    case PixelType::UInt32: { std::uint32_t s; std::memcpy(&s, p, 4); return s; }
    case PixelType::Half: { half s; std::memcpy(&s, p, 2); return float(s); }
    default: { std::uint16_t s; std::memcpy(&s, p, 2); return s; }
    }
}

// Every sample of the named channels of the window equals the pattern of
// frame f (channel numbers by position in names).
inline ::testing::AssertionResult holdsPattern(const FrameBuffer& frame, const std::vector<std::string>& names,
                                               PixelType type, int f)
{
    const Imath::Box2i& w = frame.dataWindow;
    for (std::size_t c = 0; c < names.size(); ++c) {
        const Slice* slice = frame.findSlice(names[c].c_str());
        if (!slice) return ::testing::AssertionFailure() << "no slice " << names[c];
        for (int y = w.min.y; y <= w.max.y; ++y)
            for (int x = w.min.x; x <= w.max.x; ++x) {
                const double want = samplePattern(type, f, int(c), x, y);
                const double got = sampleAt(*slice, x, y);
                const bool same = type == PixelType::Float ? float(got) == float(want) : got == want;
                if (!same)
                    return ::testing::AssertionFailure() << names[c] << " at (" << x << "," << y << ") frame " << f
                                                         << ": " << got << " != " << want;
            }
    }
    return ::testing::AssertionSuccess();
}

// The named channels of two frames hold the same samples over the first
// frame's window.
inline ::testing::AssertionResult sameSamples(const FrameBuffer& a, const FrameBuffer& b,
                                              const std::vector<std::string>& names)
{
    const Imath::Box2i& w = a.dataWindow;
    for (const std::string& name : names) {
        const Slice* sa = a.findSlice(name.c_str());
        const Slice* sb = b.findSlice(name.c_str());
        if (!sa || !sb) return ::testing::AssertionFailure() << "no slice " << name;
        for (int y = w.min.y; y <= w.max.y; ++y)
            for (int x = w.min.x; x <= w.max.x; ++x)
                if (sampleAt(*sa, x, y) != sampleAt(*sb, x, y))
                    return ::testing::AssertionFailure() << name << " at (" << x << "," << y
                                                         << "): " << sampleAt(*sa, x, y) << " != " << sampleAt(*sb, x, y);
    }
    return ::testing::AssertionSuccess();
}

// The value of sample s of channel c: distinct per channel and position,
// within 16 bits.
inline std::int32_t soundPattern(int c, std::uint64_t s)
{
    return std::int32_t((s * 37 + std::uint64_t(c) * 9001) % 60000) - 30000;
}

// Planar Int16 (or Int32) sound of the given length, samples first..first+length-1.
struct TestSound {
    vevido::SmartPtr<AudioBuffer> buffer;
    std::vector<std::vector<std::uint8_t>> planes;

    TestSound(const std::vector<std::string>& names, std::size_t length, std::uint64_t first = 0,
              SampleType type = SampleType::Int16)
        : buffer(new AudioBuffer(length)), planes(names.size())
    {
        const std::size_t size = sampleTypeSize(type);
        for (std::size_t c = 0; c < names.size(); ++c) {
            planes[c].assign(size * length, 0);
            for (std::size_t s = 0; s < length; ++s) {
                const std::int32_t v = soundPattern(int(c), first + s);
                if (size == 2) {
                    const std::int16_t v16 = std::int16_t(v);
                    std::memcpy(planes[c].data() + 2 * s, &v16, 2);
                } else {
                    std::memcpy(planes[c].data() + 4 * s, &v, 4);
                }
            }
            buffer->insert(names[c].c_str(), AudioSlice(type, reinterpret_cast<char*>(planes[c].data()), size));
        }
    }
};

// Planar Int16 memory for reading into: every sample starts at 0x5555.
struct SoundSink {
    vevido::SmartPtr<AudioBuffer> buffer;
    std::vector<std::vector<std::int16_t>> planes;

    SoundSink(const std::vector<std::string>& names, std::size_t length)
        : buffer(new AudioBuffer(length)), planes(names.size(), std::vector<std::int16_t>(length, 0x5555))
    {
        for (std::size_t c = 0; c < names.size(); ++c)
            buffer->insert(names[c].c_str(),
                           AudioSlice(SampleType::Int16, reinterpret_cast<char*>(planes[c].data()), 2));
    }
};

} // namespace test
} // namespace QelFiles

namespace QelFiles {
namespace test {

// A movie written through the file-level output file: frames of the
// pattern, and sound of soundPattern pushed in pieces of `piece` samples.
struct PatternMovie {
    Imath::Box2i window = box(0, 0, 15, 9);
    std::vector<std::string> channels = {"R", "G", "B", "A"};
    PixelType type = PixelType::UInt8;
    int frames = 10;
    std::vector<std::string> sound = {"Left", "Right"};
    std::uint64_t samples = 0; // sound pushed in all
    std::size_t piece = 1000;
    Rational frameRate = Rational(25, 1);
    Rational sampleRate = Rational(48000, 1);
    SampleType sampleType = SampleType::Int16;
    VideoCompression compression = VideoCompression::Uncompressed;
    std::int32_t quality = 0; // "videoQuality" when above 0
};

inline void writeMovie(MemoryStream& stream, const PatternMovie& spec)
{
    Header header = movieHeader(spec.window, spec.compression, spec.channels, spec.type, spec.sound, spec.sampleType,
                                spec.frameRate, spec.sampleRate);
    if (spec.quality > 0) header.setVideoQuality(spec.quality);
    OutputFile out(stream, header);
    std::uint64_t pushed = 0;
    for (int f = 0; f < spec.frames || pushed < spec.samples; ++f) {
        if (f < spec.frames) {
            TestFrame frame(spec.window, spec.channels, spec.type, f);
            out.pushFrame(*frame.buffer);
        }
        // Sound runs a little ahead of the pictures, in pieces of its own size.
        const std::uint64_t until = std::min<std::uint64_t>(spec.samples, std::uint64_t(f + 2) * 1920);
        while (pushed < until) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(spec.piece, until - pushed));
            TestSound sound(spec.sound, n, pushed, SampleType::Int16);
            out.pushAudio(*sound.buffer);
            pushed += n;
        }
    }
    out.finish();
}

// The MXF-level view of a written file: element sizes per frame and track,
// and the stored bytes.
struct StoredMovie {
    std::vector<std::int64_t> pictureSizes;
    std::vector<std::vector<QelMxf::UInt8>> pictures;
    std::vector<std::int64_t> soundSizes; // -1: no sound element in that frame
    std::vector<std::vector<QelMxf::UInt8>> sound;

    explicit StoredMovie(MemoryStream& stream)
    {
        QelMxf::InputFile in(stream);
        QelMxf::UInt32 picture = 0, audio = 0, bodySID = 0, indexSID = 0;
        for (const auto& entry : in.tracks) {
            if (auto* p = dynamic_cast<QelMxf::PictureTrack*>(entry.second.get())) picture = p->trackNumber;
            if (auto* s = dynamic_cast<QelMxf::SoundTrack*>(entry.second.get())) audio = s->trackNumber;
            if (auto* t = dynamic_cast<QelMxf::SourceTrack*>(entry.second.get())) {
                bodySID = t->bodySID;
                indexSID = t->indexSID;
            }
        }
        for (QelMxf::Int64 f = 0; f < in.duration(); ++f) {
            QelMxf::FramePtr frame = in.getFrame(f, bodySID, indexSID);
            auto p = frame->parts.find(picture);
            pictureSizes.push_back(p == frame->parts.end() ? -1 : p->second->klv->GetLength());
            pictures.push_back(p == frame->parts.end() ? std::vector<QelMxf::UInt8>() : BytesOf(p->second->data()));
            auto s = frame->parts.find(audio);
            soundSizes.push_back(s == frame->parts.end() ? -1 : s->second->klv->GetLength());
            sound.push_back(s == frame->parts.end() ? std::vector<QelMxf::UInt8>()
                                                    : BytesOf(s->second->data()));
        }
    }
};

// Reads count samples of the named channels from position on; Int16 values.
inline std::vector<std::vector<std::int16_t>> readSound(InputFile& in, const std::vector<std::string>& names,
                                                        std::uint64_t position, std::size_t count)
{
    SoundSink sink(names, count);
    in.audioPosition = position;
    in.readAudio(count, *sink.buffer);
    EXPECT_EQ(in.audioPosition, position + count);
    return sink.planes;
}

// The samples of a movie's stereo sound of 3-byte samples, in the order
// its sound elements hold them in the file: left and right in turn.
inline std::vector<std::int32_t> storedStereo24(const vevido::test::Bytes& movie)
{
    std::vector<std::int32_t> held;
    for (const vevido::test::TopKLV& k : vevido::test::ParseKLVs(movie))
        if (vevido::GetGCElementKindOfKey(k.Key.data()).IsValid && k.Key[12] == vevido::test::SoundItem)
            for (std::size_t at = 0; at + 3 <= k.Value.size(); at += 3)
                held.push_back(
                    std::int32_t(std::uint32_t(k.Value[at] | k.Value[at + 1] << 8 | k.Value[at + 2] << 16) << 8) >> 8);
    return held;
}

// Reads count samples of stereo 24-bit sound ("Left", "Right") from
// position on: each channel's samples, 0x5555 where none was written.
inline std::vector<std::vector<std::int32_t>> readStereo24(InputFile& in, std::uint64_t position, std::size_t count)
{
    std::vector<std::vector<std::int32_t>> planes(2, std::vector<std::int32_t>(count, 0x5555));
    vevido::SmartPtr<AudioBuffer> buffer(new AudioBuffer(count));
    for (std::size_t ch = 0; ch < 2; ++ch)
        buffer->insert(ch == 0 ? "Left" : "Right",
                       AudioSlice(SampleType::Int24, reinterpret_cast<char*>(planes[ch].data()), 4));
    in.audioPosition = position;
    in.readAudio(count, *buffer);
    return planes;
}

// What importing a movie gives: the duration it reports, each frame drawn
// (the world's bytes, or the words of the failure), the sound of those
// frames and where each frame's starts, and what the libraries said.
struct Imported {
    int duration = 0;
    std::vector<std::string> draws;
    std::vector<std::int16_t> sound;
    std::vector<QelMxf::UInt64> index;
    std::string said;

    // Every frame it reports, and their sound (the channels named): the
    // samples that the same frames hold in the movie read uncut (as),
    // where given.
    Imported(QelMxf::IOStream& stream, const Imath::Box2i& window, const std::vector<std::string>& channels,
             const Imported* as = nullptr)
    {
        vevido::MessageCapture messages;
        InputFile in(stream);
        duration = in.header.duration();
        index = in.audioTracks.front().sampleIndex;
        LaidFrame world = LaidFrame::world(PixelType::UInt8, window, 0);
        for (int f = 0; f < duration; ++f) {
            std::fill(world.memory.begin(), world.memory.end(), std::uint8_t(0xa5));
            try {
                in.getFrame(f, *world.buffer);
                draws.emplace_back(world.memory.begin(), world.memory.end());
            } catch (const QelMxf::BaseExc& e) {
                draws.push_back(std::string("failed: ") + e.what());
            }
        }
        const std::vector<QelMxf::UInt64>& slots = as ? as->index : index;
        if (std::size_t(duration) < slots.size())
            sound = readSound(in, channels, 0, std::size_t(slots[std::size_t(duration)])).front();
        said = vevido::test::Errors(messages.Text());
    }
};

// Every frame and every sample of the movie read back equals what was written.
inline void expectWholeMovie(MemoryStream& stream, const PatternMovie& spec, PixelType readType)
{
    InputFile in(stream);
    EXPECT_EQ(in.header.duration(), spec.frames);
    EXPECT_EQ(in.header.frameRate().Numerator, spec.frameRate.Numerator);
    EXPECT_EQ(in.header.frameRate().Denominator, spec.frameRate.Denominator);
    EXPECT_EQ(in.header.typedAttribute<Imath::Box2i>("dataWindow").value(), spec.window);

    ChannelList wanted;
    for (const std::string& name : spec.channels) wanted.insert(name.c_str(), Channel(readType));
    for (int f : {spec.frames - 1, 0, 3, 1, 2, 4, 5, 6, 7, 8, 9}) {
        if (f >= spec.frames) continue;
        vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(spec.window, wanted);
        in.getFrame(f, *frame);
        ASSERT_TRUE(holdsPattern(*frame, spec.channels, readType == spec.type ? spec.type : readType, f))
            << "frame " << f;
    }

    if (spec.sound.empty()) return;
    EXPECT_EQ(in.header.sampleRate().Numerator, spec.sampleRate.Numerator);
    // Pieces of odd sizes across frame boundaries, then the silence after.
    std::uint64_t position = 0;
    for (std::size_t piece : {std::size_t(1), std::size_t(1919), std::size_t(3000), std::size_t(777)}) {
        while (position < spec.samples) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(piece, spec.samples - position));
            std::vector<std::vector<std::int16_t>> got = readSound(in, spec.sound, position, n);
            for (std::size_t c = 0; c < spec.sound.size(); ++c)
                for (std::size_t s = 0; s < n; ++s)
                    if (got[c][s] != std::int16_t(soundPattern(int(c), position + s))) {
                        ADD_FAILURE() << spec.sound[c] << " sample " << position + s << ": " << got[c][s];
                        return;
                    }
            position += n;
            if (piece != 777) break; // the last size reads to the end
        }
    }
    std::vector<std::vector<std::int16_t>> after = readSound(in, spec.sound, spec.samples + 5, 100);
    for (const std::vector<std::int16_t>& channel : after) EXPECT_EQ(channel, std::vector<std::int16_t>(100, 0));
}

// A codec of the header's "videoCompression" writing the header's channels.
inline std::unique_ptr<VideoCodec> writingCodec(const Header& header)
{
    return getVideoCodecInfo(header.typedAttribute<VideoCompression>("videoCompression").value())
        ->createForWriting(header, header.channels());
}

// A codec reading what the writer's descriptor describes, found by its
// codec number as a file's would be; fills channels.
inline std::unique_ptr<VideoCodec> readingCodec(VideoCodec& writing, ChannelList& channels)
{
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM, 0,
                   0);
    return getVideoCodecInfoForMxfCode(writing.descriptor()->codec())
        ->createForReading(writing.descriptor(), ignored, channels);
}

// The frame compressed by a codec writing the header and decompressed by
// one reading its descriptor; each yields exactly one item.
inline vevido::SmartPtr<FrameBuffer> roundTrip(const Header& header, const FrameBuffer& frame,
                                               vevido::DataChunkPtr* stored = nullptr)
{
    std::unique_ptr<VideoCodec> writing = writingCodec(header);
    writing->compress(frame);
    vevido::DataChunkPtr chunk = writing->getNextData();
    EXPECT_TRUE(chunk);
    EXPECT_FALSE(writing->getNextData());
    if (!chunk) return vevido::SmartPtr<FrameBuffer>();
    if (stored) *stored = chunk;
    ChannelList channels;
    std::unique_ptr<VideoCodec> reading = readingCodec(*writing, channels);
    reading->decompress(*chunk);
    vevido::SmartPtr<FrameBuffer> decoded = reading->getNextFrame();
    EXPECT_FALSE(reading->getNextFrame());
    return decoded;
}

// The one chunk a compress queues.
inline vevido::DataChunkPtr compressed(VideoCodec& codec, const FrameBuffer& frame)
{
    codec.compress(frame);
    vevido::DataChunkPtr chunk = codec.getNextData();
    EXPECT_TRUE(chunk) << "no chunk";
    EXPECT_FALSE(codec.getNextData()) << "more than one chunk";
    return chunk;
}

// The frame a decompress queues, or null.
inline vevido::SmartPtr<FrameBuffer> decompressed(VideoCodec& codec, const vevido::DataChunk& chunk)
{
    codec.decompress(chunk);
    vevido::SmartPtr<FrameBuffer> frame = codec.getNextFrame();
    EXPECT_FALSE(codec.getNextFrame()) << "more than one frame";
    return frame;
}

// The RGBA layout of a codec's descriptor, as "R8 G8 B8 ".
inline std::string layoutOf(VideoCodec& codec)
{
    std::string text;
    for (const QelMxf::RGBALayoutItem& item : dynamic_cast<QelMxf::RGBADescriptor&>(*codec.descriptor()).PixelLayout)
        text += char(item.Code) + std::to_string(item.Depth) + " ";
    return text;
}

// What a codec reading the descriptor (found by its codec number) makes of
// the chunk: its one frame, or null and the exception's text in *error.
inline vevido::SmartPtr<FrameBuffer> decodedOrRefused(const QelMxf::VideoDescriptor* descriptor,
                                                      const vevido::DataChunk& chunk, std::string* error = nullptr)
{
    Header ignored(1, 1, Rational(25, 1), Rational(48000, 1), VideoCompression::Uncompressed, AudioCompression::PCM, 0,
                   0);
    ChannelList channels;
    std::unique_ptr<VideoCodec> reading =
        getVideoCodecInfoForMxfCode(descriptor->codec())->createForReading(descriptor, ignored, channels);
    const std::string text = errorOf([&] { reading->decompress(chunk); });
    if (error) *error = text;
    vevido::SmartPtr<FrameBuffer> frame = reading->getNextFrame();
    EXPECT_EQ(text != "(nothing thrown)", !frame) << text;
    EXPECT_FALSE(reading->getNextFrame());
    return frame;
}

// What a call prints on standard output, or on standard error when
// toStderr, and the text of the QelMxf exception it throws
// ("(nothing thrown)" without one). The capture always ends.
struct Printed {
    std::string text;
    std::string error;
};

template<class Call>
Printed printedBy(bool toStderr, Call&& call)
{
    if (toStderr)
        ::testing::internal::CaptureStderr();
    else
        ::testing::internal::CaptureStdout();
    Printed printed;
    try {
        printed.error = errorOf(call);
    } catch (...) {
        printed.error = "(another exception)";
    }
    printed.text = toStderr ? ::testing::internal::GetCapturedStderr() : ::testing::internal::GetCapturedStdout();
    return printed;
}

using vevido::test::scratchPath;

// The bytes as a file of that name in the scratch folder; its path.
inline std::string scratchFile(const std::string& name, const std::vector<QelMxf::UInt8>& bytes)
{
    const std::string path = scratchPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

} // namespace test
} // namespace QelFiles
