/*
 * Codes each picture as a complete DPX file held in memory. Writing fills a single RGB or RGBA
 * element through dpx::Writer into a MemoryFile and queues the file's bytes as one chunk;
 * decompress parses such a chunk with dpx::Reader back into an interleaved frame. Both directions
 * share a depth code (an index into depthBits) and an alpha flag: writing sets them from the
 * header's channels, reading from the descriptor's layout. In memory the samples lie interleaved
 * as R, G, B and then A, and insertInterleaved lays slices over such memory for both directions.
 * The two stream classes adapt a MemoryFile to the library's read, write and seek calls.
 */
#include "movie/codecs/DPXCodec.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "dpx/Layout.h"
#include "dpx/Reader.h"
#include "dpx/Writer.h"
#include "movie/codecs/Windows.h"
#include "movie/model/PixelConversion.h"
#include "platform/Clock.h"

namespace QelFiles {

using QelMxf::UInt64;
using QelMxf::UInt8;

namespace {

// setText copies these into the header's fixed-size text fields, so each must be no longer than
// its field.
const char fileName[] = "QEL";
const char creator[] = "DPXcodec, part of QEL";

// Element descriptors and the codes of the element record.
enum : UInt8 { DescriptorRGB = 50, DescriptorRGBA = 51 };
// The codes storeFile writes into the element record's transfer and colorimetric fields.
enum : UInt8 { TransferLinear = 3, ColorimetricLinear = 3 };
// storeFile chooses PackingFilledA for 10- and 12-bit elements and PackingPacked for 8- and 16-bit
// ones. fileLineBytes sizes a line from that choice.
enum : std::uint16_t { PackingPacked = 0, PackingFilledA = 1 };

// Bits per sample by depth code, and back.
const int depthBits[] = {8, 10, 12, 16};

// Returns the index of bits in depthBits, or otherwise when bits is absent: 12 gives 2, 14 gives
// otherwise. The writing constructor passes 1 as the fallback; the reading one passes -1 and
// rejects it.
Int32 depthCodeOfBits(int bits, Int32 otherwise)
{
    for (Int32 code = 0; code < 4; ++code)
        if (depthBits[code] == bits) return code;
    return otherwise;
}

// Zeroes the whole field first, so a shorter text is padded with NUL bytes. A text exactly size
// long is left without a terminator.
void setText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text, std::strlen(text));
}

// The position a seek asks for; -1 when it lies before the start.
std::int64_t seekTarget(const MemoryFile& file, long offset, int origin)
{
    // Offsets from kCurrent count from position and offsets from kEnd from the data size; any
    // other origin counts from 0. Offset -4 from kEnd in a 100-byte file gives 96, and offset -200
    // gives -1.
    std::int64_t from = 0;
    if (origin == InStream::kCurrent) from = std::int64_t(file.position);
    if (origin == InStream::kEnd) from = std::int64_t(file.data().Size);
    const std::int64_t target = from + offset;
    return target < 0 ? -1 : target;
}

// A picture the DPX library cannot read, and why.
[[noreturn]] void refused(const std::string& reason)
{
    // Raises through frameNotGot, so the message starts with the shared "Can't get requested
    // frame: " words.
    frameNotGot("the DPX picture cannot be read: " + reason);
}

} // namespace

// ---- Factory ------------------------------------------------------------------------

bool DPXCodecInfo::canCompressType(PixelType type) const
{
    // Only the 8-, 10-, 12- and 16-bit integer types are taken. Any other type goes through
    // VideoCodecInfo::compressedType to the nearest of these.
    return type == PixelType::UInt8 || type == PixelType::UInt10 || type == PixelType::UInt12 ||
           type == PixelType::UInt16;
}

std::unique_ptr<VideoCodec> DPXCodecInfo::createForReading(const QelMxf::VideoDescriptor* descriptor, Header& header,
                                                           ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new DPXCodec(descriptor, header, channels));
}

std::unique_ptr<VideoCodec> DPXCodecInfo::createForWriting(const Header& header, const ChannelList& channels) const
{
    return std::unique_ptr<VideoCodec>(new DPXCodec(header, channels));
}

// ---- Codec ------------------------------------------------------------------------------

