// What the input file's own draw (InputFile.cpp) and its decoding ahead
// (DecodingAhead.cpp) share; not for the library's users.
#pragma once

#include "movie/codecs/Codec.h"

namespace QelFiles {

// One track's picture into the destination: straight in where its codec
// can, else through a frame of the codec's own. Whether a picture came.
bool decodePicture(VideoCodec& codec, const vevido::DataChunk& chunk, FrameBuffer& destination);

} // namespace QelFiles
