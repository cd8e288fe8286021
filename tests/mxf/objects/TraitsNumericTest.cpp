// Integer, character and UTF-16 traits: storing, fetching, text and reading
// from bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KLVDictionary.h"
#include "core/Messages.h"
#include "mxf/objects/Traits.h"

namespace vevido {
namespace {

using test::ChunkOf;
using test::Hex;
using test::KLV;
using test::KLVDictionary;
using test::Value;
using ::testing::HasSubstr;

// A basic type of the given size with the named traits, made once per name.
MDTypePtr Typed(const std::string& Name, UInt32 Size, const std::string& Traits)
{
    // Registered types persist between tests. An existing type is returned as it is, and Size and
    // Traits are then not applied.
    MDTypePtr Type = MDType::Find(Name);
    if (Type) return Type;
    // KLV() sets up the shared test dictionary before a new type is added.
    KLV();
    Type = test::Basic(Name, Size);
    // Traits are found by their qualified name, the form Name() returns.
    Type->SetTraits(MDTraits::Find("vevido::" + Traits));
    return Type;
}

TEST(TraitsNumeric, NamesOfTheClasses)
{
    EXPECT_EQ("vevido::MDTraits_Int8", MDTraits_Int8().Name());
    EXPECT_EQ("vevido::MDTraits_UInt8", MDTraits_UInt8().Name());
    EXPECT_EQ("vevido::MDTraits_ISO7", MDTraits_ISO7().Name());
    EXPECT_EQ("vevido::MDTraits_Int16", MDTraits_Int16().Name());
    EXPECT_EQ("vevido::MDTraits_UInt16", MDTraits_UInt16().Name());
    EXPECT_EQ("vevido::MDTraits_UTF16", MDTraits_UTF16().Name());
    EXPECT_EQ("vevido::MDTraits_Int32", MDTraits_Int32().Name());
    EXPECT_EQ("vevido::MDTraits_UInt32", MDTraits_UInt32().Name());
    EXPECT_EQ("vevido::MDTraits_Int64", MDTraits_Int64().Name());
    EXPECT_EQ("vevido::MDTraits_UInt64", MDTraits_UInt64().Name());
}

// Describes one SetInt64 case: the type's name, the number given, the bytes expected, each
// getter's expected result, and GetString's text.
struct IntCase {
    const char* Type;
    Int64 Set;
    const char* Stored;
    Int32 Int;
    UInt32 UInt;
    Int64 Int64Value;
    UInt64 UInt64Value;
    const char* Text;
};

TEST(TraitsNumeric, SetIntStoresTheLowBytesBigEndian)
{
    const KLVDictionary& D = KLV();
    // Only the low bytes of the type's width are kept, so 0x1234 in an Int8 stores 34, which is
    // 52. A UInt8 holding ff gives -1 from GetInt and 255 from GetUInt. UInt8 text is hex, while
    // the other types show decimal, signed or unsigned by their traits.
    const IntCase Cases[] = {
        {"Int8", 0x1234, "34", 52, 52, 52, 52, "52"},
        {"Int8", -2, "fe", -2, 254, -2, 254, "-2"},
        {"UInt8", 0xff, "ff", -1, 255, -1, 255, "ff"},
        {"UInt8", 10, "0a", 10, 10, 10, 10, "0a"},
        {"Int16", -300, "fe d4", -300, 65236, -300, 65236, "-300"},
        {"UInt16", -2, "ff fe", -2, 65534, -2, 65534, "65534"},
        {"Int32", -1, "ff ff ff ff", -1, 0xffffffffu, -1, 0xffffffffu, "-1"},
        {"UInt32", -1, "ff ff ff ff", -1, 0xffffffffu, -1, 0xffffffffu, "4294967295"},
        {"Int64", -5, "ff ff ff ff ff ff ff fb", -5, 0xfffffffbu, -5, 0xfffffffffffffffbull, "-5"},
        {"UInt64", -1, "ff ff ff ff ff ff ff ff", -1, 0xffffffffu, -1, 0xffffffffffffffffull,
         "18446744073709551615"},
    };
    for (const IntCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Type) + " " + std::to_string(Case.Set));
        MDObjectPtr V = Value(MDType::Find(std::string(Case.Type)));
        V->SetInt64(Case.Set);
        EXPECT_EQ(Case.Stored, Hex(V->Value));
        EXPECT_EQ(Case.Int, V->GetInt());
        EXPECT_EQ(Case.UInt, V->GetUInt());
        EXPECT_EQ(Case.Int64Value, V->GetInt64());
        EXPECT_EQ(Case.UInt64Value, V->GetUInt64());
        EXPECT_EQ(Case.Text, V->GetString());
    }
    (void)D;
}

