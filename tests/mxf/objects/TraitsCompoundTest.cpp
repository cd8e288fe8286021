// Compound, rational and time-stamp traits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KLVDictionary.h"
#include "core/LabelConstants.h"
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
using ::testing::Not;

TEST(TraitsCompound, NamesOfTheClasses)
{
    EXPECT_EQ("vevido::MDTraits_BasicCompound", MDTraits_BasicCompound().Name());
    EXPECT_EQ("vevido::MDTraits_Rational", MDTraits_Rational().Name());
    EXPECT_EQ("vevido::MDTraits_TimeStamp", MDTraits_TimeStamp().Name());
}

TEST(TraitsCompound, RationalFromBytes)
{
    const KLVDictionary& D = KLV();
    // The numerator is 0x7530 = 30000 and the denominator 0x3e9 = 1001, each 4 bytes big-endian.
    DataChunkPtr Data = ChunkOf({0x00, 0x00, 0x75, 0x30, 0x00, 0x00, 0x03, 0xe9});

    MDObjectPtr Full = Value(D.Rational);
    MessageCapture Capture;
    EXPECT_EQ(8u, Full->ReadValue(Data->Data, 8));
    EXPECT_EQ("30000/1001", Full->GetString());
    // Members can be fetched by name through the compound.
    EXPECT_EQ(30000, Full->GetInt(std::string("Numerator"), 0));

    MDObjectPtr Six = Value(D.Rational);
    // Given 6 bytes, the denominator reads its 2 bytes, 00 00, as 0 without a warning.
    EXPECT_EQ(6u, Six->ReadValue(Data->Data, 6));
    EXPECT_EQ("30000/0", Six->GetString());
    EXPECT_THAT(Capture.Text(), Not(HasSubstr("Warning")));

    MDObjectPtr Four = Value(D.Rational);
    // Setting 7/9 first shows what an unread denominator keeps.
    Four->SetString("7/9");
    Capture.Clear();
    // With 4 bytes only the numerator is read; the denominator keeps its 9 and a warning is
    // reported.
    EXPECT_EQ(4u, Four->ReadValue(Data->Data, 4));
    EXPECT_EQ("30000/9", Four->GetString());
    EXPECT_THAT(Capture.Text(),
                HasSubstr("vevido Warning: Not enough bytes in buffer in MDTraits_BasicCompound::ReadValue()\n"));

    // WriteValue writes both members, 4 bytes each, big-endian.
    EXPECT_EQ("00 00 75 30 00 00 00 09", Hex(Four->WriteValue()));
}

