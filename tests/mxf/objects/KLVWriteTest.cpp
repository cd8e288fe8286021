// Writing objects as KLV: keys, lengths, local tags, batches and packs, and
// what is left out when it cannot be written soundly.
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
using test::Key;
using test::KLV;
using test::KLVDictionary;
using test::Object;
using test::Value;
using ::testing::HasSubstr;

std::string KeyHex(const UL& Label)
{
    // The 16 label bytes are wrapped in a DataChunk so their text form matches the spaced hex that
    // Hex gives for whole chunks.
    return DataChunk(16, Label.GetValue()).GetString();
}

// The bytes after the 16-byte key and the 4-byte BER length.
std::string ValueHex(const DataChunkPtr& Written)
{
    // With fewer than 20 bytes there is not even a whole key and length, so a marker string is
    // returned instead of reading past the data.
    if (Written->Size < 20) return "(short)";
    return DataChunk(Written->Size - 20, Written->Data + 20).GetString();
}

TEST(KLVWrite, ASmallSetExactly)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.Plain);
    Set->SetUInt(Key(D.PlainValue), 0x1234);
    DataChunkPtr Written = Set->WriteObject(Primer::Create());
    // The expected bytes are: key, then BER long form 83 with three length bytes giving 6, then
    // tag 76 01, two-byte length 00 02 and value 12 34, which is 6 bytes in all.
    EXPECT_EQ(KeyHex(Key(D.Plain)) + " 83 00 00 06 76 01 00 02 12 34", Hex(Written));

    // Nothing in it: the key and a BER length of 0.
    EXPECT_EQ(KeyHex(Key(D.Plain)) + " 83 00 00 00", Hex(Object(D.Plain)->WriteObject()));
}

TEST(KLVWrite, OpenCodingByteOfSetKeys)
{
    struct Case {
        KeyFormat Keys;
        LengthFormat Lengths;
        UInt8 Byte;
    };
    // Byte 5 of a set key records its key and length coding. For example, KEYFORMAT_2 gives 0x13
    // with BER lengths and 0x53 with two-byte lengths. UL keys give 0x01 whatever the length form.
    // The two unsupported pairs keep the 0x7f from the label and log an error.
    static const Case Cases[] = {
        {KEYFORMAT_1, LENFORMAT_1, 0x23},  {KEYFORMAT_1, LENFORMAT_2, 0x43},   {KEYFORMAT_1, LENFORMAT_BER, 0x03},
        {KEYFORMAT_1, LENFORMAT_4, 0x63},  {KEYFORMAT_2, LENFORMAT_1, 0x33},   {KEYFORMAT_2, LENFORMAT_2, 0x53},
        {KEYFORMAT_2, LENFORMAT_BER, 0x13}, {KEYFORMAT_2, LENFORMAT_NONE, 0x73}, {KEYFORMAT_OID, LENFORMAT_1, 0x2b},
        {KEYFORMAT_OID, LENFORMAT_2, 0x4b}, {KEYFORMAT_OID, LENFORMAT_BER, 0x0b}, {KEYFORMAT_OID, LENFORMAT_4, 0x6b},
        {KEYFORMAT_UL, LENFORMAT_1, 0x01}, {KEYFORMAT_UL, LENFORMAT_BER, 0x01}, {KEYFORMAT_NONE, LENFORMAT_2, 0x7f},
        {KEYFORMAT_4, LENFORMAT_2, 0x7f},
    };
    // The classes are kept in a static and built only once, so a repeated run does not register
    // the same names and labels twice. KLV() is called first so the test dictionary is loaded
    // before these classes are added.
    static std::vector<MDOTypePtr> Classes;
    if (Classes.empty()) {
        KLV();
        int n = 0;
        for (const Case& C : Cases) {
            // Byte 14 is 0x10 plus the case index, so every label differs. n is incremented before
            // the name is built, so the names run Open1 to Open16.
            ULPtr Label = test::MakeUL({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x7f, 0x01, 0x01, 0x0d, 0x01, 0x7e, 0x02, 0x00,
                                        0x00, 0x10 + n++, 0x00});
            Classes.push_back(test::Set("Open" + std::to_string(n), Label, nullptr, C.Keys, C.Lengths));
        }
    }
    for (size_t i = 0; i < Classes.size(); ++i) {
        SCOPED_TRACE(i);
        MessageCapture Capture;
        DataChunkPtr Written = Object(Classes[i])->WriteObject();
        // An empty set is just the key plus a 4-byte BER length, which is 20 bytes.
        ASSERT_EQ(20u, Written->Size);
        EXPECT_EQ(Cases[i].Byte, Written->Data[5]);
        if (Cases[i].Byte == 0x7f)
            EXPECT_THAT(Capture.Text(), HasSubstr("Unsupported Key/Length format for Open"));
        else
            EXPECT_EQ("", Capture.Text());
    }

    // Only set and pack labels (byte 4 0x02) are rewritten.
    MDOTypePtr Item = MDOType::Find(std::string("OpenItem"));
    // The item class is looked up by name first, so it is created only once across repeated runs.
    if (!Item)
        Item = test::Item("OpenItem", KLV().UInt16, 0, nullptr,
                          test::MakeUL({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x7f, 0x01, 0x01, 0x0d, 0x01, 0x7e, 0x03, 0, 0, 1, 0}));
    // Byte 4 of the item label is 0x01, not 0x02, so byte 5 keeps its 0x7f. The value is the two
    // zero bytes of an unset UInt16.
    EXPECT_EQ("06 0e 2b 34 01 7f 01 01 0d 01 7e 03 00 00 01 00 83 00 00 02 00 00", Hex(Object(Item)->WriteObject()));
}

