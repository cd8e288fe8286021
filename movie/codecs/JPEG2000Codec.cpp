#include "movie/codecs/JPEG2000Codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <openjpeg.h>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/TaskRuns.h"
#include "movie/codecs/CodecTasks.h"
#include "movie/codecs/MemoryFile.h"
#include "movie/codecs/Windows.h"
#include "movie/model/PixelConversion.h"

namespace QelFiles {

using QelMxf::UInt64;

namespace {

// OpenJPEG's stream buffer, and the steps the written chunk grows by.
const OPJ_SIZE_T streamBufferSize = 0x100000;
const UInt64 outputGranularity = 0x100000;

// OpenJPEG's default; fewer for pictures too small for them.
const int defaultResolutions = 6;
const int lossyLayers = 10;

// ---- OpenJPEG callbacks ----------------------------------------------------------
// Nothing may leave them as an exception: OpenJPEG is C. Failures become
// the library's own failure values.

void printError(const char* message, void*)
{
    try {
        vevido::Print("openjpeg error: %s\n", vevido::PrintableText(message ? message : "").c_str());
    } catch (...) {}
}

void printWarning(const char* message, void*)
{
    try {
        vevido::Print("openjpeg warning: %s\n", vevido::PrintableText(message ? message : "").c_str());
    } catch (...) {}
}

void printInfo(const char* message, void*)
{
    try {
        vevido::Print("openjpeg info: %s\n", vevido::PrintableText(message ? message : "").c_str());
    } catch (...) {}
}

const OPJ_SIZE_T endOfStream = static_cast<OPJ_SIZE_T>(-1);

OPJ_SIZE_T readStream(void* buffer, OPJ_SIZE_T count, void* user)
{
    try {
        const UInt64 got = static_cast<MemoryFile*>(user)->read(buffer, count);
        return got == 0 ? endOfStream : static_cast<OPJ_SIZE_T>(got);
    } catch (...) {
        return endOfStream;
    }
}

OPJ_SIZE_T writeStream(void* buffer, OPJ_SIZE_T count, void* user)
{
    try {
        static_cast<MemoryFile*>(user)->write(buffer, count);
        return count;
    } catch (...) {
        return endOfStream;
    }
}

// The position after moving by offset, or false when it lies outside the data.
bool movedPosition(const MemoryFile& file, OPJ_OFF_T offset, bool relative, UInt64* target)
{
    const UInt64 size = file.data().Size;
    const UInt64 from = relative ? file.position : 0;
    if (offset < 0) {
        const UInt64 back = UInt64(-(offset + 1)) + 1;
        if (back > from) return false;
        *target = from - back;
    } else {
        if (UInt64(offset) > size - from) return false;
        *target = from + UInt64(offset);
    }
    return true;
}

OPJ_OFF_T skipStream(OPJ_OFF_T count, void* user)
{
    try {
        MemoryFile& file = *static_cast<MemoryFile*>(user);
        UInt64 target;
        if (!movedPosition(file, count, true, &target)) return -1;
        file.seek(target);
        return count;
    } catch (...) {
        return -1;
    }
}

OPJ_BOOL seekStream(OPJ_OFF_T position, void* user)
{
    try {
        MemoryFile& file = *static_cast<MemoryFile*>(user);
        UInt64 target;
        if (!movedPosition(file, position, false, &target)) return OPJ_FALSE;
        file.seek(target);
        return OPJ_TRUE;
    } catch (...) {
        return OPJ_FALSE;
    }
}

// ---- OpenJPEG objects ---------------------------------------------------------------

struct StreamRelease {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct CodecRelease {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct ImageRelease {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
typedef std::unique_ptr<opj_stream_t, StreamRelease> Stream;
typedef std::unique_ptr<opj_codec_t, CodecRelease> Codec;
typedef std::unique_ptr<opj_image_t, ImageRelease> Image;

// A stream over the memory file with the four callbacks; null when
// OpenJPEG cannot make one.
Stream memoryStream(MemoryFile& file, bool input)
{
    Stream stream(opj_stream_create(streamBufferSize, input ? OPJ_TRUE : OPJ_FALSE));
    if (!stream) return stream;
    opj_stream_set_user_data(stream.get(), &file, nullptr);
    opj_stream_set_read_function(stream.get(), &readStream);
    opj_stream_set_write_function(stream.get(), &writeStream);
    opj_stream_set_skip_function(stream.get(), &skipStream);
    opj_stream_set_seek_function(stream.get(), &seekStream);
    return stream;
}

void setMessageHandlers(opj_codec_t* codec)
{
    opj_set_error_handler(codec, &printError, nullptr);
    opj_set_warning_handler(codec, &printWarning, nullptr);
    opj_set_info_handler(codec, &printInfo, nullptr);
}

// The threads OpenJPEG may start for one codec object, lent by the
// process's pool for as long as that object lives, so that they count in
// the process's limit. One thread would only stand in for the calling
// thread, which waits for it: below two, none. None on one of the pool's
// threads (a frame coded beside others): the pool's other threads code the
// other frames.
class LentThreads {
public:
    LentThreads()
        : loan(vevido::Workers::process(),
               vevido::Workers::process().onPoolThread() ? 0 : vevido::Workers::process().limit())
    {
        if (loan.threads() < 2) loan.giveBack();
    }
    int threads() const { return loan.threads(); }
    // Once the codec object is gone (its threads joined).
    void giveBack() { loan.giveBack(); }

private:
    vevido::Workers::Loan loan;
};

// Pictures smaller than 32 pixels on a side take fewer resolutions: each
// level halves the picture, and OpenJPEG refuses levels it cannot halve.
int resolutionsFor(int width, int height)
{
    int resolutions = defaultResolutions;
    while (resolutions > 1 && (1 << (resolutions - 1)) > std::min(width, height)) --resolutions;
    return resolutions;
}

// Whether a picture is coded losslessly whatever the quality. OpenJPEG
// settles each layer just short of its PSNR target, leaving out the passes
// of the next slope down. With a side of one or two pixels the code-blocks
// hold a few bytes each: their passes share one rate and go in or out
// whole, and blocks alike share a slope, so the miss drops whole bands or
// the picture's mean, in every layer (a 2x2 picture at quality 100 came
// back at 18 dB).
bool tooSmallForLayers(int width, int height)
{
    return std::min(width, height) < 3;
}

// The PSNR target of a lossy layer: q/40 + 25 dB for the first, q/4 + 25
// for the last.
float layerTarget(Int32 quality, int layer)
{
    return float(quality) * 0.25f / float(lossyLayers - layer) + 25.0f;
}

// OpenJPEG sets up every tile-component, a few KiB each, while it reads
// the main header: a codestream of a hundred bytes can claim millions of
// them. More than this many are refused before OpenJPEG sees them.
const std::uint64_t maxTileComponents = 16384;

std::uint64_t bigEndian(const QelMxf::UInt8* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Whether the SIZ segment, which follows SOC in every codestream, claims
// no more tile-components than OpenJPEG should set up. True where there is
// no such segment or its tiling is invalid: OpenJPEG refuses those itself.
bool fewEnoughTiles(const vevido::DataChunk& data)
{
    const QelMxf::UInt8* b = data.Data;
    if (!b || data.Size < 42 || bigEndian(b, 2) != 0xff4f || bigEndian(b + 2, 2) != 0xff51) return true;
    const std::uint64_t width = bigEndian(b + 8, 4), height = bigEndian(b + 12, 4);
    const std::uint64_t tileWidth = bigEndian(b + 24, 4), tileHeight = bigEndian(b + 28, 4);
    const std::uint64_t tileX = bigEndian(b + 32, 4), tileY = bigEndian(b + 36, 4);
    if (tileWidth == 0 || tileHeight == 0 || width <= tileX || height <= tileY) return true;
    const std::uint64_t tiles =
        ((width - tileX + tileWidth - 1) / tileWidth) * ((height - tileY + tileHeight - 1) / tileHeight);
    return tiles * bigEndian(b + 40, 2) <= maxTileComponents;
}

// The codestream's components match the codec's window: at least as many
// as it carries, each of the window's size, unsubsampled, at most 16 bits.
bool fitsWindow(const opj_image_t& image, int count, OPJ_UINT32 width, OPJ_UINT32 height)
{
    if (image.numcomps < OPJ_UINT32(count) || !image.comps) return false;
    for (int c = 0; c < count; ++c) {
        const opj_image_comp_t& component = image.comps[c];
        if (component.w != width || component.h != height || component.dx != 1 || component.dy != 1 ||
            component.prec < 1 || component.prec > 16)
            return false;
    }
    return true;
}

// Rows of one component in runs of about 64 KiB of samples moved.
std::size_t rowsPerTask(const RGBAComponents& components, int width)
{
    return vevido::ItemsPerTask(std::size_t(width) * (pixelTypeSize(components.type) + sizeof(OPJ_INT32)));
}

// Where a slice holds the first pixel of row y of the window.
std::uintptr_t rowAddress(const Slice& slice, const Imath::Box2i& window, Int32 y)
{
    return reinterpret_cast<std::uintptr_t>(slice.base) +
           std::uint64_t(std::int64_t(window.min.x)) * std::uint64_t(slice.xStride) +
           std::uint64_t(std::int64_t(window.min.y) + y) * std::uint64_t(slice.yStride);
}

template<class Word>
void toSamples(OPJ_INT32* out, std::uintptr_t in, std::size_t step, std::size_t n)
{
    Word v;
    if (step == sizeof(Word)) {
        for (std::size_t i = 0; i < n; ++i, in += sizeof(Word)) {
            std::memcpy(&v, reinterpret_cast<const void*>(in), sizeof(Word));
            out[i] = v;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i, in += step) {
        std::memcpy(&v, reinterpret_cast<const void*>(in), sizeof(Word));
        out[i] = v;
    }
}

template<class Word>
void fromSamples(std::uintptr_t out, std::size_t step, const OPJ_INT32* in, std::size_t n)
{
    Word v;
    if (step == sizeof(Word)) {
        for (std::size_t i = 0; i < n; ++i, out += sizeof(Word)) {
            v = static_cast<Word>(in[i]);
            std::memcpy(reinterpret_cast<void*>(out), &v, sizeof(Word));
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i, out += step) {
        v = static_cast<Word>(in[i]);
        std::memcpy(reinterpret_cast<void*>(out), &v, sizeof(Word));
    }
}

bool isWord(PixelType type)
{
    return type == PixelType::UInt10 || type == PixelType::UInt12 || type == PixelType::UInt16;
}

} // namespace

// ---- Factory --------------------------------------------------------------------------

bool JPEG2000CodecInfo::canCompressType(PixelType type) const
{
    return type == PixelType::UInt8 || isWord(type);
}

UInt64 JPEG2000CodecInfo::codingBytes(const Header& header, const ChannelList& channels) const
{
    // Per sample: our plane of 32-bit samples, which OpenJPEG codes in
    // place (one tile), as much again in its code-blocks' buffers, and its
    // other working memory: up to about twelve bytes, as measured from
    // 576 to 1080 lines. The codestream, a little more than the samples as
    // stored for noise coded losslessly, is held twice over while its
    // memory file grows: three times those. Beside them the stream's and the
    // memory file's buffers of 1 MiB and OpenJPEG's tables: under 3 MiB.
    return 3 * VideoCodecInfo::codingBytes(header, channels) + frameSamples(header, channels) * 12 + (UInt64(3) << 20);
}

std::unique_ptr<VideoCodec> JPEG2000CodecInfo::createForReading(const QelMxf::VideoDescriptor* descriptor, Header&,
                                                                ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new JPEG2000Codec(descriptor, channels));
}

std::unique_ptr<VideoCodec> JPEG2000CodecInfo::createForWriting(const Header& header, const ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new JPEG2000Codec(header, channels));
}

// ---- Codec -------------------------------------------------------------------------------

JPEG2000Codec::JPEG2000Codec(const Header& header, const ChannelList& channels)
    : rgba(writableRGBA(header, QelMxf::CodecJPEG2000)), components(componentsForWriting(channels)), lossless(true),
      quality(100), lastStoredSize(0)
{
    rgba.PixelLayout = components.layout();

    // What the SIZ marker of every codestream says: no profile, the data
    // window as image and as the one tile, both at the origin.
    const Imath::Box2i window = descriptorDataWindow(&rgba);
    rgba.Rsiz = 0;
    rgba.Xsiz = rgba.XTsiz = window.max.x - window.min.x + 1;
    rgba.Ysiz = rgba.YTsiz = window.max.y - window.min.y + 1;
    rgba.XOsiz = rgba.YOsiz = rgba.XTOsiz = rgba.YTOsiz = 0;
    rgba.PictureComponentSizing.assign(components.count(),
                                       QelMxf::PictureComponentSize{QelMxf::UInt8(components.bits() - 1), 1, 1});

    if (const IntAttribute* videoQuality = header.findTypedAttribute<std::int32_t>("videoQuality")) {
        lossless = false;
        quality = videoQuality->value();
    }
}

JPEG2000Codec::JPEG2000Codec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
    : rgba(readableRGBA(descriptor)), components(componentsFromLayout(rgba, PixelType::UInt10)), lossless(true),
      quality(100), lastStoredSize(0)
{
    components.insertInto(channels);
}

void JPEG2000Codec::compress(const FrameBuffer& frame)
{
    const Imath::Box2i window = dataWindow();
    vevido::SmartPtr<FrameBuffer> converted = convertForChannels(frame, window, components.channels());
    storeCodestream(converted ? *converted : frame);
}

void JPEG2000Codec::compressConverting(const FrameBuffer& frame, const ChannelList& channels)
{
    bool alike = frame.dataWindow == dataWindow() && !frame.hasYCbCr();
    for (int c = 0; c < components.count(); ++c) {
        const Channel* channel = channels.findChannel(RGBAComponents::name(c));
        alike = alike && channel && channel->type == components.type;
    }
    if (!alike) return VideoCodec::compressConverting(frame, channels);
    storeCodestream(frame);
}

void JPEG2000Codec::storeCodestream(const FrameBuffer& frame)
{
    const Imath::Box2i window = dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    const int count = components.count();

    MemoryFile file(fileMemory.take(lastStoredSize), outputGranularity);
    Stream stream = memoryStream(file, false);
    if (!stream) throw QelMxf::ArgExc("JPEG 2000 compression error");
    LentThreads lent; // outlives the codec object, whose threads it counts
    Codec codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec) throw QelMxf::ArgExc("JPEG 2000 compression error");
    setMessageHandlers(codec.get());

