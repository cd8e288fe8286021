#ifndef VYR_MOVIE_MODEL_PIXELCONVERSION_H
#define VYR_MOVIE_MODEL_PIXELCONVERSION_H

#include "movie/model/Slice.h"

#include <IlmThreadPool.h>
#include <ImathBox.h>

#include <cstdint>
#include <vector>

// The per-row work of converting slices, which FrameBuffer::copyFromFrame
// stands on. Each task treats a run of rows of one window (rows y to
// y + rows - 1, queued in runs of enough bytes to be worth a pool task) and
// is run and deleted by the global thread pool.

namespace QelFiles {

// Coefficients c0..c8 (three outputs from three inputs, row by row) and the
// offsets on the 8-bit scale.
struct YCbCrMatrix
{
    double c[9];
    std::int32_t lumaOffset;
    std::int32_t chromaOffset;
};

// RGB to Y'CbCr and back; selectors 0, 1 and 2 have sets of their own, any
// other selector shares one.
const YCbCrMatrix& forwardYCbCrMatrix(std::int32_t selector);
const YCbCrMatrix& inverseYCbCrMatrix(std::int32_t selector);

// n samples of the source's type converted into the destination's by the
// rules of copyFromFrame, the samples of each side `step` bytes apart: the
// row kernel of its conversions, for a codec that moves rows between a
// frame and its library's buffers itself. Nothing is written for an
// unknown type.
void convertSamples(PixelType to, char* out, std::size_t outStep, PixelType from, const char* in, std::size_t inStep,
                    std::int64_t n);

// n samples set to the value as FillTask sets a slice's fill value.
void fillSamples(PixelType type, char* out, std::size_t step, std::int64_t n, double value);

// Pairs of slices, each destination slice converted from its source or
// filled, over any rows of a window both cover, on the calling thread, all
// pairs row by row: copyFromFrame's pass over the slices it does not copy
// as bytes, and what a codec that moves rows itself converts name for name
// (rowConversion, FrameBuffer.h). A slice whose rows all lie in one row of
// memory (yStride 0) serves for one row at a time. It keeps pointers to the
// slices: none may change or go while it is used.
class RowConversion
{
public:
    struct Pair
    {
        const Slice* destination;
        const Slice* source; // null: filled
    };

    // The pairs given, converted (or filled) in their order.
    explicit RowConversion(std::vector<Pair> pairs = {});

    // Rows y to y + rows - 1 of the window.
    void convert(const Imath::Box2i& window, int y, int rows = 1) const;
    // Bytes a row of the window reads and writes.
    std::size_t rowBytes(const Imath::Box2i& window) const;
    bool empty() const { return pairs.empty(); }

private:
    std::vector<Pair> pairs;
};

// Writes the slice's fill value into the rows of the window.
class FillTask : public IlmThread::Task
{
public:
    FillTask(IlmThread::TaskGroup* group, const Slice* slice, const Imath::Box2i* window, int y, int rows = 1);
    void execute() override;

private:
    const Slice* slice_;
    const Imath::Box2i* window_;
    int y_;
    int rows_;
};

// Copies the rows of the window where every byte of a destination pixel
// belongs to a slice whose source slice has its type and lies alike in a
// source pixel of the same size: each row is one run of bytes, and the
// task's rows one run when both sides lay them end to end. The two slices
// given are those of a pixel's first byte.
class CopyBytesTask : public IlmThread::Task
{
public:
    CopyBytesTask(IlmThread::TaskGroup* group, const Slice* destination, const Slice* source, std::size_t pixelBytes,
                  const Imath::Box2i* window, int y, int rows = 1);
    void execute() override;

private:
    const Slice* destination_;
    const Slice* source_;
    std::size_t pixelBytes_;
    const Imath::Box2i* window_;
    int y_;
    int rows_;
};

// Rows of the window from R, G, B (source) to Y, Cb, Cr (destination).
class RGBtoYCbCrTask : public IlmThread::Task
{
public:
    RGBtoYCbCrTask(IlmThread::TaskGroup* group, const Slice* y, const Slice* cb, const Slice* cr, const Slice* r,
                   const Slice* g, const Slice* b, const Imath::Box2i* window, const YCbCrMatrix* matrix, int row,
                   int rows = 1);
    void execute() override;

private:
    const Slice* destination_[3];
    const Slice* source_[3];
    const Imath::Box2i* window_;
    const YCbCrMatrix* matrix_;
    int y_;
    int rows_;
};

// Rows of the window from Y, Cb, Cr (source) to R, G, B (destination).
class YCbCrtoRGBTask : public IlmThread::Task
{
public:
    YCbCrtoRGBTask(IlmThread::TaskGroup* group, const Slice* r, const Slice* g, const Slice* b, const Slice* y,
                   const Slice* cb, const Slice* cr, const Imath::Box2i* window, const YCbCrMatrix* matrix, int row,
                   int rows = 1);
    void execute() override;

private:
    const Slice* destination_[3];
    const Slice* source_[3];
    const Imath::Box2i* window_;
    const YCbCrMatrix* matrix_;
    int y_;
    int rows_;
};

} // namespace QelFiles

#endif
