#include "movie/codecs/OpenEXRCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include "core/Exceptions.h"
#include "core/Messages.h"
#include "core/Workers.h"
#include "movie/codecs/HybridInputFile.h"
#include "movie/codecs/SizeLimits.h"
#include "movie/codecs/UncompressedVideoCodec.h"
#include "movie/codecs/Windows.h"
#include "movie/model/PixelConversion.h"

namespace QelFiles {

using QelMxf::UInt64;
using QelMxf::UInt8;

namespace {

// The output file grows in steps of this many bytes.
const UInt64 outputGranularity = 0x100000;

// The threads a file is opened with: the global pool's, but none on one of
// the pool's threads (a frame decoded beside others), where the line tasks
// run on that thread one after the other anyway and more threads would
// only give the file more line buffers.
int fileThreads()
{
    return vevido::Workers::process().onPoolThread() ? 0 : Imf::globalThreadCount();
}

// The pixel types stored, OpenEXR's and the layout's names for them. Other
// types are stored as half.
struct StoredType {
    PixelType type;
    Imf::PixelType exr;
    UInt8 depth;
};

const StoredType storedTypes[] = {
    {PixelType::UInt32, Imf::UINT, DepthUInt32},
    {PixelType::Half, Imf::HALF, DepthHalf},
    {PixelType::Float, Imf::FLOAT, DepthFloat},
};

const StoredType& storedTypeOf(PixelType type)
{
    for (const StoredType& stored : storedTypes)
        if (stored.type == type) return stored;
    return storedTypes[1];
}

PixelType pixelTypeOf(Imf::PixelType exr)
{
    for (const StoredType& stored : storedTypes)
        if (stored.exr == exr) return stored.type;
    return PixelType::Half;
}

PixelType pixelTypeOfLayoutDepth(UInt8 depth)
{
    for (const StoredType& stored : storedTypes)
        if (stored.depth == depth) return stored.type;
    throw QelMxf::ArgExc("Bad EXR pixel type");
}

// 10 to the power (101 - q) / 25 + 1: about 10.96 at q = 100, 69.18 at 80,
// exactly 100000 at 1.
float dwaLevel(QelMxf::Int32 quality)
{
    return float(std::pow(10.0, double(float(101 - quality)) / 25.0 + 1.0));
}

void addDwaLevel(Imf::Header& header, float level)
{
    // Deprecated in favour of a header member that is not stored; the
    // attribute is what the file carries and what sets the level.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Imf::addDwaCompressionLevel(header, level);
#pragma GCC diagnostic pop
}

// OpenEXR's slice over the memory of a system slice. OpenEXR finds the
// sample (x, y) of a channel sampled xs by ys at base + x / xs * xStride +
// y / ys * yStride, the system at base + x * xStride + y * yStride: scaled
// strides put each stored sample on its own pixel, inside the memory.
Imf::Slice exrSlice(const Slice& slice, const Imf::Channel& channel)
{
    return Imf::Slice(channel.type, slice.base, slice.xStride * std::size_t(channel.xSampling),
                      slice.yStride * std::size_t(channel.ySampling), channel.xSampling, channel.ySampling,
                      slice.fillValue);
}

// What OpenEXR's words call the image read or written ('Cannot read image
// file "NAME". ...', the name its stream gives), and what the words a user
// reads call it instead.
const char streamName[] = "OpenEXR picture";
const std::string namedInWords = std::string("image file \"") + streamName + "\". ";
const char nameForUsers[] = "the OpenEXR picture: ";

// OpenEXR's refusal of an image as the system's exception of that kind, in
// words a user can read: "Cannot read the OpenEXR picture: Invalid data
// window in image header." They may carry bytes of a stored image or of
// the caller's channel names: printable.
template<class Exception, class Work>
auto inWords(const Work& work)
{
    try {
        return work();
    } catch (const Iex::BaseExc& e) {
        std::string said = e.what();
        const std::size_t named = said.find(namedInWords);
        if (named != std::string::npos) said.replace(named, namedInWords.size(), nameForUsers);
        throw Exception(vevido::PrintableText(said));
    }
}

// A stored image refused; one the caller's frame and channels cannot make.
template<class Work>
auto readingImage(const Work& work)
{
    return inWords<QelMxf::InputExc>(work);
}
template<class Work>
auto writingImage(const Work& work)
{
    return inWords<QelMxf::ArgExc>(work);
}

} // namespace

// ---- Factory ------------------------------------------------------------------------

bool OpenEXRCodecInfo::canCompressType(PixelType type) const
{
    return type == PixelType::UInt32 || type == PixelType::Half || type == PixelType::Float;
}

UInt64 OpenEXRCodecInfo::codingBytes(const Header& header, const ChannelList& channels) const
{
    // Frames in the channels' types: the frame converted where it has
    // others, and the file, for noise about as large, held twice over while
    // its memory file grows. A block of lines (PIZ's 32, DWAB's 256) in
    // the line buffer and the compressor's buffers, some four times over;
    // beside them the compressor's tables and the memory file's first
    // 1 MiB: under 4 MiB. A file opened without threads (on one of the
    // pool's, as an export codes frames side by side) has one line buffer.
    const UInt64 frame = VideoCodecInfo::codingBytes(header, channels);
    const UInt64 height = frameHeight(header);
    const UInt64 lines = header.findTypedAttribute<QelMxf::Int32>("videoQuality") ? 256 : 32;
    const UInt64 block = height ? frame / height * std::min(lines, height) : 0;
    return 3 * frame + 4 * block + (UInt64(4) << 20);
}

std::unique_ptr<VideoCodec> OpenEXRCodecInfo::createForReading(const QelMxf::VideoDescriptor* descriptor, Header&,
                                                               ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new OpenEXRCodec(descriptor, channels));
}

