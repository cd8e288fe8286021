// PCM sound. The first 2 bytes choose the bits per sample (8 16 24 32 by
// the byte's remainder, the byte itself from 0xe0 on) and the channel count
// (1 to 256); the rest is the chunk decoded, and the sound is read whole.
#include "PictureDecoder.h"
#include "movie/codecs/UncompressedPCMCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::Settings Bytes(Data, Size, 2);
    const uint8_t BitsByte = Bytes.Next();
    const QelMxf::UInt32 Bits = BitsByte < 0xe0 ? 8u * (1u + BitsByte % 4) : BitsByte;
    const QelMxf::UInt32 Channels = 1u + Bytes.Next();
    try {
        QelMxf::WaveAudioDescriptor Descriptor(vevido::Rational(25, 1), vevido::Rational(48000, 1), Channels, Bits);
        QelFiles::AudioChannelList List;
        QelFiles::UncompressedPCMCodec Codec(&Descriptor, List);
        vevido::DataChunkPtr Chunk = Bytes.Chunk();
        Codec.samplesInSize(Chunk->Size);
        Codec.decompress(*Chunk);
        if (vevido::SmartPtr<QelFiles::AudioBuffer> Audio = Codec.getNextAudio()) fuzz::ReadWhole(*Audio);
    } catch (const QelMxf::BaseExc&) {}
    return 0;
}
