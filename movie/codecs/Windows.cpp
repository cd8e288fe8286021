/*
 * Translates between header boxes and a video descriptor's stored, sampled and display sizes and
 * offsets, and builds frame buffers over raw memory. setDescriptorWindows writes the descriptor's
 * fields from a header when writing; the descriptor*Window functions rebuild the boxes when
 * reading, with the display window placed at the origin, and checkDescriptorSizes runs every one
 * of them up front. sliceBase gives each slice built here a base from which the window's minimum
 * corner lands on the first byte of its memory. interleavedRows checks a frame for exactly that
 * interleaved shape so its rows can be used in place, and convertForChannels copies a frame into
 * new planar memory only when its window or slice types differ from what is wanted.
 */
#include "movie/codecs/Windows.h"

#include <cstdint>
#include <limits>

#include "core/DataChunk.h"
#include "core/Exceptions.h"
#include "movie/codecs/SizeLimits.h"

namespace QelFiles {

namespace {

// Every public function takes its descriptor through here, so a null pointer is refused as NullExc
// before any field is read.
const QelMxf::VideoDescriptor& checked(const QelMxf::VideoDescriptor* descriptor)
{
    if (!descriptor) throw QelMxf::NullExc("NULL descriptor");
    return *descriptor;
}

Imath::Box2i box(std::int64_t minX, std::int64_t minY, std::int64_t maxX, std::int64_t maxY)
{
    return Imath::Box2i(Imath::V2i(windowCoordinate(minX), windowCoordinate(minY)),
                        Imath::V2i(windowCoordinate(maxX), windowCoordinate(maxY)));
}

// Width or height of a header box, refused where a reader would refuse it.
QelMxf::UInt32 extent(std::int32_t min, std::int32_t max)
{
    // Worked in 64 bits so max - min + 1 cannot overflow; min 0 and max 1919 give 1920, and max
    // below min gives a size under 1, which is refused.
    const std::int64_t size = std::int64_t(max) - min + 1;
    if (size < 1 || size > kMaxImageSize) throw QelMxf::ArgExc("Image size out of range");
    return static_cast<QelMxf::UInt32>(size);
}

QelMxf::Int32 offset(std::int32_t to, std::int32_t from)
{
    // The difference is taken in 64 bits and refused unless it fits an Int32, the type of the
    // descriptor's offset fields.
    const std::int64_t value = std::int64_t(to) - from;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw QelMxf::ArgExc("Window out of range");
    return static_cast<QelMxf::Int32>(value);
}

} // namespace

Imath::Box2i descriptorDataWindow(const QelMxf::VideoDescriptor* descriptor)
{
    const QelMxf::VideoDescriptor& d = checked(descriptor);
    // The data window sits at minus both offsets so that the display window starts at the origin:
    // with DisplayXOffset 8, SampledXOffset 0 and StoredWidth 1920, x runs from -8 to 1911. This
    // undoes setDescriptorWindows, which stores DisplayXOffset as display.min.x - sampled.min.x.
    const std::int64_t x = std::int64_t(d.DisplayXOffset) + d.SampledXOffset;
    const std::int64_t y = std::int64_t(d.DisplayYOffset) + d.SampledYOffset;
    return box(-x, -y, std::int64_t(d.StoredWidth) - x - 1, std::int64_t(d.StoredHeight) - y - 1);
}

Imath::Box2i descriptorDisplayWindow(const QelMxf::VideoDescriptor* descriptor)
{
    const QelMxf::VideoDescriptor& d = checked(descriptor);
    return box(0, 0, std::int64_t(d.DisplayWidth) - 1, std::int64_t(d.DisplayHeight) - 1);
}

Imath::Box2i descriptorSampledWindow(const QelMxf::VideoDescriptor* descriptor)
{
    const QelMxf::VideoDescriptor& d = checked(descriptor);
    // Only the sampled offset is used, so this box is placed relative to the sampled origin; its
    // width comes from StoredWidth, not SampledWidth.
    const std::int64_t x = d.SampledXOffset;
    const std::int64_t y = d.SampledYOffset;
    return box(-x, -y, std::int64_t(d.StoredWidth) - x - 1, std::int64_t(d.StoredHeight) - y - 1);
}

void checkDescriptorSizes(const QelMxf::VideoDescriptor& descriptor)
{
    checkImageSize(descriptor.StoredWidth, descriptor.StoredHeight);
    checkImageSize(descriptor.DisplayWidth, descriptor.DisplayHeight);
    // The three boxes are built only for the checks made while building them; the results are
    // discarded.
    descriptorDataWindow(&descriptor);
    descriptorDisplayWindow(&descriptor);
    descriptorSampledWindow(&descriptor);
}

const QelMxf::RGBADescriptor& checkedRGBADescriptor(const QelMxf::VideoDescriptor* descriptor)
{
    // A descriptor of another kind makes the reference cast throw std::bad_cast.
    const QelMxf::RGBADescriptor& rgba = dynamic_cast<const QelMxf::RGBADescriptor&>(checked(descriptor));
    checkDescriptorSizes(rgba);
    return rgba;
}

void setDescriptorWindows(QelMxf::VideoDescriptor& descriptor, const Header& header)
{
    const Imath::Box2i& data = header.typedAttribute<Imath::Box2i>("dataWindow").value();
    const Imath::Box2i& display = header.typedAttribute<Imath::Box2i>("displayWindow").value();
    const Box2iAttribute* sampledAttribute = header.findTypedAttribute<Imath::Box2i>("sampledWindow");
    // Without a sampledWindow attribute the sampled window is the data window, which gives zero
    // sampled offsets.
    const Imath::Box2i& sampled = sampledAttribute ? sampledAttribute->value() : data;

    // Everything is computed before anything is set.
    const QelMxf::UInt32 storedWidth = extent(data.min.x, data.max.x);
    const QelMxf::UInt32 storedHeight = extent(data.min.y, data.max.y);
    const QelMxf::UInt32 sampledWidth = extent(sampled.min.x, sampled.max.x);
    const QelMxf::UInt32 sampledHeight = extent(sampled.min.y, sampled.max.y);
    const QelMxf::UInt32 displayWidth = extent(display.min.x, display.max.x);
    const QelMxf::UInt32 displayHeight = extent(display.min.y, display.max.y);
    // The offsets chain: sampled from data, then display from sampled. A data min.x of -8, with
    // the sampled window equal to the data window and a display min.x of 0, gives SampledXOffset 0
    // and DisplayXOffset 8.
    const QelMxf::Int32 sampledX = offset(sampled.min.x, data.min.x);
    const QelMxf::Int32 sampledY = offset(sampled.min.y, data.min.y);
    const QelMxf::Int32 displayX = offset(display.min.x, sampled.min.x);
    const QelMxf::Int32 displayY = offset(display.min.y, sampled.min.y);

    descriptor.StoredWidth = storedWidth;
    descriptor.StoredHeight = storedHeight;
    descriptor.SampledWidth = sampledWidth;
    descriptor.SampledHeight = sampledHeight;
    descriptor.DisplayWidth = displayWidth;
    descriptor.DisplayHeight = displayHeight;
    descriptor.SampledXOffset = sampledX;
    descriptor.SampledYOffset = sampledY;
    descriptor.DisplayXOffset = displayX;
    descriptor.DisplayYOffset = displayY;
}

// Returns the base for which base + x*xStride + y*yStride equals start at the window's minimum
// corner; a minimum of (-8, 0) with xStride 4 gives start + 32.
char* sliceBase(char* start, const Imath::Box2i& window, std::size_t xStride, std::size_t yStride)
{
    // Unsigned arithmetic: the two's-complement result without overflow.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(start) -
                                std::uint64_t(std::int64_t(window.min.x)) * std::uint64_t(xStride) -
                                std::uint64_t(std::int64_t(window.min.y)) * std::uint64_t(yStride);
    return reinterpret_cast<char*>(base);
}

vevido::SmartPtr<FrameBuffer> newInterleavedFrameBuffer(const Imath::Box2i& window, const char* const* names,
                                                        std::size_t count, PixelType type,
                                                        const vevido::DataChunkPtr& chunk)
{
    // All count channels share one chunk, have one type and are interleaved. Four Float channels
    // over 1920 columns give size 4, pixel 16 and row 30720, and channel c starts c*size bytes
    // into each pixel. The chunk must hold at least row times the window's height.
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    const std::size_t size = pixelTypeSize(type);
    const std::size_t pixel = size * count;
    const std::size_t row = pixel * std::size_t(std::int64_t(window.max.x) - window.min.x + 1);
    char* start = reinterpret_cast<char*>(chunk->Data);
    for (std::size_t c = 0; c < count; ++c)
        frame->insert(names[c], Slice(type, sliceBase(start + c * size, window, pixel, row), pixel, row, 1, 1, 0.0,
                                      false, false));
    // The chunk is attached to the frame whose slices point into it.
    frame->attachChunk(chunk);
    return frame;
}

// Returns the address of the first channel's sample at the window's minimum corner, and sets
// yStride, when the named slices form one interleaved block of the given type; otherwise it
// returns null.
const char* interleavedRows(const FrameBuffer& frame, const Imath::Box2i& window, const char* const* names,
                            std::size_t count, PixelType type, std::size_t* yStride)
{
    // The frame's slices must cover the whole window.
    const Imath::Box2i& have = frame.dataWindow;
    if (have.min.x > window.min.x || have.min.y > window.min.y || have.max.x < window.max.x ||
        have.max.y < window.max.y)
        return nullptr;
    const std::size_t size = pixelTypeSize(type);
    const std::size_t pixel = size * count;
    const std::uint64_t width = std::uint64_t(std::int64_t(window.max.x) - window.min.x + 1);
    std::uintptr_t first = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const Slice* slice = frame.findSlice(names[c]);
        // Each slice must be of the requested type and step exactly one whole pixel.
        if (!slice || slice->type != type || slice->xStride != pixel) return nullptr;
        // The sample of the window's minimum corner, in unsigned arithmetic
        // as sliceBase forms bases.
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(slice->base) +
                                  std::uint64_t(std::int64_t(window.min.x)) * std::uint64_t(slice->xStride) +
                                  std::uint64_t(std::int64_t(window.min.y)) * std::uint64_t(slice->yStride);
        if (c == 0) {
            first = at;
            *yStride = slice->yStride;
            // Rows may be padded, but a row may not be shorter than a packed row of the window.
            if (*yStride < pixel * width) return nullptr;
        } else if (at != first + c * size || slice->yStride != *yStride) {
            return nullptr;
        }
    }
    // With count zero the loop never runs, so the result is null and yStride is left unset.
    return reinterpret_cast<const char*>(first);
}

