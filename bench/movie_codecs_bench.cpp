// Speed of the codecs and the file-level files, each beside memcpy of the
// same bytes and at 0 pool threads and at the processor count:
// - uncompressed compress and decompress of a 1920x1080 frame (8-bit RGBA,
//   float RGB), PCM compress and decompress of one stereo frame of sound;
// - FrameBuffer::copyFromFrame of a 1920x1080 8-bit RGBA frame, which every
//   codec path calls;
// - writing and reading a 1920x1080 uncompressed movie with stereo sound
//   through the file-level output and input files (frames and bytes per
//   second);
// - opening a 1000-frame movie (the index gives each frame's sound, and a
//   few frames are read), with the MXF layers' debug lines written to
//   /dev/null and with them silenced, against the file's size;
// - opening a movie of 2x2 frames and reading every frame and its sound,
//   with a body partition pack before every frame beside the same movie as
//   written, at 1000, 4000 and 16000 frames;
// - drawing a 1920x1080 8-bit RGB uncompressed movie with stereo sound from
//   a file on disk (page cache warm): getFrame into an RGB frame of the
//   file's layout and readAudio per frame, beside a pread of each frame's
//   bytes plus one memcpy of its picture; and, to tell the layers apart,
//   the same frames' elements read through the MXF-level input file alone;
// - Dirac compress and decompress of one 1920x1080 8-bit RGB frame, lossless
//   and at "videoQuality" 80, beside libavcodec's vc2 encoder and dirac
//   decoder called directly with the settings the stand-in gives them (at
//   libavcodec's own thread count, which the stand-in asks for, and at one
//   thread), and what the codec adds to the library: its plane copies in and
//   out (FrameBuffer::copyFromFrame) and its parse-unit walk; and the
//   export's and the draw's work per frame between the host's 8-bit worlds
//   (A, R, G, B) and the codec's files (bench/HostFrames.h).

#include "bench/Baselines.h"
#include "bench/HostFrames.h"
#include "bench/VC2Direct.h"
#include "core/Messages.h"
#include "movie/codecs/DiracCodec.h"
#include "movie/codecs/InputFile.h"
#include "movie/codecs/OutputFile.h"
#include "movie/codecs/UncompressedPCMCodec.h"
#include "movie/codecs/UncompressedVideoCodec.h"
#include "movie/codecs/Windows.h"
#include "platform/Schro.h"
#include "tests/platform/SchroDriver.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/RelaidMovies.h"


#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace QelFiles;
using vevido::test::PoolThreads;
using vevido::test::processorCount;
using vevido::test::MemoryStream;

namespace {

const int Width = 1920;
const int Height = 1080;
const std::size_t SoundFrame = 1920; // samples per frame at 25 and 48000

Imath::Box2i window(int width, int height)
{
    return Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
}

// Channels interleaved in one block, as the host hands frames over.
struct Frame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> memory;

    Frame(const std::vector<const char*>& names, PixelType type, int width = Width, int height = Height)
        : buffer(new FrameBuffer(width, height))
    {
        const std::size_t size = pixelTypeSize(type);
        memory.resize(size * names.size() * std::size_t(width) * std::size_t(height));
        for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = std::uint8_t(i * 7 + (i >> 9));
        if (type == PixelType::Float)
            for (std::size_t i = 0; i < memory.size() / 4; ++i) {
                const float v = float(i % 1201) / 1000.0f;
                std::memcpy(memory.data() + 4 * i, &v, 4);
            }
        for (std::size_t c = 0; c < names.size(); ++c)
            buffer->insert(names[c], Slice(type, reinterpret_cast<char*>(memory.data()) + c * size,
                                           size * names.size(), size * names.size() * std::size_t(width)));
    }
};

struct Sound {
    vevido::SmartPtr<AudioBuffer> buffer;
    std::vector<std::int16_t> memory;

