/*
 * Checks the identifier types UL, UUID and UMID. Construction from null or by default gives
 * all-zero bytes, and a UL made from a UUID exchanges the two eight-byte halves. Matches ignores
 * chosen bytes while == does not ignore the version byte, and ordering is byte-wise unsigned.
 * Fresh UUIDs, random ULs and UMIDs must carry the expected fixed bits and differ from call to
 * call. Inputs are fixed 16-byte tables turned into labels through MakeUL.
 */
#include "core/Identifiers.h"

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace vevido;

namespace {

typedef std::array<UInt8, 16> Bytes16;

// Wraps the array's data pointer so table rows can be plain std::array values.
UL MakeUL(const Bytes16& b)
{
    return UL(b.data());
}

} // namespace

TEST(Identifiers, NullBytesGiveZero)
{
    // The casts select the byte-pointer constructors, and a null pointer there must give all-zero
    // bytes.
    UL u(static_cast<const UInt8*>(nullptr));
    UUID v(static_cast<const UInt8*>(nullptr));
    UMID m(static_cast<const UInt8*>(nullptr));
    const UInt8 Zero[32] = {};
    EXPECT_EQ(0, std::memcmp(u.GetValue(), Zero, 16));
    EXPECT_EQ(0, std::memcmp(v.GetValue(), Zero, 16));
    EXPECT_EQ(0, std::memcmp(m.GetValue(), Zero, 32));
    EXPECT_EQ(0, std::memcmp(UL().GetValue(), Zero, 16));
    // A null ULPtr must also yield zeros.
    EXPECT_EQ(0, std::memcmp(UL(ULPtr()).GetValue(), Zero, 16));
    EXPECT_EQ(UL::Size(), 16);
    EXPECT_EQ(UMID::Size(), 32);
}

TEST(Identifiers, ULFromUUIDExchangesHalves)
{
    Bytes16 b{};
    for (int i = 0; i < 16; ++i) b[i] = static_cast<UInt8>(0x10 + i);
    // Putting 0x8c in byte 8 makes the first byte of the swapped result distinctive; it is checked
    // below as v[0].
    b[8] = 0x8c;
    UUIDPtr Id = new UUID(b.data());
    UL FromId(Id);
    const UInt8* v = FromId.GetValue();
    EXPECT_EQ(v[0], 0x8c);
    EXPECT_EQ(0, std::memcmp(v, b.data() + 8, 8));
    EXPECT_EQ(0, std::memcmp(v + 8, b.data(), 8));

    // Read as a UUID, the label gives back the original only after a
    // second exchange.
    UUIDPtr Again = new UUID(FromId.GetValue());
    EXPECT_FALSE(*Again == *Id);
    UL Twice(Again);
    // A second exchange restores the original order, 10 11 and so on, with 8c back at byte 8.
    EXPECT_EQ(0, std::memcmp(Twice.GetValue(), b.data(), 16));
}

TEST(Identifiers, CopiesAndAssignmentCopyBytesOnly)
{
    Bytes16 b{};
    b[0] = 6;
    b[15] = 9;
    UL a = MakeUL(b);
    // Both the pointer constructor and assignment from *p must give a label equal to a.
    ULPtr p = new UL(a);
    UL FromPtr(p);
    EXPECT_TRUE(FromPtr == a);
    UL c;
    c = *p;
    EXPECT_TRUE(c == a);
}