DPXCodec::DPXCodec(const Header& header, const ChannelList& channels)
    : rgba(header.frameRate(), header.width(), header.height(), QelMxf::CodecDPX), alpha(0), depthCode(1),
      pixelAspectRatio(header.pixelAspectRatio()), frameRate(header.frameRate())
{
    // The header's windows are copied into the descriptor, and dataWindow() later reads them back
    // from there.
    setDescriptorWindows(rgba, header);
    const Channel* red = channels.findChannel("R");
    // Only R is required. Its type alone sets the depth; G and B are assumed to lie beside it.
    if (!red) throw QelMxf::ArgExc("Expected RGB(A) channels");
    alpha = channels.findChannel("A") ? 1 : 0;
    // An R type whose bit count is not 8, 10, 12 or 16 falls back to code 1, so a 32-bit type
    // writes a 10-bit element.
    depthCode = depthCodeOfBits(pixelTypeBits(red->type), 1);

    const UInt8 bits = static_cast<UInt8>(depthBits[depthCode]);
    // Each component is recorded at the element's depth, in the order R, G, B and then A.
    std::vector<QelMxf::RGBALayoutItem> layout = {{'R', bits}, {'G', bits}, {'B', bits}};
    if (alpha) layout.push_back(QelMxf::RGBALayoutItem{'A', bits});
    rgba.PixelLayout = layout;
}

DPXCodec::DPXCodec(const QelMxf::VideoDescriptor* descriptor, Header& header, ChannelList& channels)
    : rgba(checkedRGBADescriptor(descriptor)), alpha(0), depthCode(1), pixelAspectRatio(header.pixelAspectRatio()),
      frameRate(header.frameRate())
{
    // Each item overwrites depthCode, so the last item's depth wins. Any item of an unlisted depth
    // raises InputExc, and any 'A' item sets alpha.
    for (const QelMxf::RGBALayoutItem& item : rgba.PixelLayout) {
        if (item.Code == 'A') alpha = 1;
        depthCode = depthCodeOfBits(item.Depth, -1);
        if (depthCode < 0) throw QelMxf::InputExc("Unexpected bit depth");
    }
    // The depth code doubles as the channel type: the cast maps codes 0 to 3 onto the first four
    // PixelType values.
    const PixelType type = static_cast<PixelType>(depthCode);
    for (const char* name : {"R", "G", "B", "A"})
        if (name[0] != 'A' || alpha) channels.insert(name, Channel(type, 1, 1, 0));
}

PixelType DPXCodec::pixelType() const
{
    // Samples in memory are 8-bit only for depth code 0. Elements of 10, 12 and 16 bits all decode
    // into 16-bit samples.
    return depthCode == 0 ? PixelType::UInt8 : PixelType::UInt16;
}

// Each pixel spans stored samples of type's size, and a y step moves rows times the bytes of one
// row. A rows of 0 makes every row share one line. For RGBA at 16 bits and 1920 wide with rows 1,
// xStride is 8 and yStride 15360. With stored above components(), the samples after the codec's
// components are skipped.
void DPXCodec::insertInterleaved(FrameBuffer& frame, char* start, int stored, PixelType type, std::size_t rows) const
{
    const std::size_t size = pixelTypeSize(type);
    const Imath::Box2i& window = frame.dataWindow;
    const std::size_t xStride = std::size_t(stored) * size;
    const std::size_t yStride = rows * xStride * std::size_t(std::int64_t(window.max.x) - window.min.x + 1);
    for (const char* name : {"R", "G", "B", "A"}) {
        if (name[0] == 'A' && !alpha) continue;
        frame.insert(name, Slice(type, sliceBase(start, window, xStride, yStride), xStride, yStride));
        // Each component follows the previous one by one sample.
        start += size;
    }
}

// Returns the R pointer when the frame's slices already lie as insertInterleaved would lay them
// from that pointer, so compress can hand them to the writer uncopied. Otherwise returns null, and
// *type is left untouched.
const char* DPXCodec::elementSamples(const FrameBuffer& frame, PixelType* type) const
{
    const Slice* red = frame.findSlice("R");
    if (!red) return nullptr;
    // The library widens 8-bit samples and narrows 16-bit ones as the
    // conversion does, and widens 10- and 12-bit ones to 16 bits as it does;
    // those it would narrow to 8 bits through 16 are converted first.
    const PixelType samples = red->type;
    const bool wide = samples == PixelType::UInt10 || samples == PixelType::UInt12;
    // UInt10 or UInt12 samples bound for an 8-bit element return null and take the copy path.
    if (samples != PixelType::UInt8 && samples != PixelType::UInt16 && !(wide && depthCode != 0)) return nullptr;
    const Imath::Box2i& window = frame.dataWindow;
    // The R sample at the window's minimum corner, computed on integers rather than by pointer
    // steps.
    char* first = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(red->base) +
                                          std::uint64_t(std::int64_t(window.min.x)) * red->xStride +
                                          std::uint64_t(std::int64_t(window.min.y)) * red->yStride);
    FrameBuffer element(window);
    insertInterleaved(element, first, components(), samples);
    // Every laid slice must match the frame's slice in type, base and both strides. A missing G, B
    // or A, or one lying elsewhere, refuses the direct path; extra slices in the frame do no harm.
    for (const auto& entry : element.slices) {
        const Slice* given = frame.findSlice(entry.first.text());
        if (!given || given->type != entry.second.type || given->base != entry.second.base ||
            given->xStride != entry.second.xStride || given->yStride != entry.second.yStride)
            return nullptr;
    }
    *type = samples;
    return first;
}

