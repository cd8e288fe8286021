// Speed of the JPEG and PNG codecs beside their libraries called directly
// with the same settings, on the same 1920x1080 frame, each at 0 pool
// threads and at the processor count:
// - JPEG (8-bit RGB) at quality 80 and 100: compress and decompress, and
//   libjpeg-turbo with its own memory destination and source;
// - PNG (RGBA at 8 and 16 bits): compress and decompress, and libpng with
//   its defaults writing into and reading from memory.
// - OpenEXR (half RGBA) losslessly (PIZ) and at quality 80 (DWAB):
//   compress and decompress, and OpenEXR's own output file and multi-part
//   input file on memory streams with the same header and thread count;
// - DPX (10-bit RGB): compress from frames of 10-bit and of 16-bit samples
//   and decompress, and the DPX library's writer (from the same samples as
//   16-bit ones, giving the same bytes) and reader on a memory stream with
//   the same header.
// - JPEG 2000 (RGBA at 8 and 16 bits lossless, RGB at 16 bits and quality
//   80): compress and decompress, and OpenJPEG over memory with the codec's
//   settings (layers, wavelet, resolutions) and as many threads as the pool,
//   its samples moved between the frame and its planes on one thread;
// - JPEG-LS (RGBA at 8 and 12 bits): compress and decompress, and CharLS on
//   the samples laid out line by line beforehand, as the codec lays out
//   four components.
// The frame is interleaved as the libraries take their rows, so the codecs
// read it in place: what they add is the memory file, the output chunk and
// the frame buffer around the decoded rows.
//
// Beside those, the export's and the draw's work per frame (bench/
// HostFrames.h) between worlds laid out as the host's (A, R, G, B) and each
// codec's files, on the same picture: PNG and JPEG 2000 RGBA at 8 bits
// from 8-bit worlds and at 16 from 16-bit ones, JPEG 2000 RGB at 16 bits
// and quality 80, JPEG-LS RGBA at 8 and 12 bits and RGB at 8, OpenEXR half
// RGBA (PIZ, DWAB at 80) from float worlds, DPX 10-bit RGB from 16-bit
// worlds, and uncompressed 8-bit RGBA beside memcpy of its bytes. And the
// draw of every frame of a 48-frame movie from a file (page cache warm) into
// such a world through the file-level input file, OpenEXR half RGBA,
// JPEG-LS RGB and RGBA and uncompressed RGBA, to hold beside another
// program's decode of the same pictures (VYR_BENCH_RAW_DIR: moviePath).
// And eight files of the PNG movie drawn by turns, as a host draws the
// layers of a composition, decoding ahead and not, beside one alone.

#include "bench/Baselines.h"
#include "bench/HostFrames.h"
#include "core/IOStream.h"
#include "core/Messages.h"
#include "dpx/Reader.h"
#include "dpx/Writer.h"
#include "movie/codecs/AheadBudget.h"
#include "movie/codecs/CodecRegistry.h"
#include "movie/codecs/InputFile.h"
#include "movie/codecs/OutputFile.h"
#include "movie/codecs/Windows.h"
#include "tests/support/DpxMemoryStream.h"
#include "tests/support/PoolThreads.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <charls/charls.h>
#include <openjpeg.h>

#include <Iex.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <half.h>
#include <jpeglib.h>
#include <png.h>

using namespace QelFiles;
using vevido::test::PoolThreads;
using vevido::test::processorCount;

namespace {

const int Width = 1920;
const int Height = 1080;

// Channel c of a photograph-like picture at (x, y), 0 to 255: smooth shading
// with ripples, edges and a little noise (the noise advances per sample).
double photoSample(std::size_t c, int x, int y, std::uint32_t& noise)
{
    noise = noise * 1664525u + 1013904223u;
    return 120 + 60 * std::sin(x / (37.0 + 5 * double(c))) * std::cos(y / 29.0) +
           ((x / 64 + y / 64) % 7 == 0 ? 50 : 0) + (noise >> 29);
}

// The picture, channels interleaved in one block as the libraries take
// their rows.
struct Frame {
    vevido::SmartPtr<FrameBuffer> buffer;
    std::vector<std::uint8_t> memory;
    std::size_t rowBytes;

    Frame(const std::vector<const char*>& names, PixelType type) : buffer(new FrameBuffer(Width, Height))
    {
        const std::size_t size = pixelTypeSize(type);
        const double scale = (std::pow(2.0, pixelTypeBits(type)) - 1) / 255; // 257 for 16 bits
        const std::size_t n = names.size();
        rowBytes = size * n * Width;
        memory.resize(rowBytes * Height);
        std::uint32_t noise = 1;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                for (std::size_t c = 0; c < n; ++c) {
                    const double v = photoSample(c, x, y, noise);
                    const std::size_t at = std::size_t(y) * rowBytes + (std::size_t(x) * n + c) * size;
                    if (size == 1) {
                        memory[at] = std::uint8_t(v);
                    } else if (type == PixelType::Half) {
                        const std::uint16_t h = half(float(v / 255)).bits();
                        std::memcpy(&memory[at], &h, 2);
                    } else {
                        const std::uint16_t w = std::uint16_t(v * scale);
                        std::memcpy(&memory[at], &w, 2);
                    }
                }
        for (std::size_t c = 0; c < n; ++c)
            buffer->insert(names[c],
                           Slice(type, reinterpret_cast<char*>(memory.data()) + c * size, size * n, rowBytes));
    }
};

Header header(VideoCompression compression, const std::vector<const char*>& channels, PixelType type, int quality)
{
    Header h(Width, Height, Rational(25, 1), Rational(48000, 1), compression, AudioCompression::PCM, 0, 0);
    for (const char* name : channels) h.channels().insert(name, Channel(type));
    if (quality > 0) h.setVideoQuality(quality);
    return h;
}

const std::vector<const char*> RGB = {"R", "G", "B"};
const std::vector<const char*> RGBA = {"R", "G", "B", "A"};

void threadArgs(benchmark::internal::Benchmark* b, const std::vector<std::int64_t>& settings)
{
    b->ArgNames({"threads", "setting"});
    for (std::int64_t setting : settings) {
        b->Args({0, setting});
        b->Args({processorCount(), setting});
    }
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void qualities(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {80, 100});
}
void depths(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {8, 16});
}

