// Big-endian numbers and BER lengths: the readers every layer shares.
#include "core/ByteOrder.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/BER.h"
#include "core/Helpers.h"

using namespace vevido;

namespace {

// Largest 32-bit value, the limit most cases pass to DecodeBER.
constexpr UInt64 Max32 = 0xffffffffULL;
// Largest value of a signed 64-bit integer.
constexpr UInt64 Max63 = static_cast<UInt64>(std::numeric_limits<Int64>::max());

} // namespace

TEST(ByteOrder, ReadsAndWritesMostSignificantFirst)
{
    // The first and last bytes have their top bit set, so a reader that sign-extended bytes would
    // give wrong values.
    const UInt8 Bytes[8] = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf8};
    // Width 0 reads nothing and yields 0.
    EXPECT_EQ(GetBigEndian(Bytes, 0), 0u);
    EXPECT_EQ(GetBigEndian(Bytes, 1), 0x81u);
    EXPECT_EQ(GetBigEndian(Bytes, 3), 0x810203u);
    EXPECT_EQ(GetBE16(Bytes), 0x8102u);
    EXPECT_EQ(GetBE32(Bytes), 0x81020304u);
    EXPECT_EQ(GetBE64(Bytes), 0x81020304050607f8ull);

    for (unsigned Width = 0; Width <= 8; ++Width) {
        // Exactly Width bytes are written: the guard bytes stay.
        std::vector<UInt8> Out(10, 0xee);
        PutBigEndian(Out.data() + 1, GetBigEndian(Bytes, Width), Width);
        EXPECT_EQ(Out[0], 0xee) << Width;
        EXPECT_EQ(Out[1 + Width], 0xee) << Width;
        EXPECT_TRUE(std::equal(Bytes, Bytes + Width, Out.begin() + 1)) << Width;
    }

    UInt8 Out[8] = {};
    PutBE16(Out, 0x8102);
    EXPECT_EQ(GetBE16(Out), 0x8102u);
    PutBE32(Out, 0x81020304u);
    EXPECT_EQ(GetBE32(Out), 0x81020304u);
    PutBE64(Out, 0x81020304050607f8ull);
    EXPECT_TRUE(std::equal(Bytes, Bytes + 8, Out));
    // The low bytes of a wider value.
    PutBigEndian(Out, 0x1122334455667788ull, 2);
    EXPECT_EQ(GetBE16(Out), 0x7788u);
}

TEST(BERDecode, FollowsTheCallersLimits)
{
    // Size is the field's whole length as announced, count byte included, even when the bytes are
    // short or the value is refused.
    struct Case {
        const char* Name;
        std::vector<UInt8> Bytes;
        UInt64 Limit;
        unsigned MaxCountBytes;
        BERResult Result;
        UInt64 Value;
        UInt32 Size;
    };
    // For example 0x83 announces three length bytes, so Size is 4 though only two follow; 0xff
    // announces 127 for a Size of 128; and 0x85 0x01 0 0 0 0 is 2^32, one over Max32.
    const Case Cases[] = {
        {"short form", {0x7f, 0xaa}, Max32, 0x7f, BERResult::OK, 0x7f, 1},
        {"zero", {0x00}, Max32, 0x7f, BERResult::OK, 0, 1},
        {"no length bytes", {0x80}, Max32, 0x7f, BERResult::OK, 0, 1},
        {"four bytes", {0x84, 0x00, 0x01, 0x02, 0x03}, Max32, 0x7f, BERResult::OK, 0x010203, 5},
        {"nothing to read", {}, Max32, 0x7f, BERResult::Short, 0, 1},
        {"length bytes missing", {0x83, 0x00, 0x01}, Max32, 0x7f, BERResult::Short, 0, 4},
        {"all 127 bytes announced", {0xff}, Max32, 0x7f, BERResult::Short, 0, 128},
        {"at the 32-bit limit", {0x84, 0xff, 0xff, 0xff, 0xff}, Max32, 0x7f, BERResult::OK, Max32, 5},
        {"one past the 32-bit limit", {0x85, 0x01, 0, 0, 0, 0}, Max32, 0x7f, BERResult::OverLimit, 0, 6},
        {"2^63 - 1 within 63 bits", {0x88, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, Max63, 0x7f,
         BERResult::OK, Max63, 9},
        {"2^63 past 63 bits", {0x88, 0x80, 0, 0, 0, 0, 0, 0, 0}, Max63, 0x7f, BERResult::OverLimit, 0, 9},
        {"zeros beyond the low eight", {0x8a, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}, Max32, 0x7f, BERResult::OK,
         0x0102, 11},
        {"non-zero beyond the low eight", {0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x05}, ~0ULL, 0x7f,
         BERResult::OverLimit, 0, 10},
        {"nine bytes where eight are the most", {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0x05}, Max32, 8,
         BERResult::TooManyBytes, 0, 10},
        {"missing bytes before too many", {0x89, 0, 0}, Max32, 8, BERResult::Short, 0, 10},
        {"short form over a small limit", {0x10}, 0x0f, 0x7f, BERResult::OverLimit, 0, 1},
    };
    // Leading zero length bytes may exceed eight, but a non-zero byte before the low eight cannot
    // fit 64 bits and is OverLimit even under a limit of ~0; with MaxCountBytes 8, nine announced
    // bytes are TooManyBytes, yet a field too short to hold them reports Short first.
    for (const Case& C : Cases) {
        BERLength Got = DecodeBER(C.Bytes.data(), C.Bytes.size(), C.Limit, C.MaxCountBytes);
        EXPECT_EQ(Got.Result, C.Result) << C.Name;
        EXPECT_EQ(Got.Size, C.Size) << C.Name;
        // Value is only checked for an OK result.
        if (C.Result == BERResult::OK) {
            EXPECT_EQ(Got.Value, C.Value) << C.Name;
        }
    }
}

TEST(BERDecode, ReadsWhatMakeBERWrites)
{
    // Sizes a length does not fit are reported by MakeBER and replaced.
    const UInt64 Lengths[] = {0, 1, 0x7f, 0x80, 0xff, 0x100, 0xffffff, 0x1000000, Max32, Max32 + 1, Max63};
    for (UInt64 Length : Lengths) {
        for (UInt32 Size : {0u, 1u, 2u, 4u, 8u, 9u}) {
            // Nine bytes hold the longest form, a count byte and eight length bytes.
            UInt8 Field[9];
            UInt32 Written = MakeBER(Field, Length, Size);
            // With no limit on the value, any refusal here would come from the encoding itself.
            BERLength Got = DecodeBER(Field, Written, ~0ULL);
            ASSERT_EQ(Got.Result, BERResult::OK) << Length << " in " << Size;
            EXPECT_EQ(Got.Value, Length) << Length << " in " << Size;
            EXPECT_EQ(Got.Size, Written) << Length << " in " << Size;
        }
    }
}
