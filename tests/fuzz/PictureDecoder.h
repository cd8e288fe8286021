// What the picture codecs' decoder targets share: the input chooses the
// reading codec's window and components, then is one frame's payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include <IlmThreadPool.h>

#include "FuzzSupport.h"
#include "core/Exceptions.h"
#include "movie/codecs/Codec.h"
#include "movie/codecs/RGBAComponents.h"

namespace fuzz {

// One thread: one input, one thread, the same path every run.
inline void PrepareDecoder()
{
    Silence();
    IlmThread::ThreadPool::globalThreadPool().setNumThreads(0);
}

// Byte 0 and 1: the data window's width and height less one (1 to 256);
// byte 2: alpha in bit 0, bits 1-2 the depth (8, 10, 12 or 16 bits); the
// rest: the payload, decoded by the codec the factory makes for reading a
// descriptor of that codec number. Only the library's exceptions may end a
// decode.
inline void DecodeOnePicture(const QelFiles::VideoCodecInfo& Info, int Codec, const uint8_t* Data, size_t Size)
{
    if (Size < 3) return;
    static const QelFiles::PixelType Depths[] = {QelFiles::PixelType::UInt8, QelFiles::PixelType::UInt10,
                                                 QelFiles::PixelType::UInt12, QelFiles::PixelType::UInt16};
    QelMxf::RGBADescriptor Descriptor(vevido::Rational(25, 1), Data[0] + 1, Data[1] + 1, Codec);
    Descriptor.PixelLayout = QelFiles::RGBAComponents{(Data[2] & 1) != 0, Depths[(Data[2] >> 1) & 3]}.layout();
    vevido::DataChunk Payload(Size - 3, Data + 3);
    try {
        QelFiles::Header Ignored(1, 1, vevido::Rational(25, 1), vevido::Rational(48000, 1),
                                 QelFiles::VideoCompression::Uncompressed, QelFiles::AudioCompression::PCM, 0, 0);
        QelFiles::ChannelList Channels;
        std::unique_ptr<QelFiles::VideoCodec> Reading = Info.createForReading(&Descriptor, Ignored, Channels);
        Reading->decompress(Payload);
        Reading->getNextFrame();
    } catch (const QelMxf::BaseExc&) {}
}

} // namespace fuzz