void jpeglsDepths(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {8, 12});
}
void quality80(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {80});
}

PixelType typeOfDepth(std::int64_t bits)
{
    return bits == 16 ? PixelType::UInt16 : bits == 12 ? PixelType::UInt12 : PixelType::UInt8;
}

// OpenJPEG's lines of every decoded frame are not what is measured.
struct QuietSinks {
    QuietSinks()
    {
        vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    }
    ~QuietSinks() { vevido::SetMessageWriter(nullptr, nullptr); }
};

// ---- The codecs ----------------------------------------------------------------------------

// The codec of the compression writing the header's channels (of
// channelType) from frames of frameType.
void runCompress(benchmark::State& state, VideoCompression compression, const std::vector<const char*>& names,
                 PixelType frameType, PixelType channelType, int quality)
{
    QuietSinks quiet;
    Frame frame(names, frameType);
    Header h = header(compression, names, channelType, quality);
    std::unique_ptr<VideoCodec> codec = getVideoCodecInfo(compression)->createForWriting(h, h.channels());
    PoolThreads pool(int(state.range(0)));
    std::size_t stored = 0;
    for (auto _ : state) {
        codec->compress(*frame.buffer);
        stored = codec->getNextData()->Size;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
    state.counters["storedBytes"] = double(stored);
}

// The chunk the codec makes of the frame.
vevido::DataChunkPtr storedChunk(VideoCompression compression, const std::vector<const char*>& names,
                                 PixelType frameType, PixelType channelType, int quality)
{
    Frame frame(names, frameType);
    Header h = header(compression, names, channelType, quality);
    std::unique_ptr<VideoCodec> writing = getVideoCodecInfo(compression)->createForWriting(h, h.channels());
    writing->compress(*frame.buffer);
    return writing->getNextData();
}

void runDecompress(benchmark::State& state, VideoCompression compression, const std::vector<const char*>& names,
                   PixelType frameType, PixelType channelType, int quality)
{
    QuietSinks quiet;
    Header h = header(compression, names, channelType, quality);
    const VideoCodecInfo& info = *getVideoCodecInfo(compression);
    std::unique_ptr<VideoCodec> writing = info.createForWriting(h, h.channels());
    vevido::DataChunkPtr chunk = storedChunk(compression, names, frameType, channelType, quality);
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = info.createForReading(writing->descriptor(), h, channels);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        codec->decompress(*chunk);
        benchmark::DoNotOptimize(codec->getNextFrame());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height *
                            std::int64_t(names.size() * pixelTypeSize(frameType)));
}

void BM_JPEGCompress(benchmark::State& state)
{
    runCompress(state, VideoCompression::JPEG, RGB, PixelType::UInt8, PixelType::UInt8, int(state.range(1)));
}

void BM_JPEGDecompress(benchmark::State& state)
{
    runDecompress(state, VideoCompression::JPEG, RGB, PixelType::UInt8, PixelType::UInt8, int(state.range(1)));
}

void BM_PNGCompressRGBA(benchmark::State& state)
{
    runCompress(state, VideoCompression::PNG, RGBA, typeOfDepth(state.range(1)), typeOfDepth(state.range(1)), 0);
}

void BM_PNGDecompressRGBA(benchmark::State& state)
{
    runDecompress(state, VideoCompression::PNG, RGBA, typeOfDepth(state.range(1)), typeOfDepth(state.range(1)), 0);
}

void BM_JPEG2000CompressRGBA(benchmark::State& state)
{
    const PixelType type = typeOfDepth(state.range(1));
    runCompress(state, VideoCompression::JPEG2000, RGBA, type, type, 0);
}

void BM_JPEG2000DecompressRGBA(benchmark::State& state)
{
    const PixelType type = typeOfDepth(state.range(1));
    runDecompress(state, VideoCompression::JPEG2000, RGBA, type, type, 0);
}

void BM_JPEG2000CompressRGB16(benchmark::State& state)
{
    runCompress(state, VideoCompression::JPEG2000, RGB, PixelType::UInt16, PixelType::UInt16, int(state.range(1)));
}

void BM_JPEG2000DecompressRGB16(benchmark::State& state)
{
    runDecompress(state, VideoCompression::JPEG2000, RGB, PixelType::UInt16, PixelType::UInt16, int(state.range(1)));
}

void BM_JPEGLSCompressRGBA(benchmark::State& state)
{
    const PixelType type = typeOfDepth(state.range(1));
    runCompress(state, VideoCompression::JPEGLS, RGBA, type, type, 0);
}

void BM_JPEGLSDecompressRGBA(benchmark::State& state)
{
    const PixelType type = typeOfDepth(state.range(1));
    runDecompress(state, VideoCompression::JPEGLS, RGBA, type, type, 0);
}

// ---- libjpeg-turbo directly --------------------------------------------------------------------

