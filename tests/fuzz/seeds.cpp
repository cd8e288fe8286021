// Writes the seed files of the codec, movie and plug-in targets into the
// corpus folder named on the command line (tests/fuzz/corpus): chunks
// written by each codec behind the settings bytes its target reads first,
// small movies written through the file-level output file, and the
// plug-in's own resources. Not run by CI; run by hand when a target's
// settings or a writer change:
//   cmake --build build/fuzz --target fuzz_seeds && build/fuzz/tests/fuzz/fuzz_seeds tests/fuzz/corpus
// The movies hold fresh identifiers, so they differ from run to run.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfThreading.h>
#include <ImfTiledOutputPart.h>
#include <elf.h>
#include <half.h>

#include "core/Messages.h"
#include "movie/codecs/DPXCodec.h"
#include "movie/codecs/DiracCodec.h"
#include "movie/codecs/JPEGCodec.h"
#include "movie/codecs/OpenEXRCodec.h"
#include "movie/codecs/OutputFile.h"
#include "movie/codecs/PNGCodec.h"
#include "movie/codecs/UncompressedPCMCodec.h"
#include "movie/codecs/UncompressedVideoCodec.h"
#include "movie/codecs/Windows.h"
#include "movie/mxf/OutputFile.h"
#include "platform/Clock.h"
#include "platform/Resources.h"
#include "plugin/Entry.h"
#include "plugin/OptionsDialog.h"
#include "tests/support/DiracMovies.h"
#include "tests/support/MemoryStream.h"

using namespace QelFiles;
// Writes seed inputs for the fuzz targets into the folder named by the only argument. Each codec
// compresses a patterned frame or a stretch of sound, and the chunk is written behind the settings
// bytes its target reads first. Movies are written whole through the output file into a memory
// stream, and the plug-in's property list and dialog template are written alone, as a resource
// section and inside a small ELF module. main sets Corpus before any Write, then runs each group
// in turn; the first exception stops the run with exit code 1, and files already written stay.
typedef std::vector<std::uint8_t> Bytes;

namespace {

// Set once by main from argv[1]; each path is Corpus + "/" + a name with its subfolder, and
// std::ofstream creates no folders, so every subfolder must already exist or Write throws.
std::string Corpus;

// The settings come first so that each target's Settings reader takes them off before the chunk. A
// failure to open the file or to write either part leaves the stream failed, and the single check
// afterwards turns that into the exception main reports.
void Write(const std::string& file, const Bytes& settings, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(Corpus + "/" + file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(settings.data()), std::streamsize(settings.size()));
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) throw std::runtime_error("cannot write " + file);
}

void Write(const std::string& file, const Bytes& settings, const vevido::DataChunk& chunk)
{
    // The chunk's Size is converted to std::size_t before being handed on.
    Write(file, settings, chunk.Data, std::size_t(chunk.Size));
}

void Write(const std::string& file, const Bytes& bytes)
{
    // The whole content goes in as the settings, with an empty data part.
    Write(file, bytes, nullptr, 0);
}

Imath::Box2i Window(int width, int height)
{
    // The box is inclusive: Window(8, 6) spans (0,0) to (7,5).
    return Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
}

Header PictureHeader(int width, int height, const std::vector<std::string>& channels, PixelType type,
                     VideoCompression compression)
{
    // Sound compression and the 8000 Hz rate are set for every picture, but sound channels are
    // added only by Movie.
    Header header(width, height, vevido::Rational(25, 1), vevido::Rational(8000, 1), compression, AudioCompression::PCM,
                  0, 0);
    for (const std::string& name : channels) header.channels().insert(name.c_str(), Channel(type));
    return header;
}