TEST(TraitsNumeric, NarrowSettersTakeTheLow32Bits)
{
    MDObjectPtr V = Value(KLV().Int16);
    // SetUInt64 keeps the low 16 bits, 9a bc, and SetUInt of 0x10001 keeps 00 01.
    V->SetUInt64(0x123456789abcULL);
    EXPECT_EQ("9a bc", Hex(V->Value));
    V->SetUInt(0x10001);
    EXPECT_EQ("00 01", Hex(V->Value));

    MDObjectPtr Wide = Value(KLV().Int64);
    // SetInt sign-extends into the 8 bytes, while SetUInt zero-extends. GetInt then reads the low
    // 32 bits back as -1.
    Wide->SetInt(-1);
    EXPECT_EQ("ff ff ff ff ff ff ff ff", Hex(Wide->Value));
    Wide->SetUInt(0xffffffffu);
    EXPECT_EQ("00 00 00 00 ff ff ff ff", Hex(Wide->Value));
    EXPECT_EQ(-1, Wide->GetInt());
}

TEST(TraitsNumeric, StoreIntoAFixedSizeOfAnotherWidthIsRefused)
{
    // A 2-byte type with 4-byte traits starts with its own 2 zero bytes.
    MDObjectPtr V = Value(Typed("NarrowInt32", 2, "MDTraits_Int32"));
    EXPECT_EQ("00 00", Hex(V->Value));
    MessageCapture Capture;
    // The value cannot grow to 4 bytes, so the set is reported and nothing changes.
    V->SetInt(7);
    EXPECT_THAT(Capture.Text(),
                HasSubstr("Tried to set an MDObject to a 4-byte value, but could not set length to 4\n"));
    EXPECT_EQ("00 00", Hex(V->Value));

    MDObjectPtr L = Value(Typed("NarrowInt64", 2, "MDTraits_Int64"));
    Capture.Clear();
    L->SetInt64(7);
    EXPECT_THAT(Capture.Text(),
                HasSubstr("Tried to set an MDObject to a 8-byte value, but could not set length to 8\n"));
}

TEST(TraitsNumeric, FetchFromAValueOfAnotherSize)
{
    MDObjectPtr V = Value(KLV().U16Var);
    // A 3-byte value matches no 2-byte read, so it is reported and 0 is returned.
    V->Value.Resize(3);
    std::memset(V->Value.Data, 1, 3);
    MessageCapture Capture;
    EXPECT_EQ(0, V->GetInt());
    EXPECT_EQ("VEVIDO ERROR: Tried to read a 2-byte value from an MDObject that has size 3\n", Capture.Text());

    Capture.Clear();
    // A value of 0 bytes reads as 0, with nothing reported.
    V->Value.Resize(0);
    EXPECT_EQ(0, V->GetInt());
    EXPECT_EQ(0u, V->GetUInt());
    EXPECT_EQ("", Capture.Text());

    MDObjectPtr L = Value(KLV().Int64);
    L->Value.Resize(3);
    EXPECT_EQ(0, L->GetInt64());
    EXPECT_THAT(Capture.Text(), HasSubstr("Tried to read an 8-byte value from an MDObject that has size 3\n"));
}

struct TextCase {
    const char* Type;
    const char* Text;
    const char* Stored;
};

TEST(TraitsNumeric, NumberText)
{
    // Only a lowercase 0x prefix reads hex. Otherwise digits are read as decimal up to the first
    // non-digit, so 123abc gives 123 = 0x7b. Numbers wider than the type keep their low bytes, so
    // 0x12345 gives 23 45. Leading spaces are skipped, and empty text stores 0.
    const TextCase Cases[] = {
        {"UInt8", "0x1F", "1f"},
        {"UInt8", "0X1F", "00"},          // upper-case X is read as decimal
        {"UInt8", "1f", "01"},            // what GetString gives reads back only with 0x
        {"Int8", "  -7", "f9"},
        {"Int16", "0x12345", "23 45"},
        {"UInt32", "0x80000000", "80 00 00 00"},
        {"UInt32", "0xffffffff", "ff ff ff ff"},
        {"Int32", "0x7fffffff", "7f ff ff ff"},
        {"UInt32", "0x123456789", "23 45 67 89"},
        {"UInt32", "0x12345678901234567", "00 00 00 00"},   // more than 64 bits
        {"UInt32", "0xzz", "00 00 00 00"},
        {"UInt32", "0x1g", "00 00 00 01"},
        {"UInt16", "123abc", "00 7b"},
        {"UInt16", "", "00 00"},
        {"Int64", "-9223372036854775808", "80 00 00 00 00 00 00 00"},
        {"Int64", "0x10", "00 00 00 00 00 00 00 00"},    // no hexadecimal form
        {"UInt64", "  42", "00 00 00 00 00 00 00 2a"},
    };
    for (const TextCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Type) + " '" + Case.Text + "'");
        MDObjectPtr V = Value(MDType::Find(std::string(Case.Type)));
        V->SetString(Case.Text);
        EXPECT_EQ(Case.Stored, Hex(V->Value));
    }
}