std::vector<std::uint8_t> libjpegCompress(const Frame& frame, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = Width;
    cinfo.image_height = Height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPROW> rows(Height);
    for (int y = 0; y < Height; ++y)
        rows[y] = const_cast<JSAMPROW>(frame.memory.data() + std::size_t(y) * frame.rowBytes);
    jpeg_write_scanlines(&cinfo, rows.data(), Height);
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

void BM_LibjpegCompress(benchmark::State& state)
{
    Frame frame(RGB, PixelType::UInt8);
    PoolThreads pool(int(state.range(0)));
    std::size_t stored = 0;
    for (auto _ : state) stored = libjpegCompress(frame, int(state.range(1))).size();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
    state.counters["storedBytes"] = double(stored);
}

void BM_LibjpegDecompress(benchmark::State& state)
{
    Frame frame(RGB, PixelType::UInt8);
    const std::vector<std::uint8_t> stored = libjpegCompress(frame, int(state.range(1)));
    std::vector<std::uint8_t> pixels(frame.memory.size());
    std::vector<JSAMPROW> rows(Height);
    for (int y = 0; y < Height; ++y) rows[y] = pixels.data() + std::size_t(y) * frame.rowBytes;
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, stored.data(), stored.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline, Height - cinfo.output_scanline);
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

// ---- libpng directly ----------------------------------------------------------------------------

struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

std::vector<std::uint8_t> libpngCompress(const Frame& frame, int depth, std::size_t reserve)
{
    Sink sink;
    sink.bytes.reserve(reserve);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &sink,
        [](png_structp p, png_bytep data, std::size_t n) {
            Sink* s = static_cast<Sink*>(png_get_io_ptr(p));
            s->bytes.insert(s->bytes.end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, Width, Height, depth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(Height);
    for (int y = 0; y < Height; ++y)
        rows[y] = const_cast<png_bytep>(frame.memory.data() + std::size_t(y) * frame.rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.bytes;
}

void BM_LibpngCompressRGBA(benchmark::State& state)
{
    const int depth = int(state.range(1));
    Frame frame(RGBA, typeOfDepth(depth));
    PoolThreads pool(int(state.range(0)));
    std::size_t stored = 0;
    for (auto _ : state) stored = libpngCompress(frame, depth, frame.memory.size()).size();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
    state.counters["storedBytes"] = double(stored);
}

void BM_LibpngDecompressRGBA(benchmark::State& state)
{
    const int depth = int(state.range(1));
    Frame frame(RGBA, typeOfDepth(depth));
    Sink source;
    source.bytes = libpngCompress(frame, depth, frame.memory.size());
    std::vector<std::uint8_t> pixels(frame.memory.size());
    std::vector<png_bytep> rows(Height);
    for (int y = 0; y < Height; ++y) rows[y] = pixels.data() + std::size_t(y) * frame.rowBytes;
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        source.at = 0;
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &source, [](png_structp p, png_bytep data, std::size_t n) {
            Sink* s = static_cast<Sink*>(png_get_io_ptr(p));
            std::memcpy(data, s->bytes.data() + s->at, n);
            s->at += n;
        });
        png_read_info(png, info);
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

// ---- OpenEXR and DPX ------------------------------------------------------------------------

// setting 0: lossless (PIZ); otherwise the quality (DWAB).
void BM_OpenEXRCompress(benchmark::State& state)
{
    runCompress(state, VideoCompression::OpenEXR, RGBA, PixelType::Half, PixelType::Half, int(state.range(1)));
}

void BM_OpenEXRDecompress(benchmark::State& state)
{
    runDecompress(state, VideoCompression::OpenEXR, RGBA, PixelType::Half, PixelType::Half, int(state.range(1)));
}

// setting: the frame's bits per sample, 10 (UInt10) or 16 (UInt16).
PixelType dpxFrameType(std::int64_t bits)
{
    return bits == 10 ? PixelType::UInt10 : PixelType::UInt16;
}

void BM_DPXCompress10(benchmark::State& state)
{
    runCompress(state, VideoCompression::DPX, RGB, dpxFrameType(state.range(1)), PixelType::UInt10, 0);
}

void BM_DPXDecompress10(benchmark::State& state)
{
    runDecompress(state, VideoCompression::DPX, RGB, PixelType::UInt16, PixelType::UInt10, 0);
}

// OpenEXR's streams over a growing vector, read in place as the codec's are.
class VectorOStream : public Imf::OStream {
public:
    std::vector<char> data;
    std::uint64_t position = 0;
    VectorOStream() : Imf::OStream("vector") {}
    void write(const char c[], int n) override
    {
        if (position + std::uint64_t(n) > data.size()) data.resize(position + std::uint64_t(n));
        std::memcpy(data.data() + position, c, std::size_t(n));
        position += std::uint64_t(n);
    }
    uint64_t tellp() override { return position; }
    void seekp(uint64_t pos) override { position = pos; }
};

class VectorIStream : public Imf::IStream {
public:
    explicit VectorIStream(const std::vector<char>& data) : Imf::IStream("vector"), data(data) {}
    bool isMemoryMapped() const override { return true; }
    bool read(char c[], int n) override
    {
        std::memcpy(c, readMemoryMapped(n), std::size_t(n));
        return true;
    }
    char* readMemoryMapped(int n) override
    {
        if (position + std::uint64_t(n) > data.size()) throw Iex::InputExc("Early end of file");
        const char* p = data.data() + position;
        position += std::uint64_t(n);
        return const_cast<char*>(p);
    }
    uint64_t tellg() override { return position; }
    void seekg(uint64_t pos) override { position = pos; }

private:
    const std::vector<char>& data;
    std::uint64_t position = 0;
};

std::vector<char> exrFile(int quality)
{
    const vevido::DataChunkPtr chunk =
        storedChunk(VideoCompression::OpenEXR, RGBA, PixelType::Half, PixelType::Half, quality);
    return std::vector<char>(chunk->Data, chunk->Data + chunk->Size);
}

// The codec's header and level, written by OpenEXR from the caller's
// interleaved samples.
void BM_OpenEXRLibraryCompress(benchmark::State& state)
{
    const Frame frame(RGBA, PixelType::Half);
    const std::vector<char> stored = exrFile(int(state.range(1)));
    VectorIStream in(stored);
    const Imf::Header exr = Imf::MultiPartInputFile(in).header(0);
    Imf::FrameBuffer buffer;
    for (std::size_t c = 0; c < RGBA.size(); ++c)
        buffer.insert(RGBA[c], Imf::Slice(Imf::HALF,
                                          const_cast<char*>(reinterpret_cast<const char*>(frame.memory.data() + 2 * c)),
                                          8, frame.rowBytes));
    PoolThreads pool(int(state.range(0)));
    VectorOStream out;
    for (auto _ : state) {
        out.position = 0; // the vector keeps its memory
        Imf::OutputFile file(out, exr, Imf::globalThreadCount());
        file.setFrameBuffer(buffer);
        file.writePixels(Height);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

// OpenEXR reading the same file into planes of its own, kept from frame to
// frame.
void BM_OpenEXRLibraryDecompress(benchmark::State& state)
{
    const std::vector<char> stored = exrFile(int(state.range(1)));
    std::vector<std::unique_ptr<half[]>> planes;
    Imf::FrameBuffer buffer;
    for (const char* name : RGBA) {
        planes.emplace_back(new half[std::size_t(Width) * Height]);
        buffer.insert(name,
                      Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes.back().get()), 2, 2 * std::size_t(Width)));
    }
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        VectorIStream in(stored);
        Imf::MultiPartInputFile file(in, Imf::globalThreadCount());
        Imf::InputPart part(file, 0);
        part.setFrameBuffer(buffer);
        part.readPixels(0, Height - 1);
        benchmark::DoNotOptimize(planes.back().get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height * 8);
}

// The codec's header, written by the DPX library from the frame's samples
// as 16-bit ones (10-bit samples widened beforehand, their top bits
// repeated below): the file the codec writes, byte for byte.
void BM_DPXLibraryCompress10(benchmark::State& state)
{
    const PixelType type = dpxFrameType(state.range(1));
    const Frame frame(RGB, type);
    std::vector<std::uint16_t> samples(frame.memory.size() / 2);
    std::memcpy(samples.data(), frame.memory.data(), frame.memory.size());
    if (type == PixelType::UInt10)
        for (std::uint16_t& v : samples) v = std::uint16_t((v << 6) | (v >> 4));
    const vevido::DataChunkPtr chunk = storedChunk(VideoCompression::DPX, RGB, type, PixelType::UInt10, 0);
    dpx::FileHeader stored;
    std::memcpy(&stored, chunk->Data, sizeof stored);
    PoolThreads pool(int(state.range(0)));
    vevido::test::DpxMemoryStream out;
    for (auto _ : state) {
        out.Memory.Data.clear(); // the vector keeps its memory
        out.Memory.Position = 0;
        dpx::Writer writer(&out);
        writer.header = stored;
        writer.writeHeader();
        writer.writeElement(0, samples.data(), dpx::kUInt16);
        writer.finish();
        benchmark::DoNotOptimize(out.Memory.Data.data());
    }
    if (out.Memory.Data != std::vector<std::uint8_t>(chunk->Data, chunk->Data + chunk->Size))
        state.SkipWithError("the library wrote other bytes than the codec");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

// The DPX library reading the same file into 16-bit samples of its own,
// kept from frame to frame.
void BM_DPXLibraryDecompress10(benchmark::State& state)
{
    const vevido::DataChunkPtr chunk = storedChunk(VideoCompression::DPX, RGB, PixelType::UInt16, PixelType::UInt10, 0);
    vevido::test::DpxMemoryStream in(std::vector<std::uint8_t>(chunk->Data, chunk->Data + chunk->Size));
    std::unique_ptr<std::uint16_t[]> samples(new std::uint16_t[std::size_t(Width) * Height * 3]);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        in.ClearLog();
        dpx::Reader reader(&in);
        reader.resetStreams();
        reader.readHeader();
        dpx::PixelRect block = {0, 0, Width - 1, Height - 1};
        reader.readImageBlock(samples.get(), dpx::kUInt16, block, reader.header.chan[0].descriptor);
        benchmark::DoNotOptimize(samples.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height * 6);
}

void exrSettings(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {0, 80});
}
void dpxSettings(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {10});
}

void dpxFrameBits(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {10, 16});
}

// ---- OpenJPEG directly -------------------------------------------------------------------------

struct VectorStream {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

OPJ_SIZE_T vectorRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    VectorStream& s = *static_cast<VectorStream*>(user);
    const std::size_t left = s.bytes.size() - s.at;
    if (left == 0) return OPJ_SIZE_T(-1);
    n = std::min<OPJ_SIZE_T>(n, left);
    std::memcpy(buffer, s.bytes.data() + s.at, n);
    s.at += n;
    return n;
}

OPJ_SIZE_T vectorWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    VectorStream& s = *static_cast<VectorStream*>(user);
    if (s.bytes.size() < s.at + n) s.bytes.resize(s.at + n);
    std::memcpy(s.bytes.data() + s.at, buffer, n);
    s.at += n;
    return n;
}

OPJ_OFF_T vectorSkip(OPJ_OFF_T n, void* user)
{
    VectorStream& s = *static_cast<VectorStream*>(user);
    if (n < 0 || std::size_t(n) > s.bytes.size() - s.at) return -1;
    s.at += std::size_t(n);
    return n;
}

OPJ_BOOL vectorSeek(OPJ_OFF_T n, void* user)
{
    VectorStream& s = *static_cast<VectorStream*>(user);
    if (n < 0 || std::size_t(n) > s.bytes.size()) return OPJ_FALSE;
    s.at = std::size_t(n);
    return OPJ_TRUE;
}

opj_stream_t* openjpegStream(VectorStream& s, bool input)
{
    opj_stream_t* stream = opj_stream_create(0x100000, input ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(stream, &s, nullptr);
    opj_stream_set_user_data_length(stream, s.bytes.size());
    opj_stream_set_read_function(stream, &vectorRead);
    opj_stream_set_write_function(stream, &vectorWrite);
    opj_stream_set_skip_function(stream, &vectorSkip);
    opj_stream_set_seek_function(stream, &vectorSeek);
    return stream;
}

// The codec's settings: 6 resolutions; one reversible layer, or ten over
// the irreversible wavelet with PSNR targets from the quality.
std::size_t openjpegCompress(const Frame& frame, int count, PixelType type, int quality, int threads, VectorStream& out)
{
    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (int c = 0; c < count; ++c) {
        parameters[c].dx = parameters[c].dy = 1;
        parameters[c].w = Width;
        parameters[c].h = Height;
        parameters[c].prec = OPJ_UINT32(pixelTypeBits(type));
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(count), parameters, OPJ_CLRSPC_SRGB);
    image->x1 = Width;
    image->y1 = Height;
    const std::size_t size = pixelTypeSize(type);
    for (std::size_t i = 0, n = std::size_t(Width) * Height; i < n; ++i)
        for (int c = 0; c < count; ++c) {
            std::uint16_t v = 0;
            std::memcpy(&v, frame.memory.data() + (i * count + c) * size, size); // low bytes first
            image->comps[c].data[i] = v;
        }

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    if (quality > 0) {
        settings.cp_fixed_quality = 1;
        settings.tcp_numlayers = 10;
        for (int layer = 0; layer < 10; ++layer)
            settings.tcp_distoratio[layer] = float(quality) * 0.25f / float(10 - layer) + 25.0f;
        settings.irreversible = 1;
    } else {
        settings.cp_disto_alloc = 1;
        settings.tcp_numlayers = 1;
    }
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    out.bytes.clear();
    out.at = 0;
    opj_stream_t* stream = openjpegStream(out, false);
    opj_setup_encoder(codec, &settings, image);
    opj_codec_set_threads(codec, threads);
    opj_start_compress(codec, image, stream);
    opj_encode(codec, stream);
    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return out.bytes.size();
}

// Into one plane per component, as the codec's frames hold them.
void openjpegDecompress(VectorStream& in, int threads, std::vector<std::vector<std::uint8_t>>& planes, std::size_t size)
{
    in.at = 0;
    opj_stream_t* stream = openjpegStream(in, true);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t settings;
    opj_set_default_decoder_parameters(&settings);
    opj_setup_decoder(codec, &settings);
    opj_codec_set_threads(codec, threads);
    opj_image_t* image = nullptr;
    opj_read_header(stream, codec, &image);
    opj_decode(codec, stream, image);
    for (std::size_t c = 0; c < planes.size(); ++c)
        for (std::size_t i = 0, n = std::size_t(Width) * Height; i < n; ++i) {
            const auto v = std::uint16_t(image->comps[c].data[i]);
            std::memcpy(planes[c].data() + i * size, &v, size);
        }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
}

void runOpenJPEGCompress(benchmark::State& state, const std::vector<const char*>& names, PixelType type, int quality)
{
    Frame frame(names, type);
    VectorStream out;
    std::size_t stored = 0;
    for (auto _ : state) stored = openjpegCompress(frame, int(names.size()), type, quality, int(state.range(0)), out);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
    state.counters["storedBytes"] = double(stored);
}

void runOpenJPEGDecompress(benchmark::State& state, const std::vector<const char*>& names, PixelType type, int quality)
{
    Frame frame(names, type);
    VectorStream codestream;
    openjpegCompress(frame, int(names.size()), type, quality, 0, codestream);
    const std::size_t size = pixelTypeSize(type);
    std::vector<std::vector<std::uint8_t>> planes(names.size(), std::vector<std::uint8_t>(size * Width * Height));
    for (auto _ : state) {
        openjpegDecompress(codestream, int(state.range(0)), planes, size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

void BM_OpenJPEGCompressRGBA(benchmark::State& state)
{
    runOpenJPEGCompress(state, RGBA, typeOfDepth(state.range(1)), 0);
}

void BM_OpenJPEGDecompressRGBA(benchmark::State& state)
{
    runOpenJPEGDecompress(state, RGBA, typeOfDepth(state.range(1)), 0);
}

void BM_OpenJPEGCompressRGB16(benchmark::State& state)
{
    runOpenJPEGCompress(state, RGB, PixelType::UInt16, int(state.range(1)));
}

void BM_OpenJPEGDecompressRGB16(benchmark::State& state)
{
    runOpenJPEGDecompress(state, RGB, PixelType::UInt16, int(state.range(1)));
}

// ---- CharLS directly ----------------------------------------------------------------------------

charls::frame_info frameInfo(PixelType type, std::size_t components)
{
    return charls::frame_info{Width, Height, pixelTypeBits(type), int(components)};
}

// The frame's samples line by line (each row: R, then G, B and A), the
// codec's layout for four components; arranged once, outside the timing.
std::vector<std::uint8_t> byLines(const Frame& frame, std::size_t components, std::size_t size)
{
    std::vector<std::uint8_t> lines(frame.memory.size());
    for (std::size_t y = 0; y < std::size_t(Height); ++y)
        for (std::size_t x = 0; x < std::size_t(Width); ++x)
            for (std::size_t c = 0; c < components; ++c)
                std::memcpy(&lines[((y * components + c) * Width + x) * size],
                            &frame.memory[y * frame.rowBytes + (x * components + c) * size], size);
    return lines;
}

// CharLS on the codec's layout: three components pixel by pixel (the
// frame as it is), four line by line; its output and samples in memory
// kept from frame to frame, as a caller that owns its buffers keeps them.
charls::interleave_mode charlsMode(const std::vector<const char*>& names)
{
    return names.size() == 4 ? charls::interleave_mode::line : charls::interleave_mode::sample;
}

std::vector<std::uint8_t> charlsSamples(const Frame& frame, const std::vector<const char*>& names, PixelType type)
{
    return names.size() == 4 ? byLines(frame, names.size(), pixelTypeSize(type)) : frame.memory;
}

void runCharLSCompress(benchmark::State& state, const std::vector<const char*>& names, PixelType type)
{
    Frame frame(names, type);
    const std::vector<std::uint8_t> samples = charlsSamples(frame, names, type);
    PoolThreads pool(int(state.range(0)));
    std::size_t stored = 0;
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        charls::jpegls_encoder encoder;
        encoder.frame_info(frameInfo(type, names.size()))
            .interleave_mode(charlsMode(names))
            .encoding_options(charls::encoding_options::none);
        out.resize(encoder.estimated_destination_size());
        encoder.destination(out);
        stored = encoder.encode(samples);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
    state.counters["storedBytes"] = double(stored);
}

void runCharLSDecompress(benchmark::State& state, const std::vector<const char*>& names, PixelType type)
{
    Frame frame(names, type);
    const std::vector<std::uint8_t> stored = charls::jpegls_encoder::encode(
        charlsSamples(frame, names, type), frameInfo(type, names.size()), charlsMode(names));
    PoolThreads pool(int(state.range(0)));
    std::vector<std::uint8_t> samples;
    for (auto _ : state) {
        charls::jpegls_decoder decoder(stored, true);
        samples.resize(decoder.destination_size());
        decoder.decode(samples);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.memory.size()));
}

void BM_CharLSCompressRGBA(benchmark::State& state)
{
    runCharLSCompress(state, RGBA, typeOfDepth(state.range(1)));
}

void BM_CharLSDecompressRGBA(benchmark::State& state)
{
    runCharLSDecompress(state, RGBA, typeOfDepth(state.range(1)));
}

void BM_CharLSCompressRGB(benchmark::State& state)
{
    runCharLSCompress(state, RGB, PixelType::UInt8);
}

void BM_CharLSDecompressRGB(benchmark::State& state)
{
    runCharLSDecompress(state, RGB, PixelType::UInt8);
}

// ---- The codecs between the host's worlds and their files ------------------------------

// The picture as a world of the type; the channels beyond the names keep
// their place (A first) with the picture's next channel in them.
bench::HostWorld hostWorld(PixelType type, const std::vector<const char*>& names)
{
    bench::HostWorld world(Width, Height, type);
    const char* order[4] = {names[0], names[1], names[2], names.size() > 3 ? names[3] : "A"};
    const Slice* slices[4];
    for (std::size_t c = 0; c < 4; ++c) slices[c] = world.buffer->findSlice(order[c]);
    std::uint32_t noise = 1;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (std::size_t c = 0; c < 4; ++c) {
                const double v = photoSample(c, x, y, noise);
                world.set(*slices[c], x, y, std::min(std::max(v, 0.0), 255.0) / 255);
            }
    return world;
}

// The export's work per frame: a world of worldType into the channels (of
// channelType) of the compression.
void runHostCompress(benchmark::State& state, VideoCompression compression, const std::vector<const char*>& names,
                     PixelType worldType, PixelType channelType, int quality)
{
    QuietSinks quiet;
    const bench::HostWorld world = hostWorld(worldType, names);
    Header h = header(compression, names, channelType, quality);
    std::unique_ptr<VideoCodec> codec = getVideoCodecInfo(compression)->createForWriting(h, h.channels());
    PoolThreads pool(int(state.range(0)));
    std::size_t stored = 0;
    for (auto _ : state) stored = bench::exportFrame(*codec, h.channels(), *world.buffer)->Size;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height *
                            std::int64_t(names.size() * pixelTypeSize(channelType)));
    state.counters["storedBytes"] = double(stored);
}

// The draw's work per frame: the chunk of that world into a world of the
// same type.
void runHostDecompress(benchmark::State& state, VideoCompression compression, const std::vector<const char*>& names,
                       PixelType worldType, PixelType channelType, int quality)
{
    QuietSinks quiet;
    bench::HostWorld world = hostWorld(worldType, names);
    Header h = header(compression, names, channelType, quality);
    const VideoCodecInfo& info = *getVideoCodecInfo(compression);
    std::unique_ptr<VideoCodec> writing = info.createForWriting(h, h.channels());
    const vevido::DataChunkPtr chunk = bench::exportFrame(*writing, h.channels(), *world.buffer);
    ChannelList channels;
    std::unique_ptr<VideoCodec> codec = info.createForReading(writing->descriptor(), h, channels);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        bench::drawFrame(*codec, *chunk, *world.buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(Width) * Height *
                            std::int64_t(names.size() * pixelTypeSize(channelType)));
}

// setting: the bits stored, 8 from 8-bit worlds, 16 from 16-bit ones.
PixelType worldOfDepth(std::int64_t bits)
{
    return bits == 8 ? PixelType::UInt8 : PixelType::UInt16Scale32768;
}

void BM_PNGHostCompressRGBA(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::PNG, RGBA, worldOfDepth(state.range(1)), typeOfDepth(state.range(1)), 0);
}

void BM_PNGHostDecompressRGBA(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::PNG, RGBA, worldOfDepth(state.range(1)), typeOfDepth(state.range(1)), 0);
}

void BM_JPEGLSHostCompressRGBA(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::JPEGLS, RGBA, worldOfDepth(state.range(1)), typeOfDepth(state.range(1)),
                    0);
}