void DPXCodec::compress(const FrameBuffer& frame)
{
    const PixelType type = pixelType();
    const std::size_t size = pixelTypeSize(type);
    const Imath::Box2i window = dataWindow();
    // Width and height are worked out in 64 bits, so max - min + 1 cannot overflow Int32.
    const UInt64 width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);

    // The caller's samples go to the writer as they are when they lie as
    // the element does; otherwise a copy in the codec's type.
    vevido::DataChunkPtr raw;
    PixelType given = type;
    // Only a frame on the codec's own data window can skip the copy. When it cannot, given keeps
    // the codec's type.
    const char* samples = frame.dataWindow == window ? elementSamples(frame, &given) : nullptr;
    if (!samples) {
        // On the copy path, 1920 × 1080 RGB at 16 bits takes 1920 × 1080 × 3 × 2 = 12,441,600
        // bytes, and copyFromFrame converts the caller's slices into them.
        raw = new vevido::DataChunk(width * height * UInt64(components()) * size);
        vevido::SmartPtr<FrameBuffer> pixels(new FrameBuffer(window));
        insertInterleaved(*pixels, reinterpret_cast<char*>(raw->Data), components(), type);
        pixels->copyFromFrame(frame);
        samples = reinterpret_cast<const char*>(raw->Data);
    }
    storeFile([&](dpx::Writer& writer) {
        // The writer is told the type and bit count of the samples in memory, while storeFile
        // fixed the element's own depth.
        return writer.writeElement(0, samples, given == PixelType::UInt8 ? dpx::kUInt8 : dpx::kUInt16,
                                   pixelTypeBits(given));
    });
}

namespace {

// The element's lines from a frame: each converted from the frame's slices,
// when the writer asks for it, into a line of its own that slices laid out
// by lay (over a line's bytes, y stride 0) cover. Each copy (another) has a
// line of its own, so copies give lines on several threads at once.
class FrameLines : public dpx::LineSource {
public:
    typedef std::function<void(FrameBuffer& line, char* start)> Lay;

    // lay places the line's slices over memory. The row conversion is built once, between those
    // slices and the frame, and reused for every line.
    FrameLines(const Lay& lay, std::size_t lineBytes, const FrameBuffer& frame)
        : lay(lay), memory(lineBytes), lineFrame(new FrameBuffer(frame.dataWindow)), frame(frame)
    {
        lay(*lineFrame, memory.data());
        conversion = rowConversion(*lineFrame, frame);
    }
    // y counts from the element's first line. The returned memory is overwritten by the next call
    // on the same object.
    const void* line(std::uint32_t y) override
    {
        conversion.convert(frame.dataWindow, frame.dataWindow.min.y + int(y));
        return memory.data();
    }
    std::unique_ptr<dpx::LineSource> another() const override
    {
        // The copy gets its own line memory and conversion but shares lay and the frame by
        // reference, so both must outlive every copy.
        return std::unique_ptr<dpx::LineSource>(new FrameLines(lay, memory.size(), frame));
    }
    const FrameBuffer& lineSlices() const { return *lineFrame; }

private:
    // A reference, not a copy, so the Lay passed in must outlive this object.
    const Lay& lay;
    std::vector<char> memory;
    vevido::SmartPtr<FrameBuffer> lineFrame;
    const FrameBuffer& frame;
    RowConversion conversion;
};

} // namespace

