/*
 * Converts SMPTE labels, UUIDs and UMIDs between their bytes and text, and makes new random ones.
 * Printing first asks the Label registry for a dictionary name. Failing that, it picks a bracketed
 * or braced hex form by testing one byte, and prints the halves swapped when the value looks like
 * the other kind. Parsing label text tries a series of templates in turn and hands the matching
 * layout's pair positions to DecodeLabel, which reads them through Word. New values start from the
 * platform's GUID generator, reordered by NewGuidBytes.
 */
#include "core/Identifiers.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "core/Helpers.h"
#include "core/Label.h"
#include "core/Messages.h"
#include "platform/Guid.h"

namespace vevido {

namespace {

// Default-format codes: numbered on first use from one counter shared by
// the three kinds, so the first code handed out is 0.
std::atomic<Int32> FormatCounter(-1);

Int32 ULDefaultFormat()
{
    // Set once, on the first call, so the codes depend on which kind is formatted first: if a UUID
    // is printed before any UL, UUIDDefaultFormat gives 0 and ULDefaultFormat later gives 1.
    static const Int32 Code = ++FormatCounter;
    return Code;
}

Int32 UUIDDefaultFormat()
{
    static const Int32 Code = ++FormatCounter;
    return Code;
}

Int32 UMIDDefaultFormat()
{
    static const Int32 Code = ++FormatCounter;
    return Code;
}

// 16 bytes of a new GUID with its first three fields in big-endian order.
void NewGuidBytes(UInt8* Out)
{
    platform::GUID Guid;
    // A nonzero result from the generator is thrown, so no half-filled value is ever returned.
    if (platform::CoCreateGuid(&Guid) != 0) throw std::runtime_error("No random source for a new GUID");
    UInt8 Raw[16];
    std::memcpy(Raw, &Guid, 16);
    // The byte runs of the first three fields (4, 2 and 2 bytes) are each reversed, which gives
    // big-endian order where the struct holds them least significant byte first; the last 8 bytes
    // keep their order.
    Out[0] = Raw[3];
    Out[1] = Raw[2];
    Out[2] = Raw[1];
    Out[3] = Raw[0];
    Out[4] = Raw[5];
    Out[5] = Raw[4];
    Out[6] = Raw[7];
    Out[7] = Raw[6];
    std::memcpy(Out + 8, Raw + 8, 8);
}

// Order maps each printed position to a byte index, so one routine prints a value either in order
// or with its halves exchanged; the 38 characters fit the 64-byte buffer.
std::string Bracketed16(const UInt8* b, const int* Order)
{
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer),
                  "[%02x%02x%02x%02x.%02x%02x.%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x]",
                  b[Order[0]], b[Order[1]], b[Order[2]], b[Order[3]], b[Order[4]], b[Order[5]], b[Order[6]],
                  b[Order[7]], b[Order[8]], b[Order[9]], b[Order[10]], b[Order[11]], b[Order[12]],
                  b[Order[13]], b[Order[14]], b[Order[15]]);
    return Buffer;
}

std::string Braced16(const UInt8* b, const int* Order)
{
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer),
                  "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  b[Order[0]], b[Order[1]], b[Order[2]], b[Order[3]], b[Order[4]], b[Order[5]], b[Order[6]],
                  b[Order[7]], b[Order[8]], b[Order[9]], b[Order[10]], b[Order[11]], b[Order[12]],
                  b[Order[13]], b[Order[14]], b[Order[15]]);
    return Buffer;
}

const int InOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Prints bytes 8-15 before bytes 0-7.
const int Swapped[16] = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};

const UInt8 SMPTEPrefix[4] = {0x06, 0x0e, 0x2b, 0x34};

std::string NameAndDetail(const LabelPtr& Found)
{
    return Found->GetName() + " - " + Found->GetDetail();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Template match of the label text forms: blanks in the text are skipped
// before each comparison, a hex digit counts as 'h', 'Z' ends the template.
bool MatchTemplate(const char* Template, const std::string& Text)
{
    // Only ' ' is skipped, not tabs, and text past the template's 'Z' is never examined, so
    // trailing characters still match. Example: "0x" and 32 hex digits match "hxhh...", because
    // '0' counts as 'h'.
    std::size_t i = 0;
    for (const char* p = Template; *p != 'Z'; ++p) {
        while (i < Text.size() && Text[i] == ' ') ++i;
        if (i >= Text.size()) return false;
        char c = Text[i++];
        char Class = HexDigit(c) >= 0 ? 'h' : c;
        if (Class != *p) return false;
    }
    return true;
}

bool IsOIDText(const std::string& Text)
{
    if (Text.compare(0, 8, "urn:oid:") != 0) return false;
    for (std::size_t i = 8; i < Text.size(); ++i) {
        char c = Text[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == ' ')) return false;
    }
    return true;
}

