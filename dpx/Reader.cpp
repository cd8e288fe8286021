#include "dpx/Reader.h"

#include <climits>
#include <string>
#include <utility>

#include <IlmThreadPool.h>

#include "core/TaskRuns.h"
#include "dpx/Layout.h"
#include "dpx/LineTasks.h"

namespace dpx {

namespace {

// One past the last position a 32-bit offset can address.
constexpr uint64_t kPositionLimit = 0x100000000ull;

// Least work per byte-swapping task (see readImageBlock): in place, and
// from the stream's memory into the caller's buffer.
constexpr size_t kMinSwapTaskBytes = size_t(16) << 20;
constexpr size_t kMinCopySwapTaskBytes = size_t(4) << 20;

// True when `size` bytes at `pos` lie within 32-bit file positions that the
// stream's seek can reach.
bool reachable(uint64_t pos, uint64_t size)
{
    if (pos > 0xFFFFFFFFull || pos > static_cast<uint64_t>(LONG_MAX))
        return false;
    return size <= kPositionLimit - pos;
}

}  // namespace

bool ElementReadStream::seekTo(const FileHeader& header, int element, uint64_t offset, size_t size)
{
    const uint64_t dataOffset =
        (element >= 0 && element < kMaxElements) ? header.chan[element].dataOffset : kUndefined32;
    const uint64_t pos = addCapped(dataOffset, offset);
    if (!reachable(pos, size))
        return false;
    return fd->seek(static_cast<long>(pos), 0);
}

int ElementReadStream::swapUnit(const FileHeader& header, int element) const
{
    if (header.isMachineOrder() || element < 0 || element >= kMaxElements)
        return 0;
    const ElementInfo& e = header.chan[element];
    if (e.bitDepth == 8)
        return 0;
    if (e.bitDepth == 16 || (e.bitDepth == 12 && e.packing != 0))
        return 2;
    if (e.bitDepth == 64)
        return 8;
    return 4;
}

void ElementReadStream::fixByteOrder(const FileHeader& header, int element, void* buf, size_t size) const
{
    const int unit = swapUnit(header, element);
    if (unit)
        swapUnits(buf, size / static_cast<size_t>(unit), unit);
}

bool ElementReadStream::read(const FileHeader& header, int element, uint64_t offset, void* buf, size_t size)
{
    if (!seekTo(header, element, offset, size))
        return false;
    if (fd->read(buf, size) != size)
        return false;
    fixByteOrder(header, element, buf, size);
    return true;
}

const unsigned char* ElementReadStream::view(const FileHeader& header, int element, uint64_t offset, size_t size)
{
    if (!seekTo(header, element, offset, size))
        return nullptr;
    return static_cast<const unsigned char*>(fd->view(size));
}

bool ElementReadStream::readDirect(const FileHeader& header, int element, uint64_t offset, void* buf, size_t size)
{
    if (!seekTo(header, element, offset, size))
        return false;
    if (fd->readDirect(buf, size) != size)
        return false;
    fixByteOrder(header, element, buf, size);
    return true;
}

Reader::Reader(InStream* in) : fd(in)
{
    header.resetIndustryHeader();
}

Reader::~Reader() = default;

void Reader::resetStreams()
{
    for (std::unique_ptr<Codec>& c : codec)
        c.reset();
    rio.reset();
    if (fd)
        rio.reset(new ElementReadStream(fd));
}

bool Reader::fail(std::string reason)
{
    why = std::move(reason);
    return false;
}

bool Reader::readHeader()
{
    why.clear();
    fd->rewind();
    const size_t got = fd->read(&header, sizeof(FileHeader));
    if (got != sizeof(FileHeader))
        return fail("the file ends after " + std::to_string(got) + " bytes, inside the " +
                    std::to_string(sizeof(FileHeader)) + "-byte header");
    if (!header.normalizeByteOrder()) return fail("the file does not start with the DPX magic number");
    return true;
}

bool Reader::readImageBlock(void* data, SampleType type, PixelRect& block, uint8_t descriptor)
{
    why.clear();
    if (block.x2 < block.x1)
        std::swap(block.x1, block.x2);
    if (block.y2 < block.y1)
        std::swap(block.y1, block.y2);

    int element = -1;
    for (int i = 0; i < kMaxElements; ++i) {
        if (header.chan[i].descriptor == descriptor) {
            element = i;
            break;
        }
    }
    if (element < 0) return fail("no element has descriptor " + std::to_string(descriptor));

    const ElementInfo& e = header.chan[element];
    const uint64_t width = header.width();
    const uint64_t height = header.height();
    if (block.x1 < 0 || block.y1 < 0 || static_cast<uint64_t>(block.x2) >= width ||
        static_cast<uint64_t>(block.y2) >= height)
        return fail("the block asked for lies outside the " + std::to_string(width) + "x" + std::to_string(height) +
                    " element");
    if (type < kUInt8 || type > kFloat64)
        return fail("sample type " + std::to_string(type) + " is none the library delivers");
    // Depths the format does not define would be decoded as float64 data.
    if (!isSupportedDepth(e.bitDepth))
        return fail("the element's bit depth, " + std::to_string(e.bitDepth) + ", is none DPX defines");
    if (e.encoding == 1) return fail("the element is run-length encoded, which is not read");
    if (!isSupportedPacking(e.bitDepth, e.packing))
        return fail("the element's packing, " + std::to_string(e.packing) + ", is none DPX defines for " +
                    std::to_string(e.bitDepth) + "-bit samples");

    const bool ownType = (e.bitDepth == 8 && type == kUInt8) || (e.bitDepth == 16 && type == kUInt16) ||
                         (e.bitDepth == 32 && type == kFloat32) || (e.bitDepth == 64 && type == kFloat64);
    if (paddingBytes(e.endOfLinePadding) == 0 && ownType && block.x1 == 0 &&
        static_cast<uint64_t>(block.x2) == width - 1) {
        const uint64_t bytes = e.bitDepth / 8;
        const uint64_t lineSamples = width * static_cast<uint64_t>(header.componentCount(element));
        const uint64_t rows = static_cast<uint64_t>(block.y2) - static_cast<uint64_t>(block.y1) + 1;
        const uint64_t pos = addCapped(mulCapped(mulCapped(bytes, static_cast<uint64_t>(block.y1)), lineSamples),
                                       e.dataOffset);
        const uint64_t samples = mulCapped(rows, lineSamples);
        const uint64_t size = mulCapped(samples, bytes);
        if (!reachable(pos, size)) return fail("the element's data lies past what a DPX file's 32-bit offsets reach");
        if (!fd->seek(static_cast<long>(pos), 0)) return fail("the file ends before the element's data");
        // In the other byte order, bytes the stream holds in memory are
        // copied and swapped at once, in runs on the pool: one pass over
        // them instead of a copy and a swap in place.
        const bool swap = !header.isMachineOrder() && bytes > 1;
        const void* from = swap ? fd->view(static_cast<size_t>(size)) : nullptr;
        if (!from) {
            if (fd->readDirect(data, static_cast<size_t>(size)) != size)
                return fail("the file ends inside the element's data");
            if (!swap)
                return true;
            from = data;
        }
        IlmThread::TaskGroup group;
        unsigned char* to = static_cast<unsigned char*>(data);
        const unsigned char* bytesFrom = static_cast<const unsigned char*>(from);
        // A swap in place is bound by memory bandwidth: a pool task pays for
        // itself only over runs far longer than other line work (a 12 MB
        // 16-bit frame swapped in runs of 64 KiB up to 12 MB was slower on 8
        // threads than on the calling thread). A copy with the swap, one
        // pass over the bytes, pays in runs of 4 MiB (a 12 MB frame on 4
        // threads in two thirds of the calling thread's time, and no slower
        // on 8 threads sharing a core, where runs of 1 MiB were).
        const size_t perTask = vevido::ItemsPerTask(static_cast<size_t>(bytes),
                                                    from == data ? kMinSwapTaskBytes : kMinCopySwapTaskBytes);
        const bool alone = samples <= perTask;
        const int unit = static_cast<int>(bytes);
        vevido::ForEachRun(uint64_t(0), samples, perTask, [&](uint64_t first, uint64_t last) {
            handOver(new SwapRunTask(alone ? nullptr : &group, to + first * bytes, bytesFrom + first * bytes,
                                     static_cast<size_t>(last - first), unit),
                     alone);
        });
        return true;
    }

    if (!rio) return fail("the reader has no stream: resetStreams was not called");
    if (!codec[element])
        codec[element].reset(new Codec);
    // The element's geometry was found sound above: what fails now is a
    // read or memory.
    if (!codec[element]->read(header, *rio, element, block, data, type))
        return fail("the element's lines could not all be read: the file ends inside them or past its "
                    "32-bit offsets, or memory ran short");
    return true;
}

}  // namespace dpx
