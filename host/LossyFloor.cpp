#include "host/LossyFloor.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace host {

using QelFiles::VideoCompression;

namespace {

// Where the floors of a row start: a floor holds from its quality to the
// next one's.
constexpr int Qualities[] = {1, 5, 10, 20, 30, 40, 60, 80, 100};
constexpr std::size_t QualityCount = sizeof(Qualities) / sizeof(Qualities[0]);

// Size classes by the shorter side, from 1, 32 and 180 pixels: the test
// movie's detail is finer the smaller the picture, and comes back coarser.
constexpr std::int32_t Sides[] = {1, 32, 180};
constexpr std::size_t SideCount = sizeof(Sides) / sizeof(Sides[0]);

struct CodecFloors {
    VideoCompression Compression;
    std::uint8_t Db[SideCount][QualityCount];
};

// The lowest PSNR a frame came back with, less 3 dB (5 dB below 32
// pixels; 2 dB more for JPEG 2000 and Dirac, whose frames differ more),
// rounded down: over every quality at 3x3, 8x8, 16x16, 24x24, 33x17, 64x4,
// 32x32, 40x40, 48x27, 64x36, 96x54, 180x180 and 320x180, and at some at
// 1x1, 2x2, 5x3, 17x33, 4x64, 100x10, 160x90, 640x360, 1280x720,
// 1920x1080, 2000x200 and 200x2000; 7 to 60 frames; 8-bit to 32-bit float
// where the codec takes them. JPEG 2000 leaves a few frames on a lower
// layer from quality 25 to 70, up to 8 dB below the others: its floors
// there follow those frames.
const CodecFloors Floors[] = {
    {VideoCompression::JPEG,
     {{6, 7, 7, 9, 8, 8, 10, 12, 12}, {13, 14, 17, 18, 19, 20, 21, 22, 23}, {18, 20, 23, 25, 26, 27, 29, 30, 32}}},
    {VideoCompression::JPEG2000,
     {{14, 15, 15, 17, 23, 24, 30, 35, 40},
      {18, 19, 20, 21, 20, 21, 29, 38, 43},
      {18, 19, 19, 24, 26, 27, 32, 38, 43}}},
    {VideoCompression::OpenEXR,
     {{2, 4, 7, 8, 9, 13, 23, 40, 56}, {7, 9, 12, 15, 18, 21, 31, 44, 59}, {10, 12, 16, 22, 25, 29, 40, 51, 64}}},
    {VideoCompression::Dirac,
     {{24, 28, 33, 41, 43, 45, 50, 50, 50},
      {21, 25, 30, 35, 41, 43, 47, 52, 52},
      {41, 43, 45, 48, 50, 51, 52, 52, 52}}},
};

} // namespace

double LossyFloor(VideoCompression compression, int quality, std::int32_t width, std::int32_t height)
{
    const auto row = std::find_if(std::begin(Floors), std::end(Floors),
                                  [&](const CodecFloors& f) { return f.Compression == compression; });
    if (row == std::end(Floors)) return 0;
    const std::int32_t side = std::min(width, height);
    std::size_t size = 0, at = 0;
    while (size + 1 < SideCount && side >= Sides[size + 1]) ++size;
    while (at + 1 < QualityCount && quality >= Qualities[at + 1]) ++at;
    return row->Db[size][at];
}

} // namespace host
