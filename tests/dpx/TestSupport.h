// Shared helpers of the DPX tests: element set-up, byte access, hand-made files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dpx/FileHeader.h"
#include "dpx/Writer.h"
#include "tests/support/DpxMemoryStream.h"

namespace dpxtest {

using vevido::test::DpxMemoryStream;

inline bool littleEndianMachine()
{
    // Looks at the lower-addressed byte of the 16-bit value 1: it holds 1 only on a little-endian
    // machine.
    const uint16_t one = 1;
    unsigned char b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// Element `e` defined with the given coding; paddings 0 unless given.
inline void defineElement(dpx::FileHeader& h, int e, uint8_t descriptor, uint8_t depth, uint16_t packing,
                          uint32_t eol = 0, uint32_t eoi = 0)
{
    dpx::ElementInfo& el = h.chan[e];
    // Sign and encoding are fixed at 0; the writer tests use encoding 1 as the run-length case
    // they expect to be refused.
    el.dataSign = 0;
    el.descriptor = descriptor;
    el.bitDepth = depth;
    el.packing = packing;
    el.encoding = 0;
    el.endOfLinePadding = eol;
    el.endOfImagePadding = eoi;
}

inline void setSize(dpx::FileHeader& h, uint32_t width, uint32_t height)
{
    // Orientation is reset to 0 along with the size; the element count is left for the caller to
    // update.
    h.imageOrientation = 0;
    h.pixelsPerLine = width;
    h.linesPerElement = height;
}

inline uint32_t load32(const std::vector<unsigned char>& b, size_t off)
{
    uint32_t v;
    // memcpy reads in machine byte order at any offset, even an odd one such as 7, without
    // alignment trouble.
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

inline uint16_t load16(const std::vector<unsigned char>& b, size_t off)
{
    uint16_t v;
    std::memcpy(&v, b.data() + off, 2);
    return v;
}

// Big-endian and little-endian readings of file bytes, whatever the machine.
inline uint32_t be32(const std::vector<unsigned char>& b, size_t off)
{
    // Bytes 12 34 56 78 give 0x12345678 here and 0x78563412 from le32, on any machine.
    return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) | b[off + 3];
}
inline uint32_t le32(const std::vector<unsigned char>& b, size_t off)
{
    return (uint32_t(b[off + 3]) << 24) | (uint32_t(b[off + 2]) << 16) | (uint32_t(b[off + 1]) << 8) | b[off];
}
inline uint16_t be16(const std::vector<unsigned char>& b, size_t off) { return uint16_t((b[off] << 8) | b[off + 1]); }
inline uint16_t le16(const std::vector<unsigned char>& b, size_t off) { return uint16_t((b[off + 1] << 8) | b[off]); }

// A file of `header` (element 0's data at 2048) followed by `data` as given.
inline std::vector<unsigned char> craftFile(dpx::FileHeader header, const std::vector<unsigned char>& data)
{
    // The header is taken by value, so only this copy gets its offsets set to 2048 and its file
    // size set; with 16 data bytes, fileSize is 2064.
    header.imageOffset = 2048;
    header.chan[0].dataOffset = 2048;
    header.fileSize = static_cast<uint32_t>(2048 + data.size());
    header.updateElementCount();
    DpxMemoryStream out;
    dpx::Writer w(&out);
    w.header = header;
    // A header the writer refuses yields an empty vector.
    if (!w.writeHeader())
        return {};
    // The data is appended raw, with no conversion or byte swapping, so tests can hand-make any
    // payload.
    out.Memory.Data.insert(out.Memory.Data.end(), data.begin(), data.end());
    return out.Memory.Data;
}

// 32-bit words as file bytes in the machine's order.
inline std::vector<unsigned char> wordBytes(const std::vector<uint32_t>& words)
{
    std::vector<unsigned char> b(words.size() * 4);
    // Copies each word's in-memory bytes, so the result follows the machine's byte order.
    std::memcpy(b.data(), words.data(), b.size());
    return b;
}

inline std::vector<unsigned char> shortBytes(const std::vector<uint16_t>& s)
{
    std::vector<unsigned char> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

}  // namespace dpxtest

#include "dpx/Reader.h"

namespace dpxtest {

struct ElementSpec {
    uint32_t width;
    uint32_t height;
    uint8_t descriptor;
    uint8_t depth;
    uint16_t packing;
    uint32_t eol = 0;
    uint32_t eoi = 0;
    // When set, the header gets kMagicSwapped, so the file is written in the opposite byte order.
    bool otherOrder = false;
    uint16_t orientation = 0;
};

// A whole file written by the library's writer from `src` of `type`.
inline std::vector<unsigned char> writeFile(const ElementSpec& s, const void* src, dpx::SampleType type)
{
    DpxMemoryStream out;
    dpx::Writer w(&out);
    w.header.imageOrientation = s.orientation;
    w.header.pixelsPerLine = s.width;
    w.header.linesPerElement = s.height;
    defineElement(w.header, 0, s.descriptor, s.depth, s.packing, s.eol, s.eoi);
    if (s.otherOrder)
        w.header.magicNumber = dpx::kMagicSwapped;
    w.header.updateElementCount();
    // A failure at the header, the element or finish yields an empty vector; the calls run in that
    // order.
    if (!w.writeHeader() || !w.writeElement(0, src, type) || !w.finish())
        return {};
    return out.Memory.Data;
}

// A reader over a memory copy of a file, header read.
struct OpenReader {
    DpxMemoryStream in;
    dpx::Reader reader{&in};
    bool ok = false;

    explicit OpenReader(std::vector<unsigned char> bytes) : in(std::move(bytes))
    {
        // The streams are reset before the header is read. Clearing the log afterwards leaves only
        // the reads that follow the header for the tests to inspect, and ok records whether the
        // header was accepted.
        reader.resetStreams();
        ok = reader.readHeader();
        in.ClearLog();
    }
    template <typename T>
    bool read(std::vector<T>& out, dpx::SampleType type, dpx::PixelRect r, uint8_t descriptor)
    {
        const int c = reader.header.componentCount(0);
        // abs lets the rectangle run either way: x from 3 to 0 and y from 0 to 1, with 3
        // components, gives 4 × 3 × 2 = 24 samples.
        const size_t n = static_cast<size_t>(std::abs(r.x2 - r.x1) + 1) * static_cast<size_t>(c) *
                         static_cast<size_t>(std::abs(r.y2 - r.y1) + 1);
        // Prefilling with 0x5A (90.0 for floats) shows any sample the reader left unwritten.
        out.assign(n, T(0x5A));
        return reader.readImageBlock(out.data(), type, r, descriptor);
    }
};

}  // namespace dpxtest
