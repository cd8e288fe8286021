/*
 * Checks the Primer, a table that maps two-byte tags to 16-byte labels, through its three uses.
 * ReadValue parses a pack value, which is an 8-byte header (entry count, then entry size) followed
 * by entries of tag plus label, and reports each malformed case. Lookup hands out a label's tag,
 * either from its static definition or by counting down dynamic tags. WritePrimer emits the whole
 * table as a KLV. The helpers build pack values byte by byte so each header fault can be set up on
 * its own, and the last test writes a table and reads it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/LabelConstants.h"
#include "core/Messages.h"
#include "mxf/objects/Primer.h"
#include "tests/support/TestDictionary.h"

using namespace vevido;

namespace {

// Big-endian four-byte form, the byte order of the pack header and of the expected output bytes
// below; for example 0x12 gives 00 00 00 12.
std::vector<UInt8> U32(UInt32 V)
{
    return {UInt8(V >> 24), UInt8(V >> 16), UInt8(V >> 8), UInt8(V)};
}

// A Primer Pack value: header, then Count entries of EntrySize bytes.
std::vector<UInt8> PackValue(UInt32 ClaimedCount, UInt32 EntrySize, UInt32 Entries, UInt32 Extra = 0)
{
    // ClaimedCount goes into the header unchecked, so it can disagree with Entries, the number of
    // entries really appended; the mismatch cases rely on that.
    std::vector<UInt8> Out = U32(ClaimedCount);
    std::vector<UInt8> Size = U32(EntrySize);
    Out.insert(Out.end(), Size.begin(), Size.end());
    for (UInt32 i = 0; i < Entries; ++i) {
        // Bytes past the 18 that are used stay 0xee, so an entry size of 20 carries two filler
        // bytes that the reader has to step over.
        std::vector<UInt8> Entry(EntrySize, 0xee);
        Entry[0] = 0x3c;
        // Tags come out as 0x3c01, 0x3c02 and so on, which the test looks up as 0x3c00 + i + 1.
        Entry[1] = UInt8(i + 1);
        const UInt8 Label[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x0e, 0x7a, 0, 0, 0, 0, 0, UInt8(i)};
        // A 17-byte entry has room for only 15 label bytes after the tag, so the copy is cut to
        // fit the entry.
        std::memcpy(Entry.data() + 2, Label, EntrySize >= 18 ? 16 : EntrySize - 2);
        Out.insert(Out.end(), Entry.begin(), Entry.end());
    }
    // Trailing bytes that form no whole entry, used to make the value length uneven.
    Out.insert(Out.end(), Extra, 0x55);
    return Out;
}

// The same label that PackValue writes into the entry with index i, for comparing what ReadValue
// stored.
ULPtr EntryLabel(UInt32 i)
{
    return test::MakeUL({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x0e, 0x7a, 0, 0, 0, 0, 0, int(i)});
}

} // namespace

TEST(Primer, ReadValueCases)
{
    // Result is what ReadValue returns, the bytes it consumed: 8 for the header plus entry size
    // times entries kept, so "two entries" gives 8 + 2 * 18 = 44 and "entry size 20" gives 8 + 2 *
    // 20 = 48. When the header claims more entries than the bytes hold, all 3 present are read (62
    // bytes). When it claims fewer, only the 2 claimed are read (44 of 62). A count of 0xffffffff
    // shows as -1 in the message.
    struct Case {
        const char* Name;
        std::vector<UInt8> Bytes;
        UInt32 Result;
        size_t Entries;
        std::string Errors;
    } Cases[] = {
        {"empty pack", PackValue(0, 18, 0), 8, 0, ""},
        {"two entries", PackValue(2, 18, 2), 44, 2, ""},
        {"too short", std::vector<UInt8>(7, 0), 0, 0, "VEVIDO ERROR: Primer too small, must be at least 8 bytes!\n"},
        {"entry size 17", PackValue(1, 17, 1), 0, 0,
         "VEVIDO ERROR: Malformed vector header in Primer - each entry is 18 bytes, size in vector header is 17\n"},
        {"entry size 20", PackValue(2, 20, 2), 48, 2, ""},
        {"count above the bytes", PackValue(5, 18, 3), 62, 3,
         "VEVIDO ERROR: Malformed vector header in Primer - number of entries is 3, vector header claims 5\n"},
        {"count below the bytes", PackValue(2, 18, 3), 44, 2,
         "VEVIDO ERROR: Malformed vector header in Primer - number of entries is 3, vector header claims 2\n"},
        {"uneven size", PackValue(2, 18, 2, 6), 44, 2, "VEVIDO ERROR: Primer not an integer number of items!\n"},
        {"huge count, no entries", PackValue(0xffffffff, 18, 0), 8, 0,
         "VEVIDO ERROR: Malformed vector header in Primer - number of entries is 0, vector header claims -1\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        PrimerPtr P = Primer::Create();
        MessageCapture Capture;
        // The length is passed explicitly, so the 7-byte vector exercises the minimum of 8.
        EXPECT_EQ(P->ReadValue(C.Bytes.data(), UInt32(C.Bytes.size())), C.Result);
        EXPECT_EQ(P->size(), C.Entries);
        std::string Errors;
        std::string Text = Capture.Text();
        // Only lines starting with the error prefix are kept, because ReadValue also emits a debug
        // line per entry, as the next test shows.
        for (size_t Pos = Text.find("VEVIDO ERROR: "); Pos != std::string::npos;
             Pos = Text.find("VEVIDO ERROR: ", Pos + 1))
            Errors += Text.substr(Pos, Text.find('\n', Pos) - Pos + 1);
        EXPECT_EQ(Errors, C.Errors);
        for (UInt32 i = 0; i < C.Entries; ++i) {
            // Each kept entry must sit under its tag and map to exactly the label PackValue wrote,
            // including the 20-byte case where filler follows the label.
            Primer::iterator it = P->find(0x3c00 + i + 1);
            ASSERT_NE(it, P->end());
            EXPECT_EQ(it->second, *EntryLabel(i));
        }
    }
}

TEST(Primer, ReadValueReportsEachEntry)
{
    std::vector<UInt8> Bytes = PackValue(1, 18, 1);
    PrimerPtr P = Primer::Create();
    MessageCapture Capture;
    P->ReadValue(Bytes.data(), UInt32(Bytes.size()));
    // One debug line for the pack and one per entry, giving the tag as two dot-separated hex bytes
    // and the label in its string form.
    EXPECT_EQ(Capture.Text(), "vevido debug: Reading Primer\nvevido debug:   3c.01 -> " + EntryLabel(0)->GetString() +
                                  "\n");
}

TEST(Primer, ReadValueEmptiesTheTagMapFirst)
{
    PrimerPtr P = Primer::Create();
    // ReadValue must discard this entry: afterwards only the pack's single entry remains.
    P->insert(Primer::value_type(0x1111, *test::NewUL()));
    std::vector<UInt8> Bytes = PackValue(1, 18, 1);
    P->ReadValue(Bytes.data(), UInt32(Bytes.size()));
    EXPECT_EQ(P->size(), 1u);
    EXPECT_EQ(P->count(0x1111), 0u);
}

TEST(Primer, InsertKeepsTheFirstEntryBothWays)
{
    PrimerPtr P = Primer::Create();
    ULPtr A = test::NewUL();
    ULPtr B = test::NewUL();
    EXPECT_TRUE(P->insert(Primer::value_type(0x1000, *A)).second);
    // Insert behaves as std::map does: the second label for tag 0x1000 is refused and the tag
    // keeps label A.
    EXPECT_FALSE(P->insert(Primer::value_type(0x1000, *B)).second);
    EXPECT_EQ(P->find(0x1000)->second, *A);
    // B still got its reverse entry, A keeps its first tag.
    EXPECT_EQ(P->Lookup(B), 0x1000u);
    // Adding A under a second tag does not move its reverse entry, so Lookup still answers the
    // first tag.
    P->insert(Primer::value_type(0x2000, *A));
    EXPECT_EQ(P->Lookup(A), 0x1000u);
}

TEST(Primer, DynamicTagsCountDownAndAreReused)
{
    PrimerPtr P = Primer::Create();
    ULPtr First = test::NewUL();
    ULPtr Second = test::NewUL();
    // A label with no tag gets a dynamic tag counting down from 0xffff. A repeated lookup returns
    // the recorded tag instead of taking a new one.
    EXPECT_EQ(P->Lookup(First), 0xffffu);
    EXPECT_EQ(P->Lookup(Second), 0xfffeu);
    EXPECT_EQ(P->Lookup(First), 0xffffu);
    EXPECT_EQ(P->find(0xfffe)->second, *Second);

    // Tags a file's primer already uses are passed over.
    PrimerPtr FromFile = Primer::Create();
    // Tags already in the table are skipped while counting down, so with 0xffff and 0xfffe taken
    // the next label gets 0xfffd.
    FromFile->insert(Primer::value_type(0xffff, *test::NewUL()));
    FromFile->insert(Primer::value_type(0xfffe, *test::NewUL()));
    EXPECT_EQ(FromFile->Lookup(test::NewUL()), 0xfffdu);
}

TEST(Primer, SuggestedTagOnlyForItsOwnLabel)
{
    PrimerPtr P = Primer::Create();
    ULPtr Mine = test::NewUL();
    ULPtr Theirs = test::NewUL();
    P->insert(Primer::value_type(0x4001, *Theirs));
    P->insert(Primer::value_type(0x4002, *Mine));
    // A suggested tag is taken only when the table already maps it to this same label.
    EXPECT_EQ(P->Lookup(Theirs, 0x4001), 0x4001u);
    // The suggestion stands for another label: the label's own tag wins.
    EXPECT_EQ(P->Lookup(Mine, 0x4001), 0x4002u);
    // A suggestion not in the primer is not taken either.
    ULPtr New = test::NewUL();
    // With no entry for 0x4003 the suggestion is ignored and a dynamic tag is handed out.
    EXPECT_EQ(P->Lookup(New, 0x4003), 0xffffu);
}

TEST(Primer, StaticTagOfTheLabelsClass)
{
    // Two items of one set, defined with static tags 0x7e01 and 0x7e02.
    MDTypePtr Two = test::Basic("PrimerStaticType", 2);
    MDOTypePtr Set = test::Set("PrimerStaticSet");
    MDOTypePtr Item = test::Item("PrimerStaticItem", Two, 0x7e01, Set);
    MDOTypePtr Other = test::Item("PrimerStaticOther", Two, 0x7e02, Set);

    PrimerPtr P = Primer::Create();
    // Lookup takes the class's static tag and records it in the table.
    EXPECT_EQ(P->Lookup(Item->GetTypeUL()), 0x7e01u);
    EXPECT_EQ(P->find(0x7e01)->second, *Item->GetTypeUL());

    // A version variant of the label keeps the static tag.
    UInt8 Variant[16];
    std::memcpy(Variant, Item->GetTypeUL()->GetValue(), 16);
    // A single byte is changed. The lookup still matches the class, and the table entry stays
    // under the class's own label, not the variant.
    Variant[7] = 0x05;
    ULPtr VariantUL(new UL(Variant));
    EXPECT_EQ(P->Lookup(VariantUL), 0x7e01u);
    EXPECT_EQ(P->find(0x7e01)->second, *Item->GetTypeUL());

    // A file primer that gave the static tag to another property: the item
    // gets a dynamic tag, or it would read back as that property.
    PrimerPtr FromFile = Primer::Create();
    FromFile->insert(Primer::value_type(0x7e02, *test::NewUL()));
    // Here 0x7e02 is already bound to another label, so the first dynamic tag, 0xffff, is given
    // instead; a second lookup returns that same recorded tag.
    Tag Given = FromFile->Lookup(Other->GetTypeUL());
    EXPECT_EQ(Given, 0xffffu);
    EXPECT_EQ(FromFile->find(Given)->second, *Other->GetTypeUL());
    EXPECT_EQ(FromFile->Lookup(Other->GetTypeUL()), 0xffffu);
}

TEST(Primer, DynamicTagsRunOut)
{
    PrimerPtr P = Primer::Create();
    P->insert(Primer::value_type(0x8000, *test::NewUL()));
    Tag Last = 0;
    // With 0x8000 taken, the 0x7fff lookups use every tag from 0xffff down to 0x8001, since 0xffff
    // - 0x8001 + 1 = 0x7fff.
    for (int i = 0; i < 0x7fff; ++i) Last = P->Lookup(test::NewUL());
    EXPECT_EQ(Last, 0x8001u);

    MessageCapture Capture;
    ULPtr OneTooMany = test::NewUL();
    // No tag is left, so Lookup returns 0, reports it and records nothing. The table stays at 1 +
    // 0x7fff = 0x8000 entries, and a retry fails the same way.
    EXPECT_EQ(P->Lookup(OneTooMany), 0u);
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Run out of dynamic tags!\n");
    EXPECT_EQ(P->size(), 0x8000u);
    EXPECT_EQ(P->Lookup(OneTooMany), 0u);
}

TEST(Primer, WritePrimerBytes)
{
    // WritePrimer needs the Primer pack class in the dictionary; it is defined here only if it is
    // not already present.
    if (!MDOType::Find(Labels::Primer)) test::Pack("Primer", ULPtr(new UL(Labels::Primer)), LENFORMAT_NONE);

    std::vector<UInt8> Key(Labels::Primer.GetValue(), Labels::Primer.GetValue() + 16);

    // An empty primer.
    {
        DataChunkPtr Buffer(new DataChunk);
        PrimerPtr P = Primer::Create();
        // The 16-byte key, then a BER length in the four-byte 0x83 form holding 8, then the header
        // with count 0 and entry size 0x12 = 18: 16 + 4 + 8 = 28 bytes.
        EXPECT_EQ(P->WritePrimer(Buffer), 28u);
        std::vector<UInt8> Expected = Key;
        for (UInt8 B : {0x83, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x12}) Expected.push_back(B);
        EXPECT_EQ(std::vector<UInt8>(Buffer->Data, Buffer->Data + Buffer->Size), Expected);
    }

    // Entries in ascending tag order, appended behind what the buffer holds.
    ULPtr High = test::NewUL();
    ULPtr Low = test::NewUL();
    PrimerPtr P = Primer::Create();
    // The high tag is inserted first, yet entries are written sorted by tag, so 0x0102 comes
    // before 0x3c0a.
    P->insert(Primer::value_type(0x3c0a, *High));
    P->insert(Primer::value_type(0x0102, *Low));
    DataChunkPtr Buffer(new DataChunk);
    const UInt8 Lead[3] = {0xaa, 0xbb, 0xcc};
    // Bytes already in the buffer stay in front; WritePrimer appends and returns only what it
    // added.
    Buffer->AppendBytes(3, Lead);
    // Key 16, length 4, header 8 and two entries of 18 bytes make 64 bytes, with 0x2c = 44 as the
    // value length.
    EXPECT_EQ(P->WritePrimer(Buffer), 16u + 4 + 8 + 36);
    std::vector<UInt8> Expected = {0xaa, 0xbb, 0xcc};
    Expected.insert(Expected.end(), Key.begin(), Key.end());
    for (UInt8 B : {0x83, 0x00, 0x00, 0x2c, 0, 0, 0, 2, 0, 0, 0, 0x12, 0x01, 0x02}) Expected.push_back(B);
    Expected.insert(Expected.end(), Low->GetValue(), Low->GetValue() + 16);
    Expected.push_back(0x3c);
    Expected.push_back(0x0a);
    Expected.insert(Expected.end(), High->GetValue(), High->GetValue() + 16);
    EXPECT_EQ(std::vector<UInt8>(Buffer->Data, Buffer->Data + Buffer->Size), Expected);

    // The value reads back into the same table.
    PrimerPtr Back = Primer::Create();
    // The value starts after 3 lead bytes, 16 key bytes and 4 length bytes, 23 in all, and all 44
    // value bytes are consumed.
    EXPECT_EQ(Back->ReadValue(Buffer->Data + 3 + 20, UInt32(Buffer->Size - 23)), 44u);
    typedef std::map<Tag, UL> TagMap;
    // Comparing as the underlying std::map checks the tag-to-label entries only.
    EXPECT_EQ(static_cast<const TagMap&>(*Back), static_cast<const TagMap&>(*P));
}