// A frame of the channels with a smooth pattern that differs per frame.
vevido::SmartPtr<FrameBuffer> Frame(const Header& header, int f)
{
    // The data window need not start at 0,0: the moved OpenEXR case starts at (-2,3), so the loops
    // below run over absolute coordinates.
    const Imath::Box2i window = header.typedAttribute<Imath::Box2i>("dataWindow").value();
    vevido::SmartPtr<FrameBuffer> frame = newPlanarFrameBuffer(window, header.channels());
    int c = 0;
    for (auto& entry : frame->slices) {
        Slice& slice = entry.second;
        for (int y = window.min.y; y <= window.max.y; ++y)
            for (int x = window.min.x; x <= window.max.x; ++x) {
                // Each channel (c*53) and frame (f*11) shifts the pattern, and v stays in [0,1];
                // for x=1, y=2, c=0, f=0 the sum is 17+58=75, so v is 75/255, about 0.294.
                const double v = ((x * 17 + y * 29 + c * 53 + f * 11) % 256) / 255.0;
                // The address is base plus x and y times the strides, computed in std::ptrdiff_t
                // so that negative x and large products do not wrap in int.
                char* at = slice.base + std::ptrdiff_t(x) * std::ptrdiff_t(slice.xStride) +
                           std::ptrdiff_t(y) * std::ptrdiff_t(slice.yStride);
                switch (slice.type) {
                case PixelType::UInt8:
                    *reinterpret_cast<std::uint8_t*>(at) = std::uint8_t(v * 255);
                    break;
                case PixelType::UInt10:
                    *reinterpret_cast<std::uint16_t*>(at) = std::uint16_t(v * 1023);
                    break;
                case PixelType::UInt12:
                    *reinterpret_cast<std::uint16_t*>(at) = std::uint16_t(v * 4095);
                    break;
                case PixelType::UInt16:
                case PixelType::UInt16Scale32768:
                    *reinterpret_cast<std::uint16_t*>(at) = std::uint16_t(v * 65535);
                    break;
                case PixelType::UInt32:
                    *reinterpret_cast<std::uint32_t*>(at) = std::uint32_t(v * 1e6);
                    break;
                case PixelType::Half:
                    *reinterpret_cast<half*>(at) = half(float(v));
                    break;
                case PixelType::Float:
                    *reinterpret_cast<float*>(at) = float(v);
                    break;
                }
            }
        ++c;
    }
    return frame;
}

vevido::DataChunkPtr Compressed(VideoCodec& codec, const Header& header, int f = 0)
{
    // Exactly one frame goes in, and one chunk is expected back at once.
    codec.compress(*Frame(header, f));
    vevido::DataChunkPtr chunk = codec.getNextData();
    // A codec that returns no chunk after a single frame would leave nothing to write, so this is
    // treated as a failure.
    if (!chunk) throw std::runtime_error("codec held its chunk back");
    return chunk;
}

// ---- Codec chunks, behind each target's settings ----------------------------------

void UncompressedVideo()
{
    // Layout entries: letters R G B A F are 0 to 4, depths 8 10 12 16 32
    // 253 254 are 0 to 6.
    struct Case {
        const char* file;
        std::vector<std::string> channels;
        PixelType type;
        Bytes layout;
        int width, height;
        // The third settings byte after the two size bytes, passed through unchanged; its meaning
        // is PictureDecoder.h's.
        std::uint8_t offsets;
    };
    // Each layout is nine bytes: an entry count, then four letter and depth pairs, with unused
    // pairs zero. {4, 0,0, 1,0, 2,0, 3,0} is four entries, R G B A at depth 8.
    const Case cases[] = {
        {"rgba8_8x6.raw", {"R", "G", "B", "A"}, PixelType::UInt8, {4, 0, 0, 1, 0, 2, 0, 3, 0}, 8, 6, 0},
        {"rgb16_7x5_moved.raw", {"R", "G", "B"}, PixelType::UInt16, {3, 0, 3, 1, 3, 2, 3, 0, 0}, 7, 5, 0xe3},
        {"rgbafloat_4x3.raw", {"R", "G", "B", "A"}, PixelType::Float, {4, 0, 6, 1, 6, 2, 6, 3, 6}, 4, 3, 0},
    };
    for (const Case& c : cases) {
        const int width = c.width, height = c.height;
        Header header = PictureHeader(width, height, c.channels, c.type, VideoCompression::Uncompressed);
        UncompressedVideoCodec codec(header, header.channels());
        Bytes settings = c.layout;
        // The size bytes are width and height less one, so a 7 by 5 picture gives 6 and 4.
        settings.insert(settings.end(), {std::uint8_t(width - 1), std::uint8_t(height - 1), c.offsets});
        Write("uncompressed_video/" + std::string(c.file), settings, *Compressed(codec, header));
    }
}