    explicit Sound(std::size_t length) : buffer(new AudioBuffer(length)), memory(2 * length)
    {
        for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = std::int16_t(i * 37);
        buffer->insert("Left", AudioSlice(SampleType::Int16, reinterpret_cast<char*>(memory.data()), 4));
        buffer->insert("Right", AudioSlice(SampleType::Int16, reinterpret_cast<char*>(memory.data()) + 2, 4));
    }
};

Header movieHeader(int width, int height, const std::vector<const char*>& channels, PixelType type, bool sound,
                   Rational sampleRate = Rational(48000, 1))
{
    Header header(width, height, Rational(25, 1), sampleRate, VideoCompression::Uncompressed,
                  AudioCompression::PCM, 0, 0);
    for (const char* name : channels) header.channels().insert(name, Channel(type));
    if (sound) {
        header.audioChannels().insert("Left", AudioChannel(SampleType::Int16));
        header.audioChannels().insert("Right", AudioChannel(SampleType::Int16));
    }
    return header;
}

const std::vector<const char*> RGBA = {"R", "G", "B", "A"};
const std::vector<const char*> RGB = {"R", "G", "B"};

void BM_Memcpy(benchmark::State& state)
{
    bench::MemcpyBaseline(state, std::size_t(state.range(0)));
}

void runCompress(benchmark::State& state, const std::vector<const char*>& names, PixelType type)
{
    Frame frame(names, type);
    Header header = movieHeader(Width, Height, names, type, false);
    std::unique_ptr<VideoCodec> codec = UncompressedVideoCodecInfo().createForWriting(header, header.channels());
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        codec->compress(*frame.buffer);
        benchmark::DoNotOptimize(codec->getNextData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

void runDecompress(benchmark::State& state, const std::vector<const char*>& names, PixelType type)
{
    Frame frame(names, type);
    Header header = movieHeader(Width, Height, names, type, false);
    std::unique_ptr<VideoCodec> writing = UncompressedVideoCodecInfo().createForWriting(header, header.channels());
    writing->compress(*frame.buffer);
    vevido::DataChunkPtr chunk = writing->getNextData();
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec =
        UncompressedVideoCodecInfo().createForReading(writing->descriptor(), header, channels);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        codec->decompress(*chunk);
        benchmark::DoNotOptimize(codec->getNextFrame());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(chunk->Size));
}

void BM_UncompressedCompressRGBA8(benchmark::State& state) { runCompress(state, RGBA, PixelType::UInt8); }
void BM_UncompressedDecompressRGBA8(benchmark::State& state) { runDecompress(state, RGBA, PixelType::UInt8); }
void BM_UncompressedCompressFloatRGB(benchmark::State& state) { runCompress(state, RGB, PixelType::Float); }
void BM_UncompressedDecompressFloatRGB(benchmark::State& state) { runDecompress(state, RGB, PixelType::Float); }

void BM_PCMCompressStereoFrame(benchmark::State& state)
{
    Sound sound(SoundFrame);
    Header header = movieHeader(8, 8, {}, PixelType::UInt8, true);
    std::unique_ptr<AudioCodec> codec = UncompressedPCMCodecInfo().createForWriting(header, header.audioChannels());
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        codec->compress(*sound.buffer);
        benchmark::DoNotOptimize(codec->getNextData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(SoundFrame * 4));
}

void BM_PCMDecompressStereoFrame(benchmark::State& state)
{
    Sound sound(SoundFrame);
    Header header = movieHeader(8, 8, {}, PixelType::UInt8, true);
    std::unique_ptr<AudioCodec> writing = UncompressedPCMCodecInfo().createForWriting(header, header.audioChannels());
    writing->compress(*sound.buffer);
    vevido::DataChunkPtr chunk = writing->getNextData();
    AudioChannelList channels;
    std::unique_ptr<AudioCodec> codec =
        UncompressedPCMCodecInfo().createForReading(writing->descriptor(), header, channels);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        codec->decompress(*chunk);
        benchmark::DoNotOptimize(codec->getNextAudio());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(chunk->Size));
}

