// The floors a lossy codec's pictures stay above in a round trip of the
// test movie: the lowest PSNR (dB over the four channels, against the
// pattern as the host's samples hold it) any frame came back with, per
// codec and quality, over the sizes, bit depths and frames measured, less
// a margin. A frame below its floor is broken, however coarse the quality.
#pragma once

#include <cstdint>

#include "movie/model/Compression.h"

namespace host {

// The floor of a frame of width x height coded by the compression at the
// quality (1 to 100; lossless export of a lossy-only codec asks 100), in
// dB. 0 for a compression without a lossy mode.
double LossyFloor(QelFiles::VideoCompression compression, int quality, std::int32_t width, std::int32_t height);

} // namespace host
