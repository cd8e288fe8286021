// Memory for a buffer of megabytes filled at once, such as a frame's copy
// handed to a thread. Where the system allows, it lies in large pages
// (2 MB, the kernel advised), so that filling fresh memory takes one page
// fault per 2 MB rather than one per 4 KB: on a virtual machine a fault can
// cost as much as copying the page many times over. Smaller blocks, and
// other systems, take the heap's memory.
//
//   vevido::LargeBlock block(bytes); // bad_alloc where none is to be had
//   std::memcpy(block.data(), frame, bytes);
#pragma once

#include <cstddef>
#include <cstdint>

namespace vevido {

class LargeBlock {
public:
    // At least that many bytes, not cleared. bad_alloc where none are to be
    // had.
    explicit LargeBlock(std::size_t bytes);
    ~LargeBlock();
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    std::uint8_t* data() const { return bytes; }
    // The bytes usable: at least those asked for.
    std::size_t size() const { return length; }
    // Whether the block was mapped for large pages (the kernel may still
    // give small ones).
    bool mapped() const { return region != nullptr; }

    // Blocks from this size on are mapped, where the system allows.
    static constexpr std::size_t LargePage = std::size_t(2) << 20;

private:
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    void* region = nullptr; // the mapping, when mapped
    std::size_t regionSize = 0;
};

} // namespace vevido