void BM_JPEGLSHostDecompressRGBA(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::JPEGLS, RGBA, worldOfDepth(state.range(1)), typeOfDepth(state.range(1)),
                      0);
}

void BM_JPEGLSHostCompressRGB(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::JPEGLS, RGB, PixelType::UInt8, PixelType::UInt8, 0);
}

void BM_JPEGLSHostDecompressRGB(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::JPEGLS, RGB, PixelType::UInt8, PixelType::UInt8, 0);
}

void BM_JPEG2000HostCompressRGBA(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::JPEG2000, RGBA, worldOfDepth(state.range(1)), typeOfDepth(state.range(1)),
                    0);
}

void BM_JPEG2000HostDecompressRGBA(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::JPEG2000, RGBA, worldOfDepth(state.range(1)),
                      typeOfDepth(state.range(1)), 0);
}

void BM_JPEG2000HostCompressRGB16(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::JPEG2000, RGB, PixelType::UInt16Scale32768, PixelType::UInt16,
                    int(state.range(1)));
}

void BM_JPEG2000HostDecompressRGB16(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::JPEG2000, RGB, PixelType::UInt16Scale32768, PixelType::UInt16,
                      int(state.range(1)));
}

// From and into float worlds, as the host hands float pictures over.
void BM_OpenEXRHostCompress(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::OpenEXR, RGBA, PixelType::Float, PixelType::Half, int(state.range(1)));
}

