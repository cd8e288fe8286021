#include "movie/model/FrameBuffer.h"

#include "core/Exceptions.h"
#include "core/TaskRuns.h"
#include "movie/model/PixelConversion.h"

#include <IlmThreadPool.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace QelFiles {

namespace {

Imath::Box2i checkedWindow(const Imath::Box2i& window)
{
    if (window.max.x < window.min.x || window.max.y < window.min.y)
        throw QelMxf::ArgExc("Invalid dimensions for FrameBuffer");
    return window;
}

Imath::Box2i windowOfSize(int width, int height)
{
    if (width < 1 || height < 1)
        throw QelMxf::ArgExc("Invalid dimensions for FrameBuffer");
    return Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
}

bool isOneOf(const FixedName& name, const char* a, const char* b, const char* c)
{
    return std::strcmp(name.text(), a) == 0 || std::strcmp(name.text(), b) == 0 || std::strcmp(name.text(), c) == 0;
}

// Bytes of one sample; nothing for a type that no kernel reads or writes.
std::size_t sampleBytes(PixelType type)
{
    const auto code = static_cast<std::int32_t>(type);
    return code >= 0 && code <= static_cast<std::int32_t>(PixelType::Float) ? pixelTypeSize(type) : 0;
}

// Runs the tasks makeTask(group, first row, row count) builds over the
// window's rows, in runs of at least minBytes, rowBytes being what a task
// moves per row: on the pool in the group, or on the calling thread when
// one run covers every row, which costs no queuing or waking.
template<typename MakeTask>
void queueRows(IlmThread::TaskGroup& group, const Imath::Box2i& window, std::size_t rowBytes, MakeTask makeTask,
               std::size_t minBytes = vevido::kMinConversionTaskBytes)
{
    const std::int64_t first = window.min.y, end = std::int64_t(window.max.y) + 1;
    const std::size_t perTask = vevido::ItemsPerTask(rowBytes, minBytes);
    if (static_cast<std::uint64_t>(end - first) <= perTask) {
        std::unique_ptr<IlmThread::Task> task(makeTask(nullptr, int(first), int(end - first)));
        task->execute();
        return;
    }
    vevido::ForEachRun(first, end, perTask, [&](std::int64_t y, std::int64_t last) {
        IlmThread::ThreadPool::addGlobalTask(makeTask(&group, int(y), int(last - y)));
    });
}

std::size_t windowWidth(const Imath::Box2i& window)
{
    return std::size_t(std::int64_t(window.max.x) - window.min.x + 1);
}

void queueFill(IlmThread::TaskGroup& group, const Slice& slice, const Imath::Box2i& window)
{
    queueRows(group, window, windowWidth(window) * sampleBytes(slice.type),
              [&](IlmThread::TaskGroup* g, int y, int rows) { return new FillTask(g, &slice, &window, y, rows); });
}

// Runs a conversion over rows of the window.
class ConvertRowsTask : public IlmThread::Task
{
public:
    ConvertRowsTask(IlmThread::TaskGroup* group, const RowConversion* conversion, const Imath::Box2i* window, int y,
                    int rows)
        : IlmThread::Task(group), conversion_(conversion), window_(window), y_(y), rows_(rows)
    {
    }
    void execute() override { conversion_->convert(*window_, y_, rows_); }

private:
    const RowConversion* conversion_;
    const Imath::Box2i* window_;
    int y_;
    int rows_;
};

// Bytes a Y'CbCr task moves per row: three slices read, three written,
// all as the first destination slice's type.
std::size_t yCbCrRowBytes(const Slice& first, const Imath::Box2i& window)
{
    return windowWidth(window) * 6 * sampleBytes(first.type);
}

struct SlicePair
{
    const Slice* destination;
    const Slice* source;
};

// Pairs that may share one byte copy: samples of one type on both sides,
// pixels of one size, rows as far apart, each side's samples at the same
// distances from one another.
bool laidAlike(const SlicePair& p, const SlicePair& q)
{
    return p.destination->xStride == q.destination->xStride && p.destination->yStride == q.destination->yStride &&
           p.source->yStride == q.source->yStride &&
           reinterpret_cast<std::uintptr_t>(p.destination->base) - reinterpret_cast<std::uintptr_t>(p.source->base) ==
               reinterpret_cast<std::uintptr_t>(q.destination->base) - reinterpret_cast<std::uintptr_t>(q.source->base);
}

bool copiesBytes(const SlicePair& p)
{
    const std::size_t size = sampleBytes(p.destination->type);
    return size != 0 && p.destination->type == p.source->type && p.destination->xStride == p.source->xStride;
}

// Queues byte copies for the sets of pairs whose samples fill every byte of
// a pixel, each set laid alike on both sides, and marks their pairs done.
void queueByteCopies(IlmThread::TaskGroup& group, const std::vector<SlicePair>& pairs, std::vector<bool>& done,
                     const Imath::Box2i& window)
{
    auto start = [&](std::size_t k) { return reinterpret_cast<std::uintptr_t>(pairs[k].destination->base); };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::size_t pixel = pairs[i].destination->xStride;
        if (done[i] || !copiesBytes(pairs[i]) || pixel > std::size_t(PTRDIFF_MAX)) continue;
        // The samples of i's pixel: less than a pixel away from i's.
        std::vector<std::size_t> set;
        for (std::size_t j = 0; j < pairs.size(); ++j) {
            const std::intptr_t apart = std::intptr_t(start(j) - start(i));
            if (!done[j] && copiesBytes(pairs[j]) && laidAlike(pairs[i], pairs[j]) && apart > -std::intptr_t(pixel) &&
                apart < std::intptr_t(pixel))
                set.push_back(j);
        }
        std::sort(set.begin(), set.end(), [&](std::size_t p, std::size_t q) {
            return std::intptr_t(start(p) - start(i)) < std::intptr_t(start(q) - start(i));
        });
        // Each sample starts where the one before ends, and together they
        // span the pixel.
        std::size_t covered = 0;
        for (std::size_t k : set) {
            if (start(k) - start(set.front()) != covered) {
                covered = 0;
                break;
            }
            covered += sampleBytes(pairs[k].destination->type);
        }
        if (covered != pixel)
            continue;
        const SlicePair first = pairs[set.front()];
        queueRows(
            group, window, windowWidth(window) * pixel * 2,
            [&](IlmThread::TaskGroup* g, int y, int rows) {
                return new CopyBytesTask(g, first.destination, first.source, pixel, &window, y, rows);
            },
            vevido::kMinCopyTaskBytes);
        for (std::size_t k : set)
            done[k] = true;
    }
}