void DPXCodec::compressConverting(const FrameBuffer& frame, const ChannelList& channels)
{
    // Converted to the channels' types and then, as compress takes them, to
    // the codec's: the writer widens the channels' samples to 16 bits as
    // that conversion does.
    const Channel* red = channels.findChannel("R");
    // The direct path needs the frame on the codec's data window and every codec channel present
    // with R's type. R and G in UInt10 with B in UInt12 falls back to the base class.
    bool alike = red && frame.dataWindow == dataWindow();
    for (const char* name : {"R", "G", "B", "A"}) {
        if (name[0] == 'A' && !alpha) continue;
        const Channel* channel = channels.findChannel(name);
        if (!channel || channel->type != red->type) alike = false;
    }
    const PixelType type = alike ? red->type : PixelType::UInt8;
    // The channels' type must also be one DPX takes, with exactly the element's bit depth. UInt12
    // channels for a 10-bit element fall back.
    if (!alike || !DPXCodecInfo().canCompressType(type) || pixelTypeBits(type) != depthBits[depthCode])
        return VideoCodec::compressConverting(frame, channels);

    const std::size_t width = std::size_t(std::int64_t(frame.dataWindow.max.x) - frame.dataWindow.min.x + 1);
    const FrameLines::Lay lay = [this, type](FrameBuffer& line, char* start) {
        // Every row of the frame lies in the one line (y stride 0).
        insertInterleaved(line, start, components(), type, 0);
    };
    FrameLines lines(lay, width * std::size_t(components()) * pixelTypeSize(type), frame);
    // When rowsMatchCopy refuses the line slices for this frame, the base path is taken instead.
    if (!rowsMatchCopy(lines.lineSlices(), frame)) return VideoCodec::compressConverting(frame, channels);
    storeFile([&](dpx::Writer& writer) {
        return writer.writeElement(0, lines, type == PixelType::UInt8 ? dpx::kUInt8 : dpx::kUInt16,
                                   pixelTypeBits(type));
    });
}

// Builds the header, has writeElement write the single element's data, and queues the whole file
// as one chunk. Any failure of the writer raises ArgExc and queues nothing.
template <class WriteElement>
void DPXCodec::storeFile(const WriteElement& writeElement)
{
    const Imath::Box2i window = dataWindow();
    const UInt64 width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);

    // The whole file in memory the last file's chunk had, once let go.
    const int bits = depthBits[depthCode];
    const std::uint16_t packing = bits == 10 || bits == 12 ? PackingFilledA : PackingPacked;
    // The file's exact size is known before writing: the header plus height lines of the chosen
    // packing.
    const UInt64 fileSize = sizeof(dpx::FileHeader) + height * dpx::fileLineBytes(bits, packing, width * components());
    MemoryFile memory(fileMemory.take(fileSize), fileSize);
    DPXCodec_OutStream stream(&memory);
    dpx::Writer writer(&stream);
    dpx::FileHeader& h = writer.header;
    setText(h.fileName, sizeof(h.fileName), fileName);
    // The clock's 64-bit time is narrowed to the header's 32-bit field.
    h.setCreationTime(static_cast<std::int32_t>(platform::_time64(nullptr)));
    setText(h.creator, sizeof(h.creator), creator);
    h.encryptKey = dpx::kUndefined32;
    h.imageOrientation = 0;
    h.pixelsPerLine = static_cast<std::uint32_t>(width);
    h.linesPerElement = static_cast<std::uint32_t>(height);
    h.aspectRatio[0] = static_cast<std::uint32_t>(pixelAspectRatio.Numerator);
    h.aspectRatio[1] = static_cast<std::uint32_t>(pixelAspectRatio.Denominator);
    // The rate is stored as a float quotient, so 30000/1001 is stored as about 29.97.
    h.frameRate = float(frameRate.Numerator) / float(frameRate.Denominator);

    dpx::ElementInfo& element = h.chan[0];
    element.dataSign = 0;
    element.lowData = dpx::kUndefined32;
    element.highData = dpx::kUndefined32;
    // NaN quantities and kUndefined32 codes leave the data range unstated.
    element.lowQuantity = std::numeric_limits<float>::quiet_NaN();
    element.highQuantity = std::numeric_limits<float>::quiet_NaN();
    element.descriptor = alpha ? DescriptorRGBA : DescriptorRGB;
    element.transfer = TransferLinear;
    element.colorimetric = ColorimetricLinear;
    element.bitDepth = static_cast<UInt8>(bits);
    element.packing = packing;
    element.encoding = 0;
    element.endOfLinePadding = 0;
    element.endOfImagePadding = 0;
    h.updateElementCount();

    // The order is header, element, then finish. The chunk is queued only after all three succeed.
    if (!writer.writeHeader()) throw QelMxf::ArgExc("Error writing header");
    if (!writeElement(writer)) throw QelMxf::ArgExc("Error writing image");
    if (!writer.finish()) throw QelMxf::ArgExc("Error writing finish");
    storeData(memory.takeData());
}