void BM_OpenEXRHostDecompress(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::OpenEXR, RGBA, PixelType::Float, PixelType::Half, int(state.range(1)));
}

// Half images drawn into 8-bit worlds, which OpenEXR cannot read into
// straight.
void BM_OpenEXRHostDecompressInto8(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::OpenEXR, RGBA, PixelType::UInt8, PixelType::Half, int(state.range(1)));
}

// 10-bit RGB from and into 16-bit worlds.
void BM_DPXHostCompress10(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::DPX, RGB, PixelType::UInt16Scale32768, PixelType::UInt10, 0);
}

void BM_DPXHostDecompress10(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::DPX, RGB, PixelType::UInt16Scale32768, PixelType::UInt10, 0);
}

// 8-bit RGBA from and into 8-bit worlds, beside memcpy of the same bytes.
void BM_UncompressedHostCompress(benchmark::State& state)
{
    runHostCompress(state, VideoCompression::Uncompressed, RGBA, PixelType::UInt8, PixelType::UInt8, 0);
}

void BM_UncompressedHostDecompress(benchmark::State& state)
{
    runHostDecompress(state, VideoCompression::Uncompressed, RGBA, PixelType::UInt8, PixelType::UInt8, 0);
}

void BM_MemcpyFrame(benchmark::State& state)
{
    bench::MemcpyBaseline(state, std::size_t(Width) * Height * 4);
}