// Interleaved RGBA into planes of the same type: the copy the output file
// makes for a frame whose slices need converting, and the input file makes
// into the caller's buffer.
// FrameBuffer::copyFromFrame of the source into 8-bit planes of the names.
void copyIntoPlanes(benchmark::State& state, const FrameBuffer& source, const std::vector<const char*>& names)
{
    ChannelList channels;
    for (const char* name : names) channels.insert(name, Channel(PixelType::UInt8));
    vevido::SmartPtr<FrameBuffer> destination = newPlanarFrameBuffer(source.dataWindow, channels);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        destination->copyFromFrame(source);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Width * Height * std::int64_t(names.size()));
}

void BM_CopyFromFrameRGBA8(benchmark::State& state)
{
    copyIntoPlanes(state, *Frame(RGBA, PixelType::UInt8).buffer, RGBA);
}

const int MovieFrames = 10;
const std::int64_t MovieFrameBytes = std::int64_t(Width) * Height * 4 + std::int64_t(SoundFrame) * 4;

// Each frame's sound is the sound buffer's length: 1920 samples at 48 kHz.
void writeMovie(MemoryStream& stream, const Frame& frame, const Sound& sound, int frames,
                Rational sampleRate = Rational(48000, 1))
{
    const Imath::Box2i& w = frame.buffer->dataWindow;
    OutputFile out(stream, movieHeader(w.max.x + 1, w.max.y + 1, RGBA, PixelType::UInt8, true, sampleRate));
    for (int f = 0; f < frames; ++f) {
        out.pushFrame(*frame.buffer);
        out.pushAudio(*sound.buffer);
    }
    out.finish();
}

// Each frame's picture and its sound, as a host draws a movie.
void drawFrames(InputFile& in, FrameBuffer& picture, AudioBuffer& sound, int frames)
{
    for (int f = 0; f < frames; ++f) {
        in.getFrame(f, picture);
        in.audioPosition = std::uint64_t(f) * SoundFrame;
        in.readAudio(SoundFrame, sound);
    }
}

// The bytes of the frames and sound of one movie frame, copied once.
void BM_MemcpyMovieFrame(benchmark::State& state)
{
    bench::MemcpyBaseline(state, std::size_t(MovieFrameBytes));
    state.SetItemsProcessed(state.iterations());
}

void BM_WriteMovie(benchmark::State& state)
{
    PoolThreads pool(int(state.range(0)));
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    Frame frame(RGBA, PixelType::UInt8);
    Sound sound(SoundFrame);
    MemoryStream stream;
    writeMovie(stream, frame, sound, MovieFrames);
    for (auto _ : state) {
        // The stream keeps its memory: no run pays for fresh pages.
        stream.Data.clear();
        stream.Position = 0;
        writeMovie(stream, frame, sound, MovieFrames);
        benchmark::DoNotOptimize(stream.Data.data());
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * MovieFrames);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * MovieFrames * MovieFrameBytes);
}

void BM_ReadMovie(benchmark::State& state)
{
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    MemoryStream stream;
    Frame destination(RGBA, PixelType::UInt8);
    Sound sound(SoundFrame);
    writeMovie(stream, destination, sound, MovieFrames);
    InputFile in(stream);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        drawFrames(in, *destination.buffer, *sound.buffer, MovieFrames);
        benchmark::ClobberMemory();
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * MovieFrames);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * MovieFrames * MovieFrameBytes);
}