void PCM()
{
    struct Case {
        const char* file;
        SampleType type;
        unsigned channels;
        std::uint8_t bits; // the settings byte: 8 16 24 32 are 0 to 3
    };
    const Case cases[] = {
        {"stereo16_40.pcm", SampleType::Int16, 2, 1},
        {"mono8_40.pcm", SampleType::UInt8, 1, 0},
        {"six24_40.pcm", SampleType::Int24, 6, 2},
        {"stereo32_40.pcm", SampleType::Int32, 2, 3},
    };
    for (const Case& c : cases) {
        // The 4 by 4 picture size is unused here; the header is needed only to carry the rates for
        // the sound codec.
        Header header(4, 4, vevido::Rational(25, 1), vevido::Rational(8000, 1), VideoCompression::Uncompressed,
                      AudioCompression::PCM, 0, 0);
        AudioChannelList channels;
        const std::vector<std::string> names = defaultAudioChannelNames(c.channels);
        for (const std::string& name : names) channels.insert(name.c_str(), AudioChannel(c.type));
        UncompressedPCMCodec codec(header, channels);
        // Forty samples per channel, as the file names say.
        const std::size_t length = 40;
        std::vector<std::int32_t> samples(length * names.size());
        vevido::SmartPtr<AudioBuffer> sound(new AudioBuffer(length));
        for (std::size_t n = 0; n < names.size(); ++n) {
            for (std::size_t s = 0; s < length; ++s)
                samples[n * length + s] = std::int32_t((s * 997 + n * 31) % 200) - 100;
            sound->insert(names[n].c_str(),
                          AudioSlice(SampleType::Int32, reinterpret_cast<char*>(&samples[n * length]), 4));
        }
        codec.compress(*sound);
        // The settings are the bits byte and the channel count less one; six channels give 5,
        // which the pcm target reads back as 1+5.
        Write("pcm/" + std::string(c.file), {c.bits, std::uint8_t(c.channels - 1)}, *codec.getNextData());
    }
}

void JPEG()
{
    for (int quality : {100, 50}) {
        // Quality 100 is written at 16 by 8 and quality 50 at 9 by 7, a size that is not a
        // multiple of 8.
        const int width = quality == 100 ? 16 : 9, height = quality == 100 ? 8 : 7;
        Header header = PictureHeader(width, height, {"R", "G", "B"}, PixelType::UInt8, VideoCompression::JPEG);
        header.setVideoQuality(quality);
        JPEGCodec codec(header, header.channels());
        // For example "jpeg/rgb_16x8_q100.jpg", behind width-1, height-1 and a zero offsets byte.
        Write("jpeg/rgb_" + std::to_string(width) + "x" + std::to_string(height) + "_q" + std::to_string(quality) +
                  ".jpg",
              {std::uint8_t(width - 1), std::uint8_t(height - 1), 0}, *Compressed(codec, header));
    }
}

void PNG()
{
    struct Case {
        const char* file;
        std::vector<std::string> channels;
        PixelType type;
        std::uint8_t layout; // bits 0-1: RGB RGBA Y YA; bit 2: 16 bits
    };
    const Case cases[] = {
        {"rgb8_8x6.png", {"R", "G", "B"}, PixelType::UInt8, 0},
        {"rgba16_8x6.png", {"R", "G", "B", "A"}, PixelType::UInt16, 5},
        {"y8_8x6.png", {"Y"}, PixelType::UInt8, 2},
        {"ya16_8x6.png", {"Y", "A"}, PixelType::UInt16, 7},
    };
    for (const Case& c : cases) {
        Header header = PictureHeader(8, 6, c.channels, c.type, VideoCompression::PNG);
        PNGCodec codec(header, header.channels());
        // After the layout byte come width and height less one as two bytes each for the 8 by 6
        // picture (0 7, 0 5), then a zero offsets byte.
        Write("png/" + std::string(c.file), {c.layout, 0, 7, 0, 5, 0}, *Compressed(codec, header));
    }
}