TEST(TraitsCompound, RationalText)
{
    struct Case {
        const char* Text;
        const char* Shown;
    };
    // '/', ':' and ',' all separate the two parts. A lone number gets denominator 1, but an empty
    // denominator after a separator gives 0. -1 wraps in the unsigned member to 4294967295, and
    // text with no digits gives 0/1.
    const Case Cases[] = {
        {"25/1", "25/1"},      {"25:1", "25/1"}, {"24000", "24000/1"}, {"30000,1001", "30000/1001"},
        {"-1/2", "4294967295/2"}, {"5/", "5/0"},  {"abc", "0/1"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        MDObjectPtr Ratio = Value(KLV().Rational);
        Ratio->SetString(C.Text);
        EXPECT_EQ(C.Shown, Ratio->GetString());
    }
}

TEST(TraitsCompound, BasicFormsByPosition)
{
    MDObjectPtr Triple = Value(KLV().Triple);
    MessageCapture Capture;
    // Members are given as Name="value" pairs, and a comma inside the quotes stays part of the
    // value. The fourth pair, beyond the three members, is reported.
    Triple->SetString("First=\"1\" Second=\"2\" Third=\"three, 3\" Fourth=\"4\"");
    EXPECT_THAT(Capture.Text(), HasSubstr("vevido Warning: Extra parameters found parsing string in "
                                          "MDTraits_BasicCompound::SetString()\n"));
    // First shows as 01 in hex while Second shows in decimal, each as its member's traits print
    // it.
    EXPECT_EQ("First=\"01\" Second=\"2\" Third=\"three, 3\"", Triple->GetString());

    // Values go by position; names are not read.
    Triple->SetString("Second=\"7\"");
    EXPECT_EQ("First=\"07\" Second=\"2\" Third=\"three, 3\"", Triple->GetString());

    // A rational shown by the basic compound traits.
    MDObjectPtr Ratio = Value(KLV().Rational);
    Ratio->SetString("3/4");
    EXPECT_EQ("Numerator=\"3\" Denominator=\"4\"", MDTraits_BasicCompound().GetString(Ratio.GetPtr()));

    // A missing member is reported and passed over, also when written.
    Ratio->pop_back();
    Capture.Clear();
    EXPECT_EQ("Numerator=\"3\"", MDTraits_BasicCompound().GetString(Ratio.GetPtr()));
    EXPECT_THAT(Capture.Text(), HasSubstr("Missing sub-item Denominator in compound\n"));
    Capture.Clear();
    // Only the numerator's 4 bytes are written.
    EXPECT_EQ("00 00 00 03", Hex(Ratio->WriteValue()));
    EXPECT_THAT(Capture.Text(), HasSubstr("Missing sub-item Denominator in compound\n"));
}

TEST(TraitsCompound, VariableMembersTakeWhatIsOffered)
{
    MDObjectPtr Triple = Value(KLV().Triple);
    // First takes 1 byte (5) and Second takes 2 bytes (00 06). The variable Third takes the last 4
    // bytes as two UTF-16 units.
    DataChunkPtr Data = ChunkOf({5, 0, 6, 0, 'h', 0, 'i'});
    MessageCapture Capture;
    EXPECT_EQ(7u, Triple->ReadValue(*Data));
    EXPECT_EQ("First=\"05\" Second=\"6\" Third=\"hi\"", Triple->GetString());

    // Bytes end before a variable member: only a debug note.
    Capture.Clear();
    // 3 bytes fill First and Second exactly, leaving nothing for Third.
    EXPECT_EQ(3u, Triple->ReadValue(Data->Data, 3));
    EXPECT_THAT(Capture.Text(), HasSubstr("vevido debug: Compound ended with a variable length item Third\n"));
    EXPECT_THAT(Capture.Text(), Not(HasSubstr("Warning")));
}

TEST(TraitsCompound, IntegersAreNotSupported)
{
    MDObjectPtr Ratio = Value(KLV().Rational);
    MessageCapture Capture;
    // The unsupported call returns 0 and reports the type's name and its traits.
    EXPECT_EQ(0, Ratio->GetInt());
    EXPECT_THAT(Capture.Text(), HasSubstr("Called GetInt() on Rational which has traits of vevido::MDTraits_Rational "
                                          "and does not support GetInt()\n"));
}

TEST(TraitsCompound, TimeStamps)
{
    // Both stamp types must read, write and show alike.
    for (const MDTypePtr& Type : {KLV().TimeStamp, KLV().FlatStamp}) {
        SCOPED_TRACE(Type->Name());
        MDObjectPtr Stamp = Value(Type);
        // The layout is 2 bytes of year (0x07d8 = 2008), then month, day, hour, minute and second.
        // A last byte counts 4 ms units, so 30 shows as .120.
        DataChunkPtr Data = ChunkOf({0x07, 0xd8, 4, 1, 9, 5, 7, 30});
        EXPECT_EQ(8u, Stamp->ReadValue(*Data));
        EXPECT_EQ("2008-04-01 09:05:07.120", Stamp->GetString());

        for (const char* Text : {"2008-04-01T09:05:07.120", "2008-04-01 09:05:07.120"}) {
            MDObjectPtr Other = Value(Type);
            // A 'T' or a space may separate date and time. Both give the same 8 bytes, with .120
            // stored as 120 / 4 = 0x1e.
            Other->SetString(Text);
            EXPECT_EQ("07 d8 04 01 09 05 07 1e", Hex(Other->WriteValue()));
        }

        // The fraction is a whole number of milliseconds.
        Stamp->SetString("2001-02-03 04:05:06.5");
        EXPECT_EQ("2001-02-03 04:05:06.004", Stamp->GetString());
        // What is not read stays 0.
        Stamp->SetString("1999-12");
        EXPECT_EQ("1999-12-00 00:00:00.000", Stamp->GetString());
        Stamp->SetString("x");
        EXPECT_EQ("0-00-00 00:00:00.000", Stamp->GetString());
        // Wide values are printed whole.
        Stamp->SetString("12345-1-2 300:1:2.999");
        EXPECT_EQ("12345-01-02 44:01:02.996", Stamp->GetString());
    }
}

TEST(TraitsCompound, SliceOffsetArrayTakesItsSizeFromTheSegment)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Segment = test::Object(D.Segment);
    // The segment's SliceCount sets how many offsets each entry's SliceOffsetArray holds.
    Segment->SetUInt(Labels::SliceCount, 2);
    MDObjectPtr Entries = Segment->AddChild(*D.EntryArray->GetTypeUL());

    // Two entries of 1 + 4 x 2 + 1 bytes.
    DataChunkPtr Data = ChunkOf({0,    0, 0, 2, 0, 0, 0, 10,          //
                                 0xff, 0, 0, 0, 1, 0, 0, 0,  2, 0x80, //
                                 0x01, 0, 0, 0, 3, 0, 0, 0,  4, 0x40});
    // The header gives 2 entries of 10 bytes, so 8 + 2 x 10 = 28 bytes are taken.
    EXPECT_EQ(28u, Entries->ReadValue(*Data));
    ASSERT_EQ(2u, Entries->size());
    MDObjectPtr First = Entries->front().second;
    // TemporalOffset is one signed byte, so 0xff reads as -1.
    EXPECT_EQ(-1, First->GetInt(std::string("TemporalOffset"), 0));
    EXPECT_EQ("1, 2", First->Child(std::string("SliceOffsetArray"))->GetString());
    EXPECT_EQ(0x80u, First->GetUInt(std::string("Flags"), 0));
    EXPECT_EQ("3, 4", Entries->back().second->Child(std::string("SliceOffsetArray"))->GetString());

    // Outside a segment the member is reported and left unread.
    MDObjectPtr Loose = Value(D.IndexEntry);
    MessageCapture Capture;
    DataChunkPtr Three = ChunkOf({1, 2, 3});
    // Without the segment, SliceOffsetArray reads nothing. Flags then takes the second byte (2),
    // and the third byte is left unread.
    EXPECT_EQ(2u, Loose->ReadValue(*Three));
    EXPECT_THAT(Capture.Text(),
                HasSubstr("SliceOffsetArray not in IndexTableSegment in MDTraits_BasicCompound::ReadValue()\n"));
    EXPECT_EQ(2u, Loose->GetUInt(std::string("Flags"), 0));
}

} // namespace
} // namespace vevido