TEST(KLVWrite, DynamicTagsForItemsWithoutAClass)
{
    const KLVDictionary& D = KLV();
    const UL First(test::MakeUL({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x0f, 0x7f, 0, 0, 0, 0, 0, 1}));
    const UL Second(test::MakeUL({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x0f, 0x7f, 0, 0, 0, 0, 0, 2}));

    MDObjectPtr Set = Object(D.Plain);
    // First is not in the dictionary, so the child is typed Unknown and has no static tag.
    Set->SetValue(First, *ChunkOf({0xaa, 0xbb}));
    EXPECT_EQ("Unknown", Set->Child(First)->GetType()->Name());

    PrimerPtr Tags = Primer::Create();
    // The primer gives the unknown label the dynamic tag ff ff. Writing again through the same
    // primer finds the existing entry and reuses that tag.
    EXPECT_EQ("ff ff 00 02 aa bb", ValueHex(Set->WriteObject(Tags)));
    EXPECT_EQ("ff ff 00 02 aa bb", ValueHex(Set->WriteObject(Tags)));   // the same tag again

    Set->SetValue(Second, *ChunkOf({0xcc}));
    // The next unknown label gets ff fe, one below the last one given.
    EXPECT_EQ("ff ff 00 02 aa bb ff fe 00 01 cc", ValueHex(Set->WriteObject(Tags)));

    // Read back through the same primer: the items keep their labels.
    MDObjectPtr Read = test::ReadBack(Set->WriteObject(Tags), Tags);
    ASSERT_TRUE(Read->Child(Second));
    EXPECT_EQ("cc", Hex(Read->Child(Second)->Value));
}

TEST(KLVWrite, BatchHeaders)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    MDObjectPtr Labels = Set->AddChild(Key(D.LabelList));
    // An empty batch still writes its 8-byte header: a 4-byte count and a 4-byte entry size, both
    // zero.
    EXPECT_EQ("70 14 00 08 00 00 00 00 00 00 00 00", ValueHex(Set->WriteObject(Primer::Create())));

    Labels->Resize(3);
    for (MDObjectULPair& Entry : *Labels) Entry.second->SetString("urn:smpte:ul:060e2b34.0101.0101.01011502.00000000");
    std::string Written = ValueHex(Set->WriteObject(Primer::Create()));
    // With three labels, the length is 0x38, which is 8 header bytes plus 3 × 16. The header gives
    // count 3 and size 0x10.
    EXPECT_EQ("70 14 00 38 00 00 00 03 00 00 00 10 06 0e 2b 34", Written.substr(0, 47));
    // The hex text has three characters per byte minus the last space, so (size + 1) / 3 is the
    // byte count: 4 (tag and length) + 8 (header) + 48 = 60.
    EXPECT_EQ(3 * 16 + 12, static_cast<int>((Written.size() + 1) / 3));

    // The value alone carries the same header.
    EXPECT_EQ("00 00 00 03 00 00 00 10", Hex(Labels->WriteValue()).substr(0, 23));
}