void threadsOnly(benchmark::internal::Benchmark* b)
{
    threadArgs(b, {0});
}

// ---- Drawing every frame of a movie --------------------------------------------------------

const int MovieFrames = 48;

// Picture f of a movie: the picture moved f pixels along, in a world of
// the type.
bench::HostWorld movieWorld(PixelType type, int f)
{
    bench::HostWorld world(Width, Height, type);
    const Slice* slices[4];
    for (std::size_t c = 0; c < 4; ++c) slices[c] = world.buffer->findSlice(RGBA[c]);
    std::uint32_t noise = std::uint32_t(f) + 1;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (std::size_t c = 0; c < 4; ++c) {
                const double v = photoSample(c, x + 4 * f, y, noise);
                world.set(*slices[c], x, y, std::min(std::max(v, 0.0), 255.0) / 255);
            }
    return world;
}

struct DrawnMovie {
    const char* name;
    VideoCompression compression;
    std::vector<const char*> channels;
    PixelType world;
    PixelType stored;
    int quality = 0; // lossless at 0
};

// setting: 0 OpenEXR half RGBA (PIZ) from float worlds, 1 JPEG-LS 8-bit RGB
// and 2 RGBA, 3 uncompressed 8-bit RGBA, 4 PNG 8-bit RGBA, 5 JPEG (quality
// 80), 6 JPEG 2000 8-bit RGBA, 7 Dirac (lossless), from 8-bit worlds; 8 DPX
// 10-bit RGB from 16-bit worlds.
const DrawnMovie drawnMovies[] = {
    {"openexr", VideoCompression::OpenEXR, RGBA, PixelType::Float, PixelType::Half},
    {"jpegls_rgb", VideoCompression::JPEGLS, RGB, PixelType::UInt8, PixelType::UInt8},
    {"jpegls_rgba", VideoCompression::JPEGLS, RGBA, PixelType::UInt8, PixelType::UInt8},
    {"uncompressed", VideoCompression::Uncompressed, RGBA, PixelType::UInt8, PixelType::UInt8},
    {"png", VideoCompression::PNG, RGBA, PixelType::UInt8, PixelType::UInt8},
    {"jpeg", VideoCompression::JPEG, RGB, PixelType::UInt8, PixelType::UInt8, 80},
    {"jpeg2000", VideoCompression::JPEG2000, RGBA, PixelType::UInt8, PixelType::UInt8},
    {"dirac", VideoCompression::Dirac, RGB, PixelType::UInt8, PixelType::UInt8},
    {"dpx", VideoCompression::DPX, RGB, PixelType::UInt16Scale32768, PixelType::UInt10},
};
const std::int64_t DrawnMovieCount = std::int64_t(sizeof drawnMovies / sizeof drawnMovies[0]);