    // The components' samples are all written below: taken without the
    // clearing opj_image_create gives them.
    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (int c = 0; c < count; ++c) {
        parameters[c].dx = parameters[c].dy = 1;
        parameters[c].w = OPJ_UINT32(width);
        parameters[c].h = OPJ_UINT32(height);
        parameters[c].prec = OPJ_UINT32(components.bits());
    }
    Image image(opj_image_tile_create(OPJ_UINT32(count), parameters, OPJ_CLRSPC_SRGB));
    if (!image) throw QelMxf::ArgExc("JPEG 2000 compression error");
    for (int c = 0; c < count; ++c) {
        image->comps[c].data = static_cast<OPJ_INT32*>(
            opj_image_data_alloc(std::size_t(width) * std::size_t(height) * sizeof(OPJ_INT32)));
        if (!image->comps[c].data) throw QelMxf::ArgExc("JPEG 2000 compression error");
    }
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);

    for (int c = 0; c < count; ++c)
        runTasks<CopyToJP2Buffer>(Int32(0), Int32(height), rowsPerTask(components, width), &image->comps[c],
                                  frame.findSlice(RGBAComponents::name(c)), components.type, &window);

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.numresolution = resolutionsFor(width, height);
    if (lossless || tooSmallForLayers(width, height)) {
        settings.cp_disto_alloc = 1;
        settings.tcp_numlayers = 1;
    } else {
        settings.cp_fixed_quality = 1;
        settings.tcp_numlayers = lossyLayers;
        for (int layer = 0; layer < lossyLayers; ++layer) settings.tcp_distoratio[layer] = layerTarget(quality, layer);
        settings.irreversible = 1;
    }