TEST(KLVWrite, Packs)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Pack = Object(D.Pack);
    // A pack's members have no keys, only their own BER lengths: 4+2, 4+4 and 4+0 bytes, which is
    // 0x12.
    EXPECT_EQ(KeyHex(Key(D.Pack)) + " 83 00 00 12 83 00 00 02 00 07 83 00 00 04 00 00 00 00 83 00 00 00",
              Hex(Pack->WriteObject()));

    // A missing member is reported and left out; the length covers the rest.
    Pack->RemoveChild(D.PackB);
    MessageCapture Capture;
    // Without PackB, the length shrinks to 0x0a, which is 6 + 4, and an error names the missing
    // member.
    EXPECT_EQ(KeyHex(Key(D.Pack)) + " 83 00 00 0a 83 00 00 02 00 07 83 00 00 00", Hex(Pack->WriteObject()));
    EXPECT_EQ("VEVIDO ERROR: Pack TestPack is missing sub-item TestPack/PackB\n", Capture.Text());

    // A fixed pack writes its members back to back.
    MDObjectPtr Rip = Object(D.FixedPack);
    MDObjectPtr Pairs = Rip->Child(D.PartitionArray);
    Pairs->Resize(2);
    Pairs->front().second->Child(std::string("BodySID"))->SetUInt(1);
    Pairs->front().second->Child(std::string("ByteOffset"))->SetUInt64(0x10);
    Pairs->back().second->Child(std::string("BodySID"))->SetUInt(2);
    Pairs->back().second->Child(std::string("ByteOffset"))->SetUInt64(0x100);
    Rip->Child(D.RipLength)->SetUInt(0x2c);
    DataChunkPtr Written = Rip->WriteObject();
    EXPECT_EQ("00 00 00 01 00 00 00 00 00 00 00 10 00 00 00 02 00 00 00 00 00 00 01 00 00 00 00 2c",
              ValueHex(Written));

    // Read back, the array leaves the last member its 4 bytes.
    MDObjectPtr Read = test::ReadBack(Written, nullptr);
    EXPECT_EQ(2u, Read->Child(D.PartitionArray)->size());
    EXPECT_EQ(0x2cu, Read->Child(D.RipLength)->GetUInt());
    EXPECT_TRUE(Read->ValueEquals(Rip.GetPtr()));
}

TEST(KLVWrite, OneByteAndOidTags)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Oid = Object(D.OidSet);
    Oid->SetUInt(*D.OidSet->Child("A")->GetTypeUL(), 5);
    Oid->SetUInt(*D.OidSet->Child("B")->GetTypeUL(), 6);
    DataChunkPtr Written = Oid->WriteObject();
    // OID tags are written in base-128 groups, with the high bit set on every byte but the last: A
    // takes two bytes (81 01) and B three (81 80 00). Both values follow 4-byte BER lengths.
    EXPECT_EQ("81 01 83 00 00 02 00 05 81 80 00 83 00 00 04 00 00 00 06", ValueHex(Written));
    MDObjectPtr Read = test::ReadBack(Written, nullptr);
    EXPECT_EQ(6u, Read->GetUInt(*D.OidSet->Child("B")->GetTypeUL(), 0));

    MDObjectPtr One = Object(D.OneByteSet);
    One->SetUInt(*D.OneByteSet->Child("A")->GetTypeUL(), 7);
    Written = One->WriteObject();
    // This set uses one-byte tags and one-byte lengths: tag 11, length 02, value 00 07.
    EXPECT_EQ("11 02 00 07", ValueHex(Written));
    EXPECT_EQ(7u, test::ReadBack(Written, nullptr)->GetUInt(*D.OneByteSet->Child("A")->GetTypeUL(), 0));

    // Full labels as keys.
    MDObjectPtr Keyed = Object(D.ULSet);
    Keyed->SetUInt(*D.ULSet->Child("A")->GetTypeUL(), 8);
    Written = Keyed->WriteObject();
    // ULSet's keys are the full 16-byte child labels, each followed by a BER length.
    EXPECT_EQ(KeyHex(*D.ULSet->Child("A")->GetTypeUL()) + " 83 00 00 02 00 08", ValueHex(Written));
    EXPECT_EQ(8u, test::ReadBack(Written, nullptr)->GetUInt(*D.ULSet->Child("A")->GetTypeUL(), 0));
}