// The first word of the text, at most 63 characters; reads past its end
// give NUL.
class Word {
public:
    explicit Word(const std::string& Text)
    {
        std::size_t i = 0;
        while (i < Text.size() && IsSpace(Text[i])) ++i;
        while (i < Text.size() && !IsSpace(Text[i]) && Chars.size() < 63) Chars += Text[i++];
    }
    // NUL past the word lets the layout tables read a short form's missing pairs without bounds
    // checks; such a pair decodes to 0 in Byte.
    char At(std::size_t Pos) const { return Pos < Chars.size() ? Chars[Pos] : '\0'; }

    // The byte of the pair at Pos: a non-hex first character counts as 0,
    // a non-hex second character leaves the first digit alone.
    UInt8 Byte(std::size_t Pos) const
    {
        // Examples: "3a" gives 0x3a, "5." gives 0x05, "g5" gives 0x05, and two NULs give 0.
        int Hi = HexDigit(At(Pos));
        if (Hi < 0) Hi = 0;
        int Lo = HexDigit(At(Pos + 1));
        if (Lo < 0) return static_cast<UInt8>(Hi);
        return static_cast<UInt8>(Hi * 16 + Lo);
    }

private:
    std::string Chars;
};

// Fills the label from pair positions: bytes 0-7 plain, then bytes 8-15
// from the values at Rest (folded as object-identifier subidentifiers for
// SMPTE labels). Braced keeps all 8 values for 06 0a labels.
void DecodeLabel(UInt8* Out, const Word& W, const std::size_t* First, const std::size_t* Rest,
                 std::size_t RestCount, bool Braced)
{
    std::memset(Out, 0, 16);
    for (int i = 0; i < 8; ++i) Out[i] = W.Byte(First[i]);

    // Only labels with these first two bytes have bytes 8-15 folded; any other gets up to eight
    // pairs copied straight.
    bool SMPTE = Out[0] == 0x06 && (Out[1] == 0x0e || Out[1] == 0x0a);
    if (!SMPTE) {
        for (std::size_t i = 0; i < 8 && i < RestCount; ++i) Out[8 + i] = W.Byte(Rest[i]);
        return;
    }

    std::size_t Values = RestCount;
    if (Out[1] == 0x0a && !Braced && Values > 4) Values = 4;

    int Next = 8;
    unsigned Current = 0;
    // A value of 0x80 or more carries its low 7 bits into Current; the next value below 0x80
    // writes the low 8 bits of the total. Example: 0x81 then 0x05 give Current 1, then (1 << 7) +
    // 5 = 0x85 in one byte. Eight values can therefore fill fewer than eight bytes, and the rest
    // stay zero.
    for (std::size_t i = 0; i < Values && Next <= 15; ++i) {
        unsigned v = W.Byte(Rest[i]);
        if (v < 0x80) {
            Out[Next++] = static_cast<UInt8>(((Current << 7) + v) & 0xff);
            Current = 0;
        } else {
            Current = ((Current << 7) + (v & 0x7f)) & 0xff;
        }
    }
}