std::string tempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// The movie, written once per run through the file-level output file. With
// VYR_BENCH_RAW_DIR set, its pictures go there too as raw frames another
// encoder can take: rgb24 or rgba, or planar float G, B, R, A (gbrapf32le);
// OpenEXR's frames also as the files the codec stores (name_NNN.exr).
const std::string& moviePath(const DrawnMovie& movie)
{
    static std::map<std::string, std::string> written;
    auto found = written.find(movie.name);
    if (found != written.end()) return found->second;
    const std::string path = tempPath(std::to_string(::getpid()) + "_draw_" + movie.name + ".vyr");
    const char* rawDir = std::getenv("VYR_BENCH_RAW_DIR");
    std::FILE* raw = rawDir ? std::fopen((std::string(rawDir) + "/" + movie.name + ".raw").c_str(), "wb") : nullptr;
    {
        QuietSinks quiet;
        Header h = header(movie.compression, movie.channels, movie.stored, movie.quality);
        QelMxf::StdIOStream stream(path.c_str(), 1);
        OutputFile out(stream, h);
        std::unique_ptr<VideoCodec> files = getVideoCodecInfo(movie.compression)->createForWriting(h, h.channels());
        for (int f = 0; f < MovieFrames; ++f) {
            const bench::HostWorld world = movieWorld(movie.world, f);
            out.pushFrame(*world.buffer);
            if (!raw) continue;
            // OpenEXR's frames as files of their own too: a sequence another
            // program reads as it is.
            if (movie.compression == VideoCompression::OpenEXR) {
                const vevido::DataChunkPtr chunk = bench::exportFrame(*files, h.channels(), *world.buffer);
                char name[32];
                std::snprintf(name, sizeof name, "/%s_%03d.exr", movie.name, f);
                if (std::FILE* file = std::fopen((rawDir + std::string(name)).c_str(), "wb")) {
                    std::fwrite(chunk->Data, 1, std::size_t(chunk->Size), file);
                    std::fclose(file);
                }
            }
            const std::size_t s = pixelTypeSize(movie.world);
            if (movie.world == PixelType::Float) {
                for (const char* name : {"G", "B", "R", "A"}) {
                    const Slice& slice = *world.buffer->findSlice(name);
                    for (std::size_t i = 0; i < std::size_t(Width) * Height; ++i)
                        std::fwrite(slice.base + i * slice.xStride, s, 1, raw);
                }
            } else if (movie.world == PixelType::UInt8) {
                for (std::size_t i = 0; i < std::size_t(Width) * Height; ++i)
                    for (const char* name : movie.channels)
                        std::fwrite(world.buffer->findSlice(name)->base + i * 4 * s, s, 1, raw);
            }
        }
        out.finish();
    }
    if (raw) std::fclose(raw);
    std::atexit([] {
        for (const auto& entry : written) std::remove(entry.second.c_str());
    });
    return written[movie.name] = path;
}

// Every frame of the movie drawn into a world of the type it was made
// from, the file opened once as the host opens it, each frame after the
// one before: decoded ahead on that many workers (1: each within its
// request, as one thread draws).
void BM_DrawMovie(benchmark::State& state)
{
    const DrawnMovie& movie = drawnMovies[state.range(1)];
    state.SetLabel(movie.name);
    const std::string& path = moviePath(movie);
    QuietSinks quiet;
    QelMxf::StdIOStream stream(path.c_str(), 0);
    InputFile in(stream, int(state.range(2)));
    bench::HostWorld world(Width, Height, movie.world);
    PoolThreads pool(int(state.range(0)));
    for (auto _ : state) {
        // A draw from the first frame again is out of order: what was
        // decoded ahead goes, as a host's jump back drops it.
        for (int f = 0; f < MovieFrames; ++f) in.getFrame(f, *world.buffer);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * MovieFrames); // frames per second
    state.counters["workers"] = in.decodingThreads();
}

