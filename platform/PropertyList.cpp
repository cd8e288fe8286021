/*
 * Decodes the plug-in property list that PropertyListWriter lays out. ParsePropertyList walks a
 * 10-byte list header, then each property's 16-byte header and data, and checks every count and
 * length against the bytes left before it copies anything. PropertyList's readers all go through
 * Find, so they see only the first property with a key. They interpret that property's data as a
 * code, a counted string or a zero-terminated string.
 */
#include "platform/PropertyList.h"

namespace platform {

namespace {

// Little-endian: bytes 01 02 03 04 give 0x04030201.
std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// 2-byte version, 4-byte class and 4-byte count; a property header is four 4-byte fields.
constexpr std::size_t ListHeaderSize = 10;
constexpr std::size_t PropertyHeaderSize = 16;

} // namespace

std::string FourCCText(FourCC code)
{
    std::string text(4, ' ');
    // The most significant byte comes first: i = 0 shifts by 24, so the code's top byte becomes
    // text[0].
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (24 - 8 * i));
    return text;
}

bool ParsePropertyList(const std::uint8_t* bytes, std::size_t size, PropertyList& list, std::string& error)
{
    // Resetting first leaves nothing from an earlier call, but a failure can leave the properties
    // read before the fault.
    list = PropertyList();
    if (!bytes || size < ListHeaderSize) {
        error = "property list shorter than its header";
        return false;
    }
    list.Version = static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
    list.Class = static_cast<std::int32_t>(Get32(bytes + 2));
    std::uint32_t count = Get32(bytes + 6);

    std::size_t at = ListHeaderSize;
    // Each property takes at least its header: a count the bytes cannot
    // hold is refused before anything is reserved for it.
    if (count > (size - at) / PropertyHeaderSize) {
        error = "property list claims " + std::to_string(count) + " properties in " + std::to_string(size) + " bytes";
        return false;
    }
    list.Properties.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never passes size, so this subtraction cannot wrap.
        if (size - at < PropertyHeaderSize) {
            error = "property " + std::to_string(i) + " runs past the end of the list";
            return false;
        }
        Property p;
        p.Vendor = Get32(bytes + at);
        p.Key = Get32(bytes + at + 4);
        p.Id = static_cast<std::int32_t>(Get32(bytes + at + 8));
        std::uint32_t length = Get32(bytes + at + 12);
        at += PropertyHeaderSize;
        // The length must be a multiple of 4 because the writer pads to 4; a length of 6 is
        // refused even with bytes to spare.
        if (length % 4 != 0 || length > size - at) {
            error = "property '" + FourCCText(p.Key) + "' has a data length of " + std::to_string(length) +
                    " with " + std::to_string(size - at) + " bytes left";
            return false;
        }
        p.Data.assign(bytes + at, bytes + at + length);
        at += length;
        list.Properties.push_back(std::move(p));
    }
    // Trailing bytes make the whole list invalid, so a list with junk appended is refused.
    if (at != size) {
        error = std::to_string(size - at) + " bytes after the last property";
        return false;
    }
    return true;
}

const Property* PropertyList::Find(FourCC key) const
{
    for (const Property& p : Properties)
        if (p.Key == key) return &p;
    return nullptr;
}

bool PropertyList::Code(FourCC key, FourCC& value) const
{
    const Property* p = Find(key);
    if (!p || p->Data.size() < 4) return false;
    // Any bytes past the first four are ignored.
    value = Get32(p->Data.data());
    return true;
}

std::string PropertyList::CountedText(FourCC key) const
{
    const Property* p = Find(key);
    // With data {3,'a','b','c'} the result is "abc"; a length byte of 5 over 4 bytes gives empty.
    if (!p || p->Data.empty() || p->Data[0] + 1u > p->Data.size()) return std::string();
    return std::string(p->Data.begin() + 1, p->Data.begin() + 1 + p->Data[0]);
}

std::string PropertyList::ZeroTerminatedText(FourCC key) const
{
    const Property* p = Find(key);
    if (!p) return std::string();
    for (std::size_t i = 0; i < p->Data.size(); ++i)
        if (p->Data[i] == 0) return std::string(p->Data.begin(), p->Data.begin() + i);
    // Data with no zero byte gives empty rather than the raw bytes.
    return std::string();
}

} // namespace platform