void OpenEXR()
{
    struct Case {
        const char* file;
        std::vector<std::string> channels;
        PixelType type;
        int quality; // DWAB when above 0, else PIZ
        Imath::Box2i data;
    };
    const Case cases[] = {
        {"rgba_half_piz_8x6.exr", {"R", "G", "B", "A"}, PixelType::Half, 0, Window(8, 6)},
        {"rgb_float_dwab_8x6.exr", {"R", "G", "B"}, PixelType::Float, 60, Window(8, 6)},
        {"id_uint_moved_5x4.exr", {"Z", "id"}, PixelType::UInt32, 0, Imath::Box2i(Imath::V2i(-2, 3), Imath::V2i(2, 6))},
    };
    for (const Case& c : cases) {
        // The data window is c.data, against an 8 by 8 display window; the moved case's window,
        // (-2,3) to (2,6), is 5 by 4 and reaches left of the display window.
        Header header(c.data, Window(8, 8), vevido::Rational(25, 1), vevido::Rational(8000, 1),
                      VideoCompression::OpenEXR, AudioCompression::PCM, 0, 0);
        for (const std::string& name : c.channels) header.channels().insert(name.c_str(), Channel(c.type));
        if (c.quality) header.setVideoQuality(c.quality);
        OpenEXRCodec codec(header, header.channels());
        // The openexr target reads no settings bytes, so the settings are empty.
        Write("openexr/" + std::string(c.file), {}, *Compressed(codec, header));
    }

    // Two named parts, one with a subsampled channel, the other tiled and
    // elsewhere: what the codec never writes but reads as one image.
    MemoryFile memory(std::uint64_t(0));
    QelOStream out(&memory);
    Imf::Header left(Window(4, 4), Window(4, 4));
    left.setName("left");
    left.setType(Imf::SCANLINEIMAGE);
    left.channels().insert("Y", Imf::Channel(Imf::HALF));
    left.channels().insert("C", Imf::Channel(Imf::HALF, 2, 2));
    // The right part's data window, (2,2) to (5,5), is 4 by 4, so its 2 by 2 tiles make two tiles
    // across and two down.
    Imf::Header right(Window(4, 4), Imath::Box2i(Imath::V2i(2, 2), Imath::V2i(5, 5)));
    right.setName("right");
    right.setType(Imf::TILEDIMAGE);
    right.setTileDescription(Imf::TileDescription(2, 2));
    right.channels().insert("Y", Imf::Channel(Imf::HALF));
    const Imf::Header headers[] = {left, right};
    // 64 halves is 128 bytes, more than either part's 4 by 4 channel reads; every sample is 0.5.
    std::vector<half> pixels(64, half(0.5f));
    {
        Imf::MultiPartOutputFile file(out, headers, 2);
        char* base = reinterpret_cast<char*>(pixels.data());
        Imf::OutputPart scanLines(file, 0);
        Imf::FrameBuffer leftBuffer;
        // Strides 2 and 8 bytes give rows of four halves, and the window starts at 0,0, so base is
        // pixel (0,0).
        leftBuffer.insert("Y", Imf::Slice(Imf::HALF, base, 2, 8));
        // OpenEXR divides x and y by the sampling before applying the strides, so the 2 by 2
        // subsampled channel is 2 samples across, in rows 4 bytes apart.
        leftBuffer.insert("C", Imf::Slice(Imf::HALF, base, 2, 4, 2, 2));
        scanLines.setFrameBuffer(leftBuffer);
        // Four scan lines cover the whole left data window.
        scanLines.writePixels(4);
        Imf::TiledOutputPart tiled(file, 1);
        Imf::FrameBuffer rightBuffer;
        // The window starts at (2,2), which sits at base + 2*2 + 2*8 = base + 20, so moving base
        // back by (2 + 2*4)*2 = 20 bytes makes that pixel read pixels[0].
        rightBuffer.insert("Y", Imf::Slice(Imf::HALF, base - (2 + 2 * 4) * 2, 2, 8));
        tiled.setFrameBuffer(rightBuffer);
        // Every tile of the single level is written.
        tiled.writeTiles(0, tiled.numXTiles() - 1, 0, tiled.numYTiles() - 1);
    }
    // The scope that ended above closed the multi-part file before its bytes are taken from
    // memory.
    Write("openexr/two_parts_tiled_subsampled.exr", {}, *memory.takeData());
}