// Movies drawn by turns, as a host draws the layers of a composition: each
// of them asked for frame n, then every one for n + 1, over the first
// ByTurnsFrames frames of the PNG movie, each file opened once. Decoding
// ahead on (the files share the process's pool and its byte budget) or off
// (each frame decoded within its request); one movie alone beside them.
const int ByTurnsFrames = 24;

void BM_DrawMoviesByTurns(benchmark::State& state)
{
    const DrawnMovie& movie = drawnMovies[4];
    const std::string& path = moviePath(movie);
    const int movies = int(state.range(1));
    const bool ahead = state.range(2) != 0;
    state.SetLabel(std::string(movie.name) + (ahead ? ", decoding ahead" : ", decoding ahead off"));
    QuietSinks quiet;
    PoolThreads pool(int(state.range(0)));
    AheadBudget::process().resetMostHeld();
    std::vector<std::unique_ptr<QelMxf::StdIOStream>> streams;
    std::vector<std::unique_ptr<InputFile>> files;
    for (int m = 0; m < movies; ++m) {
        streams.emplace_back(new QelMxf::StdIOStream(path.c_str(), 0));
        files.emplace_back(new InputFile(*streams.back(), ahead ? processorCount() : 1));
    }
    bench::HostWorld world(Width, Height, movie.world);
    for (auto _ : state) {
        for (int f = 0; f < ByTurnsFrames; ++f)
            for (std::unique_ptr<InputFile>& file : files) file->getFrame(f, *world.buffer);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * ByTurnsFrames * movies); // frames per second
    state.counters["ahead"] = double(AheadBudget::process().mostHeld()) / (1 << 20); // MiB at most
}

void byTurnsArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "movies", "ahead"});
    for (std::int64_t movies : {8, 1})
        for (std::int64_t ahead : {1, 0}) b->Args({processorCount(), movies, ahead});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void drawnMovieArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "movie", "workers"});
    for (std::int64_t movie = 0; movie < DrawnMovieCount; ++movie)
        for (std::int64_t workers : {1, processorCount()}) b->Args({processorCount(), movie, workers});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(BM_LibjpegCompress)->Apply(qualities);
BENCHMARK(BM_JPEGCompress)->Apply(qualities);
BENCHMARK(BM_LibjpegDecompress)->Apply(qualities);
BENCHMARK(BM_JPEGDecompress)->Apply(qualities);
BENCHMARK(BM_LibpngCompressRGBA)->Apply(depths);
BENCHMARK(BM_PNGCompressRGBA)->Apply(depths);
BENCHMARK(BM_LibpngDecompressRGBA)->Apply(depths);
BENCHMARK(BM_PNGDecompressRGBA)->Apply(depths);
BENCHMARK(BM_OpenEXRLibraryCompress)->Apply(exrSettings);
BENCHMARK(BM_OpenEXRCompress)->Apply(exrSettings);
BENCHMARK(BM_OpenEXRLibraryDecompress)->Apply(exrSettings);
BENCHMARK(BM_OpenEXRDecompress)->Apply(exrSettings);
BENCHMARK(BM_DPXLibraryCompress10)->Apply(dpxFrameBits);
BENCHMARK(BM_DPXCompress10)->Apply(dpxFrameBits);
BENCHMARK(BM_DPXLibraryDecompress10)->Apply(dpxSettings);
BENCHMARK(BM_DPXDecompress10)->Apply(dpxSettings);
BENCHMARK(BM_OpenJPEGCompressRGBA)->Apply(depths);
BENCHMARK(BM_JPEG2000CompressRGBA)->Apply(depths);
BENCHMARK(BM_OpenJPEGDecompressRGBA)->Apply(depths);
BENCHMARK(BM_JPEG2000DecompressRGBA)->Apply(depths);
BENCHMARK(BM_OpenJPEGCompressRGB16)->Apply(quality80);
BENCHMARK(BM_JPEG2000CompressRGB16)->Apply(quality80);
BENCHMARK(BM_OpenJPEGDecompressRGB16)->Apply(quality80);
BENCHMARK(BM_JPEG2000DecompressRGB16)->Apply(quality80);
BENCHMARK(BM_CharLSCompressRGBA)->Apply(jpeglsDepths);
BENCHMARK(BM_JPEGLSCompressRGBA)->Apply(jpeglsDepths);
BENCHMARK(BM_CharLSDecompressRGBA)->Apply(jpeglsDepths);
BENCHMARK(BM_JPEGLSDecompressRGBA)->Apply(jpeglsDepths);
BENCHMARK(BM_PNGHostCompressRGBA)->Apply(depths);
BENCHMARK(BM_PNGHostDecompressRGBA)->Apply(depths);
BENCHMARK(BM_JPEGLSHostCompressRGBA)->Apply(jpeglsDepths);
BENCHMARK(BM_JPEGLSHostDecompressRGBA)->Apply(jpeglsDepths);
BENCHMARK(BM_CharLSCompressRGB)->Apply(threadsOnly);
BENCHMARK(BM_JPEGLSHostCompressRGB)->Apply(threadsOnly);
BENCHMARK(BM_CharLSDecompressRGB)->Apply(threadsOnly);
BENCHMARK(BM_JPEGLSHostDecompressRGB)->Apply(threadsOnly);
BENCHMARK(BM_JPEG2000HostCompressRGBA)->Apply(depths);
BENCHMARK(BM_JPEG2000HostDecompressRGBA)->Apply(depths);
BENCHMARK(BM_JPEG2000HostCompressRGB16)->Apply(quality80);
BENCHMARK(BM_JPEG2000HostDecompressRGB16)->Apply(quality80);
BENCHMARK(BM_OpenEXRHostCompress)->Apply(exrSettings);
BENCHMARK(BM_OpenEXRHostDecompress)->Apply(exrSettings);
BENCHMARK(BM_OpenEXRHostDecompressInto8)->Apply(exrSettings);
BENCHMARK(BM_DPXHostCompress10)->Apply(threadsOnly);
BENCHMARK(BM_DPXHostDecompress10)->Apply(threadsOnly);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UncompressedHostCompress)->Apply(threadsOnly);
BENCHMARK(BM_UncompressedHostDecompress)->Apply(threadsOnly);
BENCHMARK(BM_DrawMovie)->Apply(drawnMovieArgs);
BENCHMARK(BM_DrawMoviesByTurns)->Apply(byTurnsArgs);
