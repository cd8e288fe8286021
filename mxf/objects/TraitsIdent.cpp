/*
 * Text forms for 16-byte UUIDs and labels, 32-byte UMIDs and enumerated values. The identifier
 * setters strip a URN prefix and turn hexadecimal digit pairs (decimal after "urn:oid:") into
 * exactly the value's existing byte count. They swap 8-byte halves where the text's notation calls
 * for it. Printing passes the bytes to the UUID, UL or UMID formatter, or shows an invalid or
 * zero-length marker. Enumerations forward integer access to their base type's traits on the same
 * object and map text through their named values.
 */
#include "mxf/objects/TraitsIdent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Identifiers.h"
#include "core/Messages.h"
#include "mxf/objects/MDObject.h"
#include "mxf/objects/MDType.h"
#include "mxf/objects/SymbolSpace.h"
#include "mxf/objects/TraitsSupport.h"

namespace vevido {

namespace {

// What the identifier parsers see of a text: its first 255 characters.
std::string Limited(const std::string& Text)
{
    // Building from c_str() also drops everything from the first NUL character.
    std::string Cut(Text.c_str());
    if (Cut.size() > 255) Cut.resize(255);
    return Cut;
}

// The part after the last ':' of the text.
std::string AfterLastColon(const std::string& Text)
{
    std::string::size_type Colon = Text.rfind(':');
    return Colon == std::string::npos ? Text : Text.substr(Colon + 1);
}

// Hexadecimal digits in pairs (decimal pairs in OID mode) into exactly Size
// bytes, missing bytes zero. A single digit ended by another character, or
// by the end of the text, is a byte on its own. Mark is called for each
// other character met with no digit pending, with the bytes produced so far.
template<class Marker>
std::vector<UInt8> ParseBytes(const std::string& Text, UInt64 Size, bool Oid, Marker Mark)
{
    std::vector<UInt8> Bytes;
    Bytes.reserve(Size);
    int Pending = -1;
    for (char C : Text) {
        if (Bytes.size() >= Size) break;
        int Digit = TraitsSupport::HexDigit(C);
        if (Digit >= 0) {
            if (Pending < 0) {
                Pending = Digit;
            } else {
                // In OID mode a pair is decimal, so "52" is 52 rather than 0x52.
                Bytes.push_back(static_cast<UInt8>(Oid ? Pending * 10 + Digit : Pending * 16 + Digit));
                Pending = -1;
            }
            continue;
        }
        // A lone digit before another character is a byte on its own: OID text "1.3.52" gives 1, 3
        // and 52, and hex "6.e" gives 0x06 and 0x0e. The character that ends it is not passed to
        // Mark.
        if (Pending >= 0) {
            Bytes.push_back(static_cast<UInt8>(Pending));
            Pending = -1;
            continue;
        }
        Mark(C, Bytes.size());
    }
    if (Pending >= 0 && Bytes.size() < Size) Bytes.push_back(static_cast<UInt8>(Pending));
    // Short texts are padded with zeros; the break at the top of the loop keeps longer ones from
    // passing Size.
    Bytes.resize(Size, 0);
    return Bytes;
}

void SwapHalves(std::vector<UInt8>& Bytes, std::size_t Offset)
{
    // Needs Offset+16 bytes; callers check the value size first.
    for (std::size_t i = 0; i < 8; ++i) std::swap(Bytes[Offset + i], Bytes[Offset + 8 + i]);
}

void StoreBytes(MDObject* Object, const std::vector<UInt8>& Bytes)
{
    // Copies as many bytes as the vector holds, which each caller makes equal to the value size.
    if (!Bytes.empty()) std::memcpy(Object->Value.Data, Bytes.data(), Bytes.size());
}

// The text of an identifier of Length bytes, or the invalid and zero-length
// forms.
template<class Formatter>
std::string IdentifierText(MDObject* Object, UInt64 Length, const char* Kind, Formatter Format)
{
    UInt64 Size = Object->Value.Size;
    // A short non-empty value shows its raw bytes inside the invalid marker instead of going to
    // the formatter.
    if (Size >= Length) return Format(Object->Value.Data);
    if (Size > 0) return std::string("<Invalid-") + Kind + " = " + Object->Value.GetString() + ">";
    return std::string("<Zero-Length ") + Kind + ">";
}

// The enumeration type of a value type: the first type that is not an
// interpretation.
MDType* EnumerationType(MDObject* Object)
{
    MDType* Type = Object->GetValueType().GetPtr();
    while (Type && Type->GetClass() == INTERPRETATION) Type = Type->GetBase().GetPtr();
    return Type;
}

// The traits of the enumeration's base type; null (reported) when missing.
MDTraits* BaseTraits(MDTraits* Self, MDObject* Object, const char* Operation)
{
    MDTypePtr Base;
    if (Object->GetValueType()) Base = Object->GetValueType()->EffectiveBase();
    MDTraits* Traits = Base ? Base->GetTraits().GetPtr() : nullptr;
    // Traits equal to this one would make the forwarding call itself again, so they are refused
    // like missing ones.
    if (!Traits || Traits == Self) {
        Error("Unable to %s() on base of enumerated type %s\n", Operation, Object->FullName().c_str());
        return nullptr;
    }
    return Traits;
}

} // namespace

// ---- MDTraits_UUID -----------------------------------------------------------

bool MDTraits_UUID::HandlesWholeArray() const { return true; }

std::string MDTraits_UUID::Name() const { return "vevido::MDTraits_UUID"; }

void MDTraits_UUID::SetString(MDObject* Object, std::string Val)
{
    UInt64 Size = Object->Value.Size;
    if (Size == 0) return;

    std::string Text = Limited(Val);
    bool IsLabel = false;
    bool Oid = false;
    // The UL prefixes mark label notation and the OID prefix switches to decimal pairs; any urn:
    // text is then cut after its last colon.
    if (TraitsSupport::StartsWithNoCase(Text, "urn:")) {
        if (TraitsSupport::StartsWithNoCase(Text, "urn:ul:") || TraitsSupport::StartsWithNoCase(Text, "urn:smpte-ul:") ||
            TraitsSupport::StartsWithNoCase(Text, "urn:smpte:ul:") || TraitsSupport::StartsWithNoCase(Text, "urn:x-ul:"))
            IsLabel = true;
        else if (TraitsSupport::StartsWithNoCase(Text, "urn:oid:"))
            Oid = true;
        Text = AfterLastColon(Text);
    }

    std::vector<UInt8> Bytes = ParseBytes(Text, Size, Oid, [&IsLabel](char C, std::size_t Produced) {
        // An opening bracket before any digit also marks label notation.
        if (C == '[' && Produced == 0) IsLabel = true;
    });

    if (Oid && Size == 16 && Bytes[0] == 1 && Bytes[1] == 3 && Bytes[2] == 52) {
        // The arcs 1.3.52 stand for an SMPTE label, stored end-swapped.
        std::vector<UInt8> Swapped(16);
        // Bytes 3 to 14 follow the four fixed bytes, with the halves stored swapped; byte 15 of
        // the parsed text is dropped.
        std::copy(Bytes.begin() + 7, Bytes.begin() + 15, Swapped.begin());
        const UInt8 Prefix[4] = {0x06, 0x0e, 0x2b, 0x34};
        std::copy(Prefix, Prefix + 4, Swapped.begin() + 8);
        std::copy(Bytes.begin() + 3, Bytes.begin() + 7, Swapped.begin() + 12);
        Bytes = Swapped;
    }
    // Label notation in a 16-byte UUID is stored with its 8-byte halves exchanged.
    if (IsLabel && Size == 16) SwapHalves(Bytes, 0);
    StoreBytes(Object, Bytes);
}

std::string MDTraits_UUID::GetString(MDObject* Object, OutputFormat Format)
{
    return IdentifierText(Object, 16, "UUID", [Format](const UInt8* Data) { return UUID::FormatString(Data, Format); });
}

std::string MDTraits_UUID::GetString(MDObject* Object)
{
    return GetString(Object, -1);
}

// ---- MDTraits_Label ----------------------------------------------------------

bool MDTraits_Label::HandlesWholeArray() const { return true; }

std::string MDTraits_Label::Name() const { return "vevido::MDTraits_Label"; }

void MDTraits_Label::SetString(MDObject* Object, std::string Val)
{
    std::string Text = Limited(Val);
    bool IsGuid = false;
    bool Oid = false;
    bool Urn = false;
    if (TraitsSupport::StartsWithNoCase(Text, "urn:")) {
        Urn = true;
        if (TraitsSupport::StartsWithNoCase(Text, "urn:uuid:")) IsGuid = true;
        else if (TraitsSupport::StartsWithNoCase(Text, "urn:oid:")) Oid = true;
        Text = AfterLastColon(Text);
    } else if (DefaultSymbolSpace) {
        // A dictionary name, possibly followed by a blank and a comment.
        ULPtr Named = DefaultSymbolSpace->Find(Text.substr(0, Text.find(' ')), true);
        // A name found in the default symbol space sets 16 bytes from its value before the
        // zero-size check below; unknown names fall through to digit parsing.
        if (Named) {
            Object->SetData(16, Named->GetValue());
            return;
        }
    }

    UInt64 Size = Object->Value.Size;
    if (Size == 0) return;

    std::vector<UInt8> Bytes = ParseBytes(Text, Size, Oid, [&IsGuid, Urn](char C, std::size_t Produced) {
        // A leading brace marks GUID text only when no urn: prefix was seen, since "urn:uuid:"
        // sets the flag itself.
        if (!Urn && C == '{' && Produced == 0) IsGuid = true;
    });

    if (Oid && Size == 16 && Bytes[0] == 1 && Bytes[1] == 3 && Bytes[2] == 52) {
        // Here the four fixed bytes and bytes 3 to 14 are kept in label order, with no swap,
        // unlike the UUID case.
        std::vector<UInt8> Label = {0x06, 0x0e, 0x2b, 0x34};
        Label.insert(Label.end(), Bytes.begin() + 3, Bytes.begin() + 15);
        Bytes = Label;
    }
    if (IsGuid && Size == 16) SwapHalves(Bytes, 0);
    StoreBytes(Object, Bytes);
}

std::string MDTraits_Label::GetString(MDObject* Object, OutputFormat Format)
{
    return IdentifierText(Object, 16, "Label", [Format](const UInt8* Data) { return UL::FormatString(Data, Format); });
}

std::string MDTraits_Label::GetString(MDObject* Object)
{
    return GetString(Object, -1);
}

// ---- MDTraits_UMID -----------------------------------------------------------

bool MDTraits_UMID::HandlesWholeArray() const { return true; }

std::string MDTraits_UMID::Name() const { return "vevido::MDTraits_UMID"; }

void MDTraits_UMID::SetString(MDObject* Object, std::string Val)
{
    UInt64 Size = Object->Value.Size;
    if (Size == 0) return;

    std::string Text = Limited(Val);
    if (TraitsSupport::StartsWithNoCase(Text, "urn:")) Text = AfterLastColon(Text);

    bool MaterialAsLabel = false;
    std::vector<UInt8> Bytes = ParseBytes(Text, Size, false, [&MaterialAsLabel](char C, std::size_t Produced) {
        // A bracket exactly after the first 16 bytes marks label notation for the second part,
        // whose halves (bytes 16 to 31) are exchanged when the value holds 32 bytes.
        if (C == '[' && Produced == 16) MaterialAsLabel = true;
    });
    if (MaterialAsLabel && Size == 32) SwapHalves(Bytes, 16);
    StoreBytes(Object, Bytes);
}

std::string MDTraits_UMID::GetString(MDObject* Object, OutputFormat Format)
{
    return IdentifierText(Object, 32, "UMID", [Format](const UInt8* Data) { return UMID::FormatString(Data, Format); });
}

std::string MDTraits_UMID::GetString(MDObject* Object)
{
    return GetString(Object, -1);
}

// ---- MDTraits_BasicEnum ------------------------------------------------------

std::string MDTraits_BasicEnum::Name() const { return "vevido::MDTraits_BasicEnum"; }

void MDTraits_BasicEnum::SetInt(MDObject* Object, Int32 Val)
{
    // Integer access goes to the base type's traits on this same object; without them an error is
    // reported and nothing is set, and the getters return 0.
    if (MDTraits* Traits = BaseTraits(this, Object, "SetInt")) Traits->SetInt(Object, Val);
}

void MDTraits_BasicEnum::SetInt64(MDObject* Object, Int64 Val)
{
    if (MDTraits* Traits = BaseTraits(this, Object, "SetInt64")) Traits->SetInt64(Object, Val);
}

void MDTraits_BasicEnum::SetUInt(MDObject* Object, UInt32 Val)
{
    if (MDTraits* Traits = BaseTraits(this, Object, "SetUInt")) Traits->SetUInt(Object, Val);
}

void MDTraits_BasicEnum::SetUInt64(MDObject* Object, UInt64 Val)
{
    if (MDTraits* Traits = BaseTraits(this, Object, "SetUInt64")) Traits->SetUInt64(Object, Val);
}

Int32 MDTraits_BasicEnum::GetInt(MDObject* Object)
{
    MDTraits* Traits = BaseTraits(this, Object, "GetInt");
    return Traits ? Traits->GetInt(Object) : 0;
}

Int64 MDTraits_BasicEnum::GetInt64(MDObject* Object)
{
    MDTraits* Traits = BaseTraits(this, Object, "GetInt64");
    return Traits ? Traits->GetInt64(Object) : 0;
}

UInt32 MDTraits_BasicEnum::GetUInt(MDObject* Object)
{
    MDTraits* Traits = BaseTraits(this, Object, "GetUInt");
    return Traits ? Traits->GetUInt(Object) : 0;
}

UInt64 MDTraits_BasicEnum::GetUInt64(MDObject* Object)
{
    MDTraits* Traits = BaseTraits(this, Object, "GetUInt64");
    return Traits ? Traits->GetUInt64(Object) : 0;
}

void MDTraits_BasicEnum::SetString(MDObject* Object, std::string Val)
{
    MDType* Enumeration = EnumerationType(Object);
    if (Enumeration) {
        const NamedValueList& Values = Enumeration->GetEnumValues();
        for (const NamedValue& Named : Values) {
            // An exact, case-sensitive name match comes first; entries without a value are
            // skipped.
            if (Named.first == Val && Named.second) {
                Object->SetValue(Named.second);
                return;
            }
        }

        // A value as the base type reads it, for instance a number.
        MDTypePtr Base = Enumeration->GetBase();
        MDType* BaseType = Base ? Base->EffectiveType() : nullptr;
        if (BaseType) {
            // A temporary object of the base type parses the text its own way, such as "3" as a
            // number, and the first named value equal to it is used.
            MDObjectPtr Probe = new MDObject(MDTypePtr(BaseType));
            Probe->SetString(Val);
            for (const NamedValue& Named : Values) {
                if (Named.second && Named.second->ValueEquals(Probe.GetPtr())) {
                    Object->SetValue(Named.second);
                    return;
                }
            }
        }
    }

    // Reached when neither names nor values matched, or there is no enumeration type; the object
    // keeps its value.
    std::string ClassName;
    if (Object->GetType()) ClassName = Object->GetType()->Name();
    else if (Object->GetValueType()) ClassName = Object->GetValueType()->Name();
    Error("Attempted to set unknown value %s for enumerated value of type %s\n", Val.c_str(), ClassName.c_str());
}

std::string MDTraits_BasicEnum::GetString(MDObject* Object)
{
    MDType* Enumeration = EnumerationType(Object);
    if (Enumeration) {
        for (const NamedValue& Named : Enumeration->GetEnumValues()) {
            // The first equal named value gives the name, so with duplicate values the earlier
            // name is shown.
            if (Named.second && Named.second->ValueEquals(Object)) return Named.first;
        }
    }
    // Values without a name show their written bytes.
    DataChunkPtr Bytes = Object->WriteValue();
    return "[Unknown Value " + Bytes->GetString() + "]";
}

} // namespace vevido
