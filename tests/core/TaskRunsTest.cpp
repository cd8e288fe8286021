/*
 * Checks ItemsPerTask, the count of items of a given byte size a task needs to reach
 * kMinTaskBytes, and ForEachRun, which splits a half-open integer range into consecutive runs of
 * that length.
 */
#include "core/TaskRuns.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace vevido;

TEST(TaskRuns, ItemsPerTaskReachesTheMinimum)
{
    EXPECT_EQ(ItemsPerTask(7680), 9u);             // a 1920-pixel 8-bit RGBA row
    EXPECT_EQ(ItemsPerTask(kMinTaskBytes), 1u);
    EXPECT_EQ(ItemsPerTask(kMinTaskBytes * 3), 1u);
    EXPECT_EQ(ItemsPerTask(1), kMinTaskBytes);
    // Size 0 gives the largest size_t, which ForEachRun turns into one run over the whole range,
    // as the last case below shows.
    EXPECT_EQ(ItemsPerTask(0), static_cast<std::size_t>(-1));
}

TEST(TaskRuns, RunsCoverTheRangeOnce)
{
    using Runs = std::vector<std::pair<int, int>>;
    auto runs = [](int begin, int end, std::size_t per) {
        Runs r;
        ForEachRun(begin, end, per, [&](int a, int b) { r.emplace_back(a, b); });
        return r;
    };
    EXPECT_EQ(runs(0, 10, 4), (Runs{{0, 4}, {4, 8}, {8, 10}}));
    EXPECT_EQ(runs(-3, 2, 5), (Runs{{-3, 2}}));
    EXPECT_EQ(runs(5, 5, 3), Runs{});
    // A run length of 0 is treated as 1.
    EXPECT_EQ(runs(0, 3, 0), (Runs{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(runs(0, 3, ItemsPerTask(0)), (Runs{{0, 3}}));
}
