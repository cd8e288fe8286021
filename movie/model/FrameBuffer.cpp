#include "movie/model/FrameBuffer.h"

#include "core/Exceptions.h"
#include "core/TaskRuns.h"
#include "movie/model/PixelConversion.h"

#include <IlmThreadPool.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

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
// window's rows, in runs of at least kMinTaskBytes, rowBytes being what a
// task moves per row: on the pool in the group, or on the calling thread
// when one run covers every row, which costs no queuing or waking.
template<typename MakeTask>
void queueRows(IlmThread::TaskGroup& group, const Imath::Box2i& window, std::size_t rowBytes, MakeTask makeTask)
{
    const std::int64_t first = window.min.y, end = std::int64_t(window.max.y) + 1;
    const std::size_t perTask = vevido::ItemsPerTask(rowBytes);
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

void queueCopy(IlmThread::TaskGroup& group, const Slice& destination, const Slice& source,
               const Imath::Box2i& window)
{
    queueRows(group, window, windowWidth(window) * (sampleBytes(destination.type) + sampleBytes(source.type)),
              [&](IlmThread::TaskGroup* g, int y, int rows) {
                  return new CopyTask(g, &destination, &source, &window, y, rows);
              });
}

// Bytes a Y'CbCr task moves per row: three slices read, three written,
// all as the first destination slice's type.
std::size_t yCbCrRowBytes(const Slice& first, const Imath::Box2i& window)
{
    return windowWidth(window) * 6 * sampleBytes(first.type);
}

// Copies name for name, filling the slices whose names the source lacks.
// Slices named a, b or c (when given) are left to the caller.
void queuePlain(IlmThread::TaskGroup& group, const FrameBuffer& destination, const FrameBuffer& source,
                const Imath::Box2i& window, const char* a = nullptr, const char* b = nullptr,
                const char* c = nullptr)
{
    for (const auto& entry : destination.slices) {
        if (a != nullptr && isOneOf(entry.first, a, b, c))
            continue;
        const Slice* from = source.findSlice(entry.first.text());
        if (from != nullptr)
            queueCopy(group, entry.second, *from, window);
        else
            queueFill(group, entry.second, window);
    }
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
    // outlives the group, whose destructor waits for every task.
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
        queuePlain(group, *this, source, window, "Y", "Cb", "Cr");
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
        queuePlain(group, *this, source, window, "R", "G", "B");
    } else {
        // Neither is Y'CbCr, or both are: name for name.
        queuePlain(group, *this, source, window);
    }
}

} // namespace QelFiles
