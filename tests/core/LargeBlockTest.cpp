#include "core/LargeBlock.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

using vevido::LargeBlock;

// Every block holds at least the bytes asked for, each of them usable; from
// a large page on (on Linux) it is mapped on a large page's boundary, in
// whole large pages.
TEST(LargeBlock, HoldsWhatWasAskedFor)
{
    const std::size_t page = LargeBlock::LargePage;
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4096), page - 1, page, page + 1,
                             3 * page + 5}) {
        SCOPED_TRACE(size);
        LargeBlock block(size);
        ASSERT_NE(block.data(), nullptr);
        EXPECT_GE(block.size(), size);
        std::memset(block.data(), 0x5a, block.size());
        if (size) {
            EXPECT_EQ(block.data()[size - 1], 0x5a);
        }
#if defined(__linux__)
        EXPECT_EQ(block.mapped(), size >= page);
        if (block.mapped()) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % page, 0u);
            EXPECT_EQ(block.size() % page, 0u);
            EXPECT_LT(block.size() - size, page);
        }
#endif
    }
}

// A size no system gives is refused with bad_alloc, not a crash.
TEST(LargeBlock, ASizeBeyondAnyIsRefused)
{
    for (std::size_t size : {SIZE_MAX, SIZE_MAX / 2 + 1, std::size_t(1) << 60})
        EXPECT_THROW(LargeBlock block(size), std::bad_alloc) << size;
}
