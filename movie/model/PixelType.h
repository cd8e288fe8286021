#ifndef VYR_MOVIE_MODEL_PIXELTYPE_H
#define VYR_MOVIE_MODEL_PIXELTYPE_H

#include <cstddef>
#include <cstdint>

namespace QelFiles {

// Type of one image sample. The values are stored in files and option
// records, so they never change.
enum class PixelType : std::int32_t
{
    UInt8 = 0,             // 8-bit, full scale 255
    UInt10 = 1,            // 16-bit word, value in the low 10 bits
    UInt12 = 2,            // 16-bit word, value in the low 12 bits
    UInt16 = 3,            // full scale 65535
    UInt16Scale32768 = 4,  // 16-bit word, full scale 32768
    UInt32 = 5,            // 32-bit word on a full scale of 1
    Half = 6,              // 16-bit float
    Float = 7              // 32-bit float
};

// Bytes of one stored sample; throws QelMxf::ArgExc "Unknown pixel type".
std::size_t pixelTypeSize(PixelType type);
// Bits of the sample's value; throws QelMxf::ArgExc "Unknown pixel type".
int pixelTypeBits(PixelType type);

} // namespace QelFiles

#endif