// Copies name for name, filling the slices whose names the source lacks.
// Slices named a, b or c (when given) are left to the caller. What is not
// copied as runs of bytes is converted (or filled) in one pass over each
// row, all slices together: for pixels laid side by side that reads and
// writes each row's memory once, not once a slice. rest keeps that
// conversion; it must outlive the group.
void queuePlain(IlmThread::TaskGroup& group, RowConversion& rest, const FrameBuffer& destination,
                const FrameBuffer& source, const Imath::Box2i& window, const char* a = nullptr,
                const char* b = nullptr, const char* c = nullptr)
{
    std::vector<SlicePair> pairs;
    std::vector<RowConversion::Pair> converted;
    for (const auto& entry : destination.slices) {
        if (a != nullptr && isOneOf(entry.first, a, b, c))
            continue;
        const Slice* from = source.findSlice(entry.first.text());
        if (from != nullptr)
            pairs.push_back(SlicePair{&entry.second, from});
        else
            converted.push_back(RowConversion::Pair{&entry.second, nullptr});
    }
    std::vector<bool> done(pairs.size(), false);
    queueByteCopies(group, pairs, done, window);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!done[i])
            converted.push_back(RowConversion::Pair{pairs[i].destination, pairs[i].source});
    if (converted.empty())
        return;
    rest = RowConversion(std::move(converted));
    queueRows(group, window, rest.rowBytes(window), [&](IlmThread::TaskGroup* g, int y, int rows) {
        return new ConvertRowsTask(g, &rest, &window, y, rows);
    });
}

} // namespace

FrameBuffer::FrameBuffer(const Imath::Box2i& window) : dataWindow(checkedWindow(window)), yCbCrMatrix(2)
{
}

FrameBuffer::FrameBuffer(int width, int height) : dataWindow(windowOfSize(width, height)), yCbCrMatrix(2)
{
}

FrameBuffer::~FrameBuffer()
{
    // Chunk references go first, in the order attached, then the slices.
    while (!chunks.empty())
        chunks.pop_front();
}

void FrameBuffer::insert(const char* name, const Slice& slice)
{
    if (isEmptyName(name))
        throw QelMxf::ArgExc("Frame buffer slice name cannot be an empty string.");
    slices[FixedName(name)] = slice;
}

Slice* FrameBuffer::findSlice(const char* name)
{
    SliceMap::iterator i = slices.find(FixedName(name));
    return i == slices.end() ? nullptr : &i->second;
}

