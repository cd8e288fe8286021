#include "dpx/Writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <IlmThreadPool.h>

#include "core/TaskRuns.h"
#include "dpx/ByteOrder.h"
#include "dpx/Convert.h"
#include "dpx/Layout.h"

namespace dpx {

namespace {

// Zero bytes for padding, written in pieces of at most this size.
const unsigned char kZeros[65536] = {};

bool writeZeros(OutStream& out, uint64_t count)
{
    while (count > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, sizeof(kZeros)));
        if (out.write(kZeros, piece) != piece)
            return false;
        count -= piece;
    }
    return true;
}

bool writeAll(OutStream& out, const void* buf, size_t size)
{
    return out.write(buf, size) == size;
}

struct ElementLayout {
    size_t n;            // samples per line
    size_t lineBytes;    // bytes per line in the file, without padding
    uint64_t eol;        // end-of-line padding
    uint32_t height;
    int depth;
    int packing;
    bool swap;           // header not in the machine's order
    int bits;            // of the caller's 16-bit samples
};

// A value of Bits bits (10 or 12) as the 16-bit sample it widens to, its
// bits repeated from the top down.
template <int Bits>
inline uint16_t widen16(uint16_t v)
{
    return static_cast<uint16_t>((v << (16 - Bits)) | (v >> (2 * Bits - 16)));
}

// 10-bit samples, three to a 32-bit word: method A leaves bits 0 and 1 free,
// method B bits 30 and 31. Unused positions of the last word stay zero.
void pack10Filled(const uint16_t* v, size_t n, uint32_t* words, bool methodA)
{
    const int top = methodA ? 22 : 20;
    size_t k = 0;
    for (; k + 3 <= n; k += 3)
        *words++ = (static_cast<uint32_t>(v[k] >> 6) << top) | (static_cast<uint32_t>(v[k + 1] >> 6) << (top - 10)) |
                   (static_cast<uint32_t>(v[k + 2] >> 6) << (top - 20));
    if (k < n) {
        uint32_t last = static_cast<uint32_t>(v[k] >> 6) << top;
        if (k + 1 < n)
            last |= static_cast<uint32_t>(v[k + 1] >> 6) << (top - 10);
        *words = last;
    }
}

// Samples of `depth` bits as one bit stream from the least significant bit of
// the first word; bits after the last sample stay zero.
void packBits(const uint16_t* v, size_t n, int depth, uint32_t* words, size_t wordCount)
{
    std::fill(words, words + wordCount, 0u);
    for (size_t k = 0; k < n; ++k) {
        const uint32_t s = static_cast<uint32_t>(v[k] >> (16 - depth));
        const uint64_t bit = static_cast<uint64_t>(depth) * k;
        const size_t w = static_cast<size_t>(bit / 32);
        const int shift = static_cast<int>(bit % 32);
        words[w] |= s << shift;
        if (shift + depth > 32)
            words[w + 1] |= s >> (32 - shift);
    }
}

// The caller's lines need not be aligned for S (an end-of-line gap of any size
// follows each), so samples are loaded bytewise. 16-bit samples of fewer
// Bits are widened first.
template <typename S, typename C, int Bits = 16>
void convertLine(const unsigned char* src, C* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        S s;
        std::memcpy(&s, src + i * sizeof(S), sizeof(S));
        if constexpr (Bits != 16)
            s = widen16<Bits>(s);
        dst[i] = SampleConvert<S, C>::apply(s);
    }
}

template <typename S, typename C>
void convertLine(const unsigned char* src, C* dst, size_t n, int bits)
{
    if constexpr (std::is_same<S, uint16_t>::value) {
        if (bits == 10)
            return convertLine<S, C, 10>(src, dst, n);
        if (bits == 12)
            return convertLine<S, C, 12>(src, dst, n);
    }
    convertLine<S, C>(src, dst, n);
}

// The lines of a caller's buffer, each followed by the end-of-line gap.
class BufferLines : public LineSource {
public:
    BufferLines(const void* data, size_t lineBytes, uint64_t eol)
        : data(static_cast<const unsigned char*>(data)), step(lineBytes + eol)
    {}
    const void* line(uint32_t y) override { return data + y * step; }
    std::unique_ptr<LineSource> another() const override
    {
        return std::unique_ptr<LineSource>(new BufferLines(*this));
    }

private:
    const unsigned char* data;
    uint64_t step;
};

// Converts, packs and orders lines of an element, one at a time, in buffers
// of its own (lines of the element's own type in the machine's order are
// the caller's as they are): a line packed in a small buffer and copied into
// place whole costs less than its words stored one by one far apart.
template <typename S, typename C>
class LinePacker {
public:
    explicit LinePacker(const ElementLayout& l) : l(l) {}

