// Identifier (UUID, label, UMID) and enumeration traits.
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

MDObjectPtr Holding(const MDTypePtr& Type, std::initializer_list<int> Data)
{
    // SetData stores the bytes as given, whatever their count, so values of the wrong length can
    // be built.
    MDObjectPtr V = Value(Type);
    DataChunkPtr Chunk = ChunkOf(Data);
    V->SetData(Chunk->Size, Chunk->Data);
    return V;
}

TEST(TraitsIdent, NamesAndWholeValues)
{
    EXPECT_EQ("vevido::MDTraits_UUID", MDTraits_UUID().Name());
    EXPECT_EQ("vevido::MDTraits_Label", MDTraits_Label().Name());
    EXPECT_EQ("vevido::MDTraits_UMID", MDTraits_UMID().Name());
    EXPECT_EQ("vevido::MDTraits_BasicEnum", MDTraits_BasicEnum().Name());
    // Identifier traits handle their array type as one flat value; raw traits do not.
    EXPECT_TRUE(MDTraits_UUID().HandlesWholeArray());
    EXPECT_TRUE(MDTraits_Label().HandlesWholeArray());
    EXPECT_TRUE(MDTraits_UMID().HandlesWholeArray());
    EXPECT_FALSE(MDTraits_Raw().HandlesWholeArray());

    // A new identifier value is its zero bytes, not a list of elements.
    MDObjectPtr Id = Value(KLV().UUID);
    EXPECT_EQ(16u, Id->Value.Size);
    // empty() here means there are no child elements; the 16 bytes sit in Value.
    EXPECT_TRUE(Id->empty());
}

TEST(TraitsIdent, UUIDText)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Id = Holding(D.UUID, {0, 1, 2, 3, 4, 5, 6, 7, 0x88, 9, 10, 11, 12, 13, 14, 15});
    // The UUID is shown in 8-4-4-4-12 hex groups inside braces.
    EXPECT_EQ("{00010203-0405-0607-8809-0a0b0c0d0e0f}", Id->GetString());
    // The second argument to GetString makes no difference to a UUID's text.
    EXPECT_EQ(Id->GetString(), MDTraits_UUID().GetString(Id.GetPtr(), 5));
    EXPECT_EQ(0x04050607u, Id->GetUInt());   // the low half of the first 8 bytes, as raw values do

    // Any length other than 16 is shown as invalid, with its bytes in hex.
    EXPECT_EQ("<Invalid-UUID = 00 01 02 03 04 05 06 07 08 09>", Holding(D.UUID, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})->GetString());
    MDObjectPtr Empty = Holding(D.UUID, {});
    EXPECT_EQ("<Zero-Length UUID>", Empty->GetString());
    // SetString leaves a zero-length UUID empty rather than growing it.
    Empty->SetString("{00010203-0405-0607-8809-0a0b0c0d0e0f}");
    EXPECT_EQ(0u, Empty->Value.Size);

    struct Case {
        const char* Text;
        const char* Stored;
    };
    // UUID text forms are stored in the order written. Label forms (urn:smpte:ul, URN:X-UL, square
    // brackets, urn:oid) are stored with their two 8-byte halves swapped.
    const Case Cases[] = {
        {"{00010203-0405-0607-8809-0a0b0c0d0e0f}", "00 01 02 03 04 05 06 07 88 09 0a 0b 0c 0d 0e 0f"},
        {"urn:uuid:00010203-0405-0607-8809-0a0b0c0d0e0f", "00 01 02 03 04 05 06 07 88 09 0a 0b 0c 0d 0e 0f"},
        // Labels are stored end-swapped.
        {"urn:smpte:ul:060e2b34.01010102.03040506.0708090a", "03 04 05 06 07 08 09 0a 06 0e 2b 34 01 01 01 02"},
        {"URN:X-UL:060e2b34.01010102.03040506.0708090a", "03 04 05 06 07 08 09 0a 06 0e 2b 34 01 01 01 02"},
        {"[060e2b34.0101.0102.03040506.0708090a]", "03 04 05 06 07 08 09 0a 06 0e 2b 34 01 01 01 02"},
        {"urn:oid:1.3.52.4.1.1.1.13.1.3.1.2.4.0.0.0", "0d 01 03 01 02 04 00 00 06 0e 2b 34 04 01 01 01"},
        // Lenient: single digits, missing bytes zero.
        {"1 2 3", "01 02 03 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        MDObjectPtr Parsed = Value(D.UUID);
        Parsed->SetString(C.Text);
        EXPECT_EQ(C.Stored, Hex(Parsed->Value));
    }
}

