// Dirac movies the file-level output file does not write: Y'CbCr pictures
// (codec number 10, which it never picks) and pictures under a descriptor
// a test changes. Written through the MXF-level writer: one picture track
// at the header's rate, no sound.
//
//   Header header(8, 6, Rational(25, 1), ...);  // channels Y, Cb, Cr: Y'CbCr
//   const Bytes Movie = DiracMovie(header, {frame0.get(), frame1.get()});
#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include "movie/codecs/DiracCodec.h"
#include "movie/mxf/OutputFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/MemoryStream.h"

namespace vevido {
namespace test {

// The pictures the header's channels name ("R" among them: RGB; else
// Y'CbCr), one frame each as the codec takes it (an RGB frame of a Y'CbCr
// movie converted); change, where given, changes the descriptor written.
inline Bytes DiracMovie(const QelFiles::Header& Header, const std::vector<const QelFiles::FrameBuffer*>& Frames,
                        const std::function<void(QelMxf::VideoDescriptor&)>& Change = nullptr)
{
    const UInt32 Track = 0x15010200;
    QelFiles::DiracCodec Codec(Header, Header.channels());
    if (Change) Change(*Codec.descriptor());
    MemoryStream Stream;
    {
        QelMxf::DescriptorMap Map;
        Map[Track] = Codec.descriptor();
        QelMxf::OutputFile Out(Stream, Map, Header.frameRate());
        for (const QelFiles::FrameBuffer* Frame : Frames) {
            Codec.compress(*Frame);
            DataChunkPtr Chunk = Codec.getNextData();
            if (!Chunk) throw std::runtime_error("the Dirac codec held a picture back");
            Out.pushFrame(Track, Chunk);
        }
        Out.close();
    }
    return Bytes(std::move(Stream.Data));
}

} // namespace test
} // namespace vevido