void DPXCodec::decompress(const vevido::DataChunk& data)
{
    MemoryFile memory(&data);
    memory.data();
    DPXCodec_InStream stream(&memory);
    dpx::Reader reader(&stream);
    reader.resetStreams();
    if (!reader.readHeader()) refused(reader.failure());

    const dpx::FileHeader& h = reader.header;
    const Imath::Box2i window = dataWindow();
    const UInt64 width = UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const UInt64 height = UInt64(std::int64_t(window.max.y) - window.min.y + 1);
    // A file of another size raises InputExc rather than being refused through frameNotGot.
    if (h.width() != width) throw QelMxf::InputExc("Stored data is wrong width");
    if (h.height() != height) throw QelMxf::InputExc("Stored data is wrong height");
    // The slices of the codec's channels lie within each stored pixel.
    const int stored = h.componentCount(0);
    // stored may exceed components(). A four-component file decoded by a codec without A steps
    // four samples per pixel and leaves A unused in memory.
    if (stored < components()) throw QelMxf::InputExc("Stored data has too few components");

    // Memory is taken only for an element whose data the chunk holds.
    const dpx::ElementInfo& element = h.chan[0];
    // The element's last byte is dataOffset plus height - 1 line steps plus one line, worked out
    // with capped arithmetic so huge values cannot wrap. With offset 8192, 11520-byte lines and no
    // padding, 1080 lines end at 8192 + 1079 × 11520 + 11520 = 12,449,792.
    const UInt64 line = dpx::fileLineBytes(element.bitDepth, element.packing, width * UInt64(stored));
    const UInt64 lineStep = dpx::addCapped(line, dpx::paddingBytes(element.endOfLinePadding));
    const UInt64 end = dpx::addCapped(dpx::addCapped(element.dataOffset, dpx::mulCapped(lineStep, height - 1)), line);
    if (end > data.Size)
        refused(
            "its element's data, from byte " + std::to_string(element.dataOffset) + ", ends " +
            (end == dpx::kSaturated ? std::string("past any byte a file holds") : "at byte " + std::to_string(end)) +
            ", past the " + std::to_string(data.Size) + " bytes of the picture");

    const PixelType type = pixelType();
    // Frame memory holds stored components per pixel in the codec's memory type, and is attached
    // to the frame so it lives as long as the frame does.
    vevido::DataChunkPtr pixels = frameMemory.take(width * height * UInt64(stored) * pixelTypeSize(type));
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    frame->attachChunk(pixels);
    insertInterleaved(*frame, reinterpret_cast<char*>(pixels->Data), stored, type);

    // The whole picture is read as one block with inclusive corners.
    dpx::PixelRect block = {0, 0, static_cast<std::int32_t>(width) - 1, static_cast<std::int32_t>(height) - 1};
    if (!reader.readImageBlock(pixels->Data, depthCode == 0 ? dpx::kUInt8 : dpx::kUInt16, block, element.descriptor))
        refused(reader.failure());
    // Reached only when the read succeeded, so a failed decode queues nothing.
    storeFrame(frame);
}

// ---- Streams ------------------------------------------------------------------------------

size_t DPXCodec_OutStream::write(const void* buf, size_t size)
{
    return static_cast<size_t>(file->write(buf, size));
}

void* DPXCodec_OutStream::room(size_t size)
{
    return file->room(size);
}

bool DPXCodec_OutStream::seek(long offset, int origin)
{
    const std::int64_t target = seekTarget(*file, offset, origin);
    // The write stream may seek to exactly the end, where the next write appends. Any point beyond
    // the end is refused.
    if (target < 0 || UInt64(target) > file->data().Size) return false;
    file->position = UInt64(target);
    return true;
}

void DPXCodec_InStream::rewind()
{
    seek(0, kStart);
}

size_t DPXCodec_InStream::read(void* buf, size_t size)
{
    return static_cast<size_t>(file->read(buf, size));
}

const void* DPXCodec_InStream::view(size_t size)
{
    const UInt64 total = file->data().Size;
    // Null unless size bytes remain past position. The test is written so that position + size is
    // never formed and cannot overflow.
    if (file->position > total || size > total - file->position) return nullptr;
    return file->readPointer(size);
}

bool DPXCodec_InStream::endOfFile() const
{
    return file->position >= file->data().Size;
}

bool DPXCodec_InStream::seek(long offset, int origin)
{
    const std::int64_t target = seekTarget(*file, offset, origin);
    // Unlike the write stream, the end position itself is refused here. An empty chunk therefore
    // cannot be sought at all, and rewind on it leaves position where it was.
    if (target < 0 || UInt64(target) >= file->data().Size) return false;
    file->position = UInt64(target);
    return true;
}

} // namespace QelFiles
