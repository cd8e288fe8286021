/*
 * Describes the components of an RGB(A) codec as an alpha flag plus one depth type, and turns that
 * description into channel lists and descriptor pixel layouts. Writers build it from a channel
 * list with componentsForWriting and get their descriptor from writableRGBA. Readers get the
 * descriptor with readableRGBA, then rebuild the components with componentsFromLayout. typeOfBits
 * is the one mapping from bit counts to depth types used in both directions.
 */
#include "movie/codecs/RGBAComponents.h"

#include <typeinfo>

#include "core/Exceptions.h"
#include "movie/codecs/Windows.h"

namespace QelFiles {

namespace {

// name(component) indexes this table directly, so component must lie in 0 to 3; loops up to
// count() stay within it.
const char* const componentNames[] = {"R", "G", "B", "A"};

// The depth code of a count of bits; false for any other count.
bool typeOfBits(int bits, PixelType* type)
{
    switch (bits) {
    case 8:
        *type = PixelType::UInt8;
        return true;
    case 10:
        *type = PixelType::UInt10;
        return true;
    case 12:
        *type = PixelType::UInt12;
        return true;
    case 16:
        *type = PixelType::UInt16;
        return true;
    }
    return false;
}

} // namespace

int RGBAComponents::bits() const
{
    return pixelTypeBits(type);
}

const char* RGBAComponents::name(int component)
{
    return componentNames[component];
}

ChannelList RGBAComponents::channels() const
{
    ChannelList list;
    insertInto(list);
    return list;
}

void RGBAComponents::insertInto(ChannelList& list) const
{
    for (int c = 0; c < count(); ++c) list.insert(name(c), Channel(type, 1, 1, 0));
}

std::vector<QelMxf::RGBALayoutItem> RGBAComponents::layout() const
{
    std::vector<QelMxf::RGBALayoutItem> items;
    for (int c = 0; c < count(); ++c)
        items.push_back(
            QelMxf::RGBALayoutItem{static_cast<QelMxf::UInt8>(name(c)[0]), static_cast<QelMxf::UInt8>(bits())});
    return items;
}

RGBAComponents componentsForWriting(const ChannelList& channels)
{
    const Channel* red = channels.findChannel("R");
    if (!red) throw QelMxf::ArgExc("Expected RGB(A) channels");
    RGBAComponents components{channels.findChannel("A") != nullptr, PixelType::UInt8};
    // A red channel of a count typeOfBits refuses keeps UInt8; for example, 32 bits gives UInt8,
    // while 12 bits gives UInt12.
    if (!typeOfBits(pixelTypeBits(red->type), &components.type)) components.type = PixelType::UInt8;
    return components;
}

RGBAComponents componentsFromLayout(const QelMxf::RGBADescriptor& descriptor, PixelType start)
{
    RGBAComponents components{false, start};
    for (const QelMxf::RGBALayoutItem& item : descriptor.PixelLayout) {
        // Alpha is set by an 'A' in any position, not only the last.
        if (item.Code == 'A') components.alpha = true;
        // Each entry overwrites the type, so the last one wins: ('R',8), ('G',8), ('B',16) gives
        // UInt16, and an empty layout keeps start.
        if (!typeOfBits(item.Depth, &components.type)) throw QelMxf::InputExc("Unexpected bit depth");
    }
    return components;
}

const QelMxf::RGBADescriptor& readableRGBA(const QelMxf::VideoDescriptor* descriptor)
{
    if (!descriptor) throw QelMxf::NullExc("NULL descriptor");
    // The reference form of dynamic_cast throws std::bad_cast instead of yielding null.
    const QelMxf::RGBADescriptor& rgba = dynamic_cast<const QelMxf::RGBADescriptor&>(*descriptor);
    checkDescriptorSizes(rgba);
    return rgba;
}

QelMxf::RGBADescriptor writableRGBA(const Header& header, int codec)
{
    QelMxf::RGBADescriptor rgba(header.frameRate(), header.width(), header.height(), codec);
    // The windows are set after construction, on top of the size the constructor takes from the
    // header.
    setDescriptorWindows(rgba, header);
    return rgba;
}

} // namespace QelFiles
