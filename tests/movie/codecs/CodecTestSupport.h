// Helpers of the codec and file-level file tests: headers, frames and sound
// with recognisable samples, comparisons, and the pool size for a scope.
#pragma once

#include <gtest/gtest.h>

#include <IlmThreadPool.h>
#include <half.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "movie/codecs/Codec.h"
#include "movie/codecs/InputFile.h"
#include "movie/codecs/OutputFile.h"
#include "movie/codecs/SizeLimits.h"
#include "movie/codecs/Windows.h"
#include "movie/model/AudioBuffer.h"
#include "movie/model/FrameBuffer.h"
#include "movie/model/Header.h"
#include "movie/mxf/InputFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/MemoryStream.h"

namespace QelFiles {
namespace test {

using vevido::test::BytesOf;
using vevido::test::ChunkOf;
using vevido::test::errorOf;
using vevido::test::MemoryStream;

inline Imath::Box2i box(int x0, int y0, int x1, int y1)
{
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
}

// The global pool at n threads while it lives.
struct PoolThreads {
    explicit PoolThreads(int n) { IlmThread::ThreadPool::globalThreadPool().setNumThreads(n); }
    ~PoolThreads() { IlmThread::ThreadPool::globalThreadPool().setNumThreads(0); }
};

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
struct MovieSpec {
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
};

inline void writeMovie(MemoryStream& stream, const MovieSpec& spec)
{
    Header header = movieHeader(spec.window, VideoCompression::Uncompressed, spec.channels, spec.type, spec.sound,
                                spec.sampleType, spec.frameRate, spec.sampleRate);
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

// The MXF-level view of a written file: element sizes per frame and track.
struct StoredMovie {
    std::vector<std::int64_t> pictureSizes;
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
            auto s = frame->parts.find(audio);
            soundSizes.push_back(s == frame->parts.end() ? -1 : s->second->klv->GetLength());
            sound.push_back(s == frame->parts.end() ? std::vector<QelMxf::UInt8>()
                                                    : BytesOf(s->second->data()));
        }
    }
};

} // namespace test
} // namespace QelFiles
