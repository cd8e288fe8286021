// Reading objects from KLV bytes: keys, lengths, sets, packs, batches and
// arrays, and what damaged bytes give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "KLVDictionary.h"
#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/Traits.h"

namespace vevido {
namespace {

using test::ChunkOf;
using test::Hex;
using test::Key;
using test::KLV;
using test::KLVDictionary;
using test::Object;
using test::Value;
using ::testing::HasSubstr;
using ::testing::Not;

// Each int is cut to its low byte by the UInt8 cast, so 0x1ff would append 0xff. An empty vector
// gives an empty chunk.
DataChunkPtr FromVector(const std::vector<int>& Values)
{
    DataChunkPtr Chunk(new DataChunk);
    for (int Value : Values) {
        UInt8 Byte = UInt8(Value);
        Chunk->AppendBytes(1, &Byte);
    }
    return Chunk;
}

// For each key format: the bytes given, the count ReadKey should report taken, the tag it should
// store, and part of any report.
TEST(KLVRead, Keys)
{
    struct Case {
        KeyFormat Format;
        std::vector<int> Data;
        UInt32 Taken;
        Tag Expected;
        const char* Message;
    };
    // In OID keys a set top bit means another byte follows. So 81 7f gives (1 << 7) | 0x7f = 0xff
    // in two bytes, and a lone 0x81 is a key with no end. Formats that have no key take 0 bytes
    // and report nothing.
    const Case Cases[] = {
        {KEYFORMAT_1, {0x33, 1}, 1, 0x33, ""},
        {KEYFORMAT_2, {0x3c, 0x0a, 1}, 2, 0x3c0a, ""},
        {KEYFORMAT_4, {0, 1, 2, 3}, 4, 0x00010203, ""},
        {KEYFORMAT_OID, {0x81, 0x7f, 9}, 2, 0xff, ""},
        {KEYFORMAT_OID, {0x05}, 1, 5, ""},
        {KEYFORMAT_OID, {0x81}, 0, 0, "Not enough bytes for required key type in MDObject::ReadKey(), got 1, require 2\n"},
        {KEYFORMAT_2, {0x3c}, 0, 0, "Not enough bytes for required key type in MDObject::ReadKey(), got 1, require 2\n"},
        {KEYFORMAT_UL, {6, 14, 43}, 0, 0, "got 3, require 16\n"},
        {KEYFORMAT_NONE, {1, 2}, 0, 0, ""},
        {KEYFORMAT_RESERVED, {1, 2}, 0, 0, ""},
        {KEYFORMAT_UNSPECIFIED, {1, 2}, 0, 0, ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Format));
        DataChunkPtr Data = FromVector(C.Data);
        // KeyBytes starts as 09 09 and Found as 77, so the checks prove that ReadKey clears the
        // label bytes and writes the tag in every case, including failures.
        DataChunk KeyBytes(*ChunkOf({9, 9}));
        Tag Found = 77;
        MessageCapture Capture;
        EXPECT_EQ(C.Taken, MDObject::ReadKey(C.Format, Data->Size, Data->Data, KeyBytes, Found));
        EXPECT_EQ(C.Expected, Found);
        EXPECT_EQ(0u, KeyBytes.Size);
        if (*C.Message) {
            EXPECT_THAT(Capture.Text(), HasSubstr(C.Message));
        } else {
            EXPECT_EQ("", Capture.Text());
        }
    }

