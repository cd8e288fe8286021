#ifndef VYR_MOVIE_MODEL_SLICE_H
#define VYR_MOVIE_MODEL_SLICE_H

#include "movie/model/PixelType.h"

#include <cstddef>
#include <cstdint>

namespace QelFiles {

// Where one channel of a frame buffer lies: the sample of pixel (x, y), in
// the coordinates of the data window, is at base + x * xStride + y * yStride.
// base need not point into the slice's memory.
struct Slice
{
    PixelType type;
    char* base;
    std::size_t xStride;
    std::size_t yStride;
    std::int32_t xSampling;  // carried along; the conversions visit every pixel
    std::int32_t ySampling;
    double fillValue;        // written where the source has nothing, in the slice's own units
    bool xFlag;
    bool yFlag;

    Slice(PixelType type = PixelType::UInt8, char* base = nullptr, std::size_t xStride = 0,
          std::size_t yStride = 0, std::int32_t xSampling = 1, std::int32_t ySampling = 1,
          double fillValue = 0.0, bool xFlag = false, bool yFlag = false)
        : type(type), base(base), xStride(xStride), yStride(yStride), xSampling(xSampling),
          ySampling(ySampling), fillValue(fillValue), xFlag(xFlag), yFlag(yFlag)
    {
    }
};

} // namespace QelFiles

#endif