TEST(KLVWrite, ABatchTooLongForTwoByteLengthsUsesTheEscape)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    MDObjectPtr Numbers = Set->AddChild(Key(D.Numbers));
    // 0x8000 two-byte entries plus the 8-byte header come to 0x10008 bytes, more than a two-byte
    // length can hold.
    Numbers->Resize(0x8000);
    Numbers->SetInt(7);
    Set->SetUInt(Key(D.Count), 9);

    PrimerPtr Tags = Primer::Create();
    DataChunkPtr Written = Set->WriteObject(Tags);
    // ff ff after the tag 70 05 marks the escape; then comes the header, with count 0x8000 and
    // size 2, and then the first entry 7.
    EXPECT_EQ("70 05 ff ff 00 00 80 00 00 00 00 02 00 07", ValueHex(Written).substr(0, 41));
    // The size is key and length (20), tag and escape (4), header (8), the entries (0x10000), and
    // Count as tag, length and value (6).
    EXPECT_EQ(20u + 4 + 8 + 0x10000 + 6, Written->Size);

    MDObjectPtr Read = test::ReadBack(Written, Tags);
    EXPECT_EQ(0x8000u, Read->Child(Key(D.Numbers))->size());
    EXPECT_EQ(9u, Read->GetUInt(Key(D.Count), 0));
}

TEST(KLVWrite, ValuesTooLongForTheirLengthAreLeftOut)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Set = Object(D.All);
    DataChunk Long(70000);
    std::memset(Long.Data, 0x5a, Long.Size);
    Set->SetValue(Key(D.Blob), Long);
    Set->SetUInt(Key(D.Count), 3);

    MessageCapture Capture;
    DataChunkPtr Written = Set->WriteObject(Primer::Create());
    EXPECT_THAT(Capture.Text(),
                HasSubstr("All/Blob is 70000 bytes long, which a 2-byte length cannot give - left out\n"));
    // The 70000-byte blob is not a batch, so it gets no escape and is dropped; only Count (tag 70
    // 01) is written.
    EXPECT_EQ("70 01 00 02 00 03", ValueHex(Written));

    // One-byte lengths: no escape, not even for a batch.
    MDObjectPtr Small = Object(D.ByteLenSet);
    DataChunk Medium(300);
    std::memset(Medium.Data, 0x33, Medium.Size);
    Small->SetValue(*D.ByteLenSet->Child("R")->GetTypeUL(), Medium);
    MDObjectPtr Numbers = Small->AddChild(*D.ByteLenSet->Child("N")->GetTypeUL());
    Numbers->Resize(200);
    Small->SetUInt(*D.ByteLenSet->Child("A")->GetTypeUL(), 4);
    Capture.Clear();
    // Only A is written, as tag 74 01, one-byte length 02, value 00 04. R (300 bytes) and N (200 ×
    // 2 + 8 = 408 bytes) are both over 255 and are left out.
    EXPECT_EQ("74 01 02 00 04", ValueHex(Small->WriteObject()));
    EXPECT_THAT(Capture.Text(), HasSubstr("ByteLenSet/R is 300 bytes long, which a 1-byte length cannot give"));
    EXPECT_THAT(Capture.Text(), HasSubstr("ByteLenSet/N is 408 bytes long, which a 1-byte length cannot give"));

    // Four-byte lengths hold it.
    MDObjectPtr Wide = Object(D.LongSet);
    Wide->SetValue(*D.LongSet->Child("R")->GetTypeUL(), Long);
    // Four-byte lengths take the whole blob: key and length 20, a 2-byte tag and a 4-byte length
    // 6, plus the 70000 bytes.
    EXPECT_EQ(20u + 6 + 70000, Wide->WriteObject()->Size);

    // The length writer itself gives the largest value of its form.
    DataChunkPtr Lengths(new DataChunk);
    // WriteLength returns the bytes it wrote and, when a value overflows the form, writes all ones
    // of that width. BER defaults to 4 bytes (83 00 00 05), and the extra argument of 1 gives the
    // short form 05. NONE writes nothing. Together these give the 12 bytes below.
    EXPECT_EQ(2u, MDObject::WriteLength(Lengths, 0x12345, LENFORMAT_2));
    EXPECT_EQ(1u, MDObject::WriteLength(Lengths, 256, LENFORMAT_1));
    EXPECT_EQ(4u, MDObject::WriteLength(Lengths, 0x123456789ULL, LENFORMAT_4));
    EXPECT_EQ(4u, MDObject::WriteLength(Lengths, 5, LENFORMAT_BER));
    EXPECT_EQ(1u, MDObject::WriteLength(Lengths, 5, LENFORMAT_BER, 1));
    EXPECT_EQ(0u, MDObject::WriteLength(Lengths, 5, LENFORMAT_NONE));
    EXPECT_EQ("ff ff ff ff ff ff ff 83 00 00 05 05", Hex(Lengths));
}

