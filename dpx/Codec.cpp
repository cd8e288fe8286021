// Line readers of the element codec: each decodes a block in runs of lines
// worth a pool task, converting the lines' bytes into the caller's sample
// type; the tasks copy their lines out of the stream's memory where it has
// them, or take lines read on the calling thread.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include <IlmThreadPool.h>

#include "core/TaskRuns.h"
#include "dpx/Layout.h"
#include "dpx/LineTasks.h"
#include "dpx/Reader.h"

namespace dpx {

namespace {

// Where a block lies within its element.
struct Block {
    uint64_t components;  // c
    uint64_t first;       // s0: first sample of the block within a line
    uint64_t n;           // samples per block line
    uint64_t rows;
    uint64_t y1;
    uint64_t stride;      // L + P: from one file line to the next
    int depth;
};

Block describe(const FileHeader& header, int element, const PixelRect& r)
{
    const ElementInfo& e = header.chan[element];
    Block b;
    b.components = static_cast<uint64_t>(header.componentCount(element));
    b.first = static_cast<uint64_t>(r.x1) * b.components;
    b.n = (static_cast<uint64_t>(r.x2) - static_cast<uint64_t>(r.x1) + 1) * b.components;
    b.rows = static_cast<uint64_t>(r.y2) - static_cast<uint64_t>(r.y1) + 1;
    b.y1 = static_cast<uint64_t>(r.y1);
    b.depth = e.bitDepth;
    const uint64_t f = static_cast<uint64_t>(header.width()) * b.components;
    b.stride = addCapped(fileLineBytes(e.bitDepth, e.packing, f), paddingBytes(e.endOfLinePadding));
    return b;
}

uint64_t lineStart(const Block& b, uint64_t i)
{
    return mulCapped(b.y1 + i, b.stride);
}

// Same sample type as the element's plain data: each line straight into place.
template <typename T>
bool readSame(const FileHeader& header, ElementReadStream& rio, int element, const Block& b, T* data)
{
    for (uint64_t i = 0; i < b.rows; ++i) {
        const uint64_t offset = addCapped(lineStart(b, i), b.first * sizeof(T));
        if (!rio.readDirect(header, element, offset, data + i * b.n, static_cast<size_t>(b.n * sizeof(T))))
            return false;
    }
    return true;
}

// Decodes the block's lines with decode, which takes `bytes` bytes of each
// line, from `skip` bytes into the line, as `words` words of W (any words
// past the bytes are zero), in runs of lines worth a pool task each. Where
// the stream holds the block's lines in memory, each task copies its own
// lines from there; otherwise the lines are read here and the tasks decode
// them. Stops at the first buffer, read or task that fails. The group waits
// for the queued tasks before this returns.
template <typename W, typename T, typename Decode>
bool readLines(const FileHeader& header, ElementReadStream& rio, int element, const Block& b, uint64_t skip,
               uint64_t bytes, uint64_t words, const Decode& decode, T* data)
{
    using Task = LineRunTask<W, T, Decode>;
    // From the first line's bytes to the last's end.
    const uint64_t span = addCapped(mulCapped(b.rows - 1, b.stride), bytes);
    const unsigned char* memory =
        span <= SIZE_MAX ? rio.view(header, element, addCapped(lineStart(b, 0), skip), static_cast<size_t>(span))
                         : nullptr;
    const int unit = rio.swapUnit(header, element);

    bool ok = true;
    IlmThread::TaskGroup group;
    const size_t perTask = vevido::ItemsPerTask(static_cast<size_t>(bytes + b.n * sizeof(T)),
                                                vevido::kMinConversionTaskBytes);
    const bool alone = b.rows <= perTask;
    vevido::ForEachRun(uint64_t(0), b.rows, perTask, [&](uint64_t first, uint64_t last) {
        if (!ok) return;
        // A line to copy into, or the run's lines.
        const uint64_t lines = memory ? 1 : last - first;
        W* buf = new (std::nothrow) W[static_cast<size_t>(lines * words)];
        ok = buf != nullptr;
        LineBytes from;
        if (ok && memory) {
            std::memset(buf, 0, static_cast<size_t>(words * sizeof(W)));
            from = LineBytes{memory + (first * b.stride), b.stride, static_cast<size_t>(bytes), unit};
        }
        for (uint64_t i = first; i < last && ok && !memory; ++i) {
            W* line = buf + (i - first) * words;
            std::memset(line, 0, static_cast<size_t>(words * sizeof(W)));
            ok = rio.read(header, element, addCapped(lineStart(b, i), skip), line, static_cast<size_t>(bytes));
        }
        Task* task = ok ? new (std::nothrow) Task(alone ? nullptr : &group, decode, data, static_cast<size_t>(first),
                                                  static_cast<size_t>(last - first), static_cast<size_t>(b.n), buf,
                                                  static_cast<size_t>(words), from)
                        : nullptr;
        if (!task) {
            delete[] buf;
            ok = false;
            return;
        }
        handOver(task, alone);
    });
    return ok;
}

// Plain samples of another type than the caller's.
template <typename S, typename T>
bool readPlain(const FileHeader& header, ElementReadStream& rio, int element, const Block& b, T* data)
{
    if constexpr (std::is_same<S, T>::value)
        return readSame<T>(header, rio, element, b, data);
    else
        return readLines<S>(header, rio, element, b, b.first * sizeof(S), b.n * sizeof(S), b.n,
                            PlainLine<S, T>{static_cast<size_t>(b.n)}, data);
}

template <typename T, int F>
bool read12Filled(const FileHeader& header, ElementReadStream& rio, int element, const Block& b, T* data)
{
    return readLines<uint16_t>(header, rio, element, b, b.first * 2, b.n * 2, b.n,
                               Filled12Line<T, F>{static_cast<size_t>(b.n)}, data);
}

// Words of a line in a line buffer: the bytes read plus one spare zero word.
uint64_t lineWords(uint64_t bytes)
{
    return bytes / 4 + 1;
}

template <typename T, int P>
bool read10Filled(const FileHeader& header, ElementReadStream& rio, int element, const Block& b, T* data)
{
    const uint64_t lead = b.first % 3;
    const uint64_t count = 4 * ((lead + b.n + 2) / 3);
    return readLines<uint32_t>(
        header, rio, element, b, 4 * (b.first / 3), count, lineWords(count),
        Filled10Line<T, P>{static_cast<size_t>(b.first), static_cast<size_t>(b.n), static_cast<int>(b.components)},
        data);
}

template <typename T, int D>
bool readPacked(const FileHeader& header, ElementReadStream& rio, int element, const Block& b, T* data)
{
    using Line = std::conditional_t<D == 10, PackedLine<T, 65472, 2, 4, 6>, PackedLine<T, 65520, 4, 2, 4>>;
    const uint64_t firstBit = D * b.first;
    const uint64_t count = 4 * ((D * b.n + firstBit % 32 + 31) / 32);
    return readLines<uint32_t>(header, rio, element, b, 4 * (firstBit / 32), count, lineWords(count),
                               Line{static_cast<size_t>(b.first), static_cast<size_t>(b.n), D}, data);
}

template <typename T>
bool readInto(const FileHeader& header, ElementReadStream& rio, int element, const Block& b, T* data)
{
    const ElementInfo& e = header.chan[element];
    if (e.bitDepth == 10) {
        switch (e.packing) {
        case 0: return readPacked<T, 10>(header, rio, element, b, data);
        case 1: return read10Filled<T, 2>(header, rio, element, b, data);
        case 2: return read10Filled<T, 0>(header, rio, element, b, data);
        default: return false;
        }
    }
    if (e.bitDepth == 12) {
        switch (e.packing) {
        case 0: return readPacked<T, 12>(header, rio, element, b, data);
        case 2: return read12Filled<T, 1>(header, rio, element, b, data);
        default: return read12Filled<T, 0>(header, rio, element, b, data);
        }
    }
    switch (header.elementSampleType(element)) {
    case kUInt8: return readPlain<uint8_t, T>(header, rio, element, b, data);
    case kUInt16: return readPlain<uint16_t, T>(header, rio, element, b, data);
    case kFloat32: return readPlain<float, T>(header, rio, element, b, data);
    case kFloat64: return readPlain<double, T>(header, rio, element, b, data);
    default: return false;
    }
}

}  // namespace

bool Codec::read(const FileHeader& header, ElementReadStream& rio, int element, const PixelRect& block, void* data,
                 SampleType type)
{
    if (element < 0 || element >= kMaxElements)
        return false;
    const ElementInfo& e = header.chan[element];
    if (e.encoding == 1 || !isSupportedDepth(e.bitDepth))
        return false;
    if (block.x1 < 0 || block.y1 < 0 || block.x2 < block.x1 || block.y2 < block.y1 ||
        static_cast<uint64_t>(block.x2) >= header.width() || static_cast<uint64_t>(block.y2) >= header.height())
        return false;

    const Block b = describe(header, element, block);
    switch (type) {
    case kUInt8: return readInto(header, rio, element, b, static_cast<uint8_t*>(data));
    case kUInt16: return readInto(header, rio, element, b, static_cast<uint16_t*>(data));
    case kUInt32: return readInto(header, rio, element, b, static_cast<uint32_t*>(data));
    case kFloat32: return readInto(header, rio, element, b, static_cast<float*>(data));
    case kFloat64: return readInto(header, rio, element, b, static_cast<double*>(data));
    default: return false;
    }
}

}  // namespace dpx