// The first matching template decides the layout; text matching none leaves all 16 bytes zero.
void ULFromText(UInt8* Out, const std::string& Text)
{
    std::memset(Out, 0, 16);
    Word W(Text);

    // x-ul URN, both lengths, and the bracketed form share their layout
    // after the prefix.
    static const std::size_t XulFirst[8] = {9, 11, 13, 15, 18, 20, 23, 25};
    static const std::size_t XulRest[8] = {28, 30, 32, 34, 37, 39, 41, 43};
    static const std::size_t BrFirst[8] = {1, 3, 5, 7, 10, 12, 15, 17};
    static const std::size_t BrRest[8] = {20, 22, 24, 26, 29, 31, 33, 35};
    // The braced form takes label bytes 0-7 from its last two groups and bytes 8-15 from its first
    // three. A label that UL::FormatString prints in braces has byte 0 of 0x80 or more, so it is
    // never folded and reads back unchanged.
    static const std::size_t GuidFirst[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    static const std::size_t GuidRest[8] = {1, 3, 5, 7, 10, 12, 15, 17};
    static const std::size_t HexFirst[8] = {2, 4, 6, 8, 10, 12, 14, 16};
    static const std::size_t HexRest[8] = {18, 20, 22, 24, 26, 28, 30, 32};
    static const std::size_t DotFirst[8] = {0, 3, 6, 9, 12, 15, 18, 21};
    static const std::size_t UuidPos[16] = {9, 11, 13, 15, 18, 20, 23, 25, 28, 30, 33, 35, 37, 39, 41, 43};

    // The short form ends at position 35, so XulRest's last four positions lie past the word and
    // read as 0.
    if (MatchTemplate("urn:x-ul:hhhhhhhh.hhhh.hhhh.hhhhhhhh.hhhhhhhhZ", Text) ||
        MatchTemplate("urn:x-ul:hhhhhhhh.hhhh.hhhh.hhhhhhhhZ", Text)) {
        DecodeLabel(Out, W, XulFirst, XulRest, 8, false);
    } else if (IsOIDText(Text)) {
        // Recognised but not decoded: the label stays all zero.
    } else if (MatchTemplate("{hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh}Z", Text)) {
        DecodeLabel(Out, W, GuidFirst, GuidRest, 8, true);
    } else if (MatchTemplate("hxhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhZ", Text)) {
        DecodeLabel(Out, W, HexFirst, HexRest, 8, false);
    } else if (MatchTemplate("hh.hh.hh.hh.hh.hh.hh.hh.hh.hh.hh.hh.hh.hh.hh.hhZ", Text)) {
        // One byte can take two folded values, so pairs beyond the sixteenth supply the extra
        // values DecodeLabel may need to reach byte 15.
        std::size_t Rest[10] = {24, 27, 30, 33, 36, 39, 42, 45, 48, 51};
        std::size_t Count = 8;
        // Up to two further dotted pairs fold in when they follow.
        if (W.At(47) == '.' && HexDigit(W.At(48)) >= 0) {
            Count = 9;
            if (W.At(50) == '.' && HexDigit(W.At(51)) >= 0) Count = 10;
        }
        DecodeLabel(Out, W, DotFirst, Rest, Count, false);
    } else if (MatchTemplate("urn:uuih:hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhhZ", Text)) {
        for (int i = 0; i < 16; ++i) Out[i] = W.Byte(UuidPos[i]);
    } else if (MatchTemplate("[hhhhhhhh.hhhh.hhhh.hhhhhhhh.hhhhhhhh]Z", Text)) {
        DecodeLabel(Out, W, BrFirst, BrRest, 8, false);
    }
}

} // namespace

// ---- UL ----

UL::UL(const ULPtr& Other) : RefCount<UL>(), Identifier<16>()
{
    if (Other) Set(Other->GetValue());
}

UL::UL(const UUIDPtr& Other) : RefCount<UL>(), Identifier<16>()
{
    if (!Other) return;
    const UInt8* v = Other->GetValue();
    // UUID bytes 8-15 become label bytes 0-7, and UUID bytes 0-7 become label bytes 8-15.
    std::memcpy(Ident, v + 8, 8);
    std::memcpy(Ident + 8, v, 8);
}

UL::UL(const std::string& Text) : RefCount<UL>(), Identifier<16>()
{
    ULFromText(Ident, Text);
}

bool UL::operator==(const UL& Other) const
{
    // The second half differs most often between labels of one family.
    return std::memcmp(Ident + 8, Other.Ident + 8, 8) == 0 && std::memcmp(Ident, Other.Ident, 8) == 0;
}

bool UL::Matches(const UL& Other) const
{
    const UInt8* a = Ident;
    const UInt8* b = Other.Ident;
    if (std::memcmp(a + 8, b + 8, 8) != 0) return false;
    if (a[6] != b[6]) return false;
    // Byte 5 is skipped here when byte 4 is 0x02. It is then decided at the end, where a label
    // starting with 0x06 returns true without it. Only this label's bytes 0 and 4 choose the path.
    if (a[4] != 0x02 && a[5] != b[5]) return false;
    for (int i = 4; i >= 0; --i)
        if (a[i] != b[i]) return false;
    if (a[0] == 0x06) return true;
    return a[5] == b[5];
}

std::string UL::FormatString(const UInt8* Value, OutputFormat Format)
{
    Int32 Default = ULDefaultFormat();
    // An unknown format is reported through Error, and the default text is still returned.
    if (Format != -1 && Format != Default) Error("Unknown OutputFormat %d in UL::FormatString()\n", Format);

    LabelPtr Found = Label::Find(Value);
    if (Found) return NameAndDetail(Found);

    // An unnamed label with byte 0 below 0x80 prints in order in brackets. Otherwise it is taken
    // for an end-swapped UUID and printed in braces with its halves exchanged back.
    if (Value[0] < 0x80) return Bracketed16(Value, InOrder);
    return Braced16(Value, Swapped);
}

// ---- UUID ----

UUID::UUID() : Identifier<16>(), RefCount<UUID>()
{
    NewGuidBytes(Ident);
}

