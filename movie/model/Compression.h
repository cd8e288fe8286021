#ifndef VYR_MOVIE_MODEL_COMPRESSION_H
#define VYR_MOVIE_MODEL_COMPRESSION_H

#include <cstdint>

namespace QelFiles {

// How the frames of the video track are compressed.
enum class VideoCompression : std::int32_t
{
    Uncompressed = 0,
    JPEG = 1,
    JPEG2000 = 2,
    JPEGLS = 3,
    PNG = 4,
    DPX = 5,
    OpenEXR = 6,
    Dirac = 7,
    MPEG = 8
};

// How the sound track is stored.
enum class AudioCompression : std::int32_t
{
    PCM = 0
};

} // namespace QelFiles

#endif
