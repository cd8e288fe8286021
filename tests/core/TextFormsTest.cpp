#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/Identifiers.h"
#include "core/Label.h"
#include "core/Messages.h"

using namespace vevido;

namespace {

typedef std::array<UInt8, 16> Bytes16;

// Labels of these tests live under 06 0e 2b 34 04 01 01 01 0e 7f, which
// nothing else in this executable prints.
Bytes16 TestLabel(UInt8 b10, UInt8 b14 = 0, UInt8 b13 = 0)
{
    return {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0e, 0x7f, b10, 0x01, 0x00, b13, b14, 0x00};
}

ULPtr NewUL(const Bytes16& b)
{
    return new UL(b.data());
}

Bytes16 Mask(int Byte13, int Byte14)
{
    Bytes16 m{};
    m[13] = static_cast<UInt8>(Byte13);
    m[14] = static_cast<UInt8>(Byte14);
    return m;
}

std::string Hex(const UInt8* b, int n)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof(buf), "%02x", b[i]);
        s += buf;
    }
    return s;
}

} // namespace

TEST(Labels, ExactLabelPrintsNameAndDetail)
{
    Bytes16 b = TestLabel(0x01);
    EXPECT_TRUE(Label::Insert("TestExact", "A test label", NewUL(b)));
    EXPECT_EQ(UL(b.data()).GetString(), "TestExact - A test label");
    // The same bytes in a UUID print that way too.
    EXPECT_EQ(UUID(b.data()).GetString(), "TestExact - A test label");

    // A second label with the same bytes is refused; the first stays.
    EXPECT_FALSE(Label::Insert("Other", "Other detail", NewUL(b)));
    EXPECT_EQ(UL(b.data()).GetString(), "TestExact - A test label");

    LabelPtr Found = Label::Find(b.data());
    ASSERT_TRUE(Found);
    EXPECT_EQ(Found->GetName(), "TestExact");
    EXPECT_FALSE(Found->HasMask());
    EXPECT_TRUE(Label::Find(NewUL(b)));
    EXPECT_TRUE(Label::Find(UL(b.data())));
    EXPECT_FALSE(Label::Find(ULPtr()));

    Bytes16 e = TestLabel(0x02);
    EXPECT_TRUE(Label::Insert("EmptyDetail", "", NewUL(e)));
    EXPECT_EQ(UL(e.data()).GetString(), "EmptyDetail - ");
}

TEST(Labels, MaskedLabelWithFewestBitsWins)
{
    Bytes16 Key = TestLabel(0x10);
    EXPECT_TRUE(Label::Insert("Wide", "fourteen bits", NewUL(Key), Mask(0xff, 0x3f).data()));
    EXPECT_TRUE(Label::Insert("Narrow", "three bits", NewUL(Key), Mask(0x00, 0x07).data()));

    Bytes16 Fits = TestLabel(0x10, 0x05);
    EXPECT_EQ(UL(Fits.data()).GetString(), "Narrow - three bits");

    // Only the wide mask fits here.
    Bytes16 WideOnly = TestLabel(0x10, 0x05, 0x33);
    EXPECT_EQ(UL(WideOnly.data()).GetString(), "Wide - fourteen bits");

    // Neither fits: the bracketed form.
    Bytes16 None = TestLabel(0x10, 0x40);
    EXPECT_EQ(UL(None.data()).GetString(), "[060e2b34.0401.0101.0e7f1001.00004000]");
}

TEST(Labels, EqualMaskCountsTakeTheLastInKeyOrder)
{
    // Inserted with the higher key first: key order decides, not insertion.
    Bytes16 High = TestLabel(0x20, 0x01);
    Bytes16 Low = TestLabel(0x20, 0x00);
    EXPECT_TRUE(Label::Insert("HighKey", "", NewUL(High), Mask(0, 0x02).data()));
    EXPECT_TRUE(Label::Insert("LowKey", "", NewUL(Low), Mask(0, 0x01).data()));
    EXPECT_EQ(UL(High.data()).GetString(), "HighKey - ");

    // Same key and mask: the later insertion wins.
    Bytes16 Same = TestLabel(0x21);
    EXPECT_TRUE(Label::Insert("FirstIn", "", NewUL(Same), Mask(0, 0x03).data()));
    EXPECT_TRUE(Label::Insert("SecondIn", "", NewUL(Same), Mask(0, 0x03).data()));
    EXPECT_EQ(UL(TestLabel(0x21, 0x02).data()).GetString(), "SecondIn - ");
}