TEST(Identifiers, MatchesTable)
{
    struct Case {
        Bytes16 This;
        Bytes16 Other;
        bool Match;
        const char* Why;
    };
    // Starting key for several rows; each of those rows differs from it in one or two bytes.
    const Bytes16 SetKey = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00};
    const Case Cases[] = {
        {SetKey, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x13, 0x01, 0x02, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00},
         true, "byte 5 ignored for a set key, byte 7 never compared"},
        {SetKey, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x30, 0x00},
         false, "byte 14 differs"},
        {SetKey, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x02, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00},
         false, "byte 6 differs"},
        {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01},
         {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01},
         false, "byte 5 compared when byte 4 is not 0x02"},
        {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01},
         {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01},
         true, "only the version byte differs"},
        {SetKey, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00},
         false, "byte 4 differs"},
        {SetKey, {0x06, 0x0e, 0x2b, 0x35, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2f, 0x00},
         false, "byte 3 differs"},
        {{0x8a, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         {0x8a, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x99, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         true, "end-swapped UUIDs differing in byte 7 only"},
        {{0x8a, 0x11, 0x22, 0x33, 0x02, 0x55, 0x66, 0x77, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         {0x8a, 0x11, 0x22, 0x33, 0x02, 0x56, 0x66, 0x77, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         false, "the byte 5 allowance holds only for SMPTE labels"},
    };
    for (const Case& c : Cases) {
        UL a = MakeUL(c.This);
        UL b = MakeUL(c.Other);
        // Why is printed to name the failing row.
        EXPECT_EQ(a.Matches(b), c.Match) << c.Why;
        // The allowance hangs on byte 4 of the left label only, but byte 4
        // is compared anyway, so both directions agree.
        EXPECT_EQ(b.Matches(a), c.Match) << c.Why << " (reversed)";
    }
}

TEST(Identifiers, EqualityAndOrder)
{
    Bytes16 a{}, b{};
    a[7] = 1;
    EXPECT_FALSE(MakeUL(a) == MakeUL(b));
    EXPECT_TRUE(MakeUL(a).Matches(MakeUL(b)));   // the version byte is never compared
    a[7] = 0;
    EXPECT_TRUE(MakeUL(a) == MakeUL(b));

    // At every position alone, 0x7f sorts before 0x80, so bytes compare as unsigned and any single
    // position can decide the order.
    for (int i = 0; i < 16; ++i) {
        Bytes16 Low{}, High{};
        Low[i] = 0x7f;
        High[i] = 0x80;
        EXPECT_TRUE(MakeUL(Low) < MakeUL(High)) << i;
        EXPECT_FALSE(MakeUL(High) < MakeUL(Low)) << i;
    }

    std::map<UL, int> Map;
    Map[MakeUL(a)] = 1;
    a[15] = 0xff;
    Map[MakeUL(a)] = 2;
    // Keys differing only in byte 15 are distinct map entries, and the one made before byte 15 was
    // set sorts first.
    EXPECT_EQ(Map.size(), 2u);
    EXPECT_EQ(Map.begin()->second, 1);
}

TEST(Identifiers, NewUUIDsCarryVersionAndVariant)
{
    std::set<std::vector<UInt8>> Seen;
    // Each of 64 fresh UUIDs must have 4 in the high nibble of byte 6 and bits 10 at the top of
    // byte 8, and no two may be equal.
    for (int i = 0; i < 64; ++i) {
        UUID Id;
        const UInt8* v = Id.GetValue();
        EXPECT_EQ(v[6] & 0xf0, 0x40);
        EXPECT_EQ(v[8] & 0xc0, 0x80);
        Seen.insert(std::vector<UInt8>(v, v + 16));
    }
    EXPECT_EQ(Seen.size(), 64u);
}

TEST(Identifiers, RandomULIsEndSwappedUUID)
{
    ULPtr a = RandomUL();
    ULPtr b = RandomUL();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(*a == *b);
    // The UUID's variant byte is now byte 0; its version nibble byte 14.
    EXPECT_EQ(a->GetValue()[0] & 0xc0, 0x80);
    EXPECT_EQ(a->GetValue()[14] & 0xf0, 0x40);
}

TEST(Identifiers, MakeUMID)
{
    struct Case {
        Int32 Type;
        UInt8 Byte7;
        UInt8 Byte10;
    };
    // Byte 7 is 0x05 for types 5 and 15 and 0x01 for types 4 and 0; byte 10 carries the type
    // itself.
    const Case Cases[] = {{4, 0x01, 0x04}, {5, 0x05, 0x05}, {15, 0x05, 0x0f}, {0, 0x01, 0x00}};
    for (const Case& c : Cases) {
        UMIDPtr m = MakeUMID(c.Type);
        const UInt8* v = m->GetValue();
        const UInt8 Head[16] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, c.Byte7,
                                0x01, 0x01, c.Byte10, 0x20, 0x13, 0x00, 0x00, 0x00};
        EXPECT_EQ(0, std::memcmp(v, Head, 16)) << c.Type;
        // Bytes 16 to 31 hold a fresh UUID, so its version and variant bits appear at offsets 22
        // and 24.
        EXPECT_EQ(v[16 + 6] & 0xf0, 0x40);
        EXPECT_EQ(v[16 + 8] & 0xc0, 0x80);
    }
    // The first 16 bytes are the same for equal types, so two UMIDs of one type must differ in
    // their UUID part.
    EXPECT_FALSE(*MakeUMID(4) == *MakeUMID(4));
}