// Opening a movie of small frames: the cost of indexing the sound against
// the file's size, for 1000 frames (and 4000: the cost per frame falls).
// debugLines 1: the MXF layers' debug lines written to /dev/null; 0:
// silenced.
void BM_OpenMovie(benchmark::State& state)
{
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    MemoryStream stream;
    writeMovie(stream, Frame(RGBA, PixelType::UInt8, 64, 48), Sound(SoundFrame), int(state.range(0)));
    FILE* devNull = std::fopen("/dev/null", "w");
    if (state.range(1))
        vevido::SetMessageWriter([](const char* text, std::size_t length,
                                    void* file) { std::fwrite(text, 1, length, static_cast<FILE*>(file)); },
                                 devNull);
    for (auto _ : state) {
        InputFile in(stream);
        benchmark::DoNotOptimize(in.header.duration());
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    std::fclose(devNull);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.Data.size()));
    state.counters["fileBytes"] = double(stream.Data.size());
    state.counters["perFrame"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Movies laid out anew ----

// Opening a movie and reading every frame and its sound, as the host does,
// laid out anew as tests/support/RelaidMovies.h lays it out, beside the
// same movie as written, in turns within each iteration. Frames of 2x2
// with stereo sound at 1 kHz (40 samples a frame), so that the libraries'
// own work per frame shows. The iteration's time is the new layout's;
// "ratio" is its time over the movie's as written, which stays flat as the
// movie grows when a partition costs the same wherever it lies. Layouts:
// a body partition pack before every frame (valid); frames without
// elements, each entry at fill before a pack the random index pack leaves
// out (damage: those frames cannot be drawn, and are named in the log).
void BM_OpenAndReadRelaid(benchmark::State& state, vevido::test::Bytes (*layout)(const vevido::test::Bytes&))
{
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    const int frames = int(state.range(0));
    const std::size_t samples = 40;
    MemoryStream written;
    writeMovie(written, Frame(RGBA, PixelType::UInt8, 2, 2), Sound(samples), frames, Rational(1000, 1));
    MemoryStream relaid(layout(written.Data));
    if (relaid.Data.empty()) state.SkipWithError("the movie is not laid out as the layout needs");

    Frame picture(RGBA, PixelType::UInt8, 2, 2);
    Sound sound(samples);
    auto openAndRead = [&](MemoryStream& stream) {
        const auto start = std::chrono::steady_clock::now();
        InputFile in(stream);
        for (int f = 0; f < frames; ++f) {
            try {
                in.getFrame(f, *picture.buffer);
            } catch (const QelMxf::InputExc&) {
            }
            in.audioPosition = std::uint64_t(f) * samples;
            in.readAudio(samples, *sound.buffer);
        }
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double asWritten = 0, changed = 0;
    bool writtenFirst = true;
    for (auto _ : state) {
        double took;
        if (writtenFirst) {
            asWritten += openAndRead(written);
            changed += took = openAndRead(relaid);
        } else {
            changed += took = openAndRead(relaid);
            asWritten += openAndRead(written);
        }
        state.SetIterationTime(took);
        writtenFirst = !writtenFirst;
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    const double all = double(frames) * double(state.iterations());
    state.counters["per_frame"] = changed / all;
    state.counters["as_written_per_frame"] = asWritten / all;
    state.counters["ratio"] = asWritten > 0 ? changed / asWritten : 0;
    state.counters["file_bytes"] = double(relaid.Data.size());
}

vevido::test::Bytes FillThenPackPastThePacks(const vevido::test::Bytes& movie)
{
    return vevido::test::FillThenPack(movie);
}

// Three lengths: a ratio that grows with them is a cost per frame that does.
void relaidArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("frames")->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseManualTime();
}

// ---- Drawing from a file on disk ----

const int DiskFrames = 25;

// One frame's content package in the file, and its picture's value in it.
struct Package {
    std::int64_t offset;
    std::size_t bytes;
    std::size_t pictureOffset; // from the package's start
};

// A 1920x1080 RGB 8-bit uncompressed movie with stereo sound, written to
// $TMPDIR (or /tmp) once per run and removed at exit.
struct MovieOnDisk {
    std::string path;
    std::vector<Package> packages;
    std::size_t pictureBytes = std::size_t(Width) * Height * 3;

    MovieOnDisk()
    {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/vyr_codecs_bench_draw.vyr";
        vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
        {
            QelMxf::StdIOStream stream(path.c_str(), 1);
            OutputFile out(stream, movieHeader(Width, Height, RGB, PixelType::UInt8, true));
            Frame frame(RGB, PixelType::UInt8);
            Sound sound(SoundFrame);
            for (int f = 0; f < DiskFrames; ++f) {
                out.pushFrame(*frame.buffer);
                out.pushAudio(*sound.buffer);
            }
            out.finish();
        }
        // Where each frame's elements lie, from the index.
        QelMxf::StdIOStream stream(path.c_str(), 0);
        InputFile in(stream);
        QelMxf::StdIOStream elements(path.c_str(), 0);
        QelMxf::InputFile mxf(elements);
        const std::uint32_t pictureKey = in.videoTracks.front().key;
        for (int f = 0; f < DiskFrames; ++f) {
            QelMxf::FramePtr frame = mxf.getFrame(f, in.bodySID, in.indexSID);
            std::int64_t first = INT64_MAX, end = 0, picture = 0;
            for (const auto& part : frame->parts) {
                const vevido::KLVObjectPtr& klv = part.second->klv;
                first = std::min(first, klv->GetLocation());
                end = std::max(end, klv->GetLocation() + klv->GetKLSize() + klv->GetLength());
                if (part.first == pictureKey) picture = klv->GetLocation() + klv->GetKLSize();
            }
            packages.push_back(Package{first, std::size_t(end - first), std::size_t(picture - first)});
        }
        vevido::SetMessageWriter(nullptr, nullptr);
    }
    ~MovieOnDisk() { std::remove(path.c_str()); }
};

const MovieOnDisk& movieOnDisk()
{
    static const MovieOnDisk movie;
    return movie;
}

void diskCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * DiskFrames);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * DiskFrames *
                            std::int64_t(movieOnDisk().packages.front().bytes));
}