std::unique_ptr<VideoCodec> OpenEXRCodecInfo::createForWriting(const Header& header, const ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new OpenEXRCodec(header, channels));
}

// ---- Codec ------------------------------------------------------------------------------

OpenEXRCodec::OpenEXRCodec(const Header& header, const ChannelList& channels)
    : rgba(header.frameRate(), header.width(), header.height(), QelMxf::CodecOpenEXR), exrHeader(), channelTypes(),
      lastStoredSize(0)
{
    setDescriptorWindows(rgba, header);
    const Rational& aspect = header.pixelAspectRatio();
    const QelMxf::Int32* quality = nullptr;
    if (const TypedAttribute<QelMxf::Int32>* attribute = header.findTypedAttribute<QelMxf::Int32>("videoQuality"))
        quality = &attribute->value();

    exrHeader.reset(new Imf::Header(displayWindow(), dataWindow(), float(aspect.Numerator) / float(aspect.Denominator),
                                    Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                                    quality ? Imf::DWAB_COMPRESSION : Imf::PIZ_COMPRESSION));
    if (quality) addDwaLevel(*exrHeader, dwaLevel(*quality));

    std::vector<QelMxf::RGBALayoutItem> layout;
    for (const auto& entry : channels) {
        const char* name = entry.first.text();
        const Channel& channel = entry.second;
        const StoredType& stored = storedTypeOf(channel.type);
        layout.push_back(QelMxf::RGBALayoutItem{static_cast<UInt8>(name[0]), stored.depth});
        exrHeader->channels().insert(name, Imf::Channel(stored.exr, channel.xSampling, channel.ySampling, false));
        channelTypes.insert(name, Channel(stored.type));
    }
    rgba.PixelLayout = layout;
}

OpenEXRCodec::OpenEXRCodec(const QelMxf::VideoDescriptor* descriptor, ChannelList& channels)
    : rgba(checkedRGBADescriptor(descriptor)), exrHeader(), channelTypes(), lastStoredSize(0)
{
    for (const QelMxf::RGBALayoutItem& item : rgba.PixelLayout) {
        const char name[2] = {static_cast<char>(item.Code), 0};
        channels.insert(name, Channel(pixelTypeOfLayoutDepth(item.Depth), 1, 1, 0));
    }
}

OpenEXRCodec::~OpenEXRCodec() {}

void OpenEXRCodec::compress(const FrameBuffer& frame)
{
    if (!exrHeader) throw QelMxf::LogicExc("Reading codec cannot compress");
    const Imath::Box2i window = exrHeader->dataWindow();

    // OpenEXR reads the caller's slices where they have the channels' types
    // over the same window; otherwise a converted copy.
    vevido::SmartPtr<FrameBuffer> converted;
    if (frame.dataWindow == window) {
        converted = convertForChannels(frame, channelTypes);
    } else {
        converted = newPlanarFrameBuffer(window, channelTypes);
        converted->copyFromFrame(frame);
    }
    storeFile(converted ? *converted : frame);
}

