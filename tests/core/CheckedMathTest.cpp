/*
 * Checks that CheckedAdd, CheckedSub and CheckedMul report whether a result fits in Int64 and
 * write it only when it does, leaving the target as it was otherwise.
 */
#include "core/CheckedMath.h"

#include <limits>

#include <gtest/gtest.h>

using namespace vevido;

namespace {

const Int64 Max = std::numeric_limits<Int64>::max();
const Int64 Min = std::numeric_limits<Int64>::min();

} // namespace

TEST(CheckedMath, SumsThatFitAndSumsThatDoNot)
{
    struct Case {
        Int64 A, B;
        bool Fits;
        Int64 Sum;
    };
    const Case Cases[] = {
        {1, 2, true, 3},     {Max, 0, true, Max},  {Max, 1, false, 0},  {Max - 5, 5, true, Max},
        {Min, -1, false, 0}, {Min, Max, true, -1}, {-5, -6, true, -11}, {Max, Max, false, 0},
    };
    for (const Case& C : Cases) {
        // Preset to 42 so a refused sum can be seen to leave the target alone.
        Int64 Sum = 42;
        EXPECT_EQ(CheckedAdd(Sum, C.A, C.B), C.Fits) << C.A << " + " << C.B;
        EXPECT_EQ(Sum, C.Fits ? C.Sum : 42) << C.A << " + " << C.B;
    }

    // Several terms: any partial sum that does not fit refuses the whole.
    Int64 Sum = 7;
    EXPECT_TRUE(CheckedAdd(Sum, 1, 2, 3, 4));
    EXPECT_EQ(Sum, 10);
    // Max + 1 overflows at the first step even though -2 would bring the total back; taking -2
    // before 1 keeps every partial sum in range.
    EXPECT_FALSE(CheckedAdd(Sum, Max, 1, -2));
    EXPECT_EQ(Sum, 10);
    EXPECT_TRUE(CheckedAdd(Sum, Max, -2, 1));
    EXPECT_EQ(Sum, Max - 1);
}

TEST(CheckedMath, DifferencesAndProducts)
{
    Int64 R = 9;
    EXPECT_TRUE(CheckedSub(R, 5, 7));
    EXPECT_EQ(R, -2);
    EXPECT_FALSE(CheckedSub(R, Min, 1));
    EXPECT_FALSE(CheckedSub(R, 0, Min));
    EXPECT_EQ(R, -2);

    EXPECT_TRUE(CheckedMul(R, 1 << 20, 1 << 20));
    EXPECT_EQ(R, Int64(1) << 40);
    EXPECT_FALSE(CheckedMul(R, Int64(1) << 32, Int64(1) << 31));
    // Min times -1 is 2^63, one past Max.
    EXPECT_FALSE(CheckedMul(R, Min, -1));
    EXPECT_EQ(R, Int64(1) << 40);
}