// The floor: each frame's bytes with one pread into a buffer kept between
// frames, then its picture copied once into the caller's frame.
void BM_PreadMovieFrame(benchmark::State& state)
{
    const MovieOnDisk& movie = movieOnDisk();
    const int fd = ::open(movie.path.c_str(), O_RDONLY);
    std::size_t largest = 0;
    for (const Package& p : movie.packages) largest = std::max(largest, p.bytes);
    std::vector<std::uint8_t> package(largest), picture(movie.pictureBytes);
    for (auto _ : state) {
        for (const Package& p : movie.packages) {
            if (::pread(fd, package.data(), p.bytes, p.offset) != ssize_t(p.bytes)) state.SkipWithError("short read");
            std::memcpy(picture.data(), package.data() + p.pictureOffset, movie.pictureBytes);
            benchmark::ClobberMemory();
        }
    }
    ::close(fd);
    diskCounters(state);
}

// getFrame into an RGB frame laid as the file's, and one frame's sound.
void BM_DrawMovieFile(benchmark::State& state)
{
    const MovieOnDisk& movie = movieOnDisk();
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    QelMxf::StdIOStream stream(movie.path.c_str(), 0);
    InputFile in(stream);
    Frame destination(RGB, PixelType::UInt8);
    Sound sound(SoundFrame);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        drawFrames(in, *destination.buffer, *sound.buffer, DiskFrames);
        benchmark::ClobberMemory();
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    diskCounters(state);
}

// What the MXF-level input file alone takes of that: every element of each
// frame located and its value read.
void BM_DrawMovieFileElements(benchmark::State& state)
{
    const MovieOnDisk& movie = movieOnDisk();
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    std::uint32_t bodySID = 0, indexSID = 0;
    {
        QelMxf::StdIOStream stream(movie.path.c_str(), 0);
        InputFile in(stream);
        bodySID = in.bodySID;
        indexSID = in.indexSID;
    }
    QelMxf::StdIOStream stream(movie.path.c_str(), 0);
    QelMxf::InputFile mxf(stream);
    for (auto _ : state) {
        for (int f = 0; f < DiskFrames; ++f) {
            QelMxf::FramePtr frame = mxf.getFrame(f, bodySID, indexSID);
            for (const auto& part : frame->parts) benchmark::DoNotOptimize(part.second->data().Data);
        }
    }
    vevido::SetMessageWriter(nullptr, nullptr);
    diskCounters(state);
}