TEST(KLVWrite, ItemsWhoseKeyCannotBeWrittenAreLeftOut)
{
    const KLVDictionary& D = KLV();
    MDObjectPtr Four = Object(D.FourByteSet);
    Four->SetUInt(*D.FourByteSet->Child("A")->GetTypeUL(), 1);
    MessageCapture Capture;
    // Four-byte tags cannot be written, so item A is dropped with an error and the set is left
    // empty with length 0.
    EXPECT_EQ(KeyHex(Key(D.FourByteSet)) + " 83 00 00 00", Hex(Four->WriteObject()));
    EXPECT_EQ("VEVIDO ERROR: Call to WriteKey() for FourByteSet/A, but 4 byte tags not currently supported\n",
              Capture.Text());

    // A value without a key in a set with tags.
    MDObjectPtr Set = Object(D.Plain);
    // The bare UInt16 value has no label, so no key can be written for it. It is left out, while
    // PlainValue is still written.
    Set->AppendChild(Value(D.UInt16));
    Set->SetUInt(Key(D.PlainValue), 2);
    Capture.Clear();
    EXPECT_EQ("76 01 00 02 00 02", ValueHex(Set->WriteObject()));
    EXPECT_EQ("VEVIDO ERROR: Call to WriteKey() for PlainSet/UInt16, but the UL is not known\n", Capture.Text());

    // Other key forms.
    DataChunkPtr Out(new DataChunk);
    MDObjectPtr Item = Object(D.Count);
    Capture.Clear();
    // KEYFORMAT_NONE writes nothing and reports nothing, while KEYFORMAT_UNSPECIFIED writes
    // nothing and logs an error.
    EXPECT_EQ(0u, Item->WriteKey(Out, KEYFORMAT_NONE, nullptr));
    EXPECT_EQ(0u, Item->WriteKey(Out, KEYFORMAT_UNSPECIFIED, nullptr));
    EXPECT_EQ("VEVIDO ERROR: Unsupported Key Format 7 for Count\n", Capture.Text());
    EXPECT_EQ(0u, Out->Size);
    EXPECT_EQ(1u, Item->WriteKey(Out, KEYFORMAT_1, nullptr));
    EXPECT_EQ(3u, Item->WriteKey(Out, KEYFORMAT_OID, nullptr));
    // The one-byte form writes only the low byte 01 of 0x7001. The OID form writes 0x7001 as 1 ×
    // 16384 + 0x60 × 128 + 1, which gives 81 e0 01.
    EXPECT_EQ("01 81 e0 01", Hex(Out));   // tag 0x7001 from the dictionary primer
}

} // namespace
} // namespace vevido