TEST(Labels, ExactBeatsMasked)
{
    Bytes16 Key = TestLabel(0x30);
    EXPECT_TRUE(Label::Insert("Masked", "", NewUL(Key), Mask(0, 0xff).data()));
    EXPECT_TRUE(Label::Insert("Exact", "", NewUL(Key)));
    EXPECT_EQ(UL(Key.data()).GetString(), "Exact - ");
    EXPECT_EQ(UL(TestLabel(0x30, 0x09).data()).GetString(), "Masked - ");
}

TEST(TextForms, ULWithoutLabel)
{
    const UInt8 Plain[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                             0x06, 0x01, 0x01, 0x04, 0x02, 0x02, 0x00, 0x00};
    EXPECT_EQ(UL(Plain).GetString(), "[060e2b34.0101.0102.06010104.02020000]");
    EXPECT_EQ(UL::FormatString(Plain), "[060e2b34.0101.0102.06010104.02020000]");
}

TEST(TextForms, EndSwappedUUIDPrintsAsTheUUID)
{
    const UInt8 Id[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0x4d, 0xef,
                          0x9b, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    UUIDPtr u = new UUID(Id);
    EXPECT_EQ(u->GetString(), "{12345678-9abc-4def-9b01-020304050607}");
    EXPECT_EQ(UL(u).GetString(), u->GetString());

    // A new UUID reads in the registry form: 38 characters, braced.
    std::string Fresh = UUID().GetString();
    EXPECT_EQ(Fresh.size(), 38u);
    EXPECT_EQ(Fresh.front(), '{');
    EXPECT_EQ(Fresh.back(), '}');
}

TEST(TextForms, UUIDHoldingEndSwappedUL)
{
    // Byte 8 below 0x80 and not a SMPTE prefix: a label held end-swapped.
    const UInt8 Held[16] = {0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x00, 0x00,
                            0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01};
    EXPECT_EQ(UUID(Held).GetString(), "[060e2b34.0401.0101.0d010301.02040000]");
    // A SMPTE label in a UUID without registry entry: braced in order.
    const UInt8 Smpte[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                             0x0d, 0x01, 0x7e, 0x01, 0x02, 0x04, 0x00, 0x00};
    EXPECT_EQ(UUID(Smpte).GetString(), "{060e2b34-0401-0101-0d01-7e0102040000}");
}

TEST(TextForms, UMIDFormsAndRoundTrip)
{
    UMIDPtr m = MakeUMID(4);
    std::string Text = m->GetString();
    EXPECT_EQ(Text.substr(0, 42), "[060a2b34.0101.0101.01010420],13,00,00,00,");
    EXPECT_EQ(Text[42], '{');

    UMID Back;
    Back.SetFromString(Text);
    EXPECT_TRUE(Back == *m);

    // Material number printed bracketed (byte 24 below 0x80).
    UInt8 Raw[32];
    std::memcpy(Raw, m->GetValue(), 32);
    for (int i = 16; i < 32; ++i) Raw[i] = static_cast<UInt8>(i);
    UMID Swapped(Raw);
    std::string SwappedText = Swapped.GetString();
    EXPECT_EQ(SwappedText.substr(42), "[18191a1b.1c1d.1e1f.10111213.14151617]");
    UMID Back2;
    Back2.SetFromString(SwappedText);
    EXPECT_TRUE(Back2 == Swapped);

    // A URN prefix is cut at its last colon; short texts fill with zeros.
    UMID FromUrn;
    FromUrn.SetFromString("urn:smpte:umid:060a2b34.01010101.01010420.13000000.0102");
    EXPECT_EQ(Hex(FromUrn.GetValue(), 32), "060a2b3401010101010104201300000001020000000000000000000000000000");
    UMID Pending;
    Pending.SetFromString("0102a");
    EXPECT_EQ(Hex(Pending.GetValue(), 3), "01020a");
    UMID Empty(Raw);
    Empty.SetFromString("");
    EXPECT_EQ(Hex(Empty.GetValue(), 32), std::string(64, '0'));
}

TEST(TextForms, DefaultFormatCodes)
{
    // Numbered from one counter on first use: the three kinds hold 0, 1
    // and 2 in the order they were first formatted.
    const UInt8 Bytes[32] = {0x06, 0x0e, 0x2b, 0x34};
    UL::FormatString(Bytes);
    UUID::FormatString(Bytes);
    UMID::FormatString(Bytes);

    int Owner[3] = {-1, -1, -1};
    for (int Kind = 0; Kind < 3; ++Kind) {
        for (int Code = 0; Code < 3; ++Code) {
            MessageCapture Capture;
            if (Kind == 0) UL::FormatString(Bytes, Code);
            if (Kind == 1) UUID::FormatString(Bytes, Code);
            if (Kind == 2) UMID::FormatString(Bytes, Code);
            if (Capture.Text().empty()) {
                EXPECT_EQ(Owner[Code], -1) << "code " << Code << " shared";
                Owner[Code] = Kind;
            }
        }
    }
    for (int Code = 0; Code < 3; ++Code) EXPECT_NE(Owner[Code], -1) << "code " << Code << " unused";

    MessageCapture Capture;
    std::string Text = UL::FormatString(Bytes, 7);
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Unknown OutputFormat 7 in UL::FormatString()\n");
    EXPECT_EQ(Text, UL::FormatString(Bytes, -1));
    Capture.Clear();
    UUID::FormatString(Bytes, 9);
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Unknown OutputFormat 9 in UUID::FormatString()\n");
    Capture.Clear();
    UMID::FormatString(Bytes, -5);
    EXPECT_EQ(Capture.Text(), "VEVIDO ERROR: Unknown OutputFormat -5 in UMID::FormatString()\n");
}

TEST(TextForms, ULFromText)
{
    struct Case {
        const char* Text;
        const char* Hex;
    };
    const char* Op1a = "060e2b34040101010d01030102040000";
    const Case Cases[] = {
        {"urn:x-ul:060e2b34.0401.0101.0d010301.02040000", Op1a},
        {"urn:x-ul:060E2B34.0401.0101.0D010301.02040000", Op1a},
        {"  urn:x-ul:060e2b34.0401.0101.0d010301.02040000 trailing words", Op1a},
        // Twelve bytes given.
        {"urn:x-ul:060e2b34.0401.0101.0d010301", "060e2b34040101010d01030100000000"},
        // Recognised but not decoded.
        {"urn:oid:1.3.52.4.1.1.1.13.1.3.1.2.4.0.0.0", "00000000000000000000000000000000"},
        {"urn:oid:1.3.52", "00000000000000000000000000000000"},
        // Braced GUID: halves exchanged.
        {"{01020304-0506-0708-090a-0b0c0d0e0f10}", "090a0b0c0d0e0f100102030405060708"},
        {"{0d010301-0204-0000-060e-2b3404010101}", Op1a},
        {"0x060e2b34040101010d01030102040000", Op1a},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.04.00.00", Op1a},
        // Subidentifier folding: 84 01 make one byte, a further pair follows.
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.84.01.00.05", "060e2b34040101010d01030102010005"},
        // UUID URN: bytes in text order.
        {"urn:uuid:01020304-0506-0708-090a-0b0c0d0e0f10", "0102030405060708090a0b0c0d0e0f10"},
        {"[060e2b34.0401.0101.0d010301.02040000]", Op1a},
        // A UMID label part reads four values and clears bytes 12-15.
        {"[060a2b34.0101.0101.01010420.13000000]", "060a2b34010101010101042000000000"},
        // Not SMPTE: bytes 8-15 plain.
        {"[8a112233.4455.6677.8899aabb.ccddeeff]", "8a112233445566778899aabbccddeeff"},
        {"Unknown", "00000000000000000000000000000000"},
        {"", "00000000000000000000000000000000"},
        // The dictionary's blank-separated form is none of the templates.
        {"06 0e 2b 34 04 01 01 07 0d 01 03 01 02 0b 01 00", "00000000000000000000000000000000"},
    };
    for (const Case& c : Cases) EXPECT_EQ(Hex(UL(std::string(c.Text)).GetValue(), 16), c.Hex) << c.Text;
}

TEST(TextForms, PrintedLabelsReadBack)
{
    ULPtr r = RandomUL();
    EXPECT_TRUE(UL(r->GetString()) == *r) << r->GetString();
    const UInt8 Plain[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                             0x06, 0x01, 0x01, 0x04, 0x02, 0x02, 0x00, 0x00};
    EXPECT_TRUE(UL(UL(Plain).GetString()) == UL(Plain));
}

TEST(TextForms, StringToUL)
{
    ULPtr p = StringToUL("urn:smpte:ul:060e2b34.04010101.0d010301.02040000");
    ASSERT_TRUE(p);
    EXPECT_EQ(Hex(p->GetValue(), 16), "060e2b34040101010d01030102040000");
    EXPECT_FALSE(StringToUL("060e2b34.0401.zz"));
    EXPECT_FALSE(StringToUL("0102030405060708090a0b0c0d0e"));
}