std::string UUID::FormatString(const UInt8* Value, OutputFormat Format)
{
    Int32 Default = UUIDDefaultFormat();
    if (Format != -1 && Format != Default) Error("Unknown OutputFormat %d in UUID::FormatString()\n", Format);

    // Only a value starting with SMPTEPrefix and having byte 8 below 0x80 is looked up by name.
    // Otherwise the rule mirrors UL::FormatString: byte 8 of 0x80 or more, or the prefix, gives
    // braces in order, and anything else gives brackets with bytes 8-15 first.
    bool SMPTE = std::memcmp(Value, SMPTEPrefix, 4) == 0;
    if (Value[8] < 0x80 && SMPTE) {
        LabelPtr Found = Label::Find(Value);
        if (Found) return NameAndDetail(Found);
    }

    if (Value[8] >= 0x80 || SMPTE) return Braced16(Value, InOrder);
    return Bracketed16(Value, Swapped);
}

// ---- UMID ----

std::string UMID::FormatString(const UInt8* b, OutputFormat Format)
{
    Int32 Default = UMIDDefaultFormat();
    if (Format != -1 && Format != Default) Error("Unknown OutputFormat %d in UMID::FormatString()\n", Format);

    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer), "[%02x%02x%02x%02x.%02x%02x.%02x%02x.%02x%02x%02x%02x]", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    std::string Ret = Buffer;
    std::snprintf(Buffer, sizeof(Buffer), ",%02x,%02x,%02x,%02x,", b[12], b[13], b[14], b[15]);
    Ret += Buffer;

    const UInt8* Material = b + 16;
    // b[24] is the material's byte 8, so the material is printed by the same test
    // UUID::FormatString applies.
    if (b[24] >= 0x80) Ret += Braced16(Material, InOrder);
    else Ret += Bracketed16(Material, Swapped);
    return Ret;
}

void UMID::SetFromString(const std::string& FullText)
{
    std::string Text = FullText;
    // A case-insensitive "urn:" prefix is cut up to the text's last colon, so the URN's namespace
    // words feed no hex digits.
    if (Text.size() >= 4 && (Text[0] == 'u' || Text[0] == 'U') && (Text[1] == 'r' || Text[1] == 'R') &&
        (Text[2] == 'n' || Text[2] == 'N') && Text[3] == ':')
        Text = Text.substr(Text.rfind(':') + 1);
    if (Text.size() > 255) Text.resize(255);

    UInt8 Out[32];
    int Count = 0;
    int Value = 0;
    int Digits = 0;
    bool EndSwapped = false;

    // Each pair of hex digits makes a byte, and a lone digit before any non-hex character makes a
    // byte of its own: ",5," gives 0x05 and ",0a," gives 0x0a. Other separators are skipped.
    for (std::size_t i = 0; i < Text.size() && Count < 32; ++i) {
        char c = Text[i];
        int d = HexDigit(c);
        if (d >= 0) {
            if (!Digits) {
                Value = d;
                Digits = 1;
            } else {
                Out[Count++] = static_cast<UInt8>(Value * 16 + d);
                Digits = 0;
            }
            continue;
        }
        if (Digits) {
            Out[Count++] = static_cast<UInt8>(Value);
            Digits = 0;
        } else if (Count == 16 && c == '[') {
            EndSwapped = true;
        }
    }

    // Once 32 bytes are read, the rest of the text is ignored; with fewer, a pending digit becomes
    // a byte and the remaining bytes are zero.
    if (Count < 32) {
        if (Digits) Out[Count++] = static_cast<UInt8>(Value);
        while (Count < 32) Out[Count++] = 0;
    }

    if (EndSwapped) {
        UInt8 Half[8];
        std::memcpy(Half, Out + 16, 8);
        std::memcpy(Out + 16, Out + 24, 8);
        std::memcpy(Out + 24, Half, 8);
    }

    Set(Out);
}

// ---- free functions ----

ULPtr RandomUL()
{
    UInt8 Bytes[16];
    NewGuidBytes(Bytes);
    UInt8 Label[16];
    std::memcpy(Label, Bytes + 8, 8);
    std::memcpy(Label + 8, Bytes, 8);
    return new UL(Label);
}

UMIDPtr MakeUMID(Int32 Type)
{
    // Unlisted bytes start at zero. Byte 7 changes only when Type is 5 or more, and byte 10 holds
    // Type cut to its low 8 bits.
    UInt8 Buffer[32] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    if (Type >= 5) Buffer[7] = 0x05;
    Buffer[10] = static_cast<UInt8>(Type);
    Buffer[11] = 0x20;
    Buffer[12] = 0x13;
    Buffer[13] = Buffer[14] = Buffer[15] = 0;
    // The material is a new GUID in big-endian field order; this throws std::runtime_error when
    // the generator fails.
    NewGuidBytes(Buffer + 16);
    return new UMID(Buffer);
}

ULPtr StringToUL(const std::string& Text)
{
    UInt8 Bytes[16];
    // Parsing is left wholly to ParseIdentifierURN: a false result gives null, with no message.
    if (!ParseIdentifierURN(Bytes, Text)) return nullptr;
    return new UL(Bytes);
}

} // namespace vevido
