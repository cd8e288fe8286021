// The codec registries: one factory per compression, created on the first
// lookup and kept until process exit. The file-level output file looks a
// factory up by the header's compression, the input file by the codec
// number of a track's descriptor. No lock: the first lookups must not run
// on two threads at once.
//
// A new codec registers with one line in the table of CodecRegistry.cpp.
#pragma once

#include <memory>

#include "core/Types.h"
#include "movie/codecs/Codec.h"

namespace QelFiles {

// ArgExc "Requested VideoCodecInfo for unknown compression." when no codec
// of that compression is registered.
const VideoCodecInfo* getVideoCodecInfo(VideoCompression compression);
// ArgExc "Requested AudioCodecInfo for unknown compression.".
const AudioCodecInfo* getAudioCodecInfo(AudioCompression compression);

// Replaces the factory of a compression and returns the one it had (null
// when none). For tests that stand in codecs of their own.
std::unique_ptr<VideoCodecInfo> swapVideoCodecInfo(VideoCompression compression,
                                                   std::unique_ptr<VideoCodecInfo> info);
std::unique_ptr<AudioCodecInfo> swapAudioCodecInfo(AudioCompression compression,
                                                   std::unique_ptr<AudioCodecInfo> info);

// The factory for a picture descriptor's codec number (QelMxf::PictureCodec):
// 1 uncompressed, 2 MPEG, 3 OpenEXR, 4 PNG, 5 JPEG, 6 JPEG 2000, 7 JPEG-LS,
// 9 DPX, 10 and 11 Dirac. InputExc "Unknown video codec" for other numbers.
const VideoCodecInfo* getVideoCodecInfoForMxfCode(QelMxf::Int32 codec);
// The compression of those numbers, with the same exception for others.
VideoCompression videoCompressionForMxfCode(QelMxf::Int32 codec);
// 0 (Wave) and 1 (AES3) give PCM; InputExc "Unknown audio codec" otherwise.
const AudioCodecInfo* getAudioCodecInfoForMxfCode(QelMxf::Int32 codec);

} // namespace QelFiles