// ---- Dirac ----

const double DiracLossless = -1;
const double DiracQuality80 = 8.0; // "videoQuality" 80, as the library takes it

const schrotest::Picture& diracPicture()
{
    static const schrotest::Picture picture = schrotest::Natural(Width, Height, 8, 1);
    return picture;
}

// The picture as the host hands frames over, R, G, B interleaved; green,
// blue and red are its planes 0, 1, 2, as the codec codes them.
struct DiracFrame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> memory;

    DiracFrame() : buffer(new FrameBuffer(Width, Height)), memory(std::size_t(Width) * Height * 3)
    {
        const int plane[3] = {2, 0, 1};
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x)
                    memory[(std::size_t(y) * Width + x) * 3 + std::size_t(c)] =
                        std::uint8_t(diracPicture().at(plane[c], x, y));
            buffer->insert(RGB[std::size_t(c)], Slice(PixelType::UInt8, reinterpret_cast<char*>(memory.data()) + c, 3,
                                                      std::size_t(Width) * 3));
        }
    }
};

Header diracHeader(double quality)
{
    Header header = movieHeader(Width, Height, RGB, PixelType::UInt8, false);
    if (quality >= 0) header.setVideoQuality(int(quality * 10));
    return header;
}

std::unique_ptr<VideoCodec> diracWriter(double quality)
{
    const Header header = diracHeader(quality);
    return DiracCodecInfo().createForWriting(header, header.channels());
}

vevido::DataChunkPtr diracChunk(double quality)
{
    std::unique_ptr<VideoCodec> writing = diracWriter(quality);
    writing->compress(*DiracFrame().buffer);
    return writing->getNextData();
}

void BM_DiracCompress(benchmark::State& state, double quality)
{
    DiracFrame frame;
    std::unique_ptr<VideoCodec> codec = diracWriter(quality);
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    PoolThreads pool(int(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        codec->compress(*frame.buffer);
        bytes = std::size_t(codec->getNextData()->Size);
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

void BM_DiracDecompress(benchmark::State& state, double quality)
{
    std::unique_ptr<VideoCodec> writing = diracWriter(quality);
    writing->compress(*DiracFrame().buffer);
    vevido::DataChunkPtr chunk = writing->getNextData();
    ChannelList channels;
    Header header = diracHeader(quality);
    std::unique_ptr<VideoCodec> codec = DiracCodecInfo().createForReading(writing->descriptor(), header, channels);
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        codec->decompress(*chunk);
        if (!codec->getNextFrame()) state.SkipWithError("no frame");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height * 3);
}

// The picture as an 8-bit world of the host's (A, R, G, B).
bench::HostWorld diracWorld()
{
    bench::HostWorld world(Width, Height, PixelType::UInt8);
    const int plane[3] = {2, 0, 1};
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                world.set(RGB[std::size_t(c)], x, y, diracPicture().at(plane[c], x, y) / 255.0);
    return world;
}

// The export's and the draw's work per frame between such worlds and the
// codec's files.
void BM_DiracHostCompress(benchmark::State& state, double quality)
{
    const bench::HostWorld world = diracWorld();
    const Header header = diracHeader(quality);
    std::unique_ptr<VideoCodec> codec = diracWriter(quality);
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    PoolThreads pool(int(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = std::size_t(bench::exportFrame(*codec, header.channels(), *world.buffer)->Size);
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height * 3);
}

void BM_DiracHostDecompress(benchmark::State& state, double quality)
{
    bench::HostWorld world = diracWorld();
    Header header = diracHeader(quality);
    std::unique_ptr<VideoCodec> writing = diracWriter(quality);
    const vevido::DataChunkPtr chunk = bench::exportFrame(*writing, header.channels(), *world.buffer);
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = DiracCodecInfo().createForReading(writing->descriptor(), header, channels);
    schro_debug_set_level(SCHRO_LEVEL_NONE);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        bench::drawFrame(*codec, *chunk, *world.buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height * 3);
}

// The same picture and settings straight into libavcodec; avthreads 0 is
// libavcodec's own count, as the stand-in asks for.
void BM_DiracDirectEncode(benchmark::State& state, double quality)
{
    vc2direct::Encode(state, diracPicture(), 25, quality, int(state.range(0)));
}

void BM_DiracDirectDecode(benchmark::State& state, double quality)
{
    vevido::DataChunkPtr chunk = diracChunk(quality);
    vc2direct::Decode(state, schrotest::Bytes(chunk->Data, chunk->Data + chunk->Size), Width, Height,
                      int(state.range(0)));
}

const std::vector<const char*> GBR = {"G", "B", "R"};

// What compress adds before the library: the host's interleaved frame into
// the picture's planes.
void BM_DiracPlanesIn(benchmark::State& state)
{
    copyIntoPlanes(state, *DiracFrame().buffer, GBR);
}

// What decompress adds after the library: the picture's planes into the
// frame it queues.
void BM_DiracPlanesOut(benchmark::State& state)
{
    ChannelList channels;
    for (const char* name : GBR) channels.insert(name, Channel(PixelType::UInt8));
    copyIntoPlanes(state, *newPlanarFrameBuffer(window(Width, Height), channels), GBR);
}

// The parse-unit walk of decompress over a lossless chunk.
void BM_DiracUnitWalk(benchmark::State& state)
{
    vevido::DataChunkPtr chunk = diracChunk(DiracLossless);
    for (auto _ : state) {
        std::size_t at = 0, units = 0;
        while (const std::size_t length = schro_parse_unit_length(chunk->Data + at, std::size_t(chunk->Size) - at)) {
            at += length;
            ++units;
        }
        benchmark::DoNotOptimize(units);
    }
}

void threadArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(0)->Arg(processorCount())->UseRealTime();
}

// libavcodec's own thread count (0, as the Dirac stand-in asks) and one thread.
void avThreadArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("avthreads")->Arg(0)->Arg(1)->UseRealTime();
}

} // namespace