TEST(TraitsNumeric, ReadFromBytes)
{
    struct ReadCase {
        MDTypePtr Type;
        std::initializer_list<int> Data;
        const char* Stored;
        UInt64 Taken;
    };
    const KLVDictionary& D = KLV();
    // U16Var takes all 4 offered bytes and keeps the low 2. Int64 copies short input into its
    // first bytes, while UInt64 right-aligns it. Int32 sign-extends 2 bytes and UInt32
    // zero-extends them. A fixed size never reads past its width.
    const ReadCase Cases[] = {
        {D.Int16, {0xff, 0xfe}, "ff fe", 2},
        {D.Int16, {0xff, 0xfe, 0x01}, "ff fe", 2},         // the fixed size limits the bytes
        {D.U16Var, {0, 0, 0, 5, 0xff}, "00 05", 4},        // 4 bytes read, the low 2 stored
        {D.Int64, {0, 0, 0, 5}, "00 00 00 05 00 00 00 00", 4},   // the default raw copy
        {D.UInt64, {0, 0, 0, 5}, "00 00 00 00 00 00 00 05", 4},
        {D.Int32, {0xff, 0xfe}, "ff ff ff fe", 2},         // sign-extended
        {D.UInt32, {0xff, 0xfe}, "00 00 ff fe", 2},        // zero-extended
        {D.UInt8, {0x80}, "80", 1},
        {D.UInt16, {}, "00 00", 0},
        {D.UInt32, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "01 02 03 04", 4},
    };
    for (const ReadCase& Case : Cases) {
        SCOPED_TRACE(Case.Type->Name() + " " + Case.Stored);
        MDObjectPtr V = Value(Case.Type);
        DataChunkPtr Data = ChunkOf(Case.Data);
        EXPECT_EQ(Case.Taken, V->ReadValue(Data->Data, Data->Size));
        EXPECT_EQ(Case.Stored, Hex(V->Value));
        // Reading from bytes does not mark the object modified.
        EXPECT_FALSE(V->GetModified());
    }
}

TEST(TraitsNumeric, ISO7Characters)
{
    MDObjectPtr V = Value(KLV().ISO7);
    // Only the first character is stored.
    V->SetString("abc");
    EXPECT_EQ("61", Hex(V->Value));
    EXPECT_EQ("a", V->GetString());
    // Empty text stores a zero byte, which GetString shows as no text.
    V->SetString("");
    EXPECT_EQ("00", Hex(V->Value));
    EXPECT_EQ("", V->GetString());
    V->SetString("\xe9");
    EXPECT_EQ("e9", Hex(V->Value));
    // GetInt reads the byte as signed: 0xe9 is 233, and 233 - 256 = -23.
    EXPECT_EQ(-23, V->GetInt());
}

TEST(TraitsNumeric, UTF16Characters)
{
    struct UnitCase {
        const char* Text;
        const char* Stored;
        const char* Back;
    };
    // A character becomes a single unit. Sequences longer than one unit holds, and bytes that
    // cannot start a sequence, give fffd, shown back as ef bf bd. In a cut-off sequence the
    // missing bits are 0: c3 keeps its 5 low bits, 3, shifted left by 6 to give 0xc0.
    const UnitCase Cases[] = {
        {"A", "00 41", "A"},
        {"\xc3\xa9", "00 e9", "\xc3\xa9"},
        {"\xe2\x82\xac", "20 ac", "\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80", "ff fd", "\xef\xbf\xbd"},   // four bytes do not fit one unit
        {"\x80", "ff fd", "\xef\xbf\xbd"},
        {"\xc3", "00 c0", "\xc3\x80"},                   // missing bytes count as 0
        {"", "00 00", ""},
    };
    for (const UnitCase& Case : Cases) {
        SCOPED_TRACE(Case.Stored);
        MDObjectPtr V = Value(KLV().UTF16);
        V->SetString(Case.Text);
        EXPECT_EQ(Case.Stored, Hex(V->Value));
        EXPECT_EQ(Case.Back, V->GetString());
    }

    // A surrogate on its own is shown in three bytes.
    MDObjectPtr V = Value(KLV().UTF16);
    V->SetUInt(0xd800);
    EXPECT_EQ("\xed\xa0\x80", V->GetString());
}

} // namespace
} // namespace vevido