TEST(TraitsIdent, LabelText)
{
    const KLVDictionary& D = KLV();
    struct Case {
        const char* Text;
        const char* Stored;
    };
    // In a label the swap runs the other way: UUID forms are stored with halves swapped while
    // label forms keep their order. A type name such as UInt16 gives that type's label, and text
    // after the name and a space is ignored.
    const Case Cases[] = {
        {"urn:uuid:0102030405060708090a0b0c0d0e0f10", "09 0a 0b 0c 0d 0e 0f 10 01 02 03 04 05 06 07 08"},
        {"{00010203-0405-0607-8809-0a0b0c0d0e0f}", "88 09 0a 0b 0c 0d 0e 0f 00 01 02 03 04 05 06 07"},
        {"UInt16", "06 0e 2b 34 01 04 01 01 01 01 02 00 00 00 00 00"},
        {"UInt16 (the type of counts)", "06 0e 2b 34 01 04 01 01 01 01 02 00 00 00 00 00"},
        {"urn:oid:1.3.52.1.1.1.1.1.1.15.2", "06 0e 2b 34 01 01 01 01 01 01 0f 02 00 00 00 00"},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.04.00.00", "06 0e 2b 34 04 01 01 01 0d 01 03 01 02 04 00 00"},
        {"[060e2b34.0401.0101.0d010301.02040000]", "06 0e 2b 34 04 01 01 01 0d 01 03 01 02 04 00 00"},
        {"urn:smpte:ul:060e2b34.0401.0101.0d010301.02040000", "06 0e 2b 34 04 01 01 01 0d 01 03 01 02 04 00 00"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        MDObjectPtr Parsed = Value(D.Label);
        Parsed->SetString(C.Text);
        EXPECT_EQ(C.Stored, Hex(Parsed->Value));
    }

    // The printed forms read back to the same bytes.
    for (std::initializer_list<int> Data :
         {std::initializer_list<int>{0x06, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 0x0d, 1, 3, 1, 2, 4, 0x60, 1},
          std::initializer_list<int>{0x9b, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}}) {
        MDObjectPtr Original = Holding(D.Label, Data);
        MDObjectPtr Again = Value(D.Label);
        Again->SetString(Original->GetString());
        EXPECT_EQ(Hex(Original->Value), Hex(Again->Value)) << Original->GetString();
    }
    // A label is printed in brackets, grouped as 4, 2, 2, 4 and 4 bytes.
    EXPECT_EQ("[060e2b34.0401.0101.0d010301.02046001]",
              Holding(D.Label, {0x06, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 0x0d, 1, 3, 1, 2, 4, 0x60, 1})->GetString());
    EXPECT_EQ("<Zero-Length Label>", Holding(D.Label, {})->GetString());
    // A wrong length is shown as invalid, with its bytes in hex.
    EXPECT_EQ("<Invalid-Label = 06 0e>", Holding(D.Label, {6, 14})->GetString());
}

TEST(TraitsIdent, UMIDText)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Id = Value(D.UMID);
    // The first 16 bytes are given in hex. The bracketed part is stored with its halves swapped,
    // as for labels.
    Id->SetString("urn:smpte:umid:060a2b340101010101010f2013000000[0102030405060708090a0b0c0d0e0f10]");
    EXPECT_EQ("06 0a 2b 34 01 01 01 01 01 01 0f 20 13 00 00 00 09 0a 0b 0c 0d 0e 0f 10 01 02 03 04 05 06 07 08",
              Hex(Id->Value));

    // A generated UMID prints as UMID::FormatString gives it and reads back to the same 32 bytes.
    UMIDPtr Made = MakeUMID(4);
    MDObjectPtr Original = Value(D.UMID);
    Original->SetData(32, Made->GetValue());
    MDObjectPtr Again = Value(D.UMID);
    Again->SetString(Original->GetString());
    EXPECT_EQ(Hex(Original->Value), Hex(Again->Value));
    EXPECT_EQ(UMID::FormatString(Made->GetValue()), Original->GetString());

    EXPECT_EQ("<Invalid-UMID = 01>", Holding(D.UMID, {1})->GetString());
    EXPECT_EQ("<Zero-Length UMID>", Holding(D.UMID, {})->GetString());
}