vevido::SmartPtr<FrameBuffer> newPlanarFrameBuffer(const Imath::Box2i& window, const ChannelList& channels)
{
    // One chunk per channel with packed rows: xStride is the sample size and yStride is the sample
    // size times the width.
    vevido::SmartPtr<FrameBuffer> frame(new FrameBuffer(window));
    const QelMxf::UInt64 width = QelMxf::UInt64(std::int64_t(window.max.x) - window.min.x + 1);
    const QelMxf::UInt64 height = QelMxf::UInt64(std::int64_t(window.max.y) - window.min.y + 1);
    for (const auto& entry : channels) {
        const std::size_t size = pixelTypeSize(entry.second.type);
        vevido::DataChunkPtr plane(new vevido::DataChunk(width * height * size));
        frame->insert(entry.first.text(),
                      Slice(entry.second.type, sliceBase(reinterpret_cast<char*>(plane->Data), window, size,
                                                         size * width),
                            size, size * width, 1, 1, 0.0, false, false));
        frame->attachChunk(plane);
    }
    return frame;
}

vevido::SmartPtr<FrameBuffer> convertForChannels(const FrameBuffer& frame, const ChannelList& channels)
{
    // Keeps the frame's own window, so only the presence and types of the slices decide whether a
    // copy is made.
    return convertForChannels(frame, frame.dataWindow, channels);
}

vevido::SmartPtr<FrameBuffer> convertForChannels(const FrameBuffer& frame, const Imath::Box2i& window,
                                                 const ChannelList& channels)
{
    bool matches = frame.dataWindow == window;
    for (const auto& entry : channels) {
        const Slice* slice = frame.findSlice(entry.first.text());
        if (!slice || slice->type != entry.second.type) matches = false;
    }
    // An empty pointer means the frame already fits, with the same window and every channel
    // present in its type; callers then use the frame as it is.
    if (matches) return vevido::SmartPtr<FrameBuffer>();
    vevido::SmartPtr<FrameBuffer> converted = newPlanarFrameBuffer(window, channels);
    // copyFromFrame fills the new planes from the frame.
    converted->copyFromFrame(frame);
    return converted;
}

} // namespace QelFiles
