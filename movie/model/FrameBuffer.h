#ifndef VYR_MOVIE_MODEL_FRAMEBUFFER_H
#define VYR_MOVIE_MODEL_FRAMEBUFFER_H

#include "core/DataChunk.h"
#include "core/SmartPtr.h"
#include "movie/model/FixedName.h"
#include "movie/model/PixelType.h"
#include "movie/model/Slice.h"

#include <ImathBox.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

namespace QelFiles {

// A picture in memory: a data window and one slice per channel name. The
// memory belongs to the caller or to attached chunks. Shared through
// SmartPtr<FrameBuffer>, never deleted directly. Only the reference count is
// locked: a buffer is built and changed on one thread.
class FrameBuffer : public vevido::RefCount<FrameBuffer>
{
public:
    typedef std::map<FixedName, Slice> SliceMap;

    // A window with max below min throws QelMxf::ArgExc
    // "Invalid dimensions for FrameBuffer".
    explicit FrameBuffer(const Imath::Box2i& dataWindow);
    // The window (0,0)-(width-1, height-1); width or height below 1 throws.
    FrameBuffer(int width, int height);
    ~FrameBuffer() override;

    // Stores or replaces the slice; an empty name throws QelMxf::ArgExc.
    void insert(const char* name, const Slice& slice);
    // Null when there is no slice of the name.
    Slice* findSlice(const char* name);
    const Slice* findSlice(const char* name) const;
    // True with slices "Y", "Cb" and "Cr".
    bool hasYCbCr() const;
    // Keeps the chunk alive as long as the buffer.
    void attachChunk(vevido::SmartPtr<vevido::DataChunk> chunk);

    // Copies the source into this buffer name by name: converts pixel types,
    // writes fill values where the source has nothing, and turns R, G, B into
    // Y, Cb, Cr or back when exactly one of the two is Y'CbCr. Slices of one
    // type laid alike on both sides, filling every byte of a pixel, are
    // copied together as runs of bytes. Runs its tasks (runs of rows) on the
    // global thread pool and returns when all are done; must not be called
    // from a pool task.
    void copyFromFrame(const FrameBuffer& source);

    SliceMap slices;
    const Imath::Box2i dataWindow;
    std::list<vevido::SmartPtr<vevido::DataChunk>> chunks;
    // Selects the Y'CbCr matrices used when this buffer is the destination.
    std::int32_t yCbCrMatrix;

private:
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
};

// Writes the slice's fill value into the rows of the window, as
// copyFromFrame fills a slice the source lacks: in runs of rows on the
// global thread pool, returning when all are done; must not be called from
// a pool task.
void fillSlice(const Slice& slice, const Imath::Box2i& window);

class RowConversion;

// What copyFromFrame does name for name, as a conversion of rows
// (PixelConversion.h) for a codec that moves rows between a frame and its
// library's buffers itself, in its own runs of rows: each slice of the
// destination paired with the source's of its name, those the source lacks
// filled. It keeps pointers to both buffers' slices: neither buffer may
// change or go while it is used.
RowConversion rowConversion(const FrameBuffer& destination, const FrameBuffer& source);
// Whether those rows come out as copyFromFrame makes them (over a window
// both buffers cover): neither buffer Y'CbCr, or both.
bool rowsMatchCopy(const FrameBuffer& destination, const FrameBuffer& source);

} // namespace QelFiles

#endif