    bool done = opj_setup_encoder(codec.get(), &settings, image.get());
    if (done) opj_codec_set_threads(codec.get(), lent.threads());
    done = done && opj_start_compress(codec.get(), image.get(), stream.get());
    done = done && opj_encode(codec.get(), stream.get());
    done = done && opj_end_compress(codec.get(), stream.get());
    image.reset();
    codec.reset();
    lent.giveBack();
    stream.reset();
    if (!done) throw QelMxf::ArgExc("JPEG 2000 compression error");
    vevido::DataChunkPtr chunk = file.takeData();
    lastStoredSize = chunk->Size;
    storeData(chunk);
}

void JPEG2000Codec::decompress(const vevido::DataChunk& data)
{
    const Imath::Box2i window = dataWindow();
    const QelMxf::UInt64 width = QelMxf::UInt64(window.max.x - window.min.x + 1);
    const QelMxf::UInt64 height = QelMxf::UInt64(window.max.y - window.min.y + 1);
    const std::size_t size = pixelTypeSize(components.type);

    // The planes side by side in memory of the codec's.
    vevido::DataChunkPtr planes = frameMemory.take(width * height * size * QelMxf::UInt64(components.count()));
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    frame->attachChunk(planes);
    for (int c = 0; c < components.count(); ++c) {
        char* start = reinterpret_cast<char*>(planes->Data) + std::size_t(c) * width * height * size;
        frame->insert(RGBAComponents::name(c), Slice(components.type, sliceBase(start, window, size, size * width),
                                                     size, size * width));
    }
    decodeInto(data, *frame);
    storeFrame(frame);
}

bool JPEG2000Codec::decompressInto(const vevido::DataChunk& data, FrameBuffer& destination)
{
    if (framesQueued() || destination.hasYCbCr() || destination.dataWindow != dataWindow()) return false;
    decodeInto(data, destination);
    return true;
}

void JPEG2000Codec::decodeInto(const vevido::DataChunk& data, const FrameBuffer& destination)
{
    const Imath::Box2i window = dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    const int count = components.count();

    if (!fewEnoughTiles(data)) throw QelMxf::ArgExc("JPEG 2000 decompression error");
    MemoryFile file(&data);
    Stream stream = memoryStream(file, true);
    if (!stream) throw QelMxf::ArgExc("JPEG 2000 decompression error");
    opj_stream_set_user_data_length(stream.get(), data.Size);
    LentThreads lent; // outlives the codec object, whose threads it counts
    Codec codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec) throw QelMxf::ArgExc("JPEG 2000 decompression error");
    setMessageHandlers(codec.get());