void OpenEXRCodec::compressConverting(const FrameBuffer& frame, const ChannelList& channels)
{
    if (!exrHeader) throw QelMxf::LogicExc("Reading codec cannot compress");
    const Imath::Box2i window = exrHeader->dataWindow();
    // The list is the codec's own, its types those stored.
    bool own = std::distance(channels.begin(), channels.end()) ==
               std::distance(channelTypes.begin(), channelTypes.end());
    for (const auto& entry : channels) {
        const Channel* stored = channelTypes.findChannel(entry.first.text());
        own = own && stored && stored->type == entry.second.type;
    }
    if (frame.dataWindow != window || !own) return VideoCodec::compressConverting(frame, channels);

    // The slices of the channels' types are read where they lie; the others
    // are converted, side by side in planes the codec keeps, in runs of rows.
    const std::size_t width = std::size_t(std::int64_t(window.max.x) - window.min.x + 1);
    const std::size_t height = std::size_t(std::int64_t(window.max.y) - window.min.y + 1);
    vevido::SmartPtr<FrameBuffer> source(new FrameBuffer(window));
    vevido::SmartPtr<FrameBuffer> planes(new FrameBuffer(window));
    std::size_t bytes = 0;
    for (const auto& entry : channels) {
        const Slice* slice = frame.findSlice(entry.first.text());
        if (slice && slice->type == entry.second.type) {
            source->insert(entry.first.text(), *slice);
            continue;
        }
        const std::size_t size = pixelTypeSize(entry.second.type);
        bytes += size * width * height;
    }
    converted.resize(bytes);
    char* start = converted.data();
    for (const auto& entry : channels) {
        if (source->findSlice(entry.first.text())) continue;
        const std::size_t size = pixelTypeSize(entry.second.type);
        const Slice plane(entry.second.type, sliceBase(start, window, size, size * width), size, size * width);
        planes->insert(entry.first.text(), plane);
        source->insert(entry.first.text(), plane);
        start += size * width * height;
    }
    if (!rowsMatchCopy(*planes, frame)) return VideoCodec::compressConverting(frame, channels);
    planes->copyFromFrame(frame);
    storeFile(*source);
}

void OpenEXRCodec::storeFile(const FrameBuffer& source)
{
    const Imath::Box2i window = exrHeader->dataWindow();
    Imf::FrameBuffer buffer;
    for (Imf::ChannelList::ConstIterator channel = exrHeader->channels().begin();
         channel != exrHeader->channels().end(); ++channel)
        buffer.insert(channel.name(), exrSlice(*source.findSlice(channel.name()), channel.channel()));

    // The frames of a movie store alike: room for the last one's bytes at
    // once spares copying the file at every step it grows.
    MemoryFile memory(fileMemory.take(lastStoredSize), outputGranularity);
    QelOStream stream(&memory);
    writingImage([&] {
        Imf::OutputFile file(stream, *exrHeader, fileThreads());
        file.setFrameBuffer(buffer);
        file.writePixels(window.max.y - window.min.y + 1);
    });
    vevido::DataChunkPtr chunk = memory.takeData();
    lastStoredSize = chunk->Size;
    storeData(chunk);
}

namespace {

// Whether OpenEXR reads a channel of the type into a slice of the other
// exactly as the frame's copy converts it: the same type, or half and
// 32-bit unsigned into float (its other conversions clamp or round
// otherwise).
bool convertsAlike(Imf::PixelType stored, PixelType slice)
{
    return pixelTypeOf(stored) == slice || (slice == PixelType::Float && stored != Imf::FLOAT);
}

} // namespace

void OpenEXRCodec::decompress(const vevido::DataChunk& data)
{
    MemoryFile memory(&data);
    memory.data();
    readingImage([&] {
        QelIStream stream(&memory);
        Imf::HybridInputFile file(stream, fileThreads());
        storeFrame(readPlanes(file));
    });
}