TEST(TraitsIdent, IdentifiersRefuseIntegers)
{
    MDObjectPtr Id = Value(KLV().UUID);
    MessageCapture Capture;
    // The call is reported, and the 16 zero bytes stay as they were.
    Id->SetInt(1);
    EXPECT_THAT(Capture.Text(), HasSubstr("does not support SetInt()"));
    EXPECT_EQ("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", Hex(Id->Value));
}

TEST(TraitsEnum, NamesAndNumbers)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Layout = test::Object(D.LayoutItem);
    EXPECT_EQ("FullFrame", Layout->GetString());

    // A name is stored as its number in the 1-byte base, here 01.
    Layout->SetString("SeparateFields");
    EXPECT_EQ("01", Hex(Layout->Value));
    EXPECT_EQ("SeparateFields", Layout->GetString());
    EXPECT_EQ(1, Layout->GetInt());
    EXPECT_EQ(1u, Layout->GetUInt64());

    Layout->SetString("2");   // a number as the base type reads it
    EXPECT_EQ("OneField", Layout->GetString());
    // 255 is a named value too.
    Layout->SetString("255");
    EXPECT_EQ("UnknownLayout", Layout->GetString());

    MessageCapture Capture;
    // 7 has no name, so it is reported and the previous ff is kept.
    Layout->SetString("7");
    EXPECT_EQ("VEVIDO ERROR: Attempted to set unknown value 7 for enumerated value of type Layout\n",
              Capture.Text());
    EXPECT_EQ("ff", Hex(Layout->Value));
    // Names are case-sensitive: other text is read as the base type reads
    // it, here as the number 0.
    Layout->SetString("fullframe");
    EXPECT_EQ("00", Hex(Layout->Value));

    Layout->SetInt(3);   // integers go to the base type unchecked
    EXPECT_EQ("03", Hex(Layout->Value));
    // A number with no name shows in the bracketed form, with the value in hex.
    EXPECT_EQ("[Unknown Value 03]", Layout->GetString());
    // Only the low byte of 0x102 fits the 1-byte base.
    Layout->SetUInt64(0x102);
    EXPECT_EQ("02", Hex(Layout->Value));
}

TEST(TraitsEnum, BaseWithoutTraits)
{
    // Both types are looked up first, since registered types outlive a single test.
    MDTypePtr Base = MDType::Find(std::string("TraitlessByte"));
    MDTypePtr Type = MDType::Find(std::string("TraitlessEnum"));
    if (!Type) {
        // KLV() is called for its setup of the shared test dictionary before new types are made.
        KLV();
        Base = test::Basic("TraitlessByte", 1);
        // With no traits on the base, integer calls on the enum cannot reach a stored number.
        Base->SetTraits(nullptr);
        Type = test::Enum("TraitlessEnum", Base);
        Type->SetTraits(MDTraits::Find("vevido::MDTraits_BasicEnum"));
    }
    MDObjectPtr V = Value(Type);
    MessageCapture Capture;
    // GetInt reports and returns 0, and SetUInt reports, leaving the value at 00.
    EXPECT_EQ(0, V->GetInt());
    V->SetUInt(1);
    EXPECT_EQ("VEVIDO ERROR: Unable to GetInt() on base of enumerated type TraitlessEnum\n"
              "VEVIDO ERROR: Unable to SetUInt() on base of enumerated type TraitlessEnum\n",
              Capture.Text());
    // No named values: shown in the bracketed form, text refused.
    EXPECT_EQ("[Unknown Value 00]", V->GetString());
    Capture.Clear();
    // With no named values, any text is refused.
    V->SetString("x");
    EXPECT_THAT(Capture.Text(), HasSubstr("Attempted to set unknown value x for enumerated value of type Unknown\n"));
}

} // namespace
} // namespace vevido