void DPX()
{
    struct Case {
        std::vector<std::string> channels;
        PixelType type;
        std::uint8_t shape; // bit 0 alpha; bits 1-2: 8 10 12 16 (PictureDecoder.h)
    };
    const Case cases[] = {
        {{"R", "G", "B"}, PixelType::UInt10, 2},
        {{"R", "G", "B", "A"}, PixelType::UInt8, 1},
        {{"R", "G", "B"}, PixelType::UInt16, 6},
        {{"R", "G", "B", "A"}, PixelType::UInt12, 5},
    };
    for (const Case& c : cases) {
        Header header = PictureHeader(6, 4, c.channels, c.type, VideoCompression::DPX);
        DPXCodec codec(header, header.channels());
        const std::string name =
            std::string(c.channels.size() == 4 ? "rgba" : "rgb") + std::to_string(pixelTypeBits(c.type)) + "_6x4.dpx";
        // 5 and 3 are the width and height less one for the 6 by 4 picture, followed by the shape
        // byte.
        Write("dpx_codec/" + name, {5, 3, c.shape}, *Compressed(codec, header));
    }
}

vevido::DataChunkPtr DiracChunk(const std::vector<std::string>& channels, int width, int height, int f)
{
    // Dirac chunks are always made from 8-bit samples.
    Header header = PictureHeader(width, height, channels, PixelType::UInt8, VideoCompression::Dirac);
    DiracCodec codec(header, header.channels());
    return Compressed(codec, header, f);
}

void Dirac()
{
    vevido::DataChunkPtr rgb = DiracChunk({"R", "G", "B"}, 8, 6, 0);
    vevido::DataChunkPtr ycbcr = DiracChunk({"Y", "Cb", "Cr"}, 40, 20, 0);
    // For the dirac target, a first byte of 1 sets bit 0 and chooses the RGBA descriptor, and 0
    // chooses CDCI; the size bytes are width and height less one.
    Write("dirac/rgb_8x6.drc", {1, 7, 5, 0}, *rgb);
    Write("dirac/ycbcr_40x20.drc", {0, 39, 19, 0}, *ycbcr);

    // The stand-in decoder: output pictures of the size written, then a
    // stream of two pictures with every other one given no output.
    Write("schro_decoder/rgb_8x6.drc", {7, 5, 0}, *rgb);
    // Two pictures of the same size, frames 0 and 1, are joined back to back in one chunk.
    // Settings 39 and 19 give 40 by 20 output pictures, and flags 2 sets bit 1, so every other
    // picture gets no output.
    vevido::DataChunk two(*DiracChunk({"R", "G", "B"}, 40, 20, 0));
    two.Append(*DiracChunk({"R", "G", "B"}, 40, 20, 1));
    Write("schro_decoder/two_pictures_40x20.drc", {39, 19, 2}, two);
}

// ---- Movies through the file-level output file ------------------------------------

void Movie(const std::string& file, VideoCompression compression, const std::vector<std::string>& channels,
           PixelType type, int frames, const std::vector<std::string>& sound = {},
           SampleType sampleType = SampleType::Int16, vevido::Rational frameRate = vevido::Rational(25, 1))
{
    Header header = PictureHeader(8, 6, channels, type, compression);
    // This replaces the 25 frames a second that PictureHeader set.
    header.frameRate() = frameRate;
    for (const std::string& name : sound) header.audioChannels().insert(name.c_str(), AudioChannel(sampleType));
    vevido::test::MemoryStream stream;
    {
        // The output file lives in its own scope, so it is gone before stream.Data is written out.
        OutputFile out(stream, header);
        for (int f = 0; f < frames; ++f) out.pushFrame(*Frame(header, f));
        if (!sound.empty()) {
            // Each frame's slot at 8000 Hz: 320 samples at 25 frames a second.
            std::size_t length = 0;
            // The per-frame sample counts are added up; at 25 frames a second and 8000 Hz that is
            // 320 each, so three frames make 960.
            for (int f = 0; f < frames; ++f) length += std::size_t(samplesInFrame(frameRate, header.sampleRate(), f));
            std::vector<std::int32_t> samples(length * sound.size());
            vevido::SmartPtr<AudioBuffer> buffer(new AudioBuffer(length));
            for (std::size_t c = 0; c < sound.size(); ++c) {
                // The values run from -32 to 31, offset by one per channel.
                for (std::size_t s = 0; s < length; ++s) samples[c * length + s] = std::int32_t((s * 7 + c) % 64) - 32;
                buffer->insert(sound[c].c_str(),
                               AudioSlice(SampleType::Int32, reinterpret_cast<char*>(&samples[c * length]), 4));
            }
            // All of the sound is pushed at once, after every frame.
            out.pushAudio(*buffer);
        }
        out.finish();
    }
    Write("movie_file/" + file, stream.Data);
}

