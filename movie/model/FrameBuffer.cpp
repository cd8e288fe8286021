#include "movie/model/FrameBuffer.h"

#include "core/Exceptions.h"
#include "movie/model/PixelConversion.h"

#include <IlmThreadPool.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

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

void queueFill(IlmThread::TaskGroup& group, const Slice& slice, const Imath::Box2i& window)
{
    for (std::int64_t y = window.min.y; y <= window.max.y; ++y)
        IlmThread::ThreadPool::addGlobalTask(new FillTask(&group, &slice, &window, int(y)));
}

void queueCopy(IlmThread::TaskGroup& group, const Slice& destination, const Slice& source,
               const Imath::Box2i& window)
{
    for (std::int64_t y = window.min.y; y <= window.max.y; ++y)
        IlmThread::ThreadPool::addGlobalTask(new CopyTask(&group, &destination, &source, &window, int(y)));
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
            for (std::int64_t row = window.min.y; row <= window.max.y; ++row)
                IlmThread::ThreadPool::addGlobalTask(
                    new RGBtoYCbCrTask(&group, y, cb, cr, r, g, b, &window, &matrix, int(row)));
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
            for (std::int64_t row = window.min.y; row <= window.max.y; ++row)
                IlmThread::ThreadPool::addGlobalTask(
                    new YCbCrtoRGBTask(&group, r, g, b, y, cb, cr, &window, &matrix, int(row)));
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