// memcpy of an 8-bit RGBA frame, a float RGB frame, one stereo 16-bit frame of sound.
BENCHMARK(BM_Memcpy)
    ->ArgName("bytes")
    ->Arg(std::int64_t(Width) * Height * 4)
    ->Arg(std::int64_t(Width) * Height * 12)
    ->Arg(std::int64_t(SoundFrame) * 4)
    ->UseRealTime();
BENCHMARK(BM_UncompressedCompressRGBA8)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressedDecompressRGBA8)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressedCompressFloatRGB)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressedDecompressFloatRGB)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCMCompressStereoFrame)->Apply(threadArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PCMDecompressStereoFrame)->Apply(threadArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFromFrameRGBA8)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMovieFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteMovie)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMovie)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreadMovieFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawMovieFile)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawMovieFileElements)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenAndReadRelaid, pack_per_frame, vevido::test::PackPerFrame)->Apply(relaidArgs);
BENCHMARK_CAPTURE(BM_OpenAndReadRelaid, fill_then_pack, FillThenPackPastThePacks)->Apply(relaidArgs);
BENCHMARK(BM_OpenMovie)
    ->ArgNames({"frames", "debugLines"})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DiracCompress, lossless, DiracLossless)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracCompress, quality80, DiracQuality80)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracDirectEncode, lossless, DiracLossless)->Apply(avThreadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracDirectEncode, quality80, DiracQuality80)->Apply(avThreadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracDecompress, lossless, DiracLossless)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracDecompress, quality80, DiracQuality80)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracDirectDecode, lossless, DiracLossless)->Apply(avThreadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracDirectDecode, quality80, DiracQuality80)->Apply(avThreadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracHostCompress, lossless, DiracLossless)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracHostCompress, quality80, DiracQuality80)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracHostDecompress, lossless, DiracLossless)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DiracHostDecompress, quality80, DiracQuality80)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiracPlanesIn)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiracPlanesOut)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiracUnitWalk);
