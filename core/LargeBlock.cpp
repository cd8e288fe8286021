#include "core/LargeBlock.h"

#include <cstddef>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vevido {

LargeBlock::LargeBlock(std::size_t count)
{
    // No object is larger than PTRDIFF_MAX: refused before any allocator is
    // asked (some abort rather than throw).
    if (count > std::size_t(PTRDIFF_MAX)) throw std::bad_alloc();
#if defined(__linux__)
    if (count >= LargePage) {
        // Whole large pages, on a large page's boundary: mapped one page
        // more, the part before the boundary and after the end given back.
        const std::size_t wanted = ((count - 1) / LargePage + 1) * LargePage;
        void* mapping = ::mmap(nullptr, wanted + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The system has no room for it: neither would the heap.
        if (mapping == MAP_FAILED) throw std::bad_alloc();
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
        const std::uintptr_t aligned = (start + LargePage - 1) & ~std::uintptr_t(LargePage - 1);
        const std::size_t before = std::size_t(aligned - start);
        if (before) ::munmap(mapping, before);
        const std::size_t after = LargePage - before;
        if (after) ::munmap(reinterpret_cast<void*>(aligned + wanted), after);
        region = reinterpret_cast<void*>(aligned);
        regionSize = wanted;
        // Advice only: without it the block is still whole.
        ::madvise(region, regionSize, MADV_HUGEPAGE);
        bytes = static_cast<std::uint8_t*>(region);
        length = wanted;
        return;
    }
#endif
    bytes = new std::uint8_t[count ? count : 1];
    length = count;
}

LargeBlock::~LargeBlock()
{
#if defined(__linux__)
    if (region) {
        ::munmap(region, regionSize);
        return;
    }
#endif
    delete[] bytes;
}

} // namespace vevido
