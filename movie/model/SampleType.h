#ifndef VYR_MOVIE_MODEL_SAMPLETYPE_H
#define VYR_MOVIE_MODEL_SAMPLETYPE_H

#include <cstddef>
#include <cstdint>

namespace QelFiles {

// Type of one audio sample.
enum class SampleType : std::int32_t
{
    UInt8 = 0,    // unsigned, silence at 128
    Int16 = 1,
    Int24 = 2,    // sign-extended in a 32-bit word
    Int32 = 3,
    Float32 = 4   // full scale +-1.0
};

// Bytes of one stored sample; throws QelMxf::ArgExc "Unknown sample type".
std::size_t sampleTypeSize(SampleType type);
// Bits of the sample's value; throws QelMxf::ArgExc "Unknown sample type".
int sampleTypeBits(SampleType type);

} // namespace QelFiles

#endif
