// Identifiers: 16-byte SMPTE labels (UL), 16-byte UUIDs, 32-byte UMIDs.
#pragma once

#include <cstring>
#include <string>

#include "core/SmartPtr.h"
#include "core/Types.h"

namespace vevido {

// Selects a text form; -1 asks for the default.
typedef Int32 OutputFormat;

// N value bytes in wire order.
template<int SIZE>
class Identifier {
public:
    constexpr Identifier() noexcept : Ident{} {}
    constexpr explicit Identifier(const UInt8* Data) noexcept : Ident{}
    {
        if (Data)
            for (int i = 0; i < SIZE; ++i) Ident[i] = Data[i];
    }

    // Replaces all SIZE bytes (zero from a null pointer).
    void Set(const UInt8* Data)
    {
        if (Data) std::memcpy(Ident, Data, SIZE);
        else std::memset(Ident, 0, SIZE);
    }

    const UInt8* GetValue() const { return Ident; }
    static constexpr int Size() { return SIZE; }

    bool operator==(const Identifier& Other) const { return std::memcmp(Ident, Other.Ident, SIZE) == 0; }
    bool operator!=(const Identifier& Other) const { return !(*this == Other); }
    bool operator<(const Identifier& Other) const { return std::memcmp(Ident, Other.Ident, SIZE) < 0; }

protected:
    UInt8 Ident[SIZE];
};

class UL;
class UUID;
class UMID;
typedef SmartPtr<UL> ULPtr;
typedef SmartPtr<UUID> UUIDPtr;
typedef SmartPtr<UMID> UMIDPtr;

// SMPTE Universal Label.
class UL : public RefCount<UL>, public Identifier<16> {
public:
    constexpr UL() noexcept : RefCount<UL>(), Identifier<16>() {}
    // From 16 bytes; all zero from a null pointer.
    constexpr explicit UL(const UInt8* Data) noexcept : RefCount<UL>(), Identifier<16>(Data) {}
    UL(const UL& Other) : RefCount<UL>(), Identifier<16>(Other) {}
    // The held label's bytes; all zero when the pointer is empty.
    explicit UL(const ULPtr& Other);
    // The UUID with its two 8-byte halves exchanged (an end-swapped UUID).
    explicit UL(const UUIDPtr& Other);
    // From any accepted text form; all zero when none matches.
    explicit UL(const std::string& Text);

    UL& operator=(const UL& Other)
    {
        Set(Other.Ident);
        return *this;
    }

    bool operator==(const UL& Other) const;
    bool operator!=(const UL& Other) const { return !(*this == Other); }
    bool operator<(const UL& Other) const { return std::memcmp(Ident, Other.Ident, 16) < 0; }

    // Version-insensitive match: byte 7 is never compared, and byte 5 not
    // when byte 4 of this label is 0x02 and it is a SMPTE label. Not
    // symmetric.
    bool Matches(const UL& Other) const;

    std::string GetString() const { return FormatString(Ident, -1); }
    static std::string FormatString(const UInt8* Value, OutputFormat Format = -1);
};

// 16-byte UUID, fields in big-endian order.
class UUID : public Identifier<16>, public RefCount<UUID> {
public:
    // A new random value from the platform's GUID generator.
    UUID();
    explicit UUID(const UInt8* Data) : Identifier<16>(Data), RefCount<UUID>() {}
    UUID(const UUID& Other) : Identifier<16>(Other), RefCount<UUID>() {}
    UUID& operator=(const UUID& Other)
    {
        Set(Other.Ident);
        return *this;
    }

    std::string GetString() const { return FormatString(Ident, -1); }
    static std::string FormatString(const UInt8* Value, OutputFormat Format = -1);
};

// 32-byte SMPTE UMID: 0-11 label, 12 length, 13-15 instance, 16-31 material.
class UMID : public Identifier<32>, public RefCount<UMID> {
public:
    UMID() : Identifier<32>(), RefCount<UMID>() {}
    explicit UMID(const UInt8* Data) : Identifier<32>(Data), RefCount<UMID>() {}
    UMID(const UMID& Other) : Identifier<32>(Other), RefCount<UMID>() {}
    UMID& operator=(const UMID& Other)
    {
        Set(Other.Ident);
        return *this;
    }

    std::string GetString() const { return FormatString(Ident, -1); }
    static std::string FormatString(const UInt8* Value, OutputFormat Format = -1);

    // Fills all 32 bytes from text (the form GetString prints, among
    // others); reports nothing.
    void SetFromString(const std::string& Text);
};

// A new label: a new UUID with its halves exchanged.
ULPtr RandomUL();

// A new UMID of the given material type with a random material number.
UMIDPtr MakeUMID(Int32 Type);

// A label parsed by ParseIdentifierURN, or null.
ULPtr StringToUL(const std::string& Text);

} // namespace vevido