    // A 17-byte input: only 16 bytes are taken as the label, the trailing 0xee is left, and a UL
    // key stores tag 0.
    DataChunkPtr Label = ChunkOf({6, 14, 43, 52, 1, 1, 1, 1, 1, 1, 0x15, 2, 0, 0, 0, 0, 0xee});
    DataChunk KeyBytes;
    Tag Found = 5;
    EXPECT_EQ(16u, MDObject::ReadKey(KEYFORMAT_UL, Label->Size, Label->Data, KeyBytes, Found));
    EXPECT_EQ("06 0e 2b 34 01 01 01 01 01 01 15 02 00 00 00 00", Hex(KeyBytes));
    EXPECT_EQ(0u, Found);
}

// Length is set to 99 first, so each case also shows that ReadLength overwrites it, with 0 on
// failure.
TEST(KLVRead, Lengths)
{
    struct Case {
        LengthFormat Format;
        std::vector<int> Data;
        UInt32 Taken;
        UInt64 Length;
        const char* Message;
    };
    const char* Short = "Not enough bytes for required length field in MDObject::ReadLength()\n";
    // In BER, 0x84 means four length bytes follow: 00 00 01 02 gives 0x102 and 5 bytes taken. 0x88
    // is accepted up to 0xffffffff, while 0x100000000 gets the 4Gb report. A 0x89 field that is
    // cut short gets the short report rather than the excessive one, so the byte count is checked
    // first.
    const Case Cases[] = {
        {LENFORMAT_1, {0xfe, 1}, 1, 0xfe, ""},
        {LENFORMAT_2, {0x12, 0x34}, 2, 0x1234, ""},
        {LENFORMAT_4, {0, 1, 0, 0}, 4, 0x10000, ""},
        {LENFORMAT_BER, {0x7f}, 1, 0x7f, ""},
        {LENFORMAT_BER, {0x80}, 1, 0, ""},
        {LENFORMAT_BER, {0x84, 0, 0, 1, 2, 9}, 5, 0x102, ""},
        {LENFORMAT_BER, {0x88, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, 9, 0xffffffffULL, ""},
        {LENFORMAT_BER, {0x88, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0,
         "Excessive BER length field in MDObject::ReadLength() - Metadata objects are limited to 4Gb each\n"},
        {LENFORMAT_BER, {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, "Excessive BER length field in MDObject::ReadLength()\n"},
        {LENFORMAT_BER, {0x89, 0, 0}, 0, 0, Short},
        {LENFORMAT_BER, {0x83, 0, 0}, 0, 0, Short},
        {LENFORMAT_BER, {}, 0, 0, Short},
        {LENFORMAT_2, {1}, 0, 0, Short},
        {LENFORMAT_4, {1, 2, 3}, 0, 0, Short},
        {LENFORMAT_NONE, {1}, 0, 0, ""},
        {LENFORMAT_UNSPECIFIED, {1}, 0, 0, ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Format));
        DataChunkPtr Data = FromVector(C.Data);
        UInt64 Length = 99;
        MessageCapture Capture;
        EXPECT_EQ(C.Taken, MDObject::ReadLength(C.Format, Data->Size, Data->Data, Length));
        EXPECT_EQ(C.Length, Length);
        if (*C.Message) {
            // Exact equality with the prefix means each failing case gives exactly one error
            // report.
            EXPECT_EQ(std::string("VEVIDO ERROR: ") + C.Message, Capture.Text());
        } else {
            EXPECT_EQ("", Capture.Text());
        }
    }
}

// A set read from these value bytes (no primer: tags resolve through the
// dictionary primer).
struct SetCase {
    const char* Name;
    MDOTypePtr Class;
    std::vector<int> Data;
    UInt64 Consumed;
    const char* Children;   // names of the children, "|" between them
    const char* Message;    // a part of the expected reports, or empty
};

// Joins the child names in iteration order, with "|" between them. An object without children
// gives "".
std::string ChildNames(const MDObjectPtr& Object)
{
    std::string Names;
    for (MDObjectULPair& Entry : *Object) Names += (Names.empty() ? "" : "|") + Entry.second->Name();
    return Names;
}

// Each case reads a fresh All or coding set with no primer and checks the bytes consumed, the
// children kept and the reports. Examples: in "a key cut short", Count takes 6 bytes and the lone
// 0x70 cannot make a two-byte key, so reading stops at 6. In "a length that is shorter than the
// value", Big keeps its 2 bytes and Count still follows.
TEST(KLVRead, DamagedSets)
{
    const KLVDictionary& D = KLV();
    // In the OID case, 82 00 is tag 0x100, reported as 0x0100, and its 1-byte value is skipped.
    // Then 81 01 is tag 0x81, item A. In the last case the batch needs 5 × 4 = 0x14 bytes but only
    // 0x0c remain after its 8-byte header.
    const SetCase Cases[] = {
        {"empty", D.All, {}, 0, "", ""},
        {"one item of length 0", D.All, {0x70, 0x01, 0, 0}, 4, "", ""},
        {"a key cut short", D.All, {0x70, 0x01, 0, 2, 0, 5, 0x70}, 6, "Count",
         "Not enough bytes for required key type in MDObject::ReadKey(), got 1, require 2\n"},
        {"an item past the end", D.All, {0x70, 0x01, 0, 4, 0, 5, 7}, 7, "Count",
         "Not enough bytes for value for All at 0x00000000 in memory buffer\n"
         "VEVIDO ERROR: Failed to read complete All/Count value at 0x00000000 in memory buffer - specified length=3, "
         "read=2\n"},
        {"a length that is shorter than the value", D.All, {0x70, 0x0a, 0, 2, 1, 2, 0x70, 0x01, 0, 2, 0, 9}, 12,
         "Big|Count", ""},
        {"a tag the dictionary lacks", D.All, {0x12, 0x34, 0, 1, 0xaa}, 5, "Unknown 12.34 [00000000.0000.0000.00000000.00000000]", ""},
        {"a label the dictionary lacks", D.ULSet,
         {0x06, 0x0e, 0x2b, 0x34, 1, 1, 1, 1, 0x0f, 0x7f, 0, 0, 0, 0, 0, 9, 0x81, 1, 0xaa}, 19,
         "Unknown [060e2b34.0101.0101.0f7f0000.00000009]", ""},
        {"a batch escape without the bytes for it", D.All, {0x70, 0x05, 0xff, 0xff, 0, 0, 0, 1, 0, 0, 0, 2, 0, 7}, 14,
         "Numbers", "Not enough bytes for value for All at 0x00000000 in memory buffer\n"},
        {"four-byte tags stop at once", D.FourByteSet, {0, 0, 0, 0x21, 0, 2, 0, 5}, 0, "", ""},
        {"an unknown one-byte tag is skipped", D.OneByteSet, {0x33, 2, 0, 1, 0x11, 2, 0, 7}, 8, "A",
         "OneByteSet at 0x00000000 in memory buffer contains unknown item with 1-byte tag of 0x33\n"},
        {"an unknown OID tag is skipped", D.OidSet, {0x82, 0x00, 1, 5, 0x81, 0x01, 2, 0, 7}, 9, "A",
         "OidSet at 0x00000000 in memory buffer contains unknown item with OID BER key of 0x0100\n"},
        {"an excessive BER length", D.OidSet, {0x81, 0x01, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12, "",
         "Excessive BER length field in MDObject::ReadLength()\n"},
        {"a batch with items of no bytes", D.All, {0x70, 0x05, 0, 8, 0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 0}, 12,
         "Numbers", "Malformed batch found in All/Numbers at 0x00000000 in memory buffer - item size = 0, count = "
                    "2147483647, but bytes = 0\n"},
        {"a batch whose count is above its bytes", D.All,
         {0x70, 0x05, 0, 20, 0, 0, 0, 5, 0, 0, 0, 4, 0, 1, 9, 9, 0, 2, 9, 9, 0, 3, 9, 9}, 24, "Numbers",
         "Invalid batch of type Numbers - count = 5, item size = 4 so 0x00000014 bytes required but only 0x0000000c "
         "available\n"},
    };
    for (const SetCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        MDObjectPtr Set = Object(C.Class);
        DataChunkPtr Data = FromVector(C.Data);
        MessageCapture Capture;
        EXPECT_EQ(C.Consumed, Set->ReadValue(*Data));
        EXPECT_EQ(C.Children, ChildNames(Set));
        // Reading sets a value without marking the set modified, even when the bytes are damaged.
        EXPECT_FALSE(Set->IsModified());
        if (*C.Message) {
            EXPECT_THAT(Capture.Text(), HasSubstr(C.Message));
        } else {
            // Cases with no expected report may still log warnings or debug text, but no error.
            EXPECT_THAT(Capture.Text(), Not(HasSubstr("ERROR")));
        }
    }

    // The batch read from more items than its bytes: the three whole items.
    MDObjectPtr Set = Object(D.All);
    DataChunkPtr Data = FromVector({0x70, 0x05, 0, 20, 0, 0, 0, 5, 0, 0, 0, 4, 0, 1, 9, 9, 0, 2, 9, 9, 0, 3, 9, 9});
    Set->ReadValue(*Data);
    // Of the five items claimed, only the three whole 4-byte items are read. Each gives its first
    // two bytes as a UInt16: 1, 2, 3.
    EXPECT_EQ("1, 2, 3", Set->Child(Key(D.Numbers))->GetString());
}

TEST(KLVRead, NestedReferenceWithoutATargetClass)
{
    const KLVDictionary& D = KLV();
    // The static guard adds Orphan to All only once, even when the test is run several times in
    // one process.
    static MDOTypePtr Orphan;
    if (!Orphan) {
        Orphan = test::Item("Orphan", D.StrongRef, 0x701e, D.All);
        Orphan->SetRefType(TYPEREFSTRONG);
        Orphan->SetRefFlag(true);
    }
    MDObjectPtr Set = Object(D.All);
    // Orphan's 6 bytes hold a NestedValue item, but with no target class the item is dropped.
    // Count is still read, and all 16 bytes are consumed.
    DataChunkPtr Data = FromVector({0x70, 0x1e, 0, 6, 0x71, 0x01, 0, 2, 0, 5, 0x70, 0x01, 0, 2, 0, 1});
    MessageCapture Capture;
    EXPECT_EQ(16u, Set->ReadValue(*Data));
    EXPECT_EQ("Count", ChildNames(Set));
    EXPECT_THAT(Capture.Text(),
                HasSubstr("All/Orphan at 0x00000000 in memory buffer is a nested reference with no known target class\n"));
}

TEST(KLVRead, NestedReferencesHoldTheirTarget)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    // Nested's 6 value bytes are a complete NestedValue item (71 01, length 2, value 5), read in
    // place as a NestedTarget set.
    DataChunkPtr Data = FromVector({0x70, 0x01, 0, 2, 0, 1, 0x70, 0x0c, 0, 6, 0x71, 0x01, 0, 2, 0, 5});
    EXPECT_EQ(16u, Set->ReadValue(*Data));
    EXPECT_EQ("Count|Nested", ChildNames(Set));

    MDObjectPtr Nested = Set->Child(Key(D.Nested));
    MDObjectPtr Target = Nested->GetLink();
    ASSERT_TRUE(Target);
    EXPECT_EQ("NestedTarget", Target->Name());
    EXPECT_EQ(5u, Target->GetUInt(Key(D.NestedValue), 0));
    EXPECT_EQ("NestedValue", ChildNames(Target));
    // The item holds a 16-byte identifier, although the bytes in the buffer held the 6-byte nested
    // set.
    EXPECT_EQ(16u, Nested->Value.Size);   // the identifier it was given
    EXPECT_FALSE(Set->IsModified());

    // The target hangs under its reference item: its location is the item's.
    EXPECT_EQ(Nested.GetPtr(), MDObjectPtr(Target->GetParent()).GetPtr());
    EXPECT_EQ("All/Nested/NestedTarget", Target->FullName());
    // The target starts 4 bytes after the Nested item: its 2-byte tag and 2-byte length.
    EXPECT_EQ(Nested->GetLocation() + 4, Target->GetLocation());

    // Written back in place, the same bytes.
    DataChunkPtr Again = Set->WriteValue();
    // Writing back puts the nested set in place again, not the 16-byte identifier, so the bytes
    // match the input.
    EXPECT_EQ(Hex(Data), Hex(Again));
}

TEST(KLVRead, Locations)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    DataChunkPtr Data = FromVector({0x70, 0x01, 0, 2, 0, 1, 0x70, 0x04, 0, 4, 0, 7, 0, 8});
    Set->ReadValue(*Data);
    // Locations are counted from the position given here. Count takes 6 bytes, so Values starts at
    // 0x1000 + 20 + 6 = 0x101a, and its first element starts 4 bytes later, past Values' tag and
    // length.
    Set->SetReadPosition(MXFFilePtr(), 0x1000, 20);
    MDObjectPtr Values = Set->Child(Key(D.Values));
    EXPECT_EQ(0x1000 + 20 + 6, Values->GetLocation());
    EXPECT_EQ(0x1000 + 20 + 6 + 4, MDObjectPtr(Values->front().second)->GetLocation());
    EXPECT_EQ("0x0000101a in memory buffer", Values->GetSourceLocation());
}

TEST(KLVRead, Packs)
{
    const KLVDictionary& D = KLV();
    // PackA, PackB, PackText with BER lengths.
    DataChunkPtr Good = FromVector({0x83, 0, 0, 2, 0, 9, 0x83, 0, 0, 4, 0, 0, 0, 8, 0x82, 0, 2, 0, 'x'});
    MDObjectPtr Pack = Object(D.Pack);
    MessageCapture Capture;
    EXPECT_EQ(19u, Pack->ReadValue(*Good));
    EXPECT_EQ(9u, Pack->Child(D.PackA)->GetUInt());
    EXPECT_EQ("x", Pack->Child(D.PackText)->GetString());
    EXPECT_THAT(Capture.Text(), Not(HasSubstr("Warning")));
    EXPECT_THAT(Capture.Text(), HasSubstr("vevido debug: Reading pack at 0x00000000\n"));

    // A member of length 0 keeps its value and is not modified.
    MDObjectPtr Zero = Object(D.Pack);
    // Lengths 0x80 (zero), 84 00 00 00 04 with 4 bytes, and 0x80 again: 1 + 5 + 4 + 1 = 11 bytes.
    DataChunkPtr ZeroA = FromVector({0x80, 0x84, 0, 0, 0, 4, 0, 0, 0, 1, 0x80});
    EXPECT_EQ(11u, Zero->ReadValue(*ZeroA));
    EXPECT_EQ(7u, Zero->Child(D.PackA)->GetUInt());   // its default
    EXPECT_FALSE(Zero->IsModified());

    // Extra bytes, and too few.
    Capture.Clear();
    // Three zero lengths fill every member, and the trailing 0xee is extra.
    DataChunkPtr Extra = FromVector({0x80, 0x80, 0x80, 0xee});
    Object(D.Pack)->ReadValue(*Extra);
    EXPECT_THAT(Capture.Text(),
                HasSubstr("vevido Warning: Extra bytes found parsing buffer for TestPack in MDObject::ReadValue()\n"));
    Capture.Clear();
    // 82 00 01 claims a 1-byte PackA value, but no bytes follow it. The 3 bytes read are reported,
    // with a warning.
    DataChunkPtr Few = FromVector({0x82, 0, 1});
    EXPECT_EQ(3u, Object(D.Pack)->ReadValue(*Few));
    EXPECT_THAT(Capture.Text(), HasSubstr("vevido Warning: Not enough bytes in buffer for TestPack at 0x00000000 in "
                                          "memory buffer\n"));
    Capture.Clear();
    DataChunkPtr None(new DataChunk);
    EXPECT_EQ(0u, Object(D.Pack)->ReadValue(*None));
    EXPECT_THAT(Capture.Text(), HasSubstr("Not enough bytes in buffer for TestPack"));
    Capture.Clear();
    // 84 00 00 00 09 claims 9 value bytes, and only 2 remain.
    DataChunkPtr Long = FromVector({0x84, 0, 0, 0, 9, 0, 1});
    Object(D.Pack)->ReadValue(*Long);
    EXPECT_THAT(Capture.Text(), HasSubstr("Not enough bytes for value for TestPack at 0x00000000 in memory buffer\n"));
}

TEST(KLVRead, FixedPacksAndThePartitionArray)
{
    const KLVDictionary& D = KLV();
    // The partition array has no length field and takes every byte but the last 4. Here that is
    // one pair: BodySID 1 and a UInt64 offset 0x10. The final 4 bytes give Length 0x2c, for 16
    // bytes in total.
    DataChunkPtr Data = FromVector({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x2c});
    MDObjectPtr Rip = Object(D.FixedPack);
    MessageCapture Capture;
    EXPECT_EQ(16u, Rip->ReadValue(*Data));
    EXPECT_EQ(1u, Rip->Child(D.PartitionArray)->size());
    EXPECT_EQ(0x2cu, Rip->Child(D.RipLength)->GetUInt());
    EXPECT_THAT(Capture.Text(), Not(HasSubstr("Warning")));

    // With four bytes or fewer the array reads nothing.
    DataChunkPtr Four = FromVector({0, 0, 0, 0x2c});
    MDObjectPtr Small = Object(D.FixedPack);
    EXPECT_EQ(4u, Small->ReadValue(*Four));
    EXPECT_EQ(0u, Small->Child(D.PartitionArray)->size());
    EXPECT_EQ(0x2cu, Small->Child(D.RipLength)->GetUInt());
}

// Batches and arrays read by the object itself (no traits of their own).
TEST(KLVRead, ElementsWithoutTraits)
{
    // Traits are removed before the read, so the object's own batch and array code runs.
    // BasicArray traits are put back afterwards only so GetString can format the elements as "1,
    // 2, 3".
    const KLVDictionary& D = KLV();
    struct Case {
        const char* Name;
        MDOTypePtr Class;
        std::vector<int> Data;
        UInt64 Consumed;
        const char* Elements;
        int Reports;
        const char* Message;
    };
    // Batches start with a 4-byte count and a 4-byte item size. With an item size of 4 and UInt16
    // elements, each item gives its first two bytes and the 9 9 after them is ignored. When the
    // size is 0, only the 8 header bytes are consumed, even with bytes behind them.
    const Case Cases[] = {
        {"3 bytes", D.Numbers, {0, 0, 1}, 3, "", 2,
         "Malformed batch found in Numbers at 0x00000000 in memory buffer - total bytes = 3\n"},
        {"a count of 0 and half a size", D.Numbers, {0, 0, 0, 0, 0, 0}, 6, "", 1, "total bytes = 6\n"},
        {"three items of 4 bytes", D.Numbers, {0, 0, 0, 3, 0, 0, 0, 4, 0, 1, 9, 9, 0, 2, 9, 9, 0, 3, 9, 9}, 20,
         "1, 2, 3", 0, ""},
        {"a count of 5 over 3 items", D.Numbers, {0, 0, 0, 5, 0, 0, 0, 4, 0, 1, 9, 9, 0, 2, 9, 9, 0, 3, 9, 9}, 20,
         "1, 2, 3", 1, "item size = 4, count = 5, but bytes = 12\n"},
        {"items of no bytes", D.Numbers, {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, 8, "", 1,
         "item size = 0, count = 4294967295, but bytes = 0\n"},
        {"items of no bytes with bytes behind", D.Numbers, {0, 0, 0, 9, 0, 0, 0, 0, 1, 2}, 8, "", 1,
         "item size = 0, count = 9, but bytes = 2\n"},
        {"an array", D.Values, {0, 1, 0, 2, 0, 3}, 6, "1, 2, 3", 0, ""},
        {"an empty array", D.Values, {}, 0, "", 0, ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        MDObjectPtr Item = Object(C.Class);
        Item->SetTraits(nullptr);
        DataChunkPtr Data = FromVector(C.Data);
        MessageCapture Capture;
        EXPECT_EQ(C.Consumed, Item->ReadValue(*Data));
        Item->SetTraits(MDTraits::Find("vevido::MDTraits_BasicArray"));
        EXPECT_EQ(C.Elements, Item->GetString());
        std::string Text = Capture.Text();
        int Reports = 0;
        // The search restarts one character past each match, so every "Malformed batch" report is
        // counted.
        for (std::string::size_type At = Text.find("Malformed batch"); At != std::string::npos;
             At = Text.find("Malformed batch", At + 1)) {
            ++Reports;
        }
        EXPECT_EQ(C.Reports, Reports);
        if (*C.Message) {
            EXPECT_THAT(Text, HasSubstr(C.Message));
        }
    }
}

// The element type has size 2 and no traits, so the first element reads nothing. The array stops
// there: 0 bytes consumed, one element kept.
TEST(KLVRead, ArraysStopAtAnElementThatReadsNothing)
{
    const KLVDictionary& D = KLV();
    static MDOTypePtr Class;
    if (!Class) {
        MDTypePtr Unit = test::Basic("NoTraitsUnit", 2);
        Unit->SetTraits(nullptr);
        Class = test::Item("NoTraitsList", test::Array("NoTraitsList", Unit), 0x7020, D.All);
    }
    MDObjectPtr Item = Object(Class);
    Item->SetTraits(nullptr);
    DataChunkPtr Data = FromVector({0, 1, 0, 2});
    EXPECT_EQ(0u, Item->ReadValue(*Data));
    EXPECT_EQ(1u, Item->size());
}

TEST(KLVRead, OldStyleElementsCycleThroughDeclaredClasses)
{
    const KLVDictionary& D = KLV();
    static MDOTypePtr OldBatch;
    if (!OldBatch) {
        OldBatch = test::Item("OldBatch", D.U16Batch, 0x701f, D.All);
        test::Item("OldFirst", D.UInt8, 0, OldBatch);
        test::Item("OldSecond", D.UInt16, 0, OldBatch);
    }
    MDObjectPtr Item = Object(OldBatch);
    Item->SetTraits(nullptr);
    // Two entries of 4 bytes each. Each entry fills the declared sub-items in order, OldFirst (1
    // byte) and then OldSecond (2 bytes), and its fourth byte 0xee is skipped. So entry one gives
    // 1 and 2, and entry two gives 3 and 4.
    DataChunkPtr Data = FromVector({0, 0, 0, 2, 0, 0, 0, 4, 1, 0, 2, 0xee, 3, 0, 4, 0xee});
    MessageCapture Capture;
    EXPECT_EQ(16u, Item->ReadValue(*Data));
    EXPECT_EQ("OldFirst|OldSecond|OldFirst|OldSecond", ChildNames(Item));
    EXPECT_EQ(4u, MDObjectPtr(Item->back().second)->GetUInt());
    EXPECT_THAT(Capture.Text(), HasSubstr("vevido Warning: Entered dead code for reading old-style batches/arrays "
                                          "for OldBatch\n"));

    // Bytes ending inside an entry.
    Capture.Clear();
    // A count of 1 with an entry size of 1, followed by one byte.
    DataChunkPtr Cut = FromVector({0, 0, 0, 1, 0, 0, 0, 1, 1});
    Item->ReadValue(*Cut);
    EXPECT_THAT(Capture.Text(), HasSubstr("Multiple OldBatch at 0x00000000 in memory buffer does not contain an "
                                          "integer number of sub-items\n"));
}

TEST(KLVRead, HostileCountsAreBounded)
{
    // A batch claiming 2^32 - 1 items of one byte with three bytes behind it.
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    // Labels item, length 11: a count of 0xffffffff with item size 1, but only 3 bytes behind it.
    // Three items are made and all 4 + 11 = 15 bytes are consumed.
    DataChunkPtr Data = FromVector({0x70, 0x14, 0, 11, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1, 1, 2, 3});
    EXPECT_EQ(15u, Set->ReadValue(*Data));
    EXPECT_EQ(3u, Set->Child(Key(D.LabelList))->size());

    // A long run of OID continuation bytes is only a key that does not end.
    MDObjectPtr Oid = Object(D.OidSet);
    // Every 0x80 byte has the continuation bit set, so the OID key never ends. No item is read and
    // 0 bytes are consumed.
    DataChunkPtr Run(new DataChunk(1000));
    std::memset(Run->Data, 0x80, Run->Size);
    EXPECT_EQ(0u, Oid->ReadValue(*Run));
}

} // namespace
} // namespace vevido