vevido::SmartPtr<FrameBuffer> OpenEXRCodec::readPlanes(Imf::HybridInputFile& file)
{
    const Imath::Box2i window = file.dataWindow();
    const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
    const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
    checkImageSize(width, height);

    // OpenEXR writes every pixel of a single part's channels; parts cover
    // only their own windows and sampled channels every xs-th, ys-th pixel.
    bool partlyWritten = file.parts() > 1;
    UInt64 bytes = 0;
    for (Imf::ChannelList::ConstIterator channel = file.channels().begin(); channel != file.channels().end();
         ++channel) {
        if (channel.channel().xSampling != 1 || channel.channel().ySampling != 1) partlyWritten = true;
        bytes += UInt64(width) * UInt64(height) * pixelTypeSize(pixelTypeOf(channel.channel().type));
    }

    // The planes side by side in memory of the codec's.
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    vevido::DataChunkPtr planes = frameMemory.take(bytes);
    if (partlyWritten) std::memset(planes->Data, 0, static_cast<std::size_t>(bytes));
    frame->attachChunk(planes);
    char* start = reinterpret_cast<char*>(planes->Data);
    Imf::FrameBuffer buffer;
    for (Imf::ChannelList::ConstIterator channel = file.channels().begin(); channel != file.channels().end();
         ++channel) {
        const PixelType type = pixelTypeOf(channel.channel().type);
        const std::size_t size = pixelTypeSize(type);
        const Slice slice(type, sliceBase(start, window, size, size * std::size_t(width)), size,
                          size * std::size_t(width), channel.channel().xSampling, channel.channel().ySampling);
        frame->insert(channel.name(), slice);
        buffer.insert(channel.name(), exrSlice(slice, channel.channel()));
        start += size * std::size_t(width) * std::size_t(height);
    }
    file.setFrameBuffer(buffer);
    file.readPixels(window.min.y, window.max.y);
    return frame;
}

bool OpenEXRCodec::decompressInto(const vevido::DataChunk& data, FrameBuffer& destination)
{
    if (framesQueued()) return false;
    MemoryFile memory(&data);
    memory.data();
    return readingImage([&] { return decodeInto(memory, destination); });
}

bool OpenEXRCodec::decodeInto(MemoryFile& memory, FrameBuffer& destination)
{
    QelIStream stream(&memory);
    Imf::HybridInputFile file(stream, fileThreads());
    const Imath::Box2i window = file.dataWindow();
    // What OpenEXR cannot read straight in is decompress's frame, copied:
    // the header is parsed once either way. A Y'CbCr image is converted to
    // RGB and back only by a frame's copy.
    auto copied = [&] {
        destination.copyFromFrame(*readPlanes(file));
        return true;
    };
    const Imf::ChannelList& stored = file.channels();
    if (destination.hasYCbCr() || file.parts() != 1 || destination.dataWindow != window ||
        (stored.findChannel("Y") && stored.findChannel("Cb") && stored.findChannel("Cr")))
        return copied();

    Imf::FrameBuffer buffer;
    std::vector<const Slice*> fills;
    for (const auto& entry : destination.slices) {
        const Imf::Channel* channel = file.channels().findChannel(entry.first.text());
        if (!channel) {
            fills.push_back(&entry.second);
            continue;
        }
        if (channel->xSampling != 1 || channel->ySampling != 1 || !convertsAlike(channel->type, entry.second.type))
            return copied();
        const Slice& slice = entry.second;
        buffer.insert(entry.first.text(), Imf::Slice(storedTypeOf(slice.type).exr, slice.base, slice.xStride,
                                                     slice.yStride, 1, 1, slice.fillValue));
    }
    file.setFrameBuffer(buffer);
    file.readPixels(window.min.y, window.max.y);
    // What the image lacks takes its fill values, as a frame's copy fills it.
    for (const Slice* slice : fills) fillSlice(*slice, window);
    return true;
}

// ---- Streams ------------------------------------------------------------------------------

QelOStream::QelOStream(MemoryFile* file) : Imf::OStream(streamName), file(file) {}

void QelOStream::write(const char c[], int n)
{
    if (n < 0) throw QelMxf::ArgExc("Negative write count");
    file->write(c, UInt64(n));
}

uint64_t QelOStream::tellp()
{
    return file->position;
}

void QelOStream::seekp(uint64_t pos)
{
    file->seek(pos);
}

QelIStream::QelIStream(MemoryFile* file) : Imf::IStream(streamName), file(file) {}

bool QelIStream::read(char c[], int n)
{
    // OpenEXR takes a short read for an error only when it throws.
    const UInt64 left = file->data().Size - file->position;
    if (n < 0 || UInt64(n) > left) throw Iex::InputExc("Early end of file: fewer bytes than requested remain");
    file->read(c, UInt64(n));
    return true;
}

char* QelIStream::readMemoryMapped(int n)
{
    if (n < 0) throw QelMxf::IoExc("MemoryRead past end of file");
    return const_cast<char*>(reinterpret_cast<const char*>(file->readPointer(UInt64(n))));
}

uint64_t QelIStream::tellg()
{
    return file->position;
}

void QelIStream::seekg(uint64_t pos)
{
    file->seek(pos);
}

} // namespace QelFiles