void Movies()
{
    Movie("uncompressed_rgba8_stereo16_3_frames.mxf", VideoCompression::Uncompressed, {"R", "G", "B", "A"},
          PixelType::UInt8, 3, {"Left", "Right"});
    Movie("jpeg_rgb_mono8_2_frames.mxf", VideoCompression::JPEG, {"R", "G", "B"}, PixelType::UInt8, 2, {"Mono"},
          SampleType::UInt8);
    Movie("png_rgba16_2_frames.mxf", VideoCompression::PNG, {"R", "G", "B", "A"}, PixelType::UInt16, 2);
    Movie("openexr_rgb_half_2_frames.mxf", VideoCompression::OpenEXR, {"R", "G", "B"}, PixelType::Half, 2);
    Movie("dpx_rgb10_2_frames.mxf", VideoCompression::DPX, {"R", "G", "B"}, PixelType::UInt10, 2);
    Movie("dirac_rgb_2_frames.mxf", VideoCompression::Dirac, {"R", "G", "B"}, PixelType::UInt8, 2);
    Movie("dpx_rgba8_six24_2_frames.mxf", VideoCompression::DPX, {"R", "G", "B", "A"}, PixelType::UInt8, 2,
          {"Left", "Right", "Center", "RearLeft", "RearRight", "LFE"}, SampleType::Int24);
    // Long enough that opening takes each frame's samples from the index,
    // at a rate whose slots take turns (267 and 266).
    Movie("uncompressed_rgb8_mono8_20_frames_ntsc.mxf", VideoCompression::Uncompressed, {"R", "G", "B"},
          PixelType::UInt8, 20, {"Mono"}, SampleType::UInt8, vevido::Rational(30000, 1001));

    // Y'CbCr Dirac, which the output file never picks.
    const Header header = PictureHeader(8, 6, {"Y", "Cb", "Cr"}, PixelType::UInt8, VideoCompression::Dirac);
    // This movie is built by DiracMovie from the frames, not through OutputFile.
    const vevido::SmartPtr<FrameBuffer> frames[] = {Frame(header, 0), Frame(header, 1)};
    Write("movie_file/dirac_ycbcr_2_frames.mxf",
          vevido::test::DiracMovie(header, {frames[0].GetPtr(), frames[1].GetPtr()}));
}

// ---- The plug-in's resources --------------------------------------------------------

template<std::size_t N>
void Append(Bytes& out, const platform::ResourceRecord<N>& record)
{
    // The record's object bytes are copied as they lie in memory, padding included.
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof record);
}

