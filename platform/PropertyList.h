// The plug-in property list: the resource a host reads from a plug-in's file
// before loading it, naming its kind, name, category, version and entry
// point. Built at compile time into the plug-in; read back by a host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteWriter.h"
#include "platform/HostInterface.h"

namespace platform {

// Where the list lives among a module's resources.
constexpr const char* PropertyListType = "PIPL";
constexpr std::uint32_t PropertyListId = 16000;
constexpr std::uint16_t PropertyListLanguage = 1033;

constexpr FourCC PropertyVendor = MakeFourCC('8', 'B', 'I', 'M');
constexpr FourCC PropertyKind = MakeFourCC('k', 'i', 'n', 'd');
constexpr FourCC PropertyName = MakeFourCC('n', 'a', 'm', 'e');
constexpr FourCC PropertyCategory = MakeFourCC('c', 'a', 't', 'g');
constexpr FourCC PropertyVersion = MakeFourCC('v', 'e', 'r', 's');
constexpr FourCC PropertyEntryPoint64 = MakeFourCC('8', '6', '6', '4');

// Writes a list of N bytes at compile time: a 16-bit version 1, a 32-bit 0,
// the property count, then each property as vendor, key, id 0, data length
// and data padded with zero bytes to a multiple of 4 (the length counts the
// padding). Integers are little-endian; a four-character code is stored as
// the integer whose most significant byte is its first character.
// Overflowed is set, and nothing more written, when N is too small.
template<std::size_t N>
class PropertyListWriter : public ByteWriter<N> {
public:
    constexpr explicit PropertyListWriter(std::int32_t count)
    {
        this->Put16(1);
        this->Put32(0);
        this->Put32(static_cast<std::uint32_t>(count));
    }

    // A four-character code as the data ('kind').
    constexpr void AddCode(FourCC key, FourCC value)
    {
        Begin(key, 4);
        this->Put32(value);
    }

    // A 32-bit integer ('vers').
    constexpr void AddInteger(FourCC key, std::uint32_t value)
    {
        Begin(key, 4);
        this->Put32(value);
    }

    // A length byte and the characters ('name', 'catg').
    constexpr void AddCountedText(FourCC key, const char* text)
    {
        std::size_t length = Length(text);
        Begin(key, Padded(1 + length));
        this->Put8(static_cast<std::uint8_t>(length));
        for (std::size_t i = 0; i < length; ++i) this->Put8(static_cast<std::uint8_t>(text[i]));
        Pad(1 + length);
    }

    // The characters and a terminating zero ('8664').
    constexpr void AddZeroTerminatedText(FourCC key, const char* text)
    {
        std::size_t length = Length(text);
        Begin(key, Padded(length + 1));
        for (std::size_t i = 0; i < length; ++i) this->Put8(static_cast<std::uint8_t>(text[i]));
        this->Put8(0);
        Pad(length + 1);
    }

private:
    static constexpr std::size_t Length(const char* text)
    {
        std::size_t n = 0;
        while (text[n]) ++n;
        return n;
    }
    static constexpr std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

    constexpr void Begin(FourCC key, std::size_t dataLength)
    {
        this->Put32(PropertyVendor);
        this->Put32(key);
        this->Put32(0);
        this->Put32(static_cast<std::uint32_t>(dataLength));
    }
    // Zero bytes after written bytes of data, up to a multiple of 4.
    constexpr void Pad(std::size_t written)
    {
        for (std::size_t n = written; n < Padded(written); ++n) this->Put8(0);
    }
};

struct Property {
    FourCC Vendor = 0;
    FourCC Key = 0;
    std::int32_t Id = 0;
    std::vector<std::uint8_t> Data;     // padding included
};

struct PropertyList {
    std::int16_t Version = 0;
    std::int32_t Class = 0;
    std::vector<Property> Properties;

    // The first property with that key, or null.
    const Property* Find(FourCC key) const;
    // A property's data read as a code / integer; false when missing or short.
    bool Code(FourCC key, FourCC& value) const;
    // A length byte and that many characters; empty when missing or broken.
    std::string CountedText(FourCC key) const;
    // Characters up to the first zero byte; empty when missing or unterminated.
    std::string ZeroTerminatedText(FourCC key) const;
};

// Reads a property list. Bytes that are not one (too short, a count or a
// length running past the end, data not padded) give false and a reason;
// bytes after the last property are refused too.
bool ParsePropertyList(const std::uint8_t* bytes, std::size_t size, PropertyList& list, std::string& error);

// Four-character code as text ("AEgx").
std::string FourCCText(FourCC code);

} // namespace platform