    // Default parameters: every layer at full resolution. Threads can only
    // be given to a decoder that has been set up.
    opj_dparameters_t settings;
    opj_set_default_decoder_parameters(&settings);
    if (!opj_setup_decoder(codec.get(), &settings)) throw QelMxf::ArgExc("JPEG 2000 decompression error");
    opj_codec_set_threads(codec.get(), lent.threads());

    opj_image_t* read = nullptr;
    const bool header = opj_read_header(stream.get(), codec.get(), &read);
    Image image(read);
    if (!header || !image || !fitsWindow(*image, count, OPJ_UINT32(width), OPJ_UINT32(height)) ||
        !opj_decode(codec.get(), stream.get(), image.get()) ||
        !fitsWindow(*image, count, OPJ_UINT32(width), OPJ_UINT32(height)))
        throw QelMxf::ArgExc("JPEG 2000 decompression error");
    for (int c = 0; c < count; ++c)
        if (!image->comps[c].data) throw QelMxf::ArgExc("JPEG 2000 decompression error");
    // The copies below take the threads OpenJPEG held.
    codec.reset();
    lent.giveBack();

    for (const auto& entry : destination.slices) {
        const Slice* slice = &entry.second;
        int c = 0;
        while (c < count && !(entry.first == FixedName(RGBAComponents::name(c)))) ++c;
        if (c < count)
            runTasks<CopyFromJP2Buffer>(Int32(0), Int32(height), rowsPerTask(components, width), slice,
                                        &image->comps[c], components.type, &window);
        else
            fillSlice(*slice, window);
    }
}

// ---- Tasks ---------------------------------------------------------------------------------

CopyToJP2Buffer::CopyToJP2Buffer(IlmThread::TaskGroup* group, opj_image_comp* component, const Slice* slice,
                                 PixelType type, const Imath::Box2i* window, Int32 first, Int32 last)
    : IlmThread::Task(group), component(component), slice(slice), type(type), window(window), first(first), last(last)
{}

void CopyToJP2Buffer::execute()
{
    const std::size_t width = component->w;
    // A row of another type converted to the codec's on its way.
    std::vector<char> converted;
    if (slice && slice->type != type) converted.resize(width * pixelTypeSize(type));
    for (Int32 y = first; y < last; ++y) {
        OPJ_INT32* out = component->data + std::size_t(y) * width;
        if (!slice) {
            std::fill(out, out + width, 0);
            continue;
        }
        std::uintptr_t in = rowAddress(*slice, *window, y);
        std::size_t step = slice->xStride;
        if (!converted.empty()) {
            convertSamples(type, converted.data(), pixelTypeSize(type), slice->type, reinterpret_cast<const char*>(in),
                           step, std::int64_t(width));
            in = reinterpret_cast<std::uintptr_t>(converted.data());
            step = pixelTypeSize(type);
        }
        if (type == PixelType::UInt8)
            toSamples<std::uint8_t>(out, in, step, width);
        else if (isWord(type))
            toSamples<std::uint16_t>(out, in, step, width);
    }
}

CopyFromJP2Buffer::CopyFromJP2Buffer(IlmThread::TaskGroup* group, const Slice* slice, const opj_image_comp* component,
                                     PixelType type, const Imath::Box2i* window, Int32 first, Int32 last)
    : IlmThread::Task(group), slice(slice), component(component), type(type), window(window), first(first), last(last)
{}

void CopyFromJP2Buffer::execute()
{
    const std::size_t width = component->w;
    // A row for a slice of another type, converted from the codec's.
    std::vector<char> converted;
    if (slice->type != type) converted.resize(width * pixelTypeSize(type));
    for (Int32 y = first; y < last; ++y) {
        const OPJ_INT32* in = component->data + std::size_t(y) * width;
        const std::uintptr_t row = rowAddress(*slice, *window, y);
        const std::uintptr_t out = converted.empty() ? row : reinterpret_cast<std::uintptr_t>(converted.data());
        const std::size_t step = converted.empty() ? slice->xStride : pixelTypeSize(type);
        if (type == PixelType::UInt8)
            fromSamples<std::uint8_t>(out, step, in, width);
        else if (isWord(type))
            fromSamples<std::uint16_t>(out, step, in, width);
        if (!converted.empty())
            convertSamples(slice->type, reinterpret_cast<char*>(row), slice->xStride, type, converted.data(), step,
                           std::int64_t(width));
    }
}

} // namespace QelFiles