// A 64-bit ELF file with nothing but the sections the module reader looks
// at: the resource section, and a dynamic symbol table exporting one name.
Bytes ModuleFile(const Bytes& resources)
{
    // Offsets into this table name the sections below: ".shstrtab" at 1, "vyr_rsrc" at 11,
    // ".dynsym" at 20 and ".dynstr" at 28; sizeof counts the final null.
    const char names[] = "\0.shstrtab\0vyr_rsrc\0.dynsym\0.dynstr";
    const char symbolNames[] = "\0GPMain_IO";
    // Symbol 0 stays all zero, as ELF requires of the first entry; symbol 1's name sits at offset
    // 1 of symbolNames.
    Elf64_Sym symbols[2] = {};
    symbols[1].st_name = 1;
    symbols[1].st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
    // The symbol belongs to section 2, the resource section, with value 0.
    symbols[1].st_shndx = 2;

    // Room is left for the ELF header, which is filled in last, once the section table's offset is
    // known.
    Bytes out(sizeof(Elf64_Ehdr));
    // Each part is padded to an 8-byte boundary and appended, and its offset is returned; the
    // 64-byte header puts names at offset 64.
    auto place = [&out](const void* data, std::size_t size) {
        while (out.size() % 8) out.push_back(0);
        const std::size_t at = out.size();
        out.insert(out.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        return at;
    };
    Elf64_Shdr sections[5] = {};
    // The fields in order are name, type, flags, address, offset, size, link, info, alignment and
    // entry size; a braced list runs its place calls left to right, so the parts land in this
    // order.
    sections[1] = {1, SHT_STRTAB, 0, 0, place(names, sizeof names), sizeof names, 0, 0, 1, 0};
    sections[2] = {11, SHT_PROGBITS, SHF_ALLOC, 0, place(resources.data(), resources.size()), resources.size(), 0, 0, 8,
                   0};
    // Link 4 points at the .dynstr section for symbol names, and info 1 is the index of the first
    // non-local symbol.
    sections[3] = {20, SHT_DYNSYM, SHF_ALLOC,        0, place(symbols, sizeof symbols), sizeof symbols, 4,
                   1,  8,          sizeof(Elf64_Sym)};
    sections[4] = {28, SHT_STRTAB, SHF_ALLOC, 0, place(symbolNames, sizeof symbolNames), sizeof symbolNames,
                   0,  0,          1,         0};
    // The section table goes last; section 0 stays the all-zero null section.
    const std::size_t table = place(sections, sizeof sections);

    Elf64_Ehdr header = {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_shoff = table;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 5;
    header.e_shstrndx = 1;
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

void PlugIn()
{
    // The property list's bytes are copied from the plug-in's own data, Size() bytes long.
    const Bytes list(plugin::PropertyList.Bytes, plugin::PropertyList.Bytes + plugin::PropertyList.Size());
    const Bytes dialog(plugin::OptionsDialogTemplate.Bytes,
                       plugin::OptionsDialogTemplate.Bytes + plugin::OptionsDialogTemplate.Size());
    Write("property_list/plugin.pipl", list);
    Write("dialog_template/options_dialog.dlg", dialog);

    Bytes section;
    // The two records are appended back to back to form the resource section that the resources
    // target parses.
    Append(section, platform::MakeResource(platform::PropertyListType, platform::PropertyListId, nullptr,
                                           platform::PropertyListLanguage, plugin::PropertyList.Bytes));
    Append(section, platform::MakeResource(platform::DialogResourceType, 0, plugin::OptionsDialogName,
                                           plugin::OptionsDialogLanguage, plugin::OptionsDialogTemplate.Bytes));
    Write("resources/plugin.rsrc", section);
    // The same section, wrapped in a module file for module_file.
    Write("module_file/plugin_sections.so", ModuleFile(section));

    // The scripts separate commands with ";", "\n" and "\r\n".
    const std::string scripts[] = {"click 1003; select 1001 DPX\nslide 1002 75;enter", "escape",
                                   "select 1001 OpenEXR (lossless)\r\nclick 1"};
    for (std::size_t n = 0; n < sizeof scripts / sizeof scripts[0]; ++n)
        Write("dialog_script/script" + std::to_string(n + 1) + ".txt", Bytes(scripts[n].begin(), scripts[n].end()));
}

void BER()
{
    // A short form: the byte itself is the length, 5.
    Write("ber/short_form.ber", {0x05});
    // 0x83 says three length bytes follow: 0x010000, which is 65536.
    Write("ber/four_bytes.ber", {0x83, 0x01, 0x00, 0x00});
    // Eight length bytes follow, giving 0x100000000.
    Write("ber/eight_bytes.ber", {0x88, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    // Nine length bytes follow, the first of them zero.
    Write("ber/nine_bytes_high_zero.ber", {0x89, 0x00, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    // Limit 0x10000 and at most 3 bytes, then a length of 0x10001.
    Write("ber/own_limit.ber", {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x83, 0x01, 0x00, 0x01});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    Corpus = argv[1];
    // Library messages are thrown away while the seeds are written.
    vevido::SetMessageWriter([](const char*, std::size_t, void*) {}, nullptr);
    // OpenEXR then does its compression on the calling thread.
    Imf::setGlobalThreadCount(0);
    platform::SetClock(1700000000); // the DPX files' creation time
    // The groups write separate subfolders; the order matters only in that the first exception
    // keeps the later groups from running.
    try {
        UncompressedVideo();
        PCM();
        JPEG();
        PNG();
        OpenEXR();
        DPX();
        Dirac();
        Movies();
        PlugIn();
        BER();
    } catch (const std::exception& e) {
        // Only the message is printed; the files written before the failure are left in place.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