const Slice* FrameBuffer::findSlice(const char* name) const
{
    SliceMap::const_iterator i = slices.find(FixedName(name));
    return i == slices.end() ? nullptr : &i->second;
}

bool FrameBuffer::hasYCbCr() const
{
    return findSlice("Y") != nullptr && findSlice("Cb") != nullptr && findSlice("Cr") != nullptr;
}

void FrameBuffer::attachChunk(vevido::SmartPtr<vevido::DataChunk> chunk)
{
    chunks.push_back(chunk);
}

void fillSlice(const Slice& slice, const Imath::Box2i& window)
{
    IlmThread::TaskGroup group;
    queueFill(group, slice, window);
}

RowConversion rowConversion(const FrameBuffer& destination, const FrameBuffer& source)
{
    std::vector<RowConversion::Pair> pairs;
    for (const auto& entry : destination.slices)
        pairs.push_back(RowConversion::Pair{&entry.second, source.findSlice(entry.first.text())});
    return RowConversion(std::move(pairs));
}

bool rowsMatchCopy(const FrameBuffer& destination, const FrameBuffer& source)
{
    return destination.hasYCbCr() == source.hasYCbCr();
}

void FrameBuffer::copyFromFrame(const FrameBuffer& source)
{
    const Imath::Box2i& d = dataWindow;
    const Imath::Box2i& s = source.dataWindow;

    // Phase 1: where the source does not cover the destination, every slice
    // takes its fill value over the whole window first.
    if (d.min.x < s.min.x || d.min.y < s.min.y || d.max.x > s.max.x || d.max.y > s.max.y) {
        IlmThread::TaskGroup group;
        for (const auto& entry : slices)
            queueFill(group, entry.second, d);
    }

    const Imath::Box2i window(Imath::V2i(std::max(d.min.x, s.min.x), std::max(d.min.y, s.min.y)),
                              Imath::V2i(std::min(d.max.x, s.max.x), std::min(d.max.y, s.max.y)));
    if (window.max.x < window.min.x || window.max.y < window.min.y)
        return;

    // Phase 2: copies and conversions over the intersection. The window
    // and the conversion outlive the group, whose destructor waits for
    // every task.
    RowConversion rest;
    IlmThread::TaskGroup group;
    const bool toYCbCr = hasYCbCr();
    const bool fromYCbCr = source.hasYCbCr();
    if (toYCbCr && !fromYCbCr) {
        const YCbCrMatrix& matrix = forwardYCbCrMatrix(yCbCrMatrix);
        const Slice* y = findSlice("Y");
        const Slice* cb = findSlice("Cb");
        const Slice* cr = findSlice("Cr");
        const Slice* r = source.findSlice("R");
        const Slice* g = source.findSlice("G");
        const Slice* b = source.findSlice("B");
        if (r != nullptr && g != nullptr && b != nullptr) {
            queueRows(group, window, yCbCrRowBytes(*y, window), [&](IlmThread::TaskGroup* in, int row, int rows) {
                return new RGBtoYCbCrTask(in, y, cb, cr, r, g, b, &window, &matrix, row, rows);
            });
        } else {
            // Without a whole RGB source the picture has no source: fill.
            queueFill(group, *y, window);
            queueFill(group, *cb, window);
            queueFill(group, *cr, window);
        }
        queuePlain(group, rest, *this, source, window, "Y", "Cb", "Cr");
    } else if (fromYCbCr && !toYCbCr) {
        const YCbCrMatrix& matrix = inverseYCbCrMatrix(yCbCrMatrix);
        const Slice* r = findSlice("R");
        const Slice* g = findSlice("G");
        const Slice* b = findSlice("B");
        const Slice* y = source.findSlice("Y");
        const Slice* cb = source.findSlice("Cb");
        const Slice* cr = source.findSlice("Cr");
        if (r != nullptr && g != nullptr && b != nullptr) {
            queueRows(group, window, yCbCrRowBytes(*r, window), [&](IlmThread::TaskGroup* in, int row, int rows) {
                return new YCbCrtoRGBTask(in, r, g, b, y, cb, cr, &window, &matrix, row, rows);
            });
        } else {
            for (const Slice* slice : {r, g, b})
                if (slice != nullptr)
                    queueFill(group, *slice, window);
        }
        queuePlain(group, rest, *this, source, window, "R", "G", "B");
    } else {
        // Neither is Y'CbCr, or both are: name for name.
        queuePlain(group, rest, *this, source, window);
    }
}

} // namespace QelFiles