    // False where the buffers cannot be had.
    bool prepare()
    {
        try {
            if (passThrough())
                return true;
            line.resize(l.n);
            if (l.depth == 10 || (l.depth == 12 && l.packing == 0))
                words.resize(l.lineBytes / 4);
            else if (l.depth == 12)
                shorts.resize(l.n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // The line's l.lineBytes bytes as the file holds them, from its
    // samples; valid until the next call.
    const void* pack(const void* samples)
    {
        if (passThrough())
            return samples;
        convertLine<S, C>(static_cast<const unsigned char*>(samples), line.data(), l.n, l.bits);

        void* bytes = line.data();  // always our own buffer: safe to reorder in place
        int unit = static_cast<int>(sizeof(C));
        if constexpr (std::is_same<C, uint16_t>::value) {
            if (l.depth == 10 || (l.depth == 12 && l.packing == 0)) {
                if (l.depth == 12 || l.packing == 0)
                    packBits(line.data(), l.n, l.depth, words.data(), words.size());
                else
                    pack10Filled(line.data(), l.n, words.data(), l.packing == 1);
                bytes = words.data();
                unit = 4;
            } else if (l.depth == 12) {
                for (size_t i = 0; i < l.n; ++i)
                    shorts[i] = l.packing == 1 ? static_cast<uint16_t>(line[i] & 0xFFF0)
                                               : static_cast<uint16_t>(line[i] >> 4);
                bytes = shorts.data();
            }
        }
        if (l.swap && unit > 1)
            swapUnits(bytes, l.lineBytes / static_cast<size_t>(unit), unit);
        return bytes;
    }

private:
    const ElementLayout& l;
    std::vector<C> line;
    std::vector<uint32_t> words;
    std::vector<uint16_t> shorts;

    bool passThrough() const
    {
        return std::is_same<S, C>::value && l.bits == 16 && !l.swap && l.depth != 10 && l.depth != 12;
    }
};

// The run loop, for every way an element's lines go: lines first to last
// from the source, each made (LinePacker) and handed to put(y, bytes). The
// line whose samples the source did not give or that put refused, or last;
// a run stops before a line once `failed` holds an earlier one (another
// run's), which fails the element already.
template <typename S, typename C, class Put>
uint32_t runLines(LineSource& source, const ElementLayout& l, uint32_t first, uint32_t last,
                  const std::atomic<uint32_t>& failed, const Put& put)
{
    LinePacker<S, C> packer(l);
    if (!packer.prepare())
        return first;
    for (uint32_t y = first; y < last; ++y) {
        if (failed.load(std::memory_order_relaxed) < y)
            return last;
        const void* samples = source.line(y);
        if (!samples || !put(y, packer.pack(samples)))
            return y;
    }
    return last;
}

// The lines of an element into the stream's memory, each run of lines on
// its own thread, or written to the stream one by one. `failed` holds the
// first line that failed (height while none has).
struct ElementLines {
    const ElementLayout& l;
    std::atomic<uint32_t> failed;

    explicit ElementLines(const ElementLayout& l) : l(l), failed(l.height) {}

    void fail(uint32_t y)
    {
        uint32_t seen = failed.load();
        while (y < seen && !failed.compare_exchange_weak(seen, y)) {
        }
    }

    // Lines first to last into their places in room.
    template <typename S, typename C>
    void packRun(LineSource& source, unsigned char* room, uint32_t first, uint32_t last)
    {
        const uint64_t step = l.lineBytes + l.eol;
        auto put = [&](uint32_t y, const void* bytes) {
            unsigned char* to = room + y * step;
            std::memcpy(to, bytes, l.lineBytes);
            if (l.eol != 0)
                std::memset(to + l.lineBytes, 0, static_cast<size_t>(l.eol));
            return true;
        };
        const uint32_t stop = runLines<S, C>(source, l, first, last, failed, put);
        if (stop < last)
            fail(stop);
    }

    // Every line written to the stream in order.
    template <typename S, typename C>
    void writeAllLines(OutStream& out, LineSource& source)
    {
        auto put = [&](uint32_t, const void* bytes) {
            return writeAll(out, bytes, l.lineBytes) && (l.eol == 0 || writeZeros(out, l.eol));
        };
        const uint32_t stop = runLines<S, C>(source, l, 0, l.height, failed, put);
        if (stop < l.height)
            fail(stop);
    }

    // The bytes the element counts: every line's, or up to the failed
    // line's and its own (what a refused write may have taken part of).
    uint64_t counted() const
    {
        const uint32_t first = failed.load();
        return (first == l.height ? uint64_t(l.height) : uint64_t(first) + 1) * (l.lineBytes + l.eol);
    }
};

// The runs of an element's lines, each taken by the next thread free: the
// caller's and the pool's helpers alike, so that the caller packs lines
// while it waits rather than only its share, and a helper the pool starts
// late (its threads at other work) finds the runs taken and leaves.
struct Runs {
    ElementLines& lines;
    unsigned char* room;
    uint32_t perRun;
    uint32_t count;
    std::atomic<uint32_t> next{0};

    template <typename S, typename C>
    void take(LineSource& source)
    {
        for (uint32_t run = next.fetch_add(1); run < count; run = next.fetch_add(1)) {
            const uint32_t first = run * perRun;
            const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(first) + perRun, lines.l.height));
            lines.packRun<S, C>(source, room, first, last);
        }
    }
};

template <typename S, typename C>
class PackRunsTask : public IlmThread::Task {
public:
    PackRunsTask(IlmThread::TaskGroup* group, Runs& runs, std::unique_ptr<LineSource> source)
        : IlmThread::Task(group), runs(runs), source(std::move(source))
    {
    }
    void execute() override { runs.take<S, C>(*source); }

private:
    Runs& runs;
    std::unique_ptr<LineSource> source;
};

// The element's lines into the stream's room for them, in runs of lines
// taken by the calling thread and helpers on the global pool, each helper
// with a source of its own (source.another()), where the lines are worth
// more than one run and the stream and source allow; false, nothing done,
// otherwise.
template <typename S, typename C>
bool packInRuns(OutStream& out, LineSource& source, ElementLines& lines)
{
    const ElementLayout& l = lines.l;
    const size_t lineWork = l.n * sizeof(S) + l.lineBytes;
    const size_t perTask = vevido::ItemsPerTask(lineWork, vevido::kMinConversionTaskBytes);
    if (l.height <= perTask)
        return false;
    const uint32_t count = static_cast<uint32_t>((l.height + perTask - 1) / perTask);
    const int threads = IlmThread::ThreadPool::globalThreadPool().numThreads();
    // The caller counts among the pool's threads: helpers for the others.
    const size_t helpers = std::min<size_t>(count - 1, static_cast<size_t>(std::max(threads - 1, 0)));
    // A source that makes no copies has its lines written one by one, on
    // a pool of no thread too.
    const size_t copies = std::max<size_t>(helpers, 1);
    std::vector<std::unique_ptr<LineSource>> sources;
    try {
        sources.reserve(copies);
        for (size_t i = 0; i < copies; ++i) {
            sources.push_back(source.another());
            if (!sources.back())
                return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint64_t bytes = static_cast<uint64_t>(l.height) * (l.lineBytes + l.eol);
    unsigned char* room = static_cast<unsigned char*>(out.room(static_cast<size_t>(bytes)));
    if (!room)
        return false;

    Runs runs{lines, room, static_cast<uint32_t>(perTask), count};
    IlmThread::TaskGroup group;
    for (size_t i = 0; i < helpers; ++i) {
        try {
            IlmThread::ThreadPool::addGlobalTask(new PackRunsTask<S, C>(&group, runs, std::move(sources[i])));
        } catch (const std::bad_alloc&) {
            break; // the runs no helper takes are the caller's
        }
    }
    runs.take<S, C>(source);
    return true;
}

// Every line of the element: in runs where packInRuns takes them, else
// written one by one. The bytes the element counts go to `written`.
template <typename S, typename C>
bool writeLines(OutStream& out, LineSource& source, const ElementLayout& l, uint64_t& written)
{
    ElementLines lines(l);
    if (!packInRuns<S, C>(out, source, lines))
        lines.writeAllLines<S, C>(out, source);
    written += lines.counted();
    return lines.failed.load() == l.height;
}

template <typename C>
bool writeLinesFrom(SampleType type, OutStream& out, LineSource& source, const ElementLayout& l, uint64_t& written)
{
    switch (type) {
    case kUInt8: return writeLines<uint8_t, C>(out, source, l, written);
    case kUInt16: return writeLines<uint16_t, C>(out, source, l, written);
    case kFloat32: return writeLines<float, C>(out, source, l, written);
    case kFloat64: return writeLines<double, C>(out, source, l, written);
    default: return false;
    }
}

}  // namespace

Writer::Writer(OutStream* out) : fileLoc(0), fd(out)
{
    header.resetIndustryHeader();
}

bool Writer::writeHeader()
{
    if (!fd->seek(0, 0))
        return false;
    fileLoc = sizeof(FileHeader);
    if (!header.normalizeByteOrder())
        return false;
    const bool ok = writeAll(*fd, &header, sizeof(FileHeader));
    header.normalizeByteOrder();
    return ok;
}

bool Writer::writeElement(int element, const void* data, SampleType type)
{
    return writeElement(element, data, type, 16);
}

bool Writer::writeElement(int element, const void* data, SampleType type, int bits)
{
    return writeElementFrom(element, data, nullptr, type, bits);
}

bool Writer::writeElement(int element, LineSource& lines, SampleType type, int bits)
{
    return writeElementFrom(element, nullptr, &lines, type, bits);
}

bool Writer::writeElementFrom(int element, const void* data, LineSource* lines, SampleType type, int bits)
{
    if (element < 0 || element >= kMaxElements)
        return false;
    if (type != kUInt16)
        bits = 16;
    else if (bits != 10 && bits != 12 && bits != 16)
        return false;
    ElementInfo& e = header.chan[element];
    if (e.descriptor == kUndefined8)
        return false;
    if (element == 0)
        header.imageOffset = fileLoc;
    e.dataOffset = fileLoc;

    const bool runLength = e.encoding == 1;
    const uint64_t eol = paddingBytes(e.endOfLinePadding);
    const uint64_t eoi = paddingBytes(e.endOfImagePadding);
    const int depth = e.bitDepth;
    const int packing = e.packing;
    const uint64_t width = header.width();
    const uint32_t height = header.height();
    const int components = header.componentCount(element);
    const bool swap = !header.isMachineOrder();

    if (width == 0 || height == 0)
        return false;
    // No run-length encoder exists, and no conversion is defined from 32-bit
    // unsigned samples: refuse rather than write nothing and report success.
    if (runLength || !isSupportedDepth(depth))
        return false;
    if (type != kUInt8 && type != kUInt16 && type != kFloat32 && type != kFloat64)
        return false;

    const uint64_t n = width * static_cast<uint64_t>(components);
    const uint64_t lineBytes = fileLineBytes(depth, packing, n);
    // The running position and the offsets derived from it are 32-bit fields.
    const uint64_t total = addCapped(mulCapped(height, lineBytes + eol), eoi);
    if (addCapped(fileLoc, total) > kUndefined32)
        return false;
    // Both fit in 32 bits now.
    ElementLayout l;
    l.n = static_cast<size_t>(n);
    l.lineBytes = static_cast<size_t>(lineBytes);
    l.eol = eol;
    l.height = height;
    l.depth = depth;
    l.packing = packing;
    l.swap = swap;
    l.bits = bits;

    BufferLines buffer(data, l.n * static_cast<size_t>(sampleTypeBytes(type)), eol);
    LineSource& source = data ? static_cast<LineSource&>(buffer) : *lines;
    const bool ownType = (depth == 8 && type == kUInt8) || (depth == 16 && type == kUInt16 && bits == 16) ||
                         (depth == 32 && type == kFloat32) || (depth == 64 && type == kFloat64);
    // The caller's samples as they are; lines a source makes are made in
    // runs, as those converted are.
    if (ownType && !swap && data) {
        fileLoc = static_cast<uint32_t>(fileLoc + total - eoi);
        if (eol == 0) {
            if (!writeAll(*fd, data, static_cast<size_t>(lineBytes * height)))
                return false;
        } else {
            for (uint32_t y = 0; y < height; ++y) {
                const void* line = source.line(y);
                if (!line || !writeAll(*fd, line, l.lineBytes) || (eol != 0 && !writeZeros(*fd, eol)))
                    return false;
            }
        }
        if (eoi != 0) {
            fileLoc = static_cast<uint32_t>(fileLoc + eoi);
            return writeZeros(*fd, eoi);
        }
        return true;
    }

    uint64_t written = 0;
    bool ok = false;
    switch (depth) {
    case 8: ok = writeLinesFrom<uint8_t>(type, *fd, source, l, written); break;
    case 10:
    case 12:
    case 16: ok = writeLinesFrom<uint16_t>(type, *fd, source, l, written); break;
    case 32: ok = writeLinesFrom<float>(type, *fd, source, l, written); break;
    default: ok = writeLinesFrom<double>(type, *fd, source, l, written); break;
    }
    fileLoc = static_cast<uint32_t>(fileLoc + written);
    if (!ok)
        return false;
    if (eoi != 0) {
        fileLoc = static_cast<uint32_t>(fileLoc + eoi);
        return writeZeros(*fd, eoi);
    }
    return true;
}

bool Writer::finish()
{
    header.fileSize = fileLoc;
    return header.writeOffsetData(*fd);
}

}  // namespace dpx
